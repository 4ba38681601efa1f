/*
 * Decides per draw whether a single-stage shortcut applies, takes in a triangle's planes, then
 * shades the covered pixels of 8-wide blocks straight into the render target. Begin must have
 * returned true first, since it fixes the varying indices, texture level and target that
 * SetTriangle and Shade read; SetTriangle must then run before that triangle's Shade calls. Shade
 * interpolates, samples or takes the diffuse colour, saturates and stores under each row's mask,
 * unless Begin chose the sixteen-lane rows. Without AVX2, Begin returns false and Shade does
 * nothing.
 */
#include "platform/direct3d9/pipeline/textured_rows.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/direct3d9/pipeline/lane_math.h"
#include "platform/direct3d9/pipeline/texture_sampler_blocks.h"
#include "platform/direct3d9/pipeline/textured_rows_wide.h"

namespace scanblur {
namespace pipeline {

bool TexturedRows::Begin(const DrawState& s, bool depthTested) {
  // Cleared before the first test, so a refused draw cannot keep the previous draw's active state.
  active_ = bilinearArgb8_ = levelAlpha_ = false;
#if defined(__AVX2__)
  if (!s.fixedPixel || s.stageCount != 1 || s.specularAdd || s.alphaTest || s.blend || s.feedback) return false;
  if (s.fogEnable && (s.fogTableMode != D3DFOG_NONE || s.fogVarying >= 0)) return false;
  if ((s.depthTest || s.stencil) && !depthTested) return false;
  if (s.targetCount != 1 || s.writeMask[0] != 0xF || s.targetKind[0] == TargetKind::Generic) return false;
  const StageState& g = s.stages[0];
  // Compares the whole argument, so one carrying a modifier bit such as D3DTA_COMPLEMENT is
  // refused too.
  auto selectable = [](DWORD arg) { return arg == D3DTA_TEXTURE || arg == D3DTA_DIFFUSE; };
  if (g.colorOp != D3DTOP_SELECTARG1 || !selectable(g.colorArg1) || g.alphaOp != D3DTOP_SELECTARG1 ||
      !selectable(g.alphaArg1) || g.resultArg == D3DTA_TEMP)
    return false;
  colorTexture_ = g.colorArg1 == D3DTA_TEXTURE;
  alphaTexture_ = g.alphaArg1 == D3DTA_TEXTURE;
  coordinates_ = -1;
  if (g.usesTexture) {
    // A stage without a texture bound samples white: left to the batches.
    const SamplerState& sampler = s.samplers[0];
    if (s.stageVarying[0] < 0 || g.projected || !sampler.texture || sampler.texture->type != D3DRTYPE_TEXTURE ||
        sampler.needsLod)
      return false;
    const LevelView& level = sampler.texture->levels[0][sampler.firstLevel];
    if (!blocks_.Begin(sampler, level, sampler.magFilter)) return false;
    coordinates_ = s.stageVarying[0];
    const D3DFORMAT format = sampler.texture->format;
    bilinearArgb8_ = sampler.magFilter == D3DTEXF_LINEAR && (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8);
    levelAlpha_ = format == D3DFMT_A8R8G8B8;
    // Clearing the lowest set bit leaves zero only for a power of two: 256 & 255 is 0, 300 & 299
    // is 296. Only then is size - 1 a run of low ones, as the last two fields of level_ need to
    // serve as wrap masks.
    auto powerOfTwo = [](UINT n) { return (n & (n - 1)) == 0; };
    level_ = {level.bits,
              level.rowPitch,
              static_cast<float>(level.width),
              static_cast<float>(level.height),
              static_cast<float>(level.width - 1),
              static_cast<float>(level.height - 1),
              sampler.addressU == D3DTADDRESS_WRAP && powerOfTwo(level.width),
              sampler.addressV == D3DTADDRESS_WRAP && powerOfTwo(level.height),
              sampler.addressU == D3DTADDRESS_CLAMP,
              sampler.addressV == D3DTADDRESS_CLAMP,
              static_cast<int>(level.width) - 1,
              static_cast<int>(level.height) - 1};
  }
  diffuse_ = s.diffuseVarying;
  target_ = s.targets[0];
  kind_ = s.targetKind[0];
  wide_ = WideRows::Available();
  active_ = true;
#else
  (void)s, (void)depthTested;
#endif
  return active_;
}

void TexturedRows::SetTriangle(const Primitive& p, const float* planes) {
  // Planes are triples of floats. The one at q + 3 is w's, and varying k starts at triple 2 + 4k,
  // one triple a component: varying 1 has its first at float 18 and its second at float 21.
  const float* q = planes + p.planes;
  perspective_ = p.perspective;
  x0_ = p.x0;
  y0_ = p.y0;
  std::memcpy(w_, q + 3, sizeof w_);
  // Under perspective a plane without gradients still gives a value that changes by pixel, because
  // it is multiplied by 1 / w afterwards, so it never counts as flat.
  auto flat = [&](const float* plane) { return !perspective_ && plane[1] == 0.0f && plane[2] == 0.0f; };
  if (coordinates_ >= 0) {
    std::memcpy(u_, q + 3 * (2 + 4 * coordinates_), sizeof u_);
    std::memcpy(v_, q + 3 * (3 + 4 * coordinates_), sizeof v_);
    flatU_ = flat(u_);
    flatV_ = flat(v_);
  }
  if (diffuse_ >= 0) {
    // Copies twelve floats at once: the four components' planes lie one after another, as in the
    // array.
    std::memcpy(diffusePlanes_, q + 3 * (2 + 4 * diffuse_), sizeof diffusePlanes_);
    for (int c = 0; c < 4; ++c) flatDiffuse_[c] = flat(diffusePlanes_[c]);
  }
}

void TexturedRows::Shade(int x, int y0, int y1, const unsigned* masks) const {
#if defined(__AVX2__)
  if (wide_) {
    WideRows::Shade(*this, x, y0, y1, masks);
    return;
  }
  // Each quantity as the batches interpolate it, (q0 + qx dx) + qy dy, its first sum the same
  // in every row of the block; then times 1 / w where perspective-correct.
  struct Interpolated {
    __m256 across;  // q0 + qx dx
    __m256 down;    // qy
    bool flat;      // q0 throughout
    __m256 At(__m256 dy) const { return flat ? across : _mm256_add_ps(across, _mm256_mul_ps(down, dy)); }
  };
  // Pixel x + i sits at x + i - x0_, with no half-pixel added here: x = 16 and x0_ = 10.5 give
  // 5.5, 6.5, up to 12.5.
  const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                  _mm256_set1_ps(x0_));
  auto plane = [&](const float* q, bool flat) {
    if (flat) return Interpolated{_mm256_set1_ps(q[0]), _mm256_setzero_ps(), true};
    return Interpolated{_mm256_add_ps(_mm256_set1_ps(q[0]), _mm256_mul_ps(_mm256_set1_ps(q[1]), dx)), _mm256_set1_ps(q[2]), false};
  };
  const Interpolated w = plane(w_, false);
  const bool texture = coordinates_ >= 0;
  const Interpolated u = plane(u_, texture && flatU_), v = plane(v_, texture && flatV_);
  // The diffuse components the stage selects (white without a diffuse colour).
  Interpolated diffuse[4];
  const bool diffuseAt[4] = {!colorTexture_, !colorTexture_, !colorTexture_, !alphaTexture_};
  // Unselected components stay uninitialised; the selection further down reads diffuse[k] under
  // the same two conditions.
  for (int c = 0; c < 4; ++c)
    if (diffuseAt[c] && diffuse_ >= 0) diffuse[c] = plane(diffusePlanes_[c], flatDiffuse_[c]);
  const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int y = y0; y < y1; ++y) {
    const unsigned mask = masks[y - y0];
    // Besides saving work, this keeps zero away from __builtin_ctz below, whose result is
    // undefined for it.
    if (!mask) continue;
    const __m256 dy = _mm256_set1_ps(static_cast<float>(y) - y0_);
    __m256 rhw = _mm256_setzero_ps();
    if (perspective_) {
      const __m256 at = w.At(dy);
      // Lanes where the interpolated w is exactly zero get 0 instead of the infinity the division
      // yields, so their products with rhw do not become infinite or NaN through it.
      rhw = _mm256_and_ps(_mm256_cmp_ps(at, _mm256_setzero_ps(), _CMP_NEQ_UQ), _mm256_div_ps(_mm256_set1_ps(1.0f), at));
    }
    auto value = [&](const Interpolated& q) { return perspective_ ? _mm256_mul_ps(q.At(dy), rhw) : q.At(dy); };
    __m256 texel[4];
    if (texture) {
      __m256 cu = value(u), cv = value(v);
      if (mask != 0xFFu) {
        // Pixels outside the triangle take the first covered one's coordinates: they fetch
        // nothing it does not, and keep the block on its path.
        const __m256 live = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(mask)), bit), bit));
        const __m256i first = _mm256_set1_epi32(__builtin_ctz(mask));
        cu = _mm256_blendv_ps(_mm256_permutevar8x32_ps(cu, first), cu, live);
        cv = _mm256_blendv_ps(_mm256_permutevar8x32_ps(cv, first), cv, live);
      }
      const bool sampled = bilinearArgb8_ && (levelAlpha_ ? blocks::BilinearArgb8<true>(level_, cu, cv, texel)
                                                          : blocks::BilinearArgb8<false>(level_, cu, cv, texel));
      // A false result means texel holds nothing usable, so the same coordinates go through memory
      // to the general sampler, which fills one array per component.
      if (!sampled) {
        alignas(32) float coordinates[2][8];
        alignas(32) float lanes[4][8];
        _mm256_store_ps(coordinates[0], cu);
        _mm256_store_ps(coordinates[1], cv);
        float* const out[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
        blocks_.Sample(coordinates[0], coordinates[1], out);
        for (int k = 0; k < 4; ++k) texel[k] = _mm256_load_ps(lanes[k]);
      }
    }
    // SELECTARG1: the texture's or the diffuse colour's component, saturated.
    __m256 c[4];
    for (int k = 0; k < 4; ++k) {
      const __m256 selected = !diffuseAt[k] ? texel[k] : diffuse_ >= 0 ? value(diffuse[k]) : _mm256_set1_ps(1.0f);
      c[k] = SaturateLanes(selected);
    }
    // Widened before multiplying, so that y * pitch is not computed in 32 bits on a 64-bit build.
    BYTE* const row = target_.bits + static_cast<ptrdiff_t>(y) * target_.pitch;
    if (kind_ == TargetKind::Argb8) {
      // Components 0 to 3 are red, green, blue and alpha, packed with alpha in the top byte:
      // opaque red becomes 0xFFFF0000.
      __m256i packed = _mm256_or_si256(_mm256_slli_epi32(UnormLanes(c[3], 255.0f), 24), _mm256_slli_epi32(UnormLanes(c[0], 255.0f), 16));
      packed = _mm256_or_si256(packed, _mm256_slli_epi32(UnormLanes(c[1], 255.0f), 8));
      packed = _mm256_or_si256(packed, UnormLanes(c[2], 255.0f));
      if (target_.format == D3DFMT_X8R8G8B8) packed = _mm256_or_si256(packed, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
      uint32_t* texels = reinterpret_cast<uint32_t*>(row) + x;
      if (mask == 0xFFu) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(texels), packed);
        continue;
      }
      alignas(32) uint32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), packed);
      // Only covered pixels may be written, since the others hold colours that are not this
      // triangle's. Each pass takes the lowest set bit and clears it: mask 0x16 writes pixels 1, 2
      // and 4.
      for (unsigned left = mask; left; left &= left - 1) {
        const int i = __builtin_ctz(left);
        texels[i] = lanes[i];
      }
      continue;
    }
    // Float texels: lanes i and i + 4 in the halves of ti.
    const __m256 rg0 = _mm256_unpacklo_ps(c[0], c[1]), ba0 = _mm256_unpacklo_ps(c[2], c[3]);
    const __m256 rg1 = _mm256_unpackhi_ps(c[0], c[1]), ba1 = _mm256_unpackhi_ps(c[2], c[3]);
    // Completes a 4x4 transpose inside each 128-bit half: rg0 holds r0 g0 r1 g1 and ba0 holds b0
    // a0 b1 a1, so the first shuffle gives r0 g0 b0 a0 and the second pixel 1.
    const __m256 t[4] = {_mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(3, 2, 3, 2)),
                         _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(3, 2, 3, 2))};
    float* const texels = reinterpret_cast<float*>(row) + 4 * x;
    if (mask == 0xFFu) {
      // Selector 0x20 joins the low halves and 0x31 the high ones, so the four stores write pixels
      // 0-1, 2-3, 4-5 and 6-7 in memory order.
      _mm256_storeu_ps(texels, _mm256_permute2f128_ps(t[0], t[1], 0x20));
      _mm256_storeu_ps(texels + 8, _mm256_permute2f128_ps(t[2], t[3], 0x20));
      _mm256_storeu_ps(texels + 16, _mm256_permute2f128_ps(t[0], t[1], 0x31));
      _mm256_storeu_ps(texels + 24, _mm256_permute2f128_ps(t[2], t[3], 0x31));
      continue;
    }
    // Each covered pixel is one 16-byte store from its half of t[i]: mask 0x21 writes pixel 0 from
    // the low half of t[0] and pixel 5 from the high half of t[1].
    for (int i = 0; i < 4; ++i) {
      if ((mask >> i) & 1u) _mm_storeu_ps(texels + 4 * i, _mm256_castps256_ps128(t[i]));
      if ((mask >> (i + 4)) & 1u) _mm_storeu_ps(texels + 4 * (i + 4), _mm256_extractf128_ps(t[i], 1));
    }
  }
#else
  (void)x, (void)y0, (void)y1, (void)masks;
#endif
}

}  // namespace pipeline
}  // namespace scanblur
