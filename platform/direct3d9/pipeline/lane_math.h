// Vector forms of the pixel pipeline's scalar conversions, lane for lane the same results:
// saturate as x > 0 ? x : 0 then x < 1 ? x : 1 (NaN gives 0), then x * max + 0.5 truncated.
// The build keeps multiplies and adds unfused (-ffp-contract=off), here as in the scalar form,
// so vector and scalar lanes round alike.
#pragma once

#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scanblur {
namespace pipeline {

inline float SaturateLane(float x) {
  float low = x > 0.0f ? x : 0.0f;
  return low < 1.0f ? low : 1.0f;
}

// round-to-nearest(saturate(x) * max) for max below 2^24.
inline int32_t UnormLane(float x, float max) { return static_cast<int32_t>(SaturateLane(x) * max + 0.5f); }

#if defined(__AVX2__)
constexpr int kVectorLanes = 8;
typedef __m256 FloatLanes;
typedef __m256i IntLanes;
inline FloatLanes LoadLanes(const float* p) { return _mm256_loadu_ps(p); }
inline void StoreLanes(int32_t* p, IntLanes v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline FloatLanes SaturateLanes(FloatLanes x) {
  return _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}
inline IntLanes UnormLanes(FloatLanes x, float max) {
  FloatLanes scaled = _mm256_add_ps(_mm256_mul_ps(SaturateLanes(x), _mm256_set1_ps(max)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(scaled);
}
inline IntLanes ShiftLanes(IntLanes v, int bits) { return _mm256_slli_epi32(v, bits); }
inline IntLanes OrLanes(IntLanes a, IntLanes b) { return _mm256_or_si256(a, b); }
inline IntLanes IntLanesOf(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
#elif defined(__SSE2__)
constexpr int kVectorLanes = 4;
typedef __m128 FloatLanes;
typedef __m128i IntLanes;
inline FloatLanes LoadLanes(const float* p) { return _mm_loadu_ps(p); }
inline void StoreLanes(int32_t* p, IntLanes v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline FloatLanes SaturateLanes(FloatLanes x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
inline IntLanes UnormLanes(FloatLanes x, float max) {
  FloatLanes scaled = _mm_add_ps(_mm_mul_ps(SaturateLanes(x), _mm_set1_ps(max)), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(scaled);
}
inline IntLanes ShiftLanes(IntLanes v, int bits) { return _mm_slli_epi32(v, bits); }
inline IntLanes OrLanes(IntLanes a, IntLanes b) { return _mm_or_si128(a, b); }
inline IntLanes IntLanesOf(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
#else
constexpr int kVectorLanes = 0;  // scalar loops only
#endif

// v = v != 0 ? 1 / v : 0 for count lanes, in place.
inline void ReciprocalsOrZero(float* v, int count) {
  int lane = 0;
#if defined(__AVX2__)
  for (; lane + 8 <= count; lane += 8) {
    __m256 x = _mm256_loadu_ps(v + lane);
    __m256 nonzero = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    _mm256_storeu_ps(v + lane, _mm256_and_ps(nonzero, _mm256_div_ps(_mm256_set1_ps(1.0f), x)));
  }
#elif defined(__SSE2__)
  for (; lane + 4 <= count; lane += 4) {
    __m128 x = _mm_loadu_ps(v + lane);
    _mm_storeu_ps(v + lane, _mm_and_ps(_mm_cmpneq_ps(x, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), x)));
  }
#endif
  for (; lane < count; ++lane) v[lane] = v[lane] != 0.0f ? 1.0f / v[lane] : 0.0f;
}

}  // namespace pipeline
}  // namespace scanblur
