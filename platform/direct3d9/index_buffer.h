// IDirect3DIndexBuffer9: 16- or 32-bit indices.
#pragma once

#include "platform/direct3d9/buffer_memory.h"
#include "platform/direct3d9/resource.h"

namespace scanblur {
namespace d3d9 {

// The device's index storage: applications use it through the interface, and device code reads it
// through Memory and Format.
class IndexBuffer final : public ResourceObject<IDirect3DIndexBuffer9> {
 public:
  // Returns null if either the object or its memory cannot be allocated; otherwise the caller owns
  // one public reference.
  static IndexBuffer* Create(DeviceRoot* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  const BufferMemory& Memory() const { return memory_; }
  D3DFORMAT Format() const { return desc_.Format; }

 private:
  IndexBuffer(DeviceRoot* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  // Its Usage is passed to the memory on each lock.
  D3DINDEXBUFFER_DESC desc_;
  BufferMemory memory_;
};

}  // namespace d3d9
}  // namespace scanblur
