/*
 * Exposes a block of vertex bytes through the Direct3D buffer interface. BufferMemory does the
 * storage and lock handling, while this class adds reference counting, the description and the
 * wait for deferred draws before a lock.
 */
#include "platform/direct3d9/vertex_buffer.h"

#include <new>

namespace scanblur {
namespace d3d9 {

VertexBuffer::VertexBuffer(DeviceRoot* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : ResourceObject(device, pool == D3DPOOL_DEFAULT, 1),
      desc_{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
      memory_(length) {}

VertexBuffer* VertexBuffer::Create(DeviceRoot* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
  VertexBuffer* buffer = new (std::nothrow) VertexBuffer(device, length, usage, fvf, pool);
  // The constructor allocates the bytes but cannot return a failure, so it is detected here and
  // the half-built buffer is released.
  if (buffer && !buffer->memory_.Valid()) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DVertexBuffer9) {
    *object = static_cast<IDirect3DVertexBuffer9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
  // Deferred draws are finished before the caller gets a pointer through which it could change the
  // vertices. This happens whatever the arguments are, even if the lock is then refused.
  Owner()->CompleteDeferredDraws();
  return memory_.Lock(offsetToLock, sizeToLock, data, flags, desc_.Usage);
}

HRESULT VertexBuffer::Unlock() { return memory_.Unlock(); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
