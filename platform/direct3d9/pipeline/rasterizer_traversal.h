// Traversal of a set-up primitive (included by rasterizer.h).
#pragma once

namespace scanblur {
namespace pipeline {

namespace detail {

inline int FloorDiv(int a, int shift) { return a >> shift; }  // arithmetic shift floors

template <typename Sink>
void RasterizeTriangle(const Primitive& p, int worker, int workers, int tileShift, Sink& sink) {
  const int tileSize = 1 << tileShift;
  int tx0 = FloorDiv(p.minX, tileShift), tx1 = FloorDiv(p.maxX - 1, tileShift);
  int ty0 = FloorDiv(p.minY, tileShift), ty1 = FloorDiv(p.maxY - 1, tileShift);
  for (int ty = ty0; ty <= ty1; ++ty) {
    int y0 = ty * tileSize > p.minY ? ty * tileSize : p.minY;
    int y1 = (ty + 1) * tileSize < p.maxY ? (ty + 1) * tileSize : p.maxY;
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (workers > 1 && (tx + ty) % workers != worker) continue;
      int x0 = tx * tileSize > p.minX ? tx * tileSize : p.minX;
      int x1 = (tx + 1) * tileSize < p.maxX ? (tx + 1) * tileSize : p.maxX;
      // The edge functions are linear: their extremes over the rectangle lie at its corners.
      bool full = true;
      bool empty = false;
      for (int e = 0; e < 3 && !empty; ++e) {
        int64_t a = p.edgeA[e], b = p.edgeB[e], c = p.edgeC[e];
        int64_t e00 = a * x0 + b * y0 + c, e10 = a * (x1 - 1) + b * y0 + c;
        int64_t e01 = a * x0 + b * (y1 - 1) + c, e11 = a * (x1 - 1) + b * (y1 - 1) + c;
        if (e00 < 0 && e10 < 0 && e01 < 0 && e11 < 0) empty = true;
        if (e00 < 0 || e10 < 0 || e01 < 0 || e11 < 0) full = false;
      }
      if (empty) continue;
      for (int qy = y0 & ~1; qy < y1; qy += 2) {
        unsigned rowMask = (qy >= y0 ? 3u : 0u) | (qy + 1 < y1 ? 12u : 0u);
        int qx = x0 & ~1;
        int64_t row[3];
        for (int e = 0; e < 3; ++e) row[e] = p.edgeA[e] * qx + p.edgeB[e] * qy + p.edgeC[e];
        for (; qx < x1; qx += 2) {
          unsigned mask = rowMask & ((qx >= x0 ? 5u : 0u) | (qx + 1 < x1 ? 10u : 0u));
          if (!full) {
            unsigned inside = 15u;
            for (int e = 0; e < 3; ++e) {
              int64_t tl = row[e], tr = row[e] + p.edgeA[e], bl = row[e] + p.edgeB[e], br = bl + p.edgeA[e];
              inside &= (tl >= 0 ? 1u : 0u) | (tr >= 0 ? 2u : 0u) | (bl >= 0 ? 4u : 0u) | (br >= 0 ? 8u : 0u);
            }
            mask &= inside;
          }
          for (int e = 0; e < 3; ++e) row[e] += 2 * p.edgeA[e];
          if (mask) sink.Quad(qx, qy, mask);
        }
      }
    }
  }
}

template <typename Sink>
void RasterizeLine(const Primitive& p, int worker, int workers, int tileShift, Sink& sink) {
  for (int m = p.begin; m != p.end; m += p.step) {
    float minor = p.minorOrigin + static_cast<float>(m) * p.minorSlope;
    float rounded = minor + 0.5f;
    if (!(rounded > -1.0e9f && rounded < 1.0e9f)) continue;
    int n = static_cast<int>(rounded);
    if (static_cast<float>(n) > rounded) --n;
    int x = p.major == 0 ? m : n;
    int y = p.major == 0 ? n : m;
    if (x < p.minX || x >= p.maxX || y < p.minY || y >= p.maxY) continue;
    if (workers > 1 && ((x >> tileShift) + (y >> tileShift)) % workers != worker) continue;
    sink.Pixel(x, y);
  }
}

template <typename Sink>
void RasterizePoint(const Primitive& p, int worker, int workers, int tileShift, Sink& sink) {
  for (int y = p.minY; y < p.maxY; ++y) {
    for (int x = p.minX; x < p.maxX; ++x) {
      if (workers > 1 && ((x >> tileShift) + (y >> tileShift)) % workers != worker) continue;
      sink.Pixel(x, y);
    }
  }
}

}  // namespace detail

template <typename Sink>
void Rasterize(const Primitive& p, int worker, int workers, int tileShift, Sink& sink) {
  switch (p.kind) {
    case PrimitiveKind::Triangle: detail::RasterizeTriangle(p, worker, workers, tileShift, sink); break;
    case PrimitiveKind::Line: detail::RasterizeLine(p, worker, workers, tileShift, sink); break;
    case PrimitiveKind::Point: detail::RasterizePoint(p, worker, workers, tileShift, sink); break;
  }
}

}  // namespace pipeline
}  // namespace scanblur
