// Clipping in homogeneous space: against near and far, the user clip planes and a guard band
// far outside the viewport (so that most triangles are never split; the rasteriser keeps to
// the viewport itself).
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/draw_state.h"

namespace scanblur {
namespace pipeline {

// Guard band half-extent in units of w: screen coordinates stay within the rasteriser's
// fixed-point range.
constexpr float kGuardBand = 8.0f;
constexpr int kMaxClipVertices = 3 + kMaxClipPlanes + 6 + 1;
// Rows of the storage ClipPolygon may fill with new vertices.
constexpr int kClipStorageVertices = 2 * (kMaxClipPlanes + 6 + 1);

class Clipper {
 public:
  Clipper(const DrawState& state, int stride);

  // Planes the clip-space position lies outside of (0: inside everything).
  uint32_t Outcode(const float* position) const;

  // Clips the polygon in/count (vertex rows of stride floats) against the planes in mask.
  // Writes at most kMaxClipVertices rows to out and returns their number (0: nothing left).
  int ClipPolygon(const float* const* in, int count, uint32_t mask, float* storage, const float** out) const;

  // Clips the segment a-b; false when nothing is left. t0, t1: parameters of the kept part.
  bool ClipLine(const float* a, const float* b, uint32_t mask, float* t0, float* t1) const;

  float Distance(int plane, const float* p) const;

 private:
  static constexpr int kPlanes = 6 + kMaxClipPlanes + 1;
  static constexpr int kPlaneLanes = (kPlanes + 7) & ~7;
  float planes_[kPlanes][4];
  // The same planes component by component (unused lanes zero, never outside), and what each
  // plane's distance loses before its sign is taken (the w plane's tiny margin), for Outcode's
  // vectors.
  alignas(32) float planeLanes_[4][kPlaneLanes];
  alignas(32) float margin_[kPlaneLanes];
  int planeCount_;
  int stride_;
};

}  // namespace pipeline
}  // namespace scanblur
