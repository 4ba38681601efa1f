/*
 * Turns screen-space triangles, lines and points into primitives clipped to the draw's rectangle,
 * each with pixel bounds, the values its traversal steps by and a block of plane equations. Begin
 * has to run first, because the Add methods read the state it stores and append to the vectors it
 * empties. Each Add method makes all its rejections before it allocates planes, so a false return
 * leaves the vectors and the estimate unchanged. A primitive refers to its planes by offset, not
 * by pointer, since a later addition may move the vector's storage.
 */
#include "platform/direct3d9/pipeline/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace scanblur {
namespace pipeline {
namespace {

constexpr int kSubpixelBits = 8;
constexpr double kSubpixel = 1 << kSubpixelBits;

// Screen coordinates snapped to the sub-pixel grid.
inline int64_t Snap(float v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) * kSubpixel + 0.5)); }

// The right shift rounds down for negative values too, so adding 255 first gives the ceiling: 257
// becomes 512 >> 8 = 2, and -1 becomes 254 >> 8 = 0.
inline int CeilDiv(int64_t a) {  // ceil(a / 256)
  return static_cast<int>((a + (1 << kSubpixelBits) - 1) >> kSubpixelBits);
}

// Screen positions the fixed-point setup can hold; beyond them (or not finite) a vertex is
// garbage, which only pretransformed vertices can bring, and its primitive is dropped.
constexpr float kScreenLimit = 4.0e6f;
// Bounds of at most this many pixels: a triangle there is checked for a covered centre first.
constexpr int kTinyBoundsPixels = 4;
inline bool Drawable(const ScreenVertex& v) {
  return std::fabs(v.x) < kScreenLimit && std::fabs(v.y) < kScreenLimit;  // false for NaN
}

}  // namespace

// Only a pointer to the state is kept, so the state must outlive the Add calls. Its varying count
// must not change either, because the plane block size is fixed here.
void PrimitiveSetup::Begin(const DrawState& state) {
  state_ = &state;
  quantities_ = QuantityCount(state);
  primitives.clear();
  planes.clear();
  pixelEstimate = 0;
}

// The new floats are zero, which AddTriangle relies on for components it skips. Growing the vector
// can move it, so callers take their pointer into planes after this call. Two varyings make 10
// quantities, hence 30 floats.
uint32_t PrimitiveSetup::AllocatePlanes() {
  uint32_t offset = static_cast<uint32_t>(planes.size());
  planes.resize(planes.size() + 3 * static_cast<size_t>(quantities_));
  return offset;
}

bool PrimitiveSetup::AddTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  const DrawState& s = *state_;
  if (!Drawable(a) || !Drawable(b) || !Drawable(c)) return false;
  int64_t X[3] = {Snap(a.x), Snap(b.x), Snap(c.x)};
  int64_t Y[3] = {Snap(a.y), Snap(b.y), Snap(c.y)};
  // Twice the signed area in sub-pixel units. kScreenLimit keeps coordinates below about 1.03e9
  // and differences below about 2.05e9, so the two products stay near 4.2e18 each and their
  // difference fits in 64 bits.
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  // Tested after snapping, so slivers that collapse on the grid go too, and det below cannot be
  // zero.
  if (area == 0) return false;
  // Positive area is clockwise on the screen (y grows downwards).
  bool clockwise = area > 0;
  if (s.cullMode == D3DCULL_CCW && !clockwise) return false;
  if (s.cullMode == D3DCULL_CW && clockwise) return false;
  const ScreenVertex* v[3] = {&a, &b, &c};
  // Exchanging two vertices makes the area positive, so one inside test serves both windings.
  // Vertex a stays first, and p.front keeps the original winding.
  if (!clockwise) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
  }
  Primitive p;
  p.kind = PrimitiveKind::Triangle;
  p.front = clockwise;
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // Bounds hold the integer centres between the extremes: 10.25 to 13.0 gives minX = 11 and an
  // exclusive maxX of 14.
  p.minX = std::max(CeilDiv(minX), s.clipLeft);
  p.minY = std::max(CeilDiv(minY), s.clipTop);
  p.maxX = std::min(static_cast<int>(maxX >> kSubpixelBits) + 1, s.clipRight);
  p.maxY = std::min(static_cast<int>(maxY >> kSubpixelBits) + 1, s.clipBottom);
  if (p.minX >= p.maxX || p.minY >= p.maxY) return false;
  for (int e = 0; e < 3; ++e) {
    int i = e, j = (e + 1) % 3;
    int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
    // The edge function is dx * (256 * py - Y[i]) - dy * (256 * px - X[i]), split into factors of
    // the whole pixel coordinates and a constant. It is zero on the edge and positive inside.
    p.edgeA[e] = -dy * (1 << kSubpixelBits);
    p.edgeB[e] = dx * (1 << kSubpixelBits);
    p.edgeC[e] = dy * X[i] - dx * Y[i];
    // Top-left rule: pixels on a top or left edge are inside, on other edges outside.
    bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    // The values are integers, so taking 1 away turns >= 0 into > 0. A centre exactly on an edge
    // shared by two triangles is then drawn by just one of them.
    if (!topLeft) p.edgeC[e] -= 1;
  }
  // A triangle of a few pixels' bounds (the small facets of a detailed mesh) that covers none
  // of their centres is dropped before its planes are built.
  if ((p.maxX - p.minX) * (p.maxY - p.minY) <= kTinyBoundsPixels) {
    // The OR of the three edge values is negative if any one of them is, so a single sign test
    // checks all three edges.
    bool covered = false;
    for (int y = p.minY; y < p.maxY && !covered; ++y)
      for (int x = p.minX; x < p.maxX && !covered; ++x)
        covered = ((p.edgeA[0] * x + p.edgeB[0] * y + p.edgeC[0]) | (p.edgeA[1] * x + p.edgeB[1] * y + p.edgeC[1]) |
                   (p.edgeA[2] * x + p.edgeB[2] * y + p.edgeC[2])) >= 0;
    if (!covered) return false;
  }
  p.x0 = static_cast<float>(X[0] / kSubpixel);
  p.y0 = static_cast<float>(Y[0] / kSubpixel);
  // With equal rhw at all three vertices the multiplication and later division would cancel out,
  // so plain linear interpolation is enough.
  p.perspective = !(v[0]->rhw == v[1]->rhw && v[0]->rhw == v[2]->rhw);
  p.planes = AllocatePlanes();
  float* q = planes.data() + p.planes;
  double x1 = (X[1] - X[0]) / kSubpixel, y1 = (Y[1] - Y[0]) / kSubpixel;
  double x2 = (X[2] - X[0]) / kSubpixel, y2 = (Y[2] - Y[0]) / kSubpixel;
  double det = x1 * y2 - x2 * y1;
  // Solves d1 = gx * x1 + gy * y1 and d2 = gx * x2 + gy * y2 for the gradients. For corners (0,0),
  // (4,0), (0,2) with values 0, 1, 0, det is 8, gx = 1 * 2 / 8 = 0.25 and gy = 0.
  auto plane = [&](int k, double q0, double q1, double q2) {
    double d1 = q1 - q0, d2 = q2 - q0;
    q[3 * k] = static_cast<float>(q0);
    q[3 * k + 1] = static_cast<float>((d1 * y2 - d2 * y1) / det);
    q[3 * k + 2] = static_cast<float>((d2 * x1 - d1 * x2) / det);
  };
  plane(0, v[0]->z, v[1]->z, v[2]->z);
  plane(1, v[0]->rhw, v[1]->rhw, v[2]->rhw);
  for (int i = 0; i < s.varyingCount; ++i) {
    for (int c = 0; c < 4; ++c) {
      if (!((s.componentsRead[i] >> c) & 1u)) continue;  // nothing interpolates it: its plane stays zero
      int k = 2 + 4 * i + c;
      double q0 = v[0]->varyings[4 * i + c], q1 = v[1]->varyings[4 * i + c], q2 = v[2]->varyings[4 * i + c];
      // A flat value is still multiplied by each vertex's rhw below, so that dividing by the
      // interpolated rhw gives the constant back.
      if (s.flatShade && s.varyings[i].color) q1 = q2 = q0 = a.varyings[4 * i + c];  // the first vertex leads
      if (p.perspective) {
        q0 *= v[0]->rhw;
        q1 *= v[1]->rhw;
        q2 *= v[2]->rhw;
      }
      plane(k, q0, q1, q2);
    }
  }
  // Uses the steeper of the two z gradients. With gradients 0.02 and -0.05, scale 2 and bias
  // 0.001, z shifts by 0.101; the gradients themselves stay as they are.
  if (s.depthBias != 0.0f || s.slopeScaleDepthBias != 0.0f) {
    float slope = std::max(std::fabs(q[1]), std::fabs(q[2]));
    q[0] += s.depthBias + s.slopeScaleDepthBias * slope;
  }
  // A triangle fills at most about half its bounds; the 1 keeps the smallest from counting as
  // nothing.
  pixelEstimate += static_cast<int64_t>(p.maxX - p.minX) * (p.maxY - p.minY) / 2 + 1;
  primitives.push_back(p);
  return true;
}

bool PrimitiveSetup::AddLine(const ScreenVertex& a, const ScreenVertex& b, bool front) {
  const DrawState& s = *state_;
  if (!Drawable(a) || !Drawable(b)) return false;
  double ax = Snap(a.x) / kSubpixel, ay = Snap(a.y) / kSubpixel;
  double bx = Snap(b.x) / kSubpixel, by = Snap(b.y) / kSubpixel;
  double dx = bx - ax, dy = by - ay;
  if (dx == 0.0 && dy == 0.0) return false;
  Primitive p;
  p.kind = PrimitiveKind::Line;
  p.front = front;
  // The axis with the larger extent is stepped one pixel at a time, ties going to x. Hence dm is
  // never zero and the minor slope stays within -1 to 1.
  p.major = std::fabs(dx) >= std::fabs(dy) ? 0 : 1;
  double m0 = p.major == 0 ? ax : ay, m1 = p.major == 0 ? bx : by;
  double n0 = p.major == 0 ? ay : ax, n1 = p.major == 0 ? by : bx;
  double dm = m1 - m0;
  // Diamond exit: the pixel whose diamond holds the start is drawn, the one holding the end is not.
  if (dm > 0) {
    // From 2.3 to 5.7 this draws 2..5. The reverse direction below begins at 6 and ends before 2,
    // drawing 6..3.
    p.begin = static_cast<int>(std::floor(m0 + 0.5));
    p.end = static_cast<int>(std::floor(m1 + 0.5));
    p.step = 1;
  } else {
    p.begin = static_cast<int>(std::ceil(m0 - 0.5));
    p.end = static_cast<int>(std::ceil(m1 - 0.5));
    p.step = -1;
  }
  if (p.begin == p.end) return false;
  // Keep the loop inside the clip rectangle along the major axis.
  int lo = p.major == 0 ? s.clipLeft : s.clipTop, hi = p.major == 0 ? s.clipRight : s.clipBottom;
  if (p.step > 0) {
    p.begin = std::max(p.begin, lo);
    p.end = std::min(p.end, hi);
    if (p.begin >= p.end) return false;
  } else {
    // Going down, the exclusive end lies one below the clip edge: with a clip range of 0 to 100, a
    // line from 120 to -5 gets begin 99 and end -1, so pixel 0 is still drawn.
    p.begin = std::min(p.begin, hi - 1);
    p.end = std::max(p.end, lo - 1);
    if (p.begin <= p.end) return false;
  }
  double slope = (n1 - n0) / dm;
  p.minorSlope = static_cast<float>(slope);
  // The minor coordinate where the major one is 0, so a begin moved by clipping needs no
  // correction.
  p.minorOrigin = static_cast<float>(n0 - m0 * slope);
  // Bounds: the major range, and the minor pixels at both ends (the traversal rounds alike).
  auto minorPixel = [&](int m) {
    float rounded = p.minorOrigin + static_cast<float>(m) * p.minorSlope + 0.5f;
    // Clamped before the cast, since converting a float outside the range of int is undefined.
    return static_cast<int>(std::floor(std::max(-1.0e9f, std::min(1.0e9f, rounded))));
  };
  int last = p.end - p.step;
  int first = minorPixel(p.begin), final = minorPixel(last);
  int majorLo = std::min(p.begin, last), majorHi = std::max(p.begin, last) + 1;
  int minorLo = std::min(first, final), minorHi = std::max(first, final) + 1;
  int bx0 = p.major == 0 ? majorLo : minorLo, bx1 = p.major == 0 ? majorHi : minorHi;
  int by0 = p.major == 0 ? minorLo : majorLo, by1 = p.major == 0 ? minorHi : majorHi;
  p.minX = std::max(bx0, s.clipLeft);
  p.minY = std::max(by0, s.clipTop);
  p.maxX = std::min(bx1, s.clipRight);
  p.maxY = std::min(by1, s.clipBottom);
  if (p.minX >= p.maxX || p.minY >= p.maxY) return false;
  p.x0 = static_cast<float>(ax);
  p.y0 = static_cast<float>(ay);
  p.perspective = a.rhw != b.rhw;
  p.planes = AllocatePlanes();
  float* q = planes.data() + p.planes;
  double inv = 1.0 / dm;
  // Values change along the major axis only, starting from the line's snapped start at (x0, y0);
  // the other gradient is zero.
  auto plane = [&](int k, double q0, double q1) {
    q[3 * k] = static_cast<float>(q0);
    float g = static_cast<float>((q1 - q0) * inv);
    q[3 * k + 1] = p.major == 0 ? g : 0.0f;
    q[3 * k + 2] = p.major == 0 ? 0.0f : g;
  };
  plane(0, a.z, b.z);
  plane(1, a.rhw, b.rhw);
  for (int i = 0; i < s.varyingCount; ++i) {
    for (int c = 0; c < 4; ++c) {
      double q0 = a.varyings[4 * i + c], q1 = b.varyings[4 * i + c];
      if (s.flatShade && s.varyings[i].color) q1 = q0;
      if (p.perspective) {
        q0 *= a.rhw;
        q1 *= b.rhw;
      }
      plane(2 + 4 * i + c, q0, q1);
    }
  }
  if (s.depthBias != 0.0f) q[0] += s.depthBias;
  pixelEstimate += std::abs(p.end - p.begin);
  primitives.push_back(p);
  return true;
}

bool PrimitiveSetup::AddPoint(const ScreenVertex& v) {
  const DrawState& s = *state_;
  if (!Drawable(v)) return false;
  float size = v.pointSize;
  // Written as a negated test so that NaN, like zero or a negative size, becomes 1.
  if (!(size > 0.0f)) size = 1.0f;
  size = std::max(size, s.pointSizeMin);
  // A maximum of zero or less sets no limit; where the minimum exceeds the maximum, the maximum
  // wins.
  if (s.pointSizeMax > 0.0f) size = std::min(size, s.pointSizeMax);
  if (size > 8192.0f) size = 8192.0f;
  double half = size * 0.5;
  double left = v.x - half, top = v.y - half;
  if (!(std::fabs(left) < 1.0e7 && std::fabs(top) < 1.0e7)) return false;
  Primitive p;
  p.kind = PrimitiveKind::Point;
  p.front = true;
  // Covers the centres in [left, left + size): size 4 at x = 10 spans 8 to 12 and draws pixels
  // 8..11, so squares that abut do not overlap.
  p.minX = std::max(static_cast<int>(std::ceil(left)), s.clipLeft);
  p.minY = std::max(static_cast<int>(std::ceil(top)), s.clipTop);
  p.maxX = std::min(static_cast<int>(std::ceil(left + size)), s.clipRight);
  p.maxY = std::min(static_cast<int>(std::ceil(top + size)), s.clipBottom);
  if (p.minX >= p.maxX || p.minY >= p.maxY) return false;
  p.perspective = false;
  // The planes start at the square's corner, not its centre, so that sprite coordinates are 0
  // there.
  p.x0 = static_cast<float>(left);
  p.y0 = static_cast<float>(top);
  p.planes = AllocatePlanes();
  float* q = planes.data() + p.planes;
  auto constant = [&](int k, float value) {
    q[3 * k] = value;
    q[3 * k + 1] = 0.0f;
    q[3 * k + 2] = 0.0f;
  };
  constant(0, v.z);
  constant(1, v.rhw);
  for (int i = 0; i < s.varyingCount; ++i) {
    for (int c = 0; c < 4; ++c) constant(2 + 4 * i + c, v.varyings[4 * i + c]);
    // Replaces the first two components only; the other two keep the vertex's values. With size 4
    // and left = 8, pixel 11 gets (11 - 8) / 4 = 0.75.
    if (s.pointSprite && s.varyings[i].usage == D3DDECLUSAGE_TEXCOORD) {
      // Sprite coordinates run from (0, 0) at the top-left corner to (1, 1) at the bottom-right.
      int k = 2 + 4 * i;
      q[3 * k] = 0.0f;
      q[3 * k + 1] = 1.0f / size;
      q[3 * (k + 1)] = 0.0f;
      q[3 * (k + 1) + 2] = 1.0f / size;
    }
  }
  pixelEstimate += static_cast<int64_t>(p.maxX - p.minX) * (p.maxY - p.minY);
  primitives.push_back(p);
  return true;
}

}  // namespace pipeline
}  // namespace scanblur
