// GCC 12 reports the undefined pass-through operands inside its own AVX-512 intrinsics as
// uninitialised when a function turns AVX-512 on by attribute; these come first so that they
// also cover the intrinsic headers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "platform/direct3d9/pipeline/quad_depth_wide.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace scanblur {
namespace pipeline {

#if defined(__AVX2__)
namespace {

// The lanes of sixteen unsigned keys that pass the depth function against the stored ones.
SCANBLUR_WIDE_LANES inline __mmask16 Passes(DWORD func, __m256i key, __m256i stored) {
  // The compares are unsigned, so key 0x8000 ranks above 0x7FFF. Integers have no unordered case,
  // which makes NLE the same as greater and NLT the same as greater or equal.
  switch (func) {
    case D3DCMP_LESS: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_LT);
    case D3DCMP_EQUAL: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_EQ);
    case D3DCMP_LESSEQUAL: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_LE);
    case D3DCMP_GREATER: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_NLE);
    case D3DCMP_NOTEQUAL: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_NE);
    default: return _mm256_cmp_epu16_mask(key, stored, _MM_CMPINT_NLT);  // D3DCMP_GREATEREQUAL
  }
}

}  // namespace

SCANBLUR_WIDE_LANES void WideDepth::TestRows(const QuadDepth& d, int x, int y0, int y1, unsigned* masks) {
  // Eight keys are loaded from each row at once, so a block with fewer than eight pixels left in
  // the surface goes row by row instead. Rows whose mask is already 0 are skipped.
  if (d.wide_ || x + 8 > d.width_) {
    for (int y = y0; y < y1; ++y)
      if (masks[y - y0]) masks[y - y0] = d.TestRow(x, y, masks[y - y0]);
    return;
  }
  const __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m512 dx = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(x), column)), _mm512_set1_ps(d.x0_));
  // The part of the plane that does not depend on y, computed once for all row pairs. Both halves
  // repeat columns 0..7, so only dy tells the two rows apart.
  const __m512 across = _mm512_add_ps(_mm512_set1_ps(d.q0_), _mm512_mul_ps(_mm512_set1_ps(d.gx_), dx));
  const __m512 down = _mm512_set1_ps(d.gy_);
  for (int y = y0; y < y1; y += 2) {
    // With an odd number of rows the last has no partner: for y0 = 0, y1 = 3 the second pass takes
    // row 2 with lower = 0 and never touches masks[3].
    const unsigned upper = masks[y - y0], lower = y + 1 < y1 ? masks[y + 1 - y0] : 0u;
    if (!(upper | lower)) continue;
    // QuadDepth::RowDepths and its keys, the upper row in lanes 0..7.
    const __m512 dy = _mm512_insertf32x8(_mm512_set1_ps(static_cast<float>(y) - d.y0_),
                                         _mm256_set1_ps(static_cast<float>(y + 1) - d.y0_), 1);
    const __m512 z = _mm512_add_ps(across, _mm512_mul_ps(down, dy));
    // The maximum returns its second operand when z is NaN, so such a lane ends up as 0.
    const __m512 saturated = _mm512_min_ps(_mm512_max_ps(z, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    // Adding 0.5 before truncating rounds to nearest: z = 0.5 gives 32767.5 + 0.5 = 32768, and z =
    // 1 gives 65535.5, cut to 65535.
    const __m512i key32 = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(saturated, _mm512_set1_ps(65535.0f)), _mm512_set1_ps(0.5f)));
    const __m256i key = _mm512_cvtepi32_epi16(key32);  // keys are 0 .. 65535
    BYTE* const upperRow = d.bits_ + static_cast<ptrdiff_t>(y) * d.pitch_ + static_cast<ptrdiff_t>(x) * 2;
    BYTE* const lowerRow = upperRow + d.pitch_;
    __m256i stored = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upperRow)));
    // The second row is read only if it has pixels to test. Otherwise the upper eight lanes hold
    // undefined values, and the zero bits of lower clear their results below.
    if (lower) stored = _mm256_inserti128_si256(stored, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lowerRow)), 1);
    const unsigned passed = Passes(d.func_, key, stored) & (upper | lower << 8);
    masks[y - y0] = passed & 0xFFu;
    if (y + 1 < y1) masks[y + 1 - y0] = passed >> 8;
    if (!d.write_) continue;
    // Only lanes that passed are written; the other keys in the row keep their stored values.
    if (passed & 0xFFu) _mm_mask_storeu_epi16(upperRow, static_cast<__mmask8>(passed), _mm256_castsi256_si128(key));
    if (passed >> 8) _mm_mask_storeu_epi16(lowerRow, static_cast<__mmask8>(passed >> 8), _mm256_extracti128_si256(key, 1));
  }
}
#else
// Built without AVX2, this leaves the masks as they came and writes no depth.
void WideDepth::TestRows(const QuadDepth&, int, int, int, unsigned*) {}
#endif

}  // namespace pipeline
}  // namespace scanblur
