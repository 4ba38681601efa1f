// IDirect3DVertexBuffer9.
#pragma once

#include "platform/direct3d9/buffer_memory.h"
#include "platform/direct3d9/resource.h"

namespace scanblur {
namespace d3d9 {

// The length is fixed at creation. The FVF code is merely stored and reported by GetDesc; nothing
// here interprets the vertex layout.
class VertexBuffer final : public ResourceObject<IDirect3DVertexBuffer9> {
 public:
  // Returns null when memory runs out; otherwise the caller owns the single initial reference.
  static VertexBuffer* Create(DeviceRoot* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  // Read-only access that bypasses Lock and so does not complete deferred draws.
  const BufferMemory& Memory() const { return memory_; }

 private:
  VertexBuffer(DeviceRoot* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  D3DVERTEXBUFFER_DESC desc_;
  BufferMemory memory_;
};

}  // namespace d3d9
}  // namespace scanblur
