/*
 * Keeps its own copy of the cursor image and blends it over a finished picture. Composite maps the
 * stored position from the shown rectangle into picture pixels, then clips pixel by pixel, so a
 * cursor partly past an edge still draws its visible part.
 */
#include "platform/direct3d9/cursor.h"

#include <cstring>

namespace scanblur {
namespace d3d9 {

void DeviceCursor::SetImage(const BYTE* bits, INT pitch, UINT width, UINT height, UINT hotSpotX, UINT hotSpotY) {
  image_.resize(static_cast<size_t>(width) * height);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(&image_[static_cast<size_t>(y) * width], bits + static_cast<size_t>(y) * pitch, width * 4);
  width_ = width;
  height_ = height;
  hotSpotX_ = static_cast<int>(hotSpotX);
  hotSpotY_ = static_cast<int>(hotSpotY);
}

void DeviceCursor::Composite(DWORD* pixels, UINT width, UINT height, UINT pitchPixels, const RECT& shown) const {
  long long shownWidth = shown.right - shown.left, shownHeight = shown.bottom - shown.top;
  if (!visible_ || width_ == 0 || shownWidth <= 0 || shownHeight <= 0) return;
  // Only the position is scaled, not the image: with shown.left 10, a shown width of 400 and a
  // picture 800 wide, x_ 110 gives 200.
  long long x = (static_cast<long long>(x_) - shown.left) * width / shownWidth;
  long long y = (static_cast<long long>(y_) - shown.top) * height / shownHeight;
  long long left = x - hotSpotX_, top = y - hotSpotY_;
  for (UINT cy = 0; cy < height_; ++cy) {
    long long py = top + cy;
    if (py < 0 || py >= static_cast<long long>(height)) continue;
    DWORD* row = pixels + static_cast<size_t>(py) * pitchPixels;
    for (UINT cx = 0; cx < width_; ++cx) {
      long long px = left + cx;
      if (px < 0 || px >= static_cast<long long>(width)) continue;
      DWORD src = image_[static_cast<size_t>(cy) * width_ + cx];
      DWORD alpha = src >> 24;
      if (alpha == 0) continue;
      DWORD dst = row[px];
      DWORD out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        DWORD s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s 255, d 0 and alpha 128 give 32767 / 255 = 128.
        DWORD c = (s * alpha + d * (255 - alpha) + 127) / 255;
        out |= c << shift;
      }
      row[px] = out;
    }
  }
}

}  // namespace d3d9
}  // namespace scanblur
