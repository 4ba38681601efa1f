// The early depth-only test of a triangle's 2x2 quads (or rows of 8) as traversal finds them,
// before they join a batch: a quad's pixels are neighbours in the depth surface, so a whole quad
// is two loads and two stores, and pixels that fail never reach shading. The depths and keys are
// those the batch path computes (the same float operations in the same order), so the picture is
// the same.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/rasterizer.h"

namespace scanblur {
namespace pipeline {

class QuadDepth {
 public:
  friend struct WideDepth;
  // Active for a D16 or D24 depth-only test that may run early, with an ordered or (not-)equal
  // function. D24 keys sit in the top 24 bits of their word; a write keeps the low byte.
  void Begin(const DrawState& s) {
    active_ = false;
    if (!s.earlyDepth || !s.depthTest || s.stencil || !s.depthStencil.bits) return;
    const int keyBits = EarlyDepthKeyBits(s.depthStencil.format);
    if (keyBits == 0) return;
    wide_ = keyBits == 24;
    switch (s.depthFunc) {
      case D3DCMP_LESS:
      case D3DCMP_EQUAL:
      case D3DCMP_LESSEQUAL:
      case D3DCMP_GREATER:
      case D3DCMP_NOTEQUAL:
      case D3DCMP_GREATEREQUAL: break;
      default: return;
    }
    func_ = s.depthFunc;
    write_ = s.depthWrite;
    bits_ = s.depthStencil.bits;
    pitch_ = s.depthStencil.pitch;
    width_ = static_cast<int>(s.depthStencil.width);
    height_ = static_cast<int>(s.depthStencil.height);
    active_ = true;
  }
  bool Active() const { return active_; }

  void SetTriangle(const Primitive& p, const float* planes) {
    const float* q = planes + p.planes;
    q0_ = q[0];
    gx_ = q[1];
    gy_ = q[2];
    x0_ = p.x0;
    y0_ = p.y0;
  }

  // Tests (and writes) the covered pixels of the quad at even (x, y); returns those that pass.
  unsigned Test(int x, int y, unsigned mask) const { return wide_ ? TestQuad24(x, y, mask) : TestQuad16(x, y, mask); }

  // The same for the covered pixels (bit i: x + i) of the row of 8 from x, a multiple of 8, in
  // one tile: the whole row is read and written back, those that fail or are not covered with
  // the values they had (no other worker writes this tile's depths).
  unsigned TestRow(int x, int y, unsigned mask) const { return wide_ ? TestRow24(x, y, mask) : TestRow16(x, y, mask); }

 private:
  unsigned TestQuad16(int x, int y, unsigned mask) const {
    alignas(16) uint32_t keys[4];
    BYTE* top = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 2;
#if defined(__SSE2__)
    const __m128i key = Keys16(Depths(x, y));
    if (x + 1 < width_ && y + 1 < height_) {
      // Both rows' pairs in one word each (little-endian: the left pixel in the low half); the
      // pixels not covered are written back as they were (this worker owns the quad's tile).
      BYTE* bottom = top + pitch_;
      uint32_t upper, lower;
      std::memcpy(&upper, top, 4);
      std::memcpy(&lower, bottom, 4);
      const __m128i stored = _mm_unpacklo_epi16(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(upper)), _mm_cvtsi32_si128(static_cast<int>(lower))),
          _mm_setzero_si128());
      const __m128i pass = _mm_and_si128(Passes(key, stored), LaneMask(mask));
      const unsigned passed = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
      if (write_ && passed) {
        __m128i next = _mm_or_si128(_mm_and_si128(pass, key), _mm_andnot_si128(pass, stored));
        next = _mm_srai_epi32(_mm_slli_epi32(next, 16), 16);  // signed, so that the pack keeps all 16 bits
        next = _mm_packs_epi32(next, next);
        upper = static_cast<uint32_t>(_mm_cvtsi128_si32(next));
        lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(next, 32)));
        std::memcpy(top, &upper, 4);
        std::memcpy(bottom, &lower, 4);
      }
      return passed;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(keys), key);
#else
    for (int k = 0; k < 4; ++k) {
      float dx = static_cast<float>(x + (k & 1)) - x0_, dy = static_cast<float>(y + (k >> 1)) - y0_;
      keys[k] = QuantizeDepth16(q0_ + gx_ * dx + gy_ * dy);
    }
#endif
    unsigned pass = 0;
    for (int k = 0; k < 4; ++k) {
      if (!((mask >> k) & 1)) continue;
      BYTE* texel = top + (k >> 1) * pitch_ + (k & 1) * 2;
      uint16_t stored;
      std::memcpy(&stored, texel, 2);
      if (!Passes(keys[k], stored)) continue;
      pass |= 1u << k;
      if (write_) {
        uint16_t value = static_cast<uint16_t>(keys[k]);
        std::memcpy(texel, &value, 2);
      }
    }
    return pass;
  }

  unsigned TestRow16(int x, int y, unsigned mask) const {
    BYTE* row = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 2;
#if defined(__AVX2__)
    if (x + 8 <= width_) {
      // The eight depths in one chain, compared as the 16-bit keys they are.
      const __m256 saturated = RowDepths(x, y);
      const __m256i key32 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(saturated, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
      const __m128i key = _mm_packus_epi32(_mm256_castsi256_si128(key32), _mm256_extracti128_si256(key32, 1));
      const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      const __m128i pass = Passes16(key, stored);
      const unsigned passed = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(pass, _mm_setzero_si128()))) & mask;
      if (write_ && passed) {
        const __m128i bit = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
        const __m128i take = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(passed)), bit), bit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_blendv_epi8(stored, key, take));
      }
      return passed;
    }
#elif defined(__SSE2__)
    if (x + 8 <= width_) {
      const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      const __m128i storedLow = _mm_unpacklo_epi16(stored, _mm_setzero_si128());
      const __m128i storedHigh = _mm_unpackhi_epi16(stored, _mm_setzero_si128());
      const __m128i keyLow = Keys16(Depths(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0)), _mm_set1_epi32(y)));
      const __m128i keyHigh = Keys16(Depths(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(7, 6, 5, 4)), _mm_set1_epi32(y)));
      const __m128i passLow = Passes(keyLow, storedLow), passHigh = Passes(keyHigh, storedHigh);
      const unsigned passed = (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(passLow))) |
                               static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(passHigh))) << 4) &
                              mask;
      if (write_ && passed) {
        const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
        const __m128i takeLow = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(passed)), bit), bit);
        const __m128i takeHigh = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(passed >> 4)), bit), bit);
        __m128i low = _mm_or_si128(_mm_and_si128(takeLow, keyLow), _mm_andnot_si128(takeLow, storedLow));
        __m128i high = _mm_or_si128(_mm_and_si128(takeHigh, keyHigh), _mm_andnot_si128(takeHigh, storedHigh));
        low = _mm_srai_epi32(_mm_slli_epi32(low, 16), 16);  // signed, so that the pack keeps all 16 bits
        high = _mm_srai_epi32(_mm_slli_epi32(high, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_packs_epi32(low, high));
      }
      return passed;
    }
#endif
    unsigned pass = 0;
    for (int i = 0; i < 8; ++i) {
      if (!((mask >> i) & 1)) continue;
      float dx = static_cast<float>(x + i) - x0_, dy = static_cast<float>(y) - y0_;
      uint32_t key = QuantizeDepth16(q0_ + gx_ * dx + gy_ * dy);
      BYTE* texel = row + 2 * i;
      uint16_t stored;
      std::memcpy(&stored, texel, 2);
      if (!Passes(key, stored)) continue;
      pass |= 1u << i;
      if (write_) {
        uint16_t value = static_cast<uint16_t>(key);
        std::memcpy(texel, &value, 2);
      }
    }
    return pass;
  }

  // 24-bit keys in 32-bit words: a quad is two 8-byte pairs, a row of 8 one 32-byte run.
  unsigned TestQuad24(int x, int y, unsigned mask) const {
    BYTE* top = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 4;
    alignas(16) uint32_t keys[4];
#if defined(__SSE2__)
    const __m128i key = Keys24(Depths(x, y));
    if (x + 1 < width_ && y + 1 < height_) {
      BYTE* bottom = top + pitch_;
      const __m128i stored = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)));
      const __m128i pass = _mm_and_si128(Passes(key, _mm_srli_epi32(stored, 8)), LaneMask(mask));
      const unsigned passed = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
      if (write_ && passed) {
        const __m128i next = _mm_or_si128(_mm_slli_epi32(key, 8), _mm_and_si128(stored, _mm_set1_epi32(0xFF)));
        const __m128i merged = _mm_or_si128(_mm_and_si128(pass, next), _mm_andnot_si128(pass, stored));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(top), merged);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(merged, merged));
      }
      return passed;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(keys), key);
#else
    for (int k = 0; k < 4; ++k) {
      float dx = static_cast<float>(x + (k & 1)) - x0_, dy = static_cast<float>(y + (k >> 1)) - y0_;
      keys[k] = QuantizeDepth24(q0_ + gx_ * dx + gy_ * dy);
    }
#endif
    unsigned pass = 0;
    for (int k = 0; k < 4; ++k) {
      if (!((mask >> k) & 1)) continue;
      pass |= TestWord24(top + (k >> 1) * pitch_ + (k & 1) * 4, keys[k]) << k;
    }
    return pass;
  }

  unsigned TestRow24(int x, int y, unsigned mask) const {
    BYTE* row = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * 4;
#if defined(__AVX2__)
    if (x + 8 <= width_) {
      const __m256 saturated = RowDepths(x, y);
      const __m256i key = _mm256_inserti128_si256(_mm256_castsi128_si256(Keys24(_mm256_castps256_ps128(saturated))),
                                                  Keys24(_mm256_extractf128_ps(saturated, 1)), 1);
      const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i pass = Passes(key, _mm256_srli_epi32(stored, 8));
      const unsigned passed = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(pass))) & mask;
      if (write_ && passed) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i take = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(passed)), bit), bit);
        const __m256i next = _mm256_or_si256(_mm256_slli_epi32(key, 8), _mm256_and_si256(stored, _mm256_set1_epi32(0xFF)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_blendv_epi8(stored, next, take));
      }
      return passed;
    }
#elif defined(__SSE2__)
    if (x + 8 <= width_) {
      unsigned passed = 0;
      for (int half = 0; half < 2; ++half) {
        BYTE* four = row + 16 * half;
        const __m128i key = Keys24(Depths(_mm_add_epi32(_mm_set1_epi32(x + 4 * half), _mm_set_epi32(3, 2, 1, 0)), _mm_set1_epi32(y)));
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        const __m128i pass = Passes(key, _mm_srli_epi32(stored, 8));
        const unsigned taken = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass))) & (mask >> (4 * half)) & 15u;
        if (write_ && taken) {
          const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
          const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(taken)), bit), bit);
          const __m128i next = _mm_or_si128(_mm_slli_epi32(key, 8), _mm_and_si128(stored, _mm_set1_epi32(0xFF)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(four), _mm_or_si128(_mm_and_si128(take, next), _mm_andnot_si128(take, stored)));
        }
        passed |= taken << (4 * half);
      }
      return passed;
    }
#endif
    unsigned pass = 0;
    for (int i = 0; i < 8; ++i) {
      if (!((mask >> i) & 1)) continue;
      float dx = static_cast<float>(x + i) - x0_, dy = static_cast<float>(y) - y0_;
      pass |= TestWord24(row + 4 * i, QuantizeDepth24(q0_ + gx_ * dx + gy_ * dy)) << i;
    }
    return pass;
  }

  // One D24 texel against key: 1 when it passes (and is written).
  unsigned TestWord24(BYTE* texel, uint32_t key) const {
    uint32_t word;
    std::memcpy(&word, texel, 4);
    if (!Passes(key, word >> 8)) return 0;
    if (write_) {
      const uint32_t next = (key << 8) | (word & 0xFFu);
      std::memcpy(texel, &next, 4);
    }
    return 1;
  }

#if defined(__SSE2__)
  // z = q0 + gx * dx + gy * dy at the quad's (or the lanes') pixels, dx and dy from the
  // primitive's origin, saturated, as QuantizeDepthLanes turns it into keys.
  __m128 Depths(int x, int y) const {
    return Depths(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(1, 0, 1, 0)), _mm_add_epi32(_mm_set1_epi32(y), _mm_set_epi32(1, 1, 0, 0)));
  }
  __m128 Depths(__m128i x, __m128i y) const {
    const __m128 px = _mm_cvtepi32_ps(x), py = _mm_cvtepi32_ps(y);
    const __m128 dx = _mm_sub_ps(px, _mm_set1_ps(x0_)), dy = _mm_sub_ps(py, _mm_set1_ps(y0_));
    const __m128 z = _mm_add_ps(_mm_add_ps(_mm_set1_ps(q0_), _mm_mul_ps(_mm_set1_ps(gx_), dx)), _mm_mul_ps(_mm_set1_ps(gy_), dy));
    return _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  }
#if defined(__AVX2__)
  // The same at the eight pixels of the row from (x, y).
  __m256 RowDepths(int x, int y) const {
    const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                    _mm256_set1_ps(x0_));
    const __m256 dy = _mm256_set1_ps(static_cast<float>(y) - y0_);
    const __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(q0_), _mm256_mul_ps(_mm256_set1_ps(gx_), dx)),
                                   _mm256_mul_ps(_mm256_set1_ps(gy_), dy));
    return _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  }
#endif
  // All ones in the lanes whose bit of the quad mask is set.
  static __m128i LaneMask(unsigned mask) {
    const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(mask)), bit), bit);
  }
  static __m128i Keys16(__m128 saturated) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(saturated, _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f)));
  }
  // 24-bit keys are rounded in double, as QuantizeDepth24 does.
  static __m128i Keys24(__m128 saturated) {
#if defined(__AVX2__)
    const __m256d z = _mm256_cvtps_pd(saturated);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(z, _mm256_set1_pd(16777215.0)), _mm256_set1_pd(0.5)));
#else
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const __m128d low = _mm_cvtps_pd(saturated), high = _mm_cvtps_pd(_mm_movehl_ps(saturated, saturated));
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, scale), half)),
                              _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, scale), half)));
#endif
  }
  // All ones in the lanes that pass; keys and stored values are below 2^24, so signed compares do.
  __m128i Passes(__m128i key, __m128i stored) const {
    switch (func_) {
      case D3DCMP_LESS: return _mm_cmplt_epi32(key, stored);
      case D3DCMP_EQUAL: return _mm_cmpeq_epi32(key, stored);
      case D3DCMP_LESSEQUAL: return _mm_andnot_si128(_mm_cmpgt_epi32(key, stored), _mm_set1_epi32(-1));
      case D3DCMP_GREATER: return _mm_cmpgt_epi32(key, stored);
      case D3DCMP_NOTEQUAL: return _mm_andnot_si128(_mm_cmpeq_epi32(key, stored), _mm_set1_epi32(-1));
      default: return _mm_andnot_si128(_mm_cmplt_epi32(key, stored), _mm_set1_epi32(-1));  // D3DCMP_GREATEREQUAL
    }
  }
#endif
#if defined(__AVX2__)
  // The same for eight 32-bit keys below 2^24.
  __m256i Passes(__m256i key, __m256i stored) const {
    const __m256i ones = _mm256_set1_epi32(-1);
    switch (func_) {
      case D3DCMP_LESS: return _mm256_cmpgt_epi32(stored, key);
      case D3DCMP_EQUAL: return _mm256_cmpeq_epi32(key, stored);
      case D3DCMP_LESSEQUAL: return _mm256_andnot_si256(_mm256_cmpgt_epi32(key, stored), ones);
      case D3DCMP_GREATER: return _mm256_cmpgt_epi32(key, stored);
      case D3DCMP_NOTEQUAL: return _mm256_andnot_si256(_mm256_cmpeq_epi32(key, stored), ones);
      default: return _mm256_andnot_si256(_mm256_cmpgt_epi32(stored, key), ones);  // D3DCMP_GREATEREQUAL
    }
  }
  // The same for eight unsigned 16-bit keys.
  __m128i Passes16(__m128i key, __m128i stored) const {
    const __m128i equal = _mm_cmpeq_epi16(key, stored);
    const __m128i atMost = _mm_cmpeq_epi16(_mm_min_epu16(key, stored), key);
    const __m128i ones = _mm_set1_epi16(-1);
    switch (func_) {
      case D3DCMP_LESS: return _mm_andnot_si128(equal, atMost);
      case D3DCMP_EQUAL: return equal;
      case D3DCMP_LESSEQUAL: return atMost;
      case D3DCMP_GREATER: return _mm_andnot_si128(atMost, ones);
      case D3DCMP_NOTEQUAL: return _mm_andnot_si128(equal, ones);
      default: return _mm_or_si128(_mm_andnot_si128(atMost, ones), equal);  // D3DCMP_GREATEREQUAL
    }
  }
#endif
  bool Passes(uint32_t key, uint32_t stored) const {
    switch (func_) {
      case D3DCMP_LESS: return key < stored;
      case D3DCMP_EQUAL: return key == stored;
      case D3DCMP_LESSEQUAL: return key <= stored;
      case D3DCMP_GREATER: return key > stored;
      case D3DCMP_NOTEQUAL: return key != stored;
      default: return key >= stored;  // D3DCMP_GREATEREQUAL
    }
  }

  bool active_ = false;
  bool wide_ = false;  // D24 keys in 32-bit words, else D16
  bool write_ = false;
  DWORD func_ = D3DCMP_LESSEQUAL;
  BYTE* bits_ = nullptr;
  ptrdiff_t pitch_ = 0;
  int width_ = 0, height_ = 0;
  float q0_ = 0, gx_ = 0, gy_ = 0, x0_ = 0, y0_ = 0;
};

}  // namespace pipeline
}  // namespace scanblur
