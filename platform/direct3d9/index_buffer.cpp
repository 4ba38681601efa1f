/*
 * Implements an index buffer as a counted resource over one block of memory. The description is
 * fixed at creation and answers later queries, while locks go to the memory once the device has
 * finished its deferred draws.
 */
#include "platform/direct3d9/index_buffer.h"

#include <new>

namespace scanblur {
namespace d3d9 {

IndexBuffer::IndexBuffer(DeviceRoot* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : ResourceObject(device, pool == D3DPOOL_DEFAULT, 1),
      desc_{format, D3DRTYPE_INDEXBUFFER, usage, pool, length},
      memory_(length) {}

IndexBuffer* IndexBuffer::Create(DeviceRoot* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  IndexBuffer* buffer = new (std::nothrow) IndexBuffer(device, length, usage, format, pool);
  // The object exists but its memory does not. Release gives up the creation reference, which a
  // plain delete would skip.
  if (buffer && !buffer->memory_.Valid()) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DIndexBuffer9) {
    *object = static_cast<IDirect3DIndexBuffer9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT IndexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
  // Deferred draws may still read these indices, so they must finish before the caller can change
  // them.
  Owner()->CompleteDeferredDraws();
  return memory_.Lock(offsetToLock, sizeToLock, data, flags, desc_.Usage);
}

HRESULT IndexBuffer::Unlock() { return memory_.Unlock(); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
