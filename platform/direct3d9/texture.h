// IDirect3DTexture9: a mip chain of 2D levels, each an IDirect3DSurface9 the texture owns.
#pragma once

#include <vector>

#include "platform/direct3d9/surface.h"

namespace scanblur {
namespace d3d9 {

class Texture final : public ResourceObject<IDirect3DTexture9, TextureBase> {
 public:
  // levels is the resolved count (1..full chain). Null when memory runs out.
  static Texture* Create(DeviceRoot* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool);
  ~Texture() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  SCANBLUR_D3D9_BASE_TEXTURE_METHODS
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT* dirtyRect) override;

  Surface* LevelSurface(UINT level) const { return level < surfaces_.size() ? surfaces_[level] : nullptr; }

 private:
  Texture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels);
  std::vector<Surface*> surfaces_;
};

// Whether a texture in this pool and usage can be locked for writing.
bool IsLockableTexture(D3DPOOL pool, DWORD usage);

}  // namespace d3d9
}  // namespace scanblur
