// Primitive setup and rasterisation: triangles by the top-left fill rule with pixel centres at
// integer coordinates, lines by the diamond-exit rule (the last pixel is not drawn), points as
// squares. Setup turns screen-space vertices into primitives with plane equations for every
// interpolated quantity; traversal hands out the pixels one worker owns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/direct3d9/pipeline/draw_state.h"

namespace scanblur {
namespace pipeline {

// A vertex in screen space: x, y in pixels, z after the viewport's depth range, rhw = 1 / w,
// and the varyings (4 floats each) as the vertex stage produced them.
struct ScreenVertex {
  float x, y, z, rhw;
  const float* varyings;
  float pointSize;
};

enum class PrimitiveKind : uint8_t { Triangle, Line, Point };

// Quantities interpolated per pixel: 0 is z, 1 is rhw, then 4 per varying (times rhw when
// the primitive is perspective-correct). Each has q0 at (x0, y0) and gradients dqdx, dqdy.
inline int QuantityCount(const DrawState& state) { return 2 + 4 * state.varyingCount; }

struct Primitive {
  PrimitiveKind kind;
  bool front;
  bool perspective;
  int minX, minY, maxX, maxY;  // pixel bounds within the clip rectangle, max exclusive
  int64_t edgeA[3], edgeB[3], edgeC[3];  // triangles: inside where A px + B py + C >= 0
  int major;                             // lines: 0 x-major, 1 y-major
  int begin, end, step;                  // lines: major pixel coordinates, end exclusive
  float minorOrigin, minorSlope;         // lines: minor = minorOrigin + major * minorSlope
  float x0, y0;
  uint32_t planes;  // offset of this primitive's 3 * QuantityCount floats
};

// Aligned to a cache line: the parts of one draw are assembled side by side on different cores,
// and each primitive added writes the vectors' ends and the estimate.
class alignas(64) PrimitiveSetup {
 public:
  void Begin(const DrawState& state);
  // Each returns false when nothing of the primitive can be drawn.
  bool AddTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
  bool AddLine(const ScreenVertex& a, const ScreenVertex& b, bool front);
  bool AddPoint(const ScreenVertex& v);

  std::vector<Primitive> primitives;
  std::vector<float> planes;
  int64_t pixelEstimate = 0;

 private:
  uint32_t AllocatePlanes();
  const DrawState* state_ = nullptr;
  int quantities_ = 0;
};

// Which worker owns a pixel: tiles of (1 << shiftX) by (1 << shiftY) pixels, tile (tx, ty)
// belonging to (tx + ty) % workers. A shift of kWholeAxis makes bands: tiles as wide (or as
// tall) as any surface.
constexpr int kWholeAxis = 30;
struct Ownership {
  int workers = 1;
  int shiftX = 4, shiftY = 4;
  int Owner(int x, int y) const { return ((x >> shiftX) + (y >> shiftY)) % workers; }
  // Whether worker owns a tile that the pixel bounds [x0, x1) x [y0, y1) (not empty) touch: the
  // tiles there lie on the diagonals tx + ty from first to last.
  bool OwnsTileIn(int worker, int x0, int y0, int x1, int y1) const {
    const int first = (x0 >> shiftX) + (y0 >> shiftY), last = ((x1 - 1) >> shiftX) + ((y1 - 1) >> shiftY);
    return last - first + 1 >= workers || ((worker - first) % workers + workers) % workers <= last - first;
  }
};

// The shift of square tiles over a width x height surface shared by threads: as large as 128
// pixels while every thread still gets eight tiles or more, and never below minimumShift.
// Large tiles keep the texels a thread reads apart from the other threads' (a tile's edge is
// read by both), eight a thread keep the load even.
inline int SquareTileShift(int threads, UINT width, UINT height, int minimumShift) {
  constexpr int kLargestShift = 7;
  constexpr int64_t kTilesPerThread = 8;
  int shift = kLargestShift;
  auto tiles = [&](int k) { return ((int64_t(width) + (1 << k) - 1) >> k) * ((int64_t(height) + (1 << k) - 1) >> k); };
  while (shift > minimumShift && tiles(shift) < kTilesPerThread * threads) --shift;
  return std::max(shift, minimumShift);
}

// How threads share a width x height surface, for every draw into it and its clears: bands of
// whole rows, as tall as 64 rows while every thread still gets four; when even bands of 16 rows
// are too few, square tiles (SquareTileShift, tiles of 1 << leastTileShift or more): thinner
// bands split a scene's triangles into too many pieces.
// Whole rows keep each cache line, and the prefetcher's run along a row, on one core, and a
// clear by the same bands leaves a draw its depth and colour in the caches of the thread that
// draws there.
inline Ownership SurfaceOwnership(int threads, UINT width, UINT height, int leastTileShift) {
  constexpr int kTallestShift = 6;
  constexpr int kLowestShift = 4;
  constexpr int64_t kBandsPerThread = 4;
  auto bands = [&](int k) { return (int64_t(height) + (1 << k) - 1) >> k; };
  Ownership layout;
  int shift = kTallestShift;
  while (shift > kLowestShift && bands(shift) < kBandsPerThread * threads) --shift;
  if (bands(shift) >= kBandsPerThread * threads) {
    layout.shiftX = kWholeAxis;
    layout.shiftY = shift;
  } else {
    layout.shiftX = layout.shiftY = SquareTileShift(threads, width, height, leastTileShift);
  }
  return layout;
}

// Pixels of a primitive that a worker owns. Calls sink.Quad(x, y, mask) with the 2x2 quad at
// even (x, y) and its covered pixels (bit 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right) for triangles, sink.Pixel(x, y) for lines and points, and sink.Span(x, y, dx,
// dy, count) for count pixels from (x, y) in steps of (dx, dy) along an axis-aligned line.
// Triangles need square tiles of at least 2 pixels. A sink whose TakesRows() is true gets a
// triangle's pixels as rows instead, where its blocks are 8 wide: sink.Rows(x, y0, y1, masks)
// with x a multiple of 8 and bit i of masks[y - y0] for pixel (x + i, y), the rows y0 .. y1 - 1
// of one block (some masks may be 0), all in one tile. Before the quads or rows of each block of
// a triangle (at most 8 x 8 pixels, within one tile; x1 and y1 exclusive) it asks
// sink.BlockHidden(x0, y0, x1, y1), and skips the block when that is true.
template <typename Sink>
void Rasterize(const Primitive& p, int worker, const Ownership& owners, Sink& sink);

}  // namespace pipeline
}  // namespace scanblur

#include "platform/direct3d9/pipeline/rasterizer_traversal.h"
