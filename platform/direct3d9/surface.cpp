/*
 * Allocates the texel memory of a Direct3D 9 surface and gives access to it, through LockRect or
 * as a pipeline view. Create makes the memory before the object, so a surface it returns has both
 * its bits and its pitch. A lock points straight into that memory, and locked_ admits one lock at
 * a time.
 */
#include "platform/direct3d9/surface.h"

#include <new>

#include "platform/direct3d9/format_support.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace d3d9 {

// Leaves pitch_ at 0 and bits_ null; Create must fill both before the surface is used.
Surface::Surface(DeviceRoot* device, const D3DSURFACE_DESC& desc, bool lockable, ULONG initialPublic,
                 IUnknown* container)
    : ResourceObject(device, desc.Pool == D3DPOOL_DEFAULT, initialPublic),
      desc_(desc),
      lockable_(lockable),
      container_(container) {}

Surface* Surface::Create(DeviceRoot* device, const D3DSURFACE_DESC& desc, bool lockable, ULONG initialPublic,
                         IUnknown* container, Lifetime* containerLifetime) {
  UINT pitch = RowPitch(desc.Format, desc.Width);
  size_t bytes = static_cast<size_t>(pitch) * desc.Height;
  if (pitch == 0 || bytes == 0) return nullptr;
  // The trailing () zeroes the texels, and nothrow turns failure into the null tested next. The
  // alignment must match the one SurfaceBitsDelete passes. If the object cannot be made
  // afterwards, bits frees the memory on return.
  SurfaceBits bits(new (kSurfaceAlignment, std::nothrow) BYTE[bytes]());
  if (!bits) return nullptr;
  // A level counts nothing of its own: construct it without references, then attach it.
  Surface* surface =
      new (std::nothrow) Surface(device, desc, lockable, containerLifetime ? 0 : initialPublic, container);
  if (!surface) return nullptr;
  surface->pitch_ = static_cast<INT>(pitch);
  surface->bits_ = std::move(bits);
  if (containerLifetime) surface->SetContainer(containerLifetime);
  return surface;
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
    *object = static_cast<IDirect3DSurface9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  *container = nullptr;
  if (!container_) return E_NOINTERFACE;
  // container_ is a plain pointer on which the surface takes no reference; a successful
  // QueryInterface adds the caller's.
  return container_->QueryInterface(riid, container);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  if (!lockedRect || locked_) return D3DERR_INVALIDCALL;
  bool readOnly = (flags & D3DLOCK_READONLY) != 0;
  // Render targets can always be read back; writing needs a lockable surface.
  if (!lockable_ && !(readOnly && IsRenderTarget())) return D3DERR_INVALIDCALL;
  // DISCARD is a hint (nothing is in flight once a call returns); NOOVERWRITE is for buffers only.
  if (flags & D3DLOCK_NOOVERWRITE) return D3DERR_INVALIDCALL;
  RECT whole = {0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
  const RECT& area = rect ? *rect : whole;
  if (!IsValidRect(area, desc_.Width, desc_.Height)) return D3DERR_INVALIDCALL;
  // Runs after every check, so a refused lock neither waits for draws nor changes lockedRect.
  Owner()->CompleteDeferredDraws();  // reading too: the caller sees every draw done
  lockedRect->Pitch = pitch_;
  // With a pitch of 256 and 4-byte texels, a rectangle at top 2, left 3 starts at byte 2 * 256 + 3
  // * 4 = 524.
  lockedRect->pBits = bits_.get() + static_cast<size_t>(area.top) * pitch_ +
                      static_cast<size_t>(area.left) * pipeline::BytesPerTexel(desc_.Format);
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  // Nothing is copied back, since writes went directly to bits_.
  locked_ = false;
  return D3D_OK;
}

// The view borrows bits_, so it must not outlive the surface.
pipeline::SurfaceView Surface::View() const {
  pipeline::SurfaceView view;
  view.format = desc_.Format;
  view.width = desc_.Width;
  view.height = desc_.Height;
  view.pitch = pitch_;
  view.bits = bits_.get();
  return view;
}

// The cast gives null for a null pointer or another implementation's surface. No reference is
// added.
Surface* AsSurface(IDirect3DSurface9* surface, DeviceRoot* device) {
  Surface* ours = dynamic_cast<Surface*>(surface);
  return ours && ours->Owner() == device ? ours : nullptr;
}

}  // namespace d3d9
}  // namespace scanblur
