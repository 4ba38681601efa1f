// Block loops shared by the sampler and by row shaders that sample in registers: the bilinear
// footprints of eight lanes along one axis, and the bilinear blend of eight lanes of 8-bit
// texels, the same operations as the per-lane rules (texels::BlendInside) channel by channel.
// A layout is anything with the level's bits, pitch, width, height, lastX, lastY (width - 1,
// height - 1) and, per axis, wrap (a power-of-two size that wraps), clamp and mask (size - 1).
#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include "platform/direct3d9/pipeline/texture_sampler_texels.h"

namespace scanblur {
namespace pipeline {
namespace blocks {

// One channel of eight gathered texels as floats, decoded as texels::BlendInside decodes.
inline __m256 ChannelLanes(__m256i texels, int shift) {
  // The channel's byte moved to the bottom of its lane, the others cleared: one byte shuffle.
  const char at = static_cast<char>(shift / 8), none = static_cast<char>(0x80);
  const __m256i pick = _mm256_setr_epi8(at, none, none, none, at + 4, none, none, none, at + 8, none, none, none, at + 12,
                                        none, none, none, at, none, none, none, at + 4, none, none, none, at + 8, none,
                                        none, none, at + 12, none, none, none);
  __m256i bytes = shift == 24 ? _mm256_srli_epi32(texels, 24) : _mm256_shuffle_epi8(texels, pick);
  return _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(1.0f / 255.0f));
}

// texels::BlendInside's lerps (across, then down) on one channel of eight lanes.
inline __m256 BlendChannel(__m256i t00, __m256i t10, __m256i t01, __m256i t11, int shift, __m256 wx, __m256 wy) {
  __m256 f00 = ChannelLanes(t00, shift), f10 = ChannelLanes(t10, shift);
  __m256 f01 = ChannelLanes(t01, shift), f11 = ChannelLanes(t11, shift);
  __m256 top = _mm256_add_ps(f00, _mm256_mul_ps(wx, _mm256_sub_ps(f10, f00)));
  __m256 bottom = _mm256_add_ps(f01, _mm256_mul_ps(wx, _mm256_sub_ps(f11, f01)));
  return _mm256_add_ps(top, _mm256_mul_ps(wy, _mm256_sub_ps(bottom, top)));
}

// One axis of eight bilinear footprints as the per-lane rules find them: inside the level,
// wrapping or clamping. index is the footprint's first texel, next its second, and seam tells
// whether a lane's two texels are not neighbours (its footprint straddles the wrap, or an edge
// that clamps it). False when a lane takes the per-lane rules.
inline bool FootprintAxis(__m256 f, float last, bool wrap, bool clamp, int mask, __m256i* index, __m256i* next,
                          __m256* weight, bool* seam) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256i one = _mm256_set1_epi32(1);
  *seam = false;
  if (!wrap && !clamp) {
    __m256 inside = _mm256_and_ps(_mm256_cmp_ps(f, zero, _CMP_GE_OQ), _mm256_cmp_ps(f, _mm256_set1_ps(last), _CMP_LT_OQ));
    if (_mm256_movemask_ps(inside) != 0xFF) return false;
    *index = _mm256_cvttps_epi32(f);  // non-negative: truncation floors
    *next = _mm256_add_epi32(*index, one);
    *weight = _mm256_sub_ps(f, _mm256_cvtepi32_ps(*index));
    return true;
  }
  // Within texels::FloorToInt's plain range (false for NaN); floor, weight and wrap as there.
  const __m256 limit = _mm256_set1_ps(texels::kCoordLimit);
  __m256 sane = _mm256_and_ps(_mm256_cmp_ps(f, _mm256_sub_ps(zero, limit), _CMP_GT_OQ), _mm256_cmp_ps(f, limit, _CMP_LT_OQ));
  if (_mm256_movemask_ps(sane) != 0xFF) return false;
  __m256 floored = _mm256_floor_ps(f);
  const __m256i maskLanes = _mm256_set1_epi32(mask);
  if (clamp) {
    // Indices outside the level take its edge texel, as the per-lane rules address them.
    const __m256i first = _mm256_cvttps_epi32(floored), second = _mm256_add_epi32(first, one);
    *index = _mm256_min_epi32(_mm256_max_epi32(first, _mm256_setzero_si256()), maskLanes);
    *next = _mm256_min_epi32(_mm256_max_epi32(second, _mm256_setzero_si256()), maskLanes);
    const __m256i ones = _mm256_set1_epi32(-1);
    *seam = !_mm256_testc_si256(_mm256_cmpeq_epi32(*index, first), ones) ||
            !_mm256_testc_si256(_mm256_cmpeq_epi32(*next, second), ones);
    *weight = _mm256_sub_ps(f, floored);
    return true;
  }
  __m256i wrapped = _mm256_and_si256(_mm256_cvttps_epi32(floored), maskLanes);
  *seam = _mm256_movemask_epi8(_mm256_cmpeq_epi32(wrapped, maskLanes)) != 0;
  *index = wrapped;
  *next = _mm256_and_si256(_mm256_add_epi32(wrapped, one), maskLanes);
  *weight = _mm256_sub_ps(f, floored);
  return true;
}

// The bilinear blend of eight lanes (u, v) of 8-bit texels into out (r, g, b, a), for levels of
// at least 2 x 2 texels; false, leaving out undefined, when a lane's footprint takes the
// per-lane rules.
template <bool kAlpha, typename Layout>
inline bool BilinearArgb8(const Layout& l, __m256 u, __m256 v, __m256 out[4]) {
  // The footprint as the per-lane rules find it, eight lanes at once.
  __m256 fu = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(l.width)), _mm256_set1_ps(0.5f));
  __m256 fv = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(l.height)), _mm256_set1_ps(0.5f));
  __m256i x, y, x1, y1;
  __m256 wx, wy;
  bool seamX = false, seamY = false;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fu, zero, _CMP_GE_OQ), _mm256_cmp_ps(fu, _mm256_set1_ps(l.lastX), _CMP_LT_OQ)),
                                      _mm256_and_ps(_mm256_cmp_ps(fv, zero, _CMP_GE_OQ), _mm256_cmp_ps(fv, _mm256_set1_ps(l.lastY), _CMP_LT_OQ)));
  if (_mm256_movemask_ps(inside) == 0xFF) {
    // Every footprint inside the level, as any addressing mode finds it there.
    x = _mm256_cvttps_epi32(fu);  // non-negative: truncation floors
    y = _mm256_cvttps_epi32(fv);
    wx = _mm256_sub_ps(fu, _mm256_cvtepi32_ps(x));
    wy = _mm256_sub_ps(fv, _mm256_cvtepi32_ps(y));
  } else if (!FootprintAxis(fu, l.lastX, l.wrapX, l.clampX, l.maskX, &x, &x1, &wx, &seamX) ||
             !FootprintAxis(fv, l.lastY, l.wrapY, l.clampY, l.maskY, &y, &y1, &wy, &seamY)) {
    return false;
  }
  __m256i t00, t10, t01, t11;
  if (seamX || seamY) {
    // A footprint across the wrap or clamped at an edge: its four texels one by one. Offsets
    // fit in 32 bits: the sampler serves only levels whose pitch * height is below 2^31.
    const __m256i pitch = _mm256_set1_epi32(l.pitch);
    const __m256i row0 = _mm256_mullo_epi32(y, pitch), row1 = _mm256_mullo_epi32(y1, pitch);
    const __m256i column0 = _mm256_slli_epi32(x, 2), column1 = _mm256_slli_epi32(x1, 2);
    const int* base = reinterpret_cast<const int*>(l.bits);
    t00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, column0), 1);
    t10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, column1), 1);
    t01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, column0), 1);
    t11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, column1), 1);
  } else {
    __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(l.pitch)), _mm256_slli_epi32(x, 2));
    // Each footprint row is two neighbouring texels: one 8-byte load per row and lane (faster
    // here than four gathers), then the left and right texels of eight lanes picked apart.
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
    auto pairs = [&](const BYTE* row, int a, int b) {  // lanes a and b: (left, right) (left, right)
      __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at[a])));
      return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(row + at[b])));
    };
    auto split = [&](const BYTE* row, __m256i* left, __m256i* right) {
      // Lanes 0, 1, 4, 5 and 2, 3, 6, 7, so that the shuffles leave lanes 0..3 in the low half.
      __m256 first = _mm256_set_m128(pairs(row, 4, 5), pairs(row, 0, 1));
      __m256 second = _mm256_set_m128(pairs(row, 6, 7), pairs(row, 2, 3));
      *left = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
      *right = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    split(l.bits, &t00, &t10);
    split(l.bits + l.pitch, &t01, &t11);
  }
  out[0] = BlendChannel(t00, t10, t01, t11, 16, wx, wy);
  out[1] = BlendChannel(t00, t10, t01, t11, 8, wx, wy);
  out[2] = BlendChannel(t00, t10, t01, t11, 0, wx, wy);
  out[3] = kAlpha ? BlendChannel(t00, t10, t01, t11, 24, wx, wy) : _mm256_set1_ps(1.0f);
  return true;
}

}  // namespace blocks
}  // namespace pipeline
}  // namespace scanblur
#endif
