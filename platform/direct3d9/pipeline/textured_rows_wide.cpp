// GCC 12 reports the undefined pass-through operands inside its own AVX-512 intrinsics as
// uninitialised when a function turns AVX-512 on by attribute; these come first so that they
// also cover the intrinsic headers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "platform/direct3d9/pipeline/textured_rows_wide.h"

#include "platform/direct3d9/pipeline/vector_width.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

#include "platform/direct3d9/pipeline/texture_sampler_blocks.h"
#endif

namespace scanblur {
namespace pipeline {

bool WideRows::Available() { return RuntimeVectorLanes() >= 16; }

#if defined(__AVX2__)
namespace {

// A quantity as the rows interpolate it: q0 + qx dx (the same in every row), plus qy dy.
struct WidePlane {
  __m512 across;
  __m512 down;
  bool flat;  // q0 throughout
};

SCANBLUR_WIDE_LANES inline WidePlane MakePlane(const float* q, bool flat, __m512 dx) {
  if (flat) return {_mm512_set1_ps(q[0]), _mm512_setzero_ps(), true};
  return {_mm512_add_ps(_mm512_set1_ps(q[0]), _mm512_mul_ps(_mm512_set1_ps(q[1]), dx)), _mm512_set1_ps(q[2]), false};
}

SCANBLUR_WIDE_LANES inline __m512 At(const WidePlane& q, __m512 dy) {
  return q.flat ? q.across : _mm512_add_ps(q.across, _mm512_mul_ps(q.down, dy));
}

// A row pair's offsets from the triangle's origin, 1 / w (where perspective-correct) and texture
// coordinates, as the rows interpolate them.
struct PairAt {
  __m512 dy, rhw, cu, cv;

  // y0: the triangle's origin row.
  SCANBLUR_WIDE_LANES static PairAt Of(int y, float y0, bool perspective, const WidePlane& w, const WidePlane& u, const WidePlane& v,
                                       bool texture) {
    PairAt p;
    p.dy = _mm512_insertf32x8(_mm512_set1_ps(static_cast<float>(y) - y0), _mm256_set1_ps(static_cast<float>(y + 1) - y0), 1);
    p.rhw = p.cu = p.cv = _mm512_setzero_ps();
    if (perspective) {
      const __m512 at = At(w, p.dy);
      p.rhw = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(at, _mm512_setzero_ps(), _CMP_NEQ_UQ), _mm512_set1_ps(1.0f), at);
    }
    if (texture) {
      p.cu = At(u, p.dy);
      p.cv = At(v, p.dy);
      if (perspective) {
        p.cu = _mm512_mul_ps(p.cu, p.rhw);
        p.cv = _mm512_mul_ps(p.cv, p.rhw);
      }
    }
    return p;
  }
};

// blocks::ChannelLanes on sixteen texels: the channel's byte to the bottom of its lane, as float
// times 1 / 255.
SCANBLUR_WIDE_LANES inline __m512 Channel(__m512i texels, int shift) {
  __m512i bytes;
  if (shift == 24) {
    bytes = _mm512_srli_epi32(texels, 24);
  } else {
    const int at = shift / 8;
    auto pick = [](int byte) { return static_cast<int>(0x80808000u | static_cast<unsigned>(byte)); };
    bytes = _mm512_shuffle_epi8(texels, _mm512_set4_epi32(pick(at + 12), pick(at + 8), pick(at + 4), pick(at)));
  }
  return _mm512_mul_ps(_mm512_cvtepi32_ps(bytes), _mm512_set1_ps(1.0f / 255.0f));
}

// blocks::BlendChannel on sixteen lanes.
SCANBLUR_WIDE_LANES inline __m512 Blend(__m512i t00, __m512i t10, __m512i t01, __m512i t11, int shift, __m512 wx, __m512 wy) {
  const __m512 f00 = Channel(t00, shift), f10 = Channel(t10, shift);
  const __m512 f01 = Channel(t01, shift), f11 = Channel(t11, shift);
  const __m512 top = _mm512_add_ps(f00, _mm512_mul_ps(wx, _mm512_sub_ps(f10, f00)));
  const __m512 bottom = _mm512_add_ps(f01, _mm512_mul_ps(wx, _mm512_sub_ps(f11, f01)));
  return _mm512_add_ps(top, _mm512_mul_ps(wy, _mm512_sub_ps(bottom, top)));
}

// The 8 bytes at row + at[i] for lanes i = 0..7, lane i in the i-th quadword.
SCANBLUR_WIDE_LANES inline __m512i Pairs(const BYTE* row, const int* at) {
  auto pair = [&](int a, int b) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at[a]));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(row + at[b])));
  };
  const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0, 1)), pair(2, 3), 1);
  const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(4, 5)), pair(6, 7), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// blocks::BilinearArgb8 for sixteen lanes whose footprints all lie inside the level (as any
// addressing mode finds them there); false for any other.
template <bool kAlpha, typename Layout>
SCANBLUR_WIDE_LANES inline bool BilinearInside(const Layout& l, __m512 u, __m512 v, __m512 out[4]) {
  const __m512 fu = _mm512_sub_ps(_mm512_mul_ps(u, _mm512_set1_ps(l.width)), _mm512_set1_ps(0.5f));
  const __m512 fv = _mm512_sub_ps(_mm512_mul_ps(v, _mm512_set1_ps(l.height)), _mm512_set1_ps(0.5f));
  const __m512 zero = _mm512_setzero_ps();
  const __mmask16 inside = _mm512_cmp_ps_mask(fu, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(fu, _mm512_set1_ps(l.lastX), _CMP_LT_OQ) &
                           _mm512_cmp_ps_mask(fv, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(fv, _mm512_set1_ps(l.lastY), _CMP_LT_OQ);
  if (inside != 0xFFFF) return false;
  const __m512i x = _mm512_cvttps_epi32(fu), y = _mm512_cvttps_epi32(fv);  // non-negative: truncation floors
  const __m512 wx = _mm512_sub_ps(fu, _mm512_cvtepi32_ps(x)), wy = _mm512_sub_ps(fv, _mm512_cvtepi32_ps(y));
  const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32(l.pitch)), _mm512_slli_epi32(x, 2));
  // A footprint row is two neighbouring texels, one 8-byte load a lane (faster here than
  // gathers): the left texel in its low half, the right in its high half.
  alignas(64) int at[16];
  _mm512_store_si512(at, offset);
  const BYTE* const top = l.bits;
  const BYTE* const bottom = l.bits + l.pitch;
  const __m512i top0 = Pairs(top, at), top1 = Pairs(top, at + 8);
  const __m512i bottom0 = Pairs(bottom, at), bottom1 = Pairs(bottom, at + 8);
  const __m512i left = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i right = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i t00 = _mm512_permutex2var_epi32(top0, left, top1), t10 = _mm512_permutex2var_epi32(top0, right, top1);
  const __m512i t01 = _mm512_permutex2var_epi32(bottom0, left, bottom1), t11 = _mm512_permutex2var_epi32(bottom0, right, bottom1);
  out[0] = Blend(t00, t10, t01, t11, 16, wx, wy);
  out[1] = Blend(t00, t10, t01, t11, 8, wx, wy);
  out[2] = Blend(t00, t10, t01, t11, 0, wx, wy);
  out[3] = kAlpha ? Blend(t00, t10, t01, t11, 24, wx, wy) : _mm512_set1_ps(1.0f);
  return true;
}

// Asks the caches for the texel rows that BilinearInside reads at (u, v), a row pair ahead of
// its loads, so that their misses overlap the shading of the pair before: the first and last
// pixel of each row, top and bottom texel row (the pixels between fall on the lines between).
// Prefetches never fault, so footprints outside the level need no care.
template <typename Layout>
SCANBLUR_WIDE_LANES inline void PrefetchFootprints(const Layout& l, __m512 u, __m512 v) {
  const __m512 fu = _mm512_sub_ps(_mm512_mul_ps(u, _mm512_set1_ps(l.width)), _mm512_set1_ps(0.5f));
  const __m512 fv = _mm512_sub_ps(_mm512_mul_ps(v, _mm512_set1_ps(l.height)), _mm512_set1_ps(0.5f));
  const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_cvttps_epi32(fv), _mm512_set1_epi32(l.pitch)),
                                          _mm512_slli_epi32(_mm512_cvttps_epi32(fu), 2));
  alignas(64) int at[16];
  _mm512_store_si512(at, offset);
  for (int lane : {0, 7, 8, 15}) {
    // Addresses as integers: a footprint far outside the level is no pointer into it.
    const uintptr_t texel = reinterpret_cast<uintptr_t>(l.bits) + static_cast<uintptr_t>(static_cast<intptr_t>(at[lane]));
    _mm_prefetch(reinterpret_cast<const char*>(texel), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(texel + static_cast<uintptr_t>(static_cast<intptr_t>(l.pitch))), _MM_HINT_T0);
  }
}

SCANBLUR_WIDE_LANES inline __m512 Saturate(__m512 x) {
  return _mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// UnormLanes(x, 255) for lanes already saturated.
SCANBLUR_WIDE_LANES inline __m512i Unorm8(__m512 saturated) {
  return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(saturated, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}

// The four float lanes of each of four pixels, one bit a float.
constexpr __mmask16 kPixelFloats[16] = {0x0000, 0x000F, 0x00F0, 0x00FF, 0x0F00, 0x0F0F, 0x0FF0, 0x0FFF,
                                        0xF000, 0xF00F, 0xF0F0, 0xF0FF, 0xFF00, 0xFF0F, 0xFFF0, 0xFFFF};

}  // namespace

SCANBLUR_WIDE_LANES void WideRows::Shade(const TexturedRows& r, int x, int y0, int y1, const unsigned* masks) {
  const __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m512 dx = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(x), column)), _mm512_set1_ps(r.x0_));
  const WidePlane w = MakePlane(r.w_, false, dx);
  const bool texture = r.coordinates_ >= 0;
  const WidePlane u = MakePlane(r.u_, texture && r.flatU_, dx), v = MakePlane(r.v_, texture && r.flatV_, dx);
  // The diffuse components the stage selects (white without a diffuse colour).
  WidePlane diffuse[4];
  const bool diffuseAt[4] = {!r.colorTexture_, !r.colorTexture_, !r.colorTexture_, !r.alphaTexture_};
  for (int c = 0; c < 4; ++c)
    if (diffuseAt[c] && r.diffuse_ >= 0) diffuse[c] = MakePlane(r.diffusePlanes_[c], r.flatDiffuse_[c], dx);
  const bool perspective = r.perspective_;
  const bool prefetch = texture && r.bilinearArgb8_;
  PairAt next = PairAt::Of(y0, r.y0_, perspective, w, u, v, texture);
  for (int y = y0; y < y1; y += 2) {
    const PairAt pair = next;
    if (y + 2 < y1) {
      next = PairAt::Of(y + 2, r.y0_, perspective, w, u, v, texture);
      if (prefetch) PrefetchFootprints(r.level_, next.cu, next.cv);
    }
    const unsigned upper = masks[y - y0], lower = y + 1 < y1 ? masks[y + 1 - y0] : 0u;
    const unsigned mask = upper | lower << 8;
    if (!mask) continue;
    const __m512 dy = pair.dy, rhw = pair.rhw;
    __m512 texel[4];
    if (texture) {
      __m512 cu = pair.cu, cv = pair.cv;
      if (mask != 0xFFFFu) {
        // Pixels outside the triangle take the first covered one's coordinates: they fetch
        // nothing it does not, and keep the rows on their path.
        const __m512i first = _mm512_set1_epi32(__builtin_ctz(mask));
        cu = _mm512_mask_blend_ps(static_cast<__mmask16>(mask), _mm512_permutexvar_ps(first, cu), cu);
        cv = _mm512_mask_blend_ps(static_cast<__mmask16>(mask), _mm512_permutexvar_ps(first, cv), cv);
      }
      const bool sampled = r.bilinearArgb8_ && (r.levelAlpha_ ? BilinearInside<true>(r.level_, cu, cv, texel)
                                                              : BilinearInside<false>(r.level_, cu, cv, texel));
      if (!sampled) {
        // Each row on the eight lanes' paths (edges, wrapping, other filters and formats).
        alignas(64) float coordinates[2][16];
        alignas(64) float lanes[4][16] = {};
        _mm512_store_ps(coordinates[0], cu);
        _mm512_store_ps(coordinates[1], cv);
        for (int half = 0; half < 2; ++half) {
          const unsigned row = half ? lower : upper;
          if (!row) continue;
          __m256 hu = _mm256_load_ps(coordinates[0] + 8 * half), hv = _mm256_load_ps(coordinates[1] + 8 * half);
          if (row != 0xFFu) {
            const __m256i first = _mm256_set1_epi32(__builtin_ctz(row));
            const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
            const __m256 live = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(row)), bit), bit));
            hu = _mm256_blendv_ps(_mm256_permutevar8x32_ps(hu, first), hu, live);
            hv = _mm256_blendv_ps(_mm256_permutevar8x32_ps(hv, first), hv, live);
          }
          __m256 rowTexels[4];
          const bool rowSampled = r.bilinearArgb8_ && (r.levelAlpha_ ? blocks::BilinearArgb8<true>(r.level_, hu, hv, rowTexels)
                                                                     : blocks::BilinearArgb8<false>(r.level_, hu, hv, rowTexels));
          if (rowSampled) {
            for (int k = 0; k < 4; ++k) _mm256_store_ps(lanes[k] + 8 * half, rowTexels[k]);
            continue;
          }
          _mm256_store_ps(coordinates[0] + 8 * half, hu);
          _mm256_store_ps(coordinates[1] + 8 * half, hv);
          float* const out[4] = {lanes[0] + 8 * half, lanes[1] + 8 * half, lanes[2] + 8 * half, lanes[3] + 8 * half};
          r.blocks_.Sample(coordinates[0] + 8 * half, coordinates[1] + 8 * half, out);
        }
        for (int k = 0; k < 4; ++k) texel[k] = _mm512_load_ps(lanes[k]);
      }
    }
    // SELECTARG1: the texture's or the diffuse colour's component, saturated.
    __m512 c[4];
    for (int k = 0; k < 4; ++k) {
      __m512 selected;
      if (!diffuseAt[k]) {
        selected = texel[k];
      } else if (r.diffuse_ >= 0) {
        selected = At(diffuse[k], dy);
        if (perspective) selected = _mm512_mul_ps(selected, rhw);
      } else {
        selected = _mm512_set1_ps(1.0f);
      }
      c[k] = Saturate(selected);
    }
    BYTE* const upperRow = r.target_.bits + static_cast<ptrdiff_t>(y) * r.target_.pitch;
    if (r.kind_ == TargetKind::Argb8) {
      __m512i packed = _mm512_or_si512(_mm512_slli_epi32(Unorm8(c[3]), 24), _mm512_slli_epi32(Unorm8(c[0]), 16));
      packed = _mm512_or_si512(packed, _mm512_slli_epi32(Unorm8(c[1]), 8));
      packed = _mm512_or_si512(packed, Unorm8(c[2]));
      if (r.target_.format == D3DFMT_X8R8G8B8) packed = _mm512_or_si512(packed, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
      if (upper)
        _mm256_mask_storeu_epi32(reinterpret_cast<uint32_t*>(upperRow) + x, static_cast<__mmask8>(upper), _mm512_castsi512_si256(packed));
      if (lower)
        _mm256_mask_storeu_epi32(reinterpret_cast<uint32_t*>(upperRow + r.target_.pitch) + x, static_cast<__mmask8>(lower),
                                 _mm512_extracti64x4_epi64(packed, 1));
      continue;
    }
    // Float texels: t[i] holds pixels i, i + 4, i + 8 and i + 12 in its four quarters.
    const __m512 rg0 = _mm512_unpacklo_ps(c[0], c[1]), ba0 = _mm512_unpacklo_ps(c[2], c[3]);
    const __m512 rg1 = _mm512_unpackhi_ps(c[0], c[1]), ba1 = _mm512_unpackhi_ps(c[2], c[3]);
    const __m512 t0 = _mm512_shuffle_ps(rg0, ba0, _MM_SHUFFLE(1, 0, 1, 0)), t1 = _mm512_shuffle_ps(rg0, ba0, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 t2 = _mm512_shuffle_ps(rg1, ba1, _MM_SHUFFLE(1, 0, 1, 0)), t3 = _mm512_shuffle_ps(rg1, ba1, _MM_SHUFFLE(3, 2, 3, 2));
    // Pixels 0, 8, 1, 9 / 2, 10, 3, 11 / 4, 12, 5, 13 / 6, 14, 7, 15, then four in a row each.
    const __m512 a = _mm512_shuffle_f32x4(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)), b = _mm512_shuffle_f32x4(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m512 e = _mm512_shuffle_f32x4(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)), f = _mm512_shuffle_f32x4(t2, t3, _MM_SHUFFLE(3, 1, 3, 1));
    if (upper) {
      float* const texels = reinterpret_cast<float*>(upperRow) + 4 * x;
      _mm512_mask_storeu_ps(texels, kPixelFloats[upper & 15u], _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm512_mask_storeu_ps(texels + 16, kPixelFloats[upper >> 4], _mm512_shuffle_f32x4(e, f, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    if (lower) {
      float* const texels = reinterpret_cast<float*>(upperRow + r.target_.pitch) + 4 * x;
      _mm512_mask_storeu_ps(texels, kPixelFloats[lower & 15u], _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      _mm512_mask_storeu_ps(texels + 16, kPixelFloats[lower >> 4], _mm512_shuffle_f32x4(e, f, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  }
}
#else
void WideRows::Shade(const TexturedRows&, int, int, int, const unsigned*) {}
#endif

}  // namespace pipeline
}  // namespace scanblur
