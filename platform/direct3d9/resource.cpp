/*
 * Sets up the view the pipeline samples from and changes its level of detail, telling the owning
 * device when it moves. Two free helpers count mip levels and check rectangles.
 */
#include "platform/direct3d9/resource.h"

namespace scanblur {
namespace d3d9 {

TextureBase::TextureBase(DeviceRoot* device, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                         UINT levels)
    : Lifetime(device, pool == D3DPOOL_DEFAULT, 1), usage_(usage), pool_(pool) {
  view_.type = type;
  view_.format = format;
  view_.levelCount = levels;
  view_.lod = 0;
}

DWORD TextureBase::SetLodValue(DWORD lod) {
  DWORD old = view_.lod;
  if (pool_ != D3DPOOL_MANAGED) return 0;  // only managed textures have a level of detail
  // Clamped to the last level: with 4 levels, a request for 9 stores 3.
  view_.lod = lod < view_.levelCount ? lod : view_.levelCount - 1;
  if (view_.lod != old) Owner()->StateChanged();  // samplers start at the level of detail
  return old;
}

HRESULT TextureBase::SetAutoGenFilter(D3DTEXTUREFILTERTYPE filter) {
  if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  autoGenFilter_ = filter;
  return D3D_OK;
}

UINT FullChainLevels(UINT width, UINT height, UINT depth) {
  UINT largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  UINT levels = 1;
  // Halving rounds down, so 5 goes to 2, then 1, giving 3 levels; a largest size of 0 gives 1.
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

bool IsValidRect(const RECT& rect, UINT width, UINT height) {
  // Right and bottom are exclusive, and empty rectangles fail. The signed tests run first, so no
  // negative value reaches the casts.
  return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
         static_cast<UINT>(rect.right) <= width && static_cast<UINT>(rect.bottom) <= height;
}

}  // namespace d3d9
}  // namespace scanblur
