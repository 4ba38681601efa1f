// Traversal of a set-up primitive (included by rasterizer.h).
#pragma once

#include <algorithm>

namespace scanblur {
namespace pipeline {

namespace detail {

inline int FloorDiv(int a, int shift) { return a >> shift; }  // arithmetic shift floors

template <typename Sink>
void RasterizeTriangle(const Primitive& p, int worker, const Ownership& owners, Sink& sink) {
  const int workers = owners.workers;
  const int tileShift = owners.shiftX;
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

// The minor pixel of major coordinate m: false when it is not finite or out of range.
inline bool LineMinor(const Primitive& p, int m, int* n) {
  float minor = p.minorOrigin + static_cast<float>(m) * p.minorSlope;
  float rounded = minor + 0.5f;
  if (!(rounded > -1.0e9f && rounded < 1.0e9f)) return false;
  int i = static_cast<int>(rounded);
  if (static_cast<float>(i) > rounded) --i;
  *n = i;
  return true;
}

// Pixels from major coordinate m up to end (exclusive) in drawing order. An axis-aligned line
// keeps one minor pixel (m * 0 adds nothing to the origin), found once.
template <typename Sink>
inline void LineRun(const Primitive& p, int m, int end, Sink& sink) {
  const bool xMajor = p.major == 0;
  const int majorLo = xMajor ? p.minX : p.minY, majorHi = xMajor ? p.maxX : p.maxY;
  const int minorLo = xMajor ? p.minY : p.minX, minorHi = xMajor ? p.maxY : p.maxX;
  if (p.minorSlope == 0.0f) {
    int n;
    if (m == end || !LineMinor(p, m, &n) || n < minorLo || n >= minorHi) return;
    for (; m != end; m += p.step) {
      if (m < majorLo || m >= majorHi) continue;
      if (xMajor) sink.Pixel(m, n);
      else sink.Pixel(n, m);
    }
    return;
  }
  for (; m != end; m += p.step) {
    int n;
    if (!LineMinor(p, m, &n)) continue;
    if (m < majorLo || m >= majorHi || n < minorLo || n >= minorHi) continue;
    if (xMajor) sink.Pixel(m, n);
    else sink.Pixel(n, m);
  }
}

template <typename Sink>
void RasterizeLine(const Primitive& p, int worker, const Ownership& owners, Sink& sink) {
  if (owners.workers <= 1) {
    LineRun(p, p.begin, p.end, sink);
    return;
  }
  int bandShift = p.major == 0 ? owners.shiftX : owners.shiftY;
  int minorShift = p.major == 0 ? owners.shiftY : owners.shiftX;
  // Tiles along the major axis, walked in drawing order: the worker takes the runs of the tiles
  // it owns. The tile column across the line is the same for all its pixels when the tiles
  // span the minor axis or the line is axis-aligned.
  int minorTile = 0;
  bool oneTileAcross = minorShift >= 30;
  if (!oneTileAcross && p.minorSlope == 0.0f) {
    int n;
    if (!LineMinor(p, p.begin, &n)) return;  // the same for every pixel: none is drawn
    minorTile = n >> minorShift;
    oneTileAcross = true;
  }
  if (oneTileAcross && bandShift < 30) {
    int bandSize = 1 << bandShift;
    int m = p.begin;
    while (m != p.end) {
      int band = m >> bandShift;
      // Last pixel of this band in drawing order, and the first of the next.
      int bandEnd = p.step > 0 ? std::min((band + 1) * bandSize, p.end) : std::max(band * bandSize - 1, p.end);
      if ((band + minorTile) % owners.workers == worker) LineRun(p, m, bandEnd, sink);
      m = bandEnd;
    }
    return;
  }
  for (int m = p.begin; m != p.end; m += p.step) {
    int n;
    if (!LineMinor(p, m, &n)) continue;
    int x = p.major == 0 ? m : n;
    int y = p.major == 0 ? n : m;
    if (x < p.minX || x >= p.maxX || y < p.minY || y >= p.maxY) continue;
    if (owners.Owner(x, y) != worker) continue;
    sink.Pixel(x, y);
  }
}

template <typename Sink>
void RasterizePoint(const Primitive& p, int worker, const Ownership& owners, Sink& sink) {
  for (int y = p.minY; y < p.maxY; ++y) {
    for (int x = p.minX; x < p.maxX; ++x) {
      if (owners.workers > 1 && owners.Owner(x, y) != worker) continue;
      sink.Pixel(x, y);
    }
  }
}

}  // namespace detail

template <typename Sink>
void Rasterize(const Primitive& p, int worker, const Ownership& owners, Sink& sink) {
  switch (p.kind) {
    case PrimitiveKind::Triangle: detail::RasterizeTriangle(p, worker, owners, sink); break;
    case PrimitiveKind::Line: detail::RasterizeLine(p, worker, owners, sink); break;
    case PrimitiveKind::Point: detail::RasterizePoint(p, worker, owners, sink); break;
  }
}

}  // namespace pipeline
}  // namespace scanblur
