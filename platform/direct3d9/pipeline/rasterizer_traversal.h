// Traversal of a set-up primitive (included by rasterizer.h).
#pragma once

#include <algorithm>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace scanblur {
namespace pipeline {

namespace detail {

inline int FloorDiv(int a, int shift) { return a >> shift; }  // arithmetic shift floors

template <typename Sink>
void RasterizeTriangle(const Primitive& p, int worker, const Ownership& owners, Sink& sink) {
  // Local copies: the sink's byte stores could alias the primitive and force reloads.
  const int64_t a0 = p.edgeA[0], a1 = p.edgeA[1], a2 = p.edgeA[2];
  const int64_t b0 = p.edgeB[0], b1 = p.edgeB[1], b2 = p.edgeB[2];
  const int64_t c0 = p.edgeC[0], c1 = p.edgeC[1], c2 = p.edgeC[2];
  const int minX = p.minX, minY = p.minY, maxX = p.maxX, maxY = p.maxY;
  const int workers = owners.workers;
  const int shiftX = owners.shiftX, shiftY = owners.shiftY;
  int tx0 = FloorDiv(minX, shiftX), tx1 = FloorDiv(maxX - 1, shiftX);
  int ty0 = FloorDiv(minY, shiftY), ty1 = FloorDiv(maxY - 1, shiftY);
  const int smallest = std::min(shiftX, shiftY);
  // The covered pixels of the row of 8 from (x, y), bit i for x + i.
#if defined(__AVX2__)
  const __m256i low0 = _mm256_set_epi64x(3 * a0, 2 * a0, a0, 0), high0 = _mm256_set_epi64x(7 * a0, 6 * a0, 5 * a0, 4 * a0);
  const __m256i low1 = _mm256_set_epi64x(3 * a1, 2 * a1, a1, 0), high1 = _mm256_set_epi64x(7 * a1, 6 * a1, 5 * a1, 4 * a1);
  const __m256i low2 = _mm256_set_epi64x(3 * a2, 2 * a2, a2, 0), high2 = _mm256_set_epi64x(7 * a2, 6 * a2, 5 * a2, 4 * a2);
  auto rowMask8 = [&](int x, int y) {
    const __m256i e0 = _mm256_set1_epi64x(a0 * x + b0 * y + c0), e1 = _mm256_set1_epi64x(a1 * x + b1 * y + c1);
    const __m256i e2 = _mm256_set1_epi64x(a2 * x + b2 * y + c2);
    __m256i low = _mm256_or_si256(_mm256_add_epi64(e0, low0), _mm256_or_si256(_mm256_add_epi64(e1, low1), _mm256_add_epi64(e2, low2)));
    __m256i high = _mm256_or_si256(_mm256_add_epi64(e0, high0), _mm256_or_si256(_mm256_add_epi64(e1, high1), _mm256_add_epi64(e2, high2)));
    unsigned outside = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(low))) |
                       static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(high))) << 4;
    return ~outside & 0xFFu;
  };
#else
  auto rowMask8 = [&](int x, int y) {
    const int64_t e0 = a0 * x + b0 * y + c0, e1 = a1 * x + b1 * y + c1, e2 = a2 * x + b2 * y + c2;
    unsigned mask = 0;
    for (int i = 0; i < 8; ++i) mask |= ((e0 + a0 * i) | (e1 + a1 * i) | (e2 + a2 * i)) >= 0 ? 1u << i : 0u;
    return mask;
  };
#endif
  // Tiles are walked in blocks of at most 8 x 8 pixels; each is offered to the sink's depth
  // bounds before its pixels are made, so that a block the triangle is hidden in costs none.
  const int blockSize = smallest < 3 ? 1 << smallest : 8;
  const bool rows = blockSize == 8 && sink.TakesRows();
  // The edge functions are linear: over a block, each is largest at the corner its gradient
  // points to and smallest at the opposite one. Blocks are classified by the whole aligned
  // block they lie in (a rectangle inside it is outside or covered whenever the block is), so
  // the corners lie at fixed offsets from its origin.
  const int span = blockSize - 1;
  const int64_t mostOffset[3] = {std::max<int64_t>(a0, 0) * span + std::max<int64_t>(b0, 0) * span,
                                 std::max<int64_t>(a1, 0) * span + std::max<int64_t>(b1, 0) * span,
                                 std::max<int64_t>(a2, 0) * span + std::max<int64_t>(b2, 0) * span};
  const int64_t leastOffset[3] = {std::min<int64_t>(a0, 0) * span + std::min<int64_t>(b0, 0) * span,
                                  std::min<int64_t>(a1, 0) * span + std::min<int64_t>(b1, 0) * span,
                                  std::min<int64_t>(a2, 0) * span + std::min<int64_t>(b2, 0) * span};
  auto walkBlock = [&](int x0, int y0, int x1, int y1) {
    const int64_t ox = x0 & ~(blockSize - 1), oy = y0 & ~(blockSize - 1);
    const int64_t origin[3] = {a0 * ox + b0 * oy + c0, a1 * ox + b1 * oy + c1, a2 * ox + b2 * oy + c2};
    bool full = true;
    for (int e = 0; e < 3; ++e) {
      if (origin[e] + mostOffset[e] < 0) return;
      if (origin[e] + leastOffset[e] < 0) full = false;
    }
    if (sink.BlockHidden(x0, y0, x1, y1)) return;
    if (rows) {
      const int bx = x0 & ~7;  // blocks are aligned to their size
      const unsigned columns = ((1u << (x1 - bx)) - 1u) & ~((1u << (x0 - bx)) - 1u);
      unsigned masks[8];
      for (int y = y0; y < y1; ++y) masks[y - y0] = full ? columns : columns & rowMask8(bx, y);
      sink.Rows(bx, y0, y1, masks);
      return;
    }
    // Quads from the coverage of both their rows, 8 pixels at a time: only quads with a covered
    // pixel are visited, left to right.
    const int bx = x0 & ~7;  // the block lies in one aligned group of 8 columns
    const unsigned columns = ((1u << (x1 - bx)) - 1u) & ~((1u << (x0 - bx)) - 1u);
    for (int qy = y0 & ~1; qy < y1; qy += 2) {
      unsigned top = qy >= y0 ? columns : 0u, bottom = qy + 1 < y1 ? columns : 0u;
      if (!full) {
        if (top) top &= rowMask8(bx, qy);
        if (bottom) bottom &= rowMask8(bx, qy + 1);
      }
      for (unsigned any = top | bottom; any;) {
        const int shift = __builtin_ctz(any) & ~1;
        const unsigned mask = ((top >> shift) & 3u) | (((bottom >> shift) & 3u) << 2);
        any &= ~(3u << shift);
        sink.Quad(bx + shift, qy, mask);
      }
    }
  };
  for (int ty = ty0; ty <= ty1; ++ty) {
    const int tileY0 = static_cast<int>(std::max<int64_t>(int64_t(ty) << shiftY, minY & ~(blockSize - 1)));
    const int tileY1 = static_cast<int>(std::min<int64_t>(int64_t(ty + 1) << shiftY, maxY));
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (workers > 1 && (tx + ty) % workers != worker) continue;
      const int tileX0 = static_cast<int>(std::max<int64_t>(int64_t(tx) << shiftX, minX & ~(blockSize - 1)));
      const int tileX1 = static_cast<int>(std::min<int64_t>(int64_t(tx + 1) << shiftX, maxX));
      // Blocks are aligned to their size, inside the tile, so quads never straddle two.
      for (int by = tileY0; by < tileY1; by += blockSize)
        for (int bx = tileX0; bx < tileX1; bx += blockSize)
          walkBlock(std::max(bx, minX), std::max(by, minY), std::min(bx + blockSize, tileX1), std::min(by + blockSize, tileY1));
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
    // The pixels inside [majorLo, majorHi) are one stretch of the walk: handed over at once.
    const int step = p.step;
    int first = m, last = end - step;  // the walk's pixels, in drawing order
    if (step > 0) {
      first = std::max(first, majorLo);
      last = std::min(last, majorHi - 1);
    } else {
      first = std::min(first, majorHi - 1);
      last = std::max(last, majorLo);
    }
    const int total = (last - first) * step + 1;
    if (total <= 0) return;
    if (xMajor) sink.Span(first, n, step, 0, total);
    else sink.Span(n, first, 0, step, total);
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
  bool oneTileAcross = minorShift >= kWholeAxis;
  if (!oneTileAcross && p.minorSlope == 0.0f) {
    int n;
    if (!LineMinor(p, p.begin, &n)) return;  // the same for every pixel: none is drawn
    minorTile = n >> minorShift;
    oneTileAcross = true;
  }
  if (oneTileAcross && bandShift >= kWholeAxis) {
    if (minorTile % owners.workers == worker) LineRun(p, p.begin, p.end, sink);
    return;
  }
  if (oneTileAcross) {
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
