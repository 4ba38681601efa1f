// Early rejection of whole blocks of a triangle by depth: the triangle's depth range over a
// block against the range of the depths stored there. A block passes as hidden only when the
// depth test would fail for every pixel in it, so skipping it changes nothing in the picture.
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/rasterizer.h"

namespace scanblur {
namespace pipeline {

class DepthBounds {
 public:
  // Whether the draw's depth state allows block rejection: the depth-only test run early, on a
  // D16 or D24 surface, with a function that an ordered range can decide.
  void Begin(const DrawState& state);
  bool Active() const { return active_; }

  // The depth plane of triangle p (planes: its z gradients at planes[p.planes]).
  void SetTriangle(const Primitive& p, const float* planes);

  // True when every pixel of the rectangle [x0, x1) x [y0, y1) inside the triangle fails the
  // depth test against what the depth surface holds now.
  bool Hidden(int x0, int y0, int x1, int y1) const;

 private:
  // Conservative key range of the triangle's pixels in the rectangle.
  void TriangleKeys(int x0, int y0, int x1, int y1, uint32_t* low, uint32_t* high) const;
  // Range of the keys stored in the rectangle.
  void StoredKeys(int x0, int y0, int x1, int y1, uint32_t* low, uint32_t* high) const;
  // Whether every key stored in the rectangle is below limit (kBelow) or at least limit; stops
  // at the first row that decides it is not.
  template <bool kBelow>
  bool AllStored(int x0, int y0, int x1, int y1, uint64_t limit) const;
  // Whether row y holds the largest key in [x0, x1).
  bool HoldsLargestKey(int x0, int y, int x1) const;

  bool active_ = false;
  bool wide_ = false;  // 24-bit keys in 32-bit words, else 16-bit words
  DWORD func_ = D3DCMP_ALWAYS;
  const BYTE* bits_ = nullptr;
  ptrdiff_t pitch_ = 0;
  int width_ = 0;
  // Current triangle: z = z0 + gx (x - x0) + gy (y - y0); usable is false for planes that are
  // not finite or too large to bound.
  bool usable_ = false;
  double z0_ = 0, gx_ = 0, gy_ = 0, x0_ = 0, y0_ = 0;
};

}  // namespace pipeline
}  // namespace scanblur
