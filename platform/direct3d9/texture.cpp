/*
 * Builds a mip chain in which each level is a Surface with its own memory, and forwards level
 * operations to that surface. Create also records each level's size, pitch and address in view_,
 * which therefore points straight into the surfaces' memory. The levels' reference counts go to
 * the texture, so the texture alone decides when they are destroyed.
 */
#include "platform/direct3d9/texture.h"

#include <new>

namespace scanblur {
namespace d3d9 {

// Pools other than the default one can always be locked; a default-pool texture needs dynamic
// usage.
bool IsLockableTexture(D3DPOOL pool, DWORD usage) { return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0; }

Texture::Texture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels)
    : ResourceObject(device, D3DRTYPE_TEXTURE, format, usage, pool, levels) {}

Texture* Texture::Create(DeviceRoot* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool) {
  Texture* texture = new (std::nothrow) Texture(device, usage, format, pool, levels);
  if (!texture) return nullptr;
  bool lockable = IsLockableTexture(pool, usage);
  for (UINT level = 0; level < levels; ++level) {
    // Each dimension halves per level and stops at 1. For a 200x50 texture, level 3 is 25x6 and
    // level 6 is 3x1, because 50 >> 6 is 0.
    D3DSURFACE_DESC desc = {format,
                            D3DRTYPE_SURFACE,
                            usage,
                            pool,
                            D3DMULTISAMPLE_NONE,
                            0,
                            width >> level ? width >> level : 1,
                            height >> level ? height >> level : 1};
    // The texture is passed twice: as the interface that GetContainer queries, and as the lifetime
    // that receives the level's reference counts.
    Surface* surface = Surface::Create(device, desc, lockable, 0, static_cast<IDirect3DTexture9*>(texture), texture);
    if (!surface) {
      // Levels made so far are already in surfaces_, so the destructor frees them along with the
      // texture.
      texture->Release();
      return nullptr;
    }
    texture->surfaces_.push_back(surface);
    // Copying the address is enough because a surface never reallocates its memory. The slice
    // pitch is 0 since a 2D level has a single slice.
    pipeline::LevelView& view = texture->view_.levels[0][level];
    view.width = desc.Width;
    view.height = desc.Height;
    view.depth = 1;
    view.rowPitch = surface->Pitch();
    view.slicePitch = 0;
    view.bits = surface->Bits();
  }
  return texture;
}

Texture::~Texture() {
  // Levels are deleted directly, not released: a Release would go to the texture that is being
  // destroyed.
  for (Surface* surface : surfaces_) delete surface;
}

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
      riid == IID_IDirect3DTexture9) {
    *object = static_cast<IDirect3DTexture9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  Surface* surface = LevelSurface(level);
  if (!surface || !desc) return D3DERR_INVALIDCALL;
  return surface->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) {
  if (!surfaceLevel) return D3DERR_INVALIDCALL;
  Surface* surface = LevelSurface(level);
  if (!surface) {
    *surfaceLevel = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // The caller's reference counts on the texture, so holding one level keeps the whole chain
  // alive.
  HandOut(static_cast<IDirect3DSurface9*>(surface), surfaceLevel);
  return D3D_OK;
}

// The lock flag lives in the level's surface, so different levels can be locked at the same time.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  Surface* surface = LevelSurface(level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  Surface* surface = LevelSurface(level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT* dirtyRect) {
  // Null stands for the whole texture and is accepted. A given rectangle is in level 0
  // coordinates; reading surfaces_[0] relies on a texture having at least one level.
  if (dirtyRect && !IsValidRect(*dirtyRect, surfaces_[0]->Desc().Width, surfaces_[0]->Desc().Height))
    return D3DERR_INVALIDCALL;
  return D3D_OK;  // every level is always current: nothing to track
}

}  // namespace d3d9
}  // namespace scanblur
