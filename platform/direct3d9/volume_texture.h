// IDirect3DVolumeTexture9: a mip chain of 3D levels, locked as boxes.
#pragma once

#include <memory>
#include <vector>

#include "platform/direct3d9/resource.h"

namespace scanblur {
namespace d3d9 {

// Declares a Direct3D 9 volume texture that keeps byte buffers and lock flags in two vectors.
// Objects come from Create, as the constructor is private, and callers reach the texels by pairing
// LockBox with UnlockBox on the same level.
class VolumeTexture final : public ResourceObject<IDirect3DVolumeTexture9, TextureBase> {
 public:
  static VolumeTexture* Create(DeviceRoot* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                               D3DFORMAT format, D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  SCANBLUR_D3D9_BASE_TEXTURE_METHODS
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  HRESULT AddDirtyBox(const D3DBOX* dirtyBox) override;

 private:
  VolumeTexture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels);
  // The buffers are owned here and freed with the texture, so no pointer into them may outlive it.
  std::vector<std::unique_ptr<BYTE[]>> memory_;
  std::vector<bool> locked_;
};

}  // namespace d3d9
}  // namespace scanblur
