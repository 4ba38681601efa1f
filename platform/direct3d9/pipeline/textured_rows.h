// The pixel stage of the plain textured draw, a row of eight pixels at a time: one texture stage
// selecting its colour and its alpha each from the texture (one level of a 2D texture) or the
// diffuse colour, nothing fogged, alpha-tested or blended, one target written whole. Traversal
// hands over a triangle's rows a block at a time (their depth already tested), and each row is
// interpolated, sampled and written in registers, with the operations the batched stages make
// in their order, so that its pixels are the batched path's bit for bit without a batch.
#pragma once

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/rasterizer.h"
#include "platform/direct3d9/pipeline/texture_sampler_lanes.h"

namespace scanblur {
namespace pipeline {

class TexturedRows {
 public:
  friend struct WideRows;
  // Whether the draw is of that kind. depthTested: traversal tests the depth of each row before
  // handing it over (required when the draw tests depth or stencil).
  bool Begin(const DrawState& s, bool depthTested);
  bool Active() const { return active_; }

  // The interpolation planes of triangle p.
  void SetTriangle(const Primitive& p, const float* planes);

  // The covered pixels of the rows y0 .. y1 - 1 of a block 8 wide from x, a multiple of 8: bit
  // i of masks[y - y0] for pixel (x + i, y).
  void Shade(int x, int y0, int y1, const unsigned* masks) const;

 private:
  bool active_ = false;
  bool wide_ = false;  // rows go to WideRows, two at a time in sixteen lanes
  bool colorTexture_ = false, alphaTexture_ = false;  // else the diffuse colour
  int coordinates_ = -1;  // the varying of the texture coordinates, -1 without a texture
  int diffuse_ = -1;      // the varying of the diffuse colour, -1 for white
  SurfaceView target_;
  TargetKind kind_ = TargetKind::Float4;
  LevelBlocks blocks_;
  // A bilinear 8-bit level is sampled here in registers (blocks_ takes the lanes it refuses).
  struct Argb8Level {
    const BYTE* bits;
    int pitch;
    float width, height, lastX, lastY;
    bool wrapX, wrapY, clampX, clampY;
    int maskX, maskY;
  };
  Argb8Level level_ = {};
  bool bilinearArgb8_ = false, levelAlpha_ = false;
  // Current triangle: each quantity is q0 + qx dx + qy dy, dx and dy from (x0, y0); flat ones
  // (affine without gradients) are q0 throughout.
  bool perspective_ = false;
  bool flatU_ = false, flatV_ = false, flatDiffuse_[4] = {};
  float x0_ = 0, y0_ = 0;
  float w_[3] = {}, u_[3] = {}, v_[3] = {};
  float diffusePlanes_[4][3] = {};
};

}  // namespace pipeline
}  // namespace scanblur
