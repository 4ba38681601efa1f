// IDirect3DSurface9: a 2D array of texels in the surface's format, rows Pitch() bytes apart.
// A surface is standalone (render target, depth-stencil, offscreen plain, back buffer) or a level
// of a texture, in which case its reference counts are the texture's.
#pragma once

#include <memory>
#include <new>

#include "platform/direct3d9/resource.h"

namespace scanblur {
namespace d3d9 {

// Texels start on a cache line, so that threads drawing neighbouring tiles of whole lines never
// write to one line.
constexpr std::align_val_t kSurfaceAlignment{64};
struct SurfaceBitsDelete {
  void operator()(BYTE* bits) const { ::operator delete[](bits, kSurfaceAlignment); }
};
using SurfaceBits = std::unique_ptr<BYTE[], SurfaceBitsDelete>;

class Surface final : public ResourceObject<IDirect3DSurface9> {
 public:
  // Allocates zeroed memory; returns null when it cannot. container answers GetContainer
  // (the device for standalone surfaces, the texture for levels). A level passes its texture
  // as containerLifetime so that its counts go there.
  static Surface* Create(DeviceRoot* device, const D3DSURFACE_DESC& desc, bool lockable, ULONG initialPublic,
                         IUnknown* container, Lifetime* containerLifetime);
  ~Surface() override = default;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  const D3DSURFACE_DESC& Desc() const { return desc_; }
  BYTE* Bits() const { return bits_.get(); }
  INT Pitch() const { return pitch_; }
  bool IsLocked() const { return locked_; }
  bool IsRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  pipeline::SurfaceView View() const;
  // For devices that hand out the level of a texture: the texture, else null.
  Lifetime* ContainerTexture() const { return Container(); }

 private:
  Surface(DeviceRoot* device, const D3DSURFACE_DESC& desc, bool lockable, ULONG initialPublic, IUnknown* container);

  D3DSURFACE_DESC desc_;
  bool lockable_;
  bool locked_ = false;
  IUnknown* container_;
  INT pitch_ = 0;
  SurfaceBits bits_;
};

// Our surface behind an interface pointer of this device, or null.
Surface* AsSurface(IDirect3DSurface9* surface, DeviceRoot* device);

}  // namespace d3d9
}  // namespace scanblur
