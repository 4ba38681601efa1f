#include "platform/direct3d9/pipeline/depth_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace pipeline {
namespace {

// Planes beyond this keep every pixel's float depth finite, so none reads as NaN (depth 0).
constexpr double kPlaneLimit = 1.0e30;

// Bound on how far a pixel's float depth, q0 + gx * dx + gy * dy rounded step by step (dx
// itself rounded), strays from the exact plane, relative to the terms' magnitudes.
constexpr double kRoundingSlack = 1.0e-6;

// The ends of a double range as floats that still enclose it: rounding to the nearest float
// moves a value by at most half an ulp, 2^-24 of its magnitude, so a margin of twice that
// (and one for values near zero) keeps the rounded end outside.
constexpr double kFloatMargin = 1.2e-7;
inline float FloatBelow(double z) { return static_cast<float>(z - kFloatMargin * std::fabs(z) - 1.0e-37); }
inline float FloatAbove(double z) { return static_cast<float>(z + kFloatMargin * std::fabs(z) + 1.0e-37); }

}  // namespace

void DepthBounds::Begin(const DrawState& s) {
  active_ = false;
  if (!s.earlyDepth || !s.depthTest || s.stencil || !s.depthStencil.bits) return;
  const int keyBits = EarlyDepthKeyBits(s.depthStencil.format);
  if (keyBits == 0) return;
  wide_ = keyBits == 24;
  switch (s.depthFunc) {
    case D3DCMP_NEVER:
    case D3DCMP_LESS:
    case D3DCMP_LESSEQUAL:
    case D3DCMP_EQUAL:
    case D3DCMP_GREATER:
    case D3DCMP_GREATEREQUAL: break;
    default: return;  // NOTEQUAL and ALWAYS reject no range
  }
  func_ = s.depthFunc;
  bits_ = s.depthStencil.bits;
  pitch_ = s.depthStencil.pitch;
  width_ = static_cast<int>(s.depthStencil.width);
  active_ = true;
}

void DepthBounds::SetTriangle(const Primitive& p, const float* planes) {
  const float* q = planes + p.planes;
  z0_ = q[0];
  gx_ = q[1];
  gy_ = q[2];
  x0_ = p.x0;
  y0_ = p.y0;
  usable_ = std::fabs(z0_) < kPlaneLimit && std::fabs(gx_) < kPlaneLimit && std::fabs(gy_) < kPlaneLimit &&
            std::fabs(x0_) < kPlaneLimit && std::fabs(y0_) < kPlaneLimit;  // false for NaN
}

void DepthBounds::TriangleKeys(int x0, int y0, int x1, int y1, uint32_t* low, uint32_t* high) const {
  // The plane's extremes over the rectangle lie at its corner pixels.
  const double dx0 = x0 - x0_, dx1 = (x1 - 1) - x0_;
  const double dy0 = y0 - y0_, dy1 = (y1 - 1) - y0_;
  const double across0 = gx_ * dx0, across1 = gx_ * dx1, down0 = gy_ * dy0, down1 = gy_ * dy1;
  const double zLow = z0_ + std::min(across0, across1) + std::min(down0, down1);
  const double zHigh = z0_ + std::max(across0, across1) + std::max(down0, down1);
  const double slack = kRoundingSlack * (std::fabs(z0_) + std::max(std::fabs(across0), std::fabs(across1)) +
                                         std::max(std::fabs(down0), std::fabs(down1))) +
                       1.0e-30;
  // Keys grow with depth (saturated, scaled, rounded), so the range's ends bound every pixel's.
  const float lowZ = FloatBelow(zLow - slack), highZ = FloatAbove(zHigh + slack);
  *low = wide_ ? QuantizeDepth24(lowZ) : QuantizeDepth16(lowZ);
  *high = wide_ ? QuantizeDepth24(highZ) : QuantizeDepth16(highZ);
}

void DepthBounds::StoredKeys(int x0, int y0, int x1, int y1, uint32_t* low, uint32_t* high) const {
  uint32_t lo = UINT32_MAX, hi = 0;
  const int width = x1 - x0;
  if (!wide_) {
    int y = y0;
#if defined(__AVX2__)
    // The 8 keys from the block's aligned column (blocks are aligned to 8 inside their tile),
    // those outside the rectangle masked out: as neutral as all ones to the minimum and zero to
    // the maximum.
    const int from = x0 & ~7;
    if (from + 8 <= width_ && x1 - from <= 8) {
      alignas(16) static const int16_t kLanes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes));
      const __m128i inside = _mm_andnot_si128(_mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(x0 - from))),
                                              _mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(x1 - from))));
      __m128i vlo = _mm_set1_epi16(-1), vhi = _mm_setzero_si128();
      for (; y < y1; ++y) {
        __m128i row = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits_ + y * pitch_ + from * 2)), inside);
        vlo = _mm_min_epu16(vlo, _mm_or_si128(row, _mm_andnot_si128(inside, _mm_set1_epi16(-1))));
        vhi = _mm_max_epu16(vhi, row);
      }
      lo = static_cast<uint32_t>(_mm_extract_epi16(_mm_minpos_epu16(vlo), 0));
      hi = 0xFFFFu - static_cast<uint32_t>(_mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(vhi, _mm_set1_epi16(-1))), 0));
    }
#endif
    for (; y < y1; ++y) {
      const BYTE* row = bits_ + y * pitch_ + x0 * 2;
      for (int i = 0; i < width; ++i) {
        uint16_t key;
        std::memcpy(&key, row + 2 * i, 2);
        lo = std::min<uint32_t>(lo, key);
        hi = std::max<uint32_t>(hi, key);
      }
    }
  } else {
    int y = y0;
#if defined(__AVX2__)
    // As for 16-bit keys: the block's aligned 8 words, those outside the rectangle masked out.
    const int from = x0 & ~7;
    if (from + 8 <= width_ && x1 - from <= 8) {
      const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
      const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x0 - from), lanes),
                                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - from), lanes));
      const __m256i outside = _mm256_xor_si256(inside, _mm256_set1_epi32(-1));
      __m256i vlo = _mm256_set1_epi32(-1), vhi = _mm256_setzero_si256();
      for (; y < y1; ++y) {
        const __m256i row = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits_ + y * pitch_ + from * 4)), 8), inside);
        vlo = _mm256_min_epu32(vlo, _mm256_or_si256(row, outside));
        vhi = _mm256_max_epu32(vhi, row);
      }
      __m128i l = _mm_min_epu32(_mm256_castsi256_si128(vlo), _mm256_extracti128_si256(vlo, 1));
      __m128i h = _mm_max_epu32(_mm256_castsi256_si128(vhi), _mm256_extracti128_si256(vhi, 1));
      l = _mm_min_epu32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
      h = _mm_max_epu32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
      l = _mm_min_epu32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
      h = _mm_max_epu32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
      lo = static_cast<uint32_t>(_mm_cvtsi128_si32(l));
      hi = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
    }
#endif
    for (; y < y1; ++y) {
      const BYTE* row = bits_ + y * pitch_ + x0 * 4;
      for (int i = 0; i < width; ++i) {
        uint32_t word;
        std::memcpy(&word, row + 4 * i, 4);
        lo = std::min(lo, word >> 8);
        hi = std::max(hi, word >> 8);
      }
    }
  }
  *low = lo;
  *high = hi;
}

bool DepthBounds::HoldsLargestKey(int x0, int y, int x1) const {
  const BYTE* row = bits_ + y * pitch_;
#if defined(__AVX2__)
  // The block's aligned 8 keys, those outside [x0, x1) left out.
  const int from = x0 & ~7;
  if (from + 8 <= width_ && x1 - from <= 8) {
    const unsigned inside = ((1u << (x1 - from)) - 1u) & ~((1u << (x0 - from)) - 1u);
    unsigned largest;
    if (wide_) {
      const __m256i keys = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + from * 4)), 8);
      largest = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, _mm256_set1_epi32(0xFFFFFF)))));
    } else {
      const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from * 2));
      largest = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(keys, _mm_set1_epi16(-1)), _mm_setzero_si128())));
    }
    return (largest & inside) != 0;
  }
#endif
  for (int x = x0; x < x1; ++x) {
    uint32_t key;
    if (wide_) {
      std::memcpy(&key, row + x * 4, 4);
      key >>= 8;
    } else {
      uint16_t k16;
      std::memcpy(&k16, row + x * 2, 2);
      key = k16;
    }
    if (key == (wide_ ? 0xFFFFFFu : 0xFFFFu)) return true;
  }
  return false;
}

template <bool kBelow>
bool DepthBounds::AllStored(int x0, int y0, int x1, int y1, uint64_t limit) const {
  const uint64_t maxKey = wide_ ? 0xFFFFFFu : 0xFFFFu;
  if (kBelow ? limit == 0 : limit > maxKey) return false;  // no key passes
  if (kBelow ? limit > maxKey : limit == 0) return true;    // every key does
  const uint32_t bound = static_cast<uint32_t>(kBelow ? limit - 1 : limit);  // below: at most bound
  int y = y0;
#if defined(__AVX2__)
  const int from = x0 & ~7;
  if (from + 8 <= width_ && x1 - from <= 8) {
    // The block's aligned 8 keys; those outside the rectangle count as passing.
    if (!wide_) {
      const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(x0 - from))),
                                           _mm_cmpgt_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(x1 - from - 1))));
      const __m128i edge = _mm_set1_epi16(static_cast<int16_t>(bound));
      for (; y < y1; ++y) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits_ + y * pitch_ + from * 2));
        const __m128i pass = _mm_cmpeq_epi16(kBelow ? _mm_min_epu16(row, edge) : _mm_max_epu16(row, edge), row);
        if (_mm_movemask_epi8(_mm_or_si128(pass, outside)) != 0xFFFF) return false;
      }
      return true;
    }
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x0 - from), lanes),
                                            _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(x1 - from - 1)));
    const __m256i edge = _mm256_set1_epi32(static_cast<int>(bound));
    for (; y < y1; ++y) {
      const __m256i row = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits_ + y * pitch_ + from * 4)), 8);
      const __m256i pass = _mm256_cmpeq_epi32(kBelow ? _mm256_min_epu32(row, edge) : _mm256_max_epu32(row, edge), row);
      if (_mm256_movemask_epi8(_mm256_or_si256(pass, outside)) != -1) return false;
    }
    return true;
  }
#endif
  for (; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint32_t key;
      if (wide_) {
        std::memcpy(&key, bits_ + y * pitch_ + x * 4, 4);
        key >>= 8;
      } else {
        uint16_t k16;
        std::memcpy(&k16, bits_ + y * pitch_ + x * 2, 2);
        key = k16;
      }
      if (kBelow ? key > bound : key < bound) return false;
    }
  }
  return true;
}

bool DepthBounds::Hidden(int x0, int y0, int x1, int y1) const {
  if (func_ == D3DCMP_NEVER) return true;
  if (!usable_) return false;
  // Under LESSEQUAL a stored key at the largest value (depth 1, as cleared) lets every key
  // pass: a block whose first row holds one is not hidden, whatever the triangle's depths.
  if (func_ == D3DCMP_LESSEQUAL && HoldsLargestKey(x0, y0, x1)) return false;
  uint32_t zLow, zHigh;
  TriangleKeys(x0, y0, x1, y1, &zLow, &zHigh);
  // Hidden when no stored key lets the triangle's nearest (or farthest) key pass.
  switch (func_) {
    case D3DCMP_LESS: return AllStored<true>(x0, y0, x1, y1, uint64_t(zLow) + 1);      // all at most zLow
    case D3DCMP_LESSEQUAL: return AllStored<true>(x0, y0, x1, y1, zLow);               // all below zLow
    case D3DCMP_GREATER: return AllStored<false>(x0, y0, x1, y1, zHigh);               // all at least zHigh
    case D3DCMP_GREATEREQUAL: return AllStored<false>(x0, y0, x1, y1, uint64_t(zHigh) + 1);  // all above zHigh
    case D3DCMP_EQUAL: {
      uint32_t storedLow, storedHigh;
      StoredKeys(x0, y0, x1, y1, &storedLow, &storedHigh);
      return zLow > storedHigh || zHigh < storedLow;
    }
    default: return false;
  }
}

}  // namespace pipeline
}  // namespace scanblur
