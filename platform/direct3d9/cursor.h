// The device cursor: an A8R8G8B8 image with a hot spot, drawn over presented frames while shown.
#pragma once

#include <vector>

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace d3d9 {

class DeviceCursor {
 public:
  void SetImage(const BYTE* bits, INT pitch, UINT width, UINT height, UINT hotSpotX, UINT hotSpotY);
  void SetPosition(int x, int y) {
    x_ = x;
    y_ = y;
  }
  // Returns the previous visibility.
  bool Show(bool show) {
    bool was = visible_;
    visible_ = show;
    return was;
  }
  bool Visible() const { return visible_; }
  bool HasImage() const { return width_ > 0; }

  // Blends the cursor (source over) into an X8R8G8B8 picture, its hot spot at the position,
  // which is given in a space where the picture covers the rectangle 'shown'.
  void Composite(DWORD* pixels, UINT width, UINT height, UINT pitchPixels, const RECT& shown) const;

 private:
  std::vector<DWORD> image_;
  UINT width_ = 0;
  UINT height_ = 0;
  int hotSpotX_ = 0;
  int hotSpotY_ = 0;
  int x_ = 0;
  int y_ = 0;
  bool visible_ = false;
};

}  // namespace d3d9
}  // namespace scanblur
