// IDirect3DCubeTexture9: six square faces, each a mip chain of surfaces the texture owns.
#pragma once

#include <vector>

#include "platform/direct3d9/surface.h"

namespace scanblur {
namespace d3d9 {

// Keeps all surfaces in one flat list and hands out the individual faces. The surfaces live
// exactly as long as the cube, which deletes them in its destructor.
class CubeTexture final : public ResourceObject<IDirect3DCubeTexture9, TextureBase> {
 public:
  // Returns null when memory runs out. The arguments are not checked here, so the caller validates
  // them first.
  static CubeTexture* Create(DeviceRoot* device, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool);
  ~CubeTexture() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  SCANBLUR_D3D9_BASE_TEXTURE_METHODS
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** cubeMapSurface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) override;

  // Gives a borrowed pointer, or null when face or level is out of range; both tests run before
  // the list is indexed.
  Surface* FaceSurface(DWORD face, UINT level) const {
    return face < 6 && level < Levels() ? surfaces_[face * Levels() + level] : nullptr;
  }

 private:
  CubeTexture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels);
  // Holds 6 * Levels() entries once Create has succeeded.
  std::vector<Surface*> surfaces_;  // face-major
};

}  // namespace d3d9
}  // namespace scanblur
