/*
 * Stores a mip chain of 3D levels, each a single allocation of slices laid out one after another.
 * Unlike the 2D texture, it has no object per level: view_ holds the sizes, pitches and addresses,
 * memory_ owns the bytes and locked_ keeps one flag per level. Create fills the views, and the
 * description and lock methods work from them.
 */
#include "platform/direct3d9/volume_texture.h"

#include <new>

#include "platform/direct3d9/format_support.h"
#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/texture.h"

namespace scanblur {
namespace d3d9 {

VolumeTexture::VolumeTexture(DeviceRoot* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT levels)
    : ResourceObject(device, D3DRTYPE_VOLUMETEXTURE, format, usage, pool, levels), locked_(levels, false) {}

VolumeTexture* VolumeTexture::Create(DeviceRoot* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool) {
  VolumeTexture* volume = new (std::nothrow) VolumeTexture(device, usage, format, pool, levels);
  if (!volume) return nullptr;
  for (UINT level = 0; level < levels; ++level) {
    pipeline::LevelView& view = volume->view_.levels[0][level];
    // The three dimensions halve independently and stop at 1, so a 16x8x2 volume has a 4x2x1 level
    // 2.
    view.width = width >> level ? width >> level : 1;
    view.height = height >> level ? height >> level : 1;
    view.depth = depth >> level ? depth >> level : 1;
    view.rowPitch = static_cast<INT>(RowPitch(format, view.width));
    view.slicePitch = view.rowPitch * static_cast<INT>(view.height);
    size_t bytes = static_cast<size_t>(view.slicePitch) * view.depth;
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[bytes]());
    if (!bits) {
      // Earlier levels are owned by memory_ and are freed with the volume.
      volume->Release();
      return nullptr;
    }
    // Take the address before the move, which leaves bits null. The array itself does not move, so
    // the view stays valid even when memory_ grows.
    view.bits = bits.get();
    volume->memory_.push_back(std::move(bits));
  }
  return volume;
}

HRESULT VolumeTexture::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
      riid == IID_IDirect3DVolumeTexture9) {
    *object = static_cast<IDirect3DVolumeTexture9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (level >= Levels() || !desc) return D3DERR_INVALIDCALL;
  const pipeline::LevelView& view = view_.levels[0][level];
  *desc = {Format(), D3DRTYPE_VOLUME, Usage(), Pool(), view.width, view.height, view.depth};
  return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) {
  // The level test must come first, since it guards the index into locked_.
  if (level >= Levels() || !lockedVolume || locked_[level]) return D3DERR_INVALIDCALL;
  // There is no exception for read-only locks here, unlike in Surface::LockRect.
  if (!IsLockableTexture(Pool(), Usage())) return D3DERR_INVALIDCALL;
  if (flags & D3DLOCK_NOOVERWRITE) return D3DERR_INVALIDCALL;
  const pipeline::LevelView& view = view_.levels[0][level];
  // D3DBOX lists Left, Top, Right, Bottom and then Front, Back, so the depth range comes last.
  D3DBOX whole = {0, 0, view.width, view.height, 0, view.depth};
  const D3DBOX& area = box ? *box : whole;
  // Right, Bottom and Back are exclusive, so equal bounds mean an empty box and are refused. The
  // fields are unsigned, so no test for negative values is needed.
  if (area.Left >= area.Right || area.Top >= area.Bottom || area.Front >= area.Back || area.Right > view.width ||
      area.Bottom > view.height || area.Back > view.depth)
    return D3DERR_INVALIDCALL;
  // Done only once the request is known to be valid, and before the caller can see or change
  // texels.
  Owner()->CompleteDeferredDraws();
  lockedVolume->RowPitch = view.rowPitch;
  lockedVolume->SlicePitch = view.slicePitch;
  // With 4-byte texels, a row pitch of 64 and 16 rows, the slice pitch is 1024. A box at Front 2,
  // Top 3, Left 5 then starts at 2048 + 192 + 20 = byte 2260.
  lockedVolume->pBits = view.bits + static_cast<size_t>(area.Front) * view.slicePitch +
                        static_cast<size_t>(area.Top) * view.rowPitch +
                        static_cast<size_t>(area.Left) * pipeline::BytesPerTexel(Format());
  locked_[level] = true;
  return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
  // Unlocking a level that is not locked is an error, and other levels' locks are unaffected.
  if (level >= Levels() || !locked_[level]) return D3DERR_INVALIDCALL;
  locked_[level] = false;
  return D3D_OK;
}

// No dirty regions are kept, so the box is not examined.
HRESULT VolumeTexture::AddDirtyBox(const D3DBOX*) { return D3D_OK; }

}  // namespace d3d9
}  // namespace scanblur
