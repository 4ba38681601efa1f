/*
 * Builds a cube texture as six mip chains of surfaces and answers calls by finding the right
 * surface and forwarding to it. Create makes the surfaces face by face and copies their size,
 * pitch and memory address into view_. The per-face calls go through FaceSurface, whose null
 * result for a bad face or level becomes D3DERR_INVALIDCALL.
 */
#include "platform/direct3d9/cube_texture.h"

#include <new>

#include "platform/direct3d9/texture.h"

namespace scanblur {
namespace d3d9 {

CubeTexture::CubeTexture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels)
    : ResourceObject(device, D3DRTYPE_CUBETEXTURE, format, usage, pool, levels) {}

CubeTexture* CubeTexture::Create(DeviceRoot* device, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool) {
  // The level count must already be resolved: a 0 would build a cube without surfaces.
  // Device::CreateCubeTexture does this through CheckTextureRequest.
  CubeTexture* cube = new (std::nothrow) CubeTexture(device, usage, format, pool, levels);
  if (!cube) return nullptr;
  bool lockable = IsLockableTexture(pool, usage);
  for (UINT face = 0; face < 6; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      // Each level halves the edge and stops at 1: an edge of 8 gives 8, 4, 2, 1.
      UINT size = edgeLength >> level ? edgeLength >> level : 1;
      D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, size, size};
      Surface* surface = Surface::Create(device, desc, lockable, 0, static_cast<IDirect3DCubeTexture9*>(cube), cube);
      if (!surface) {
        // Surfaces made so far are already in surfaces_, so the destructor frees them.
        cube->Release();
        return nullptr;
      }
      // The loop order sets the index FaceSurface computes: with 4 levels, face 2 level 1 lands at
      // 2 * 4 + 1 = 9.
      cube->surfaces_.push_back(surface);
      pipeline::LevelView& view = cube->view_.levels[face][level];
      view.width = size;
      view.height = size;
      view.depth = 1;
      view.rowPitch = surface->Pitch();
      // The address is stored once, so a surface must keep its memory in place for the cube's
      // lifetime.
      view.bits = surface->Bits();
    }
  }
  return cube;
}

CubeTexture::~CubeTexture() {
  // Deleted outright and not released, because the cube owns its surfaces.
  for (Surface* surface : surfaces_) delete surface;
}

HRESULT CubeTexture::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
      riid == IID_IDirect3DCubeTexture9) {
    *object = static_cast<IDirect3DCubeTexture9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  // Face 0 can answer for all six, since a level has the same size and format on each face.
  Surface* surface = FaceSurface(0, level);
  if (!surface || !desc) return D3DERR_INVALIDCALL;
  return surface->GetDesc(desc);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** cubeMapSurface) {
  if (!cubeMapSurface) return D3DERR_INVALIDCALL;
  Surface* surface = FaceSurface(faceType, level);
  *cubeMapSurface = nullptr;
  if (!surface) return D3DERR_INVALIDCALL;
  HandOut(static_cast<IDirect3DSurface9*>(surface), cubeMapSurface);
  return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
  Surface* surface = FaceSurface(faceType, level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) {
  Surface* surface = FaceSurface(faceType, level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->UnlockRect();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) {
  Surface* top = FaceSurface(faceType, 0);
  if (!top) return D3DERR_INVALIDCALL;
  // The rectangle is checked against the top level and then dropped; no dirty region is recorded.
  if (dirtyRect && !IsValidRect(*dirtyRect, top->Desc().Width, top->Desc().Height)) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
