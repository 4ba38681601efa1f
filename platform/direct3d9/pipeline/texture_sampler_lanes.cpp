#include "platform/direct3d9/pipeline/texture_sampler_lanes.h"

#include <cstring>
#include <type_traits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/direct3d9/pipeline/texture_sampler_blocks.h"
#include "platform/direct3d9/pipeline/texture_sampler_texels.h"

namespace scanblur {
namespace pipeline {
namespace {

constexpr int kBlock = 8;

// Block loops are inlined into the loop over a request's blocks (RunBlocks).
#if defined(__GNUC__)
#define SCANBLUR_BLOCK_LOOP inline __attribute__((always_inline))
#define SCANBLUR_OUT_OF_LINE __attribute__((noinline))
#else
#define SCANBLUR_BLOCK_LOOP inline
#define SCANBLUR_OUT_OF_LINE
#endif

// What a block loop needs of the level, read once per request.
struct LevelLayout {
  const BYTE* bits;
  int pitch;
  float width, height;          // as floats, for the coordinate scale
  float lastX, lastY;           // width - 1, height - 1: a bilinear footprint starts below these
  bool copied;                  // the level is the draw's target: texels in the copy read the copy
  int copyX0, copyY0, copyX1, copyY1;
  const BYTE* copyBits;
  ptrdiff_t copyPitch;
  bool copyFits;                // offsets into the copy fit in 32 bits
  // Wrapping on a power-of-two axis: texel indices wrap by a mask; clamping: they stop at the
  // last texel, width - 1 or height - 1, which is also the mask (the linear loops only).
  bool wrapX, wrapY;
  bool clampX, clampY;
  int maskX, maskY;
  BandGuard guard;
};

// Block loops: eight lanes of coordinates in, eight lanes of each component out. They return
// false, writing nothing, when a lane's texels are not all inside the level (or the coordinate
// is not a number): those blocks take the per-lane rules.

// Texel-space coordinates of a block for nearest sampling; false when a lane falls outside.
inline bool NearestBlock(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* fx, float* fy) {
  int inside = 1;
  for (int i = 0; i < kBlock; ++i) {
    fx[i] = u[i] * l.width;
    fy[i] = v[i] * l.height;
    inside &= (fx[i] >= 0.0f) & (fx[i] < l.width) & (fy[i] >= 0.0f) & (fy[i] < l.height);
  }
  return inside != 0;
}

// Bilinear footprints of a block: the byte offset of each lane's top-left texel and its
// weights across and down; false when a lane's 2x2 texels are not all inside the level.
template <int kTexelBytes>
inline bool LinearBlock(const LevelLayout& l, const float* __restrict u, const float* __restrict v, ptrdiff_t* offset,
                        float* ax, float* ay) {
  float fu[kBlock], fv[kBlock];
  int inside = 1;
  for (int i = 0; i < kBlock; ++i) {
    fu[i] = u[i] * l.width;
    fv[i] = v[i] * l.height;
    fu[i] -= 0.5f;
    fv[i] -= 0.5f;
    inside &= (fu[i] >= 0.0f) & (fu[i] < l.lastX) & (fv[i] >= 0.0f) & (fv[i] < l.lastY);
  }
  if (!inside) return false;
  for (int i = 0; i < kBlock; ++i) {
    int x = static_cast<int>(fu[i]), y = static_cast<int>(fv[i]);  // non-negative: truncation floors
    ax[i] = fu[i] - static_cast<float>(x);
    ay[i] = fv[i] - static_cast<float>(y);
    offset[i] = static_cast<ptrdiff_t>(y) * l.pitch + static_cast<ptrdiff_t>(x) * kTexelBytes;
  }
  return true;
}

#if defined(__AVX2__)
using blocks::FootprintAxis;
#endif

// Bilinear over 8-bit texels, through texels::BlendInside like the per-lane rules (the AVX2
// form does the same operations channel by channel over eight lanes).
template <bool kAlpha>
SCANBLUR_BLOCK_LOOP bool LinearArgb8(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* const o[4]) {
#if defined(__AVX2__)
  __m256 out[4];
  if (!blocks::BilinearArgb8<kAlpha>(l, _mm256_loadu_ps(u), _mm256_loadu_ps(v), out)) return false;
  for (int c = 0; c < 4; ++c) _mm256_storeu_ps(o[c], out[c]);
  return true;
#elif defined(__SSE2__)
  float ax[kBlock], ay[kBlock];
  ptrdiff_t offset[kBlock];
  if (!LinearBlock<4>(l, u, v, offset, ax, ay)) return false;
  for (int base = 0; base < kBlock; base += 4) {
    __m128 r[4];
    for (int k = 0; k < 4; ++k) {
      const BYTE* p = l.bits + offset[base + k];
      r[k] = texels::BlendInside<kAlpha ? 2 : 3>(p, p + 4, p + l.pitch, p + l.pitch + 4, ax[base + k], ay[base + k]);
    }
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);  // rows in memory order: b, g, r, a
    _mm_storeu_ps(o[0] + base, r[2]);
    _mm_storeu_ps(o[1] + base, r[1]);
    _mm_storeu_ps(o[2] + base, r[0]);
    _mm_storeu_ps(o[3] + base, kAlpha ? r[3] : _mm_set1_ps(1.0f));
  }
  return true;
#else
  (void)l, (void)u, (void)v, (void)o;
  return false;  // the per-lane rules
#endif
}

// Nearest texel of 8-bit texels.
template <bool kAlpha>
SCANBLUR_BLOCK_LOOP bool PointArgb8(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* const o[4]) {
  float fx[kBlock], fy[kBlock];
  if (!NearestBlock(l, u, v, fx, fy)) return false;
  int offset[kBlock];
  for (int i = 0; i < kBlock; ++i) offset[i] = static_cast<int>(fy[i]) * l.pitch + static_cast<int>(fx[i]) * 4;
  uint32_t t[kBlock];
  for (int i = 0; i < kBlock; ++i) std::memcpy(&t[i], l.bits + offset[i], 4);
  constexpr float kScale = 1.0f / 255.0f;
  for (int i = 0; i < kBlock; ++i) o[0][i] = static_cast<float>((t[i] >> 16) & 0xFF) * kScale;
  for (int i = 0; i < kBlock; ++i) o[1][i] = static_cast<float>((t[i] >> 8) & 0xFF) * kScale;
  for (int i = 0; i < kBlock; ++i) o[2][i] = static_cast<float>(t[i] & 0xFF) * kScale;
  for (int i = 0; i < kBlock; ++i) o[3][i] = kAlpha ? static_cast<float>(t[i] >> 24) * kScale : 1.0f;
  return true;
}

// Nearest texel of A4R4G4B4 or X4R4G4B4 texels (the font atlas), decoded as DecodeTexel does.
template <bool kAlpha>
SCANBLUR_BLOCK_LOOP bool PointArgb4(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* const o[4]) {
#if defined(__AVX2__)
  // NearestBlock's texels and the decoding below, eight lanes at once.
  const __m256 zero = _mm256_setzero_ps(), width = _mm256_set1_ps(l.width), height = _mm256_set1_ps(l.height);
  const __m256 fx = _mm256_mul_ps(_mm256_loadu_ps(u), width), fy = _mm256_mul_ps(_mm256_loadu_ps(v), height);
  const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(fx, width, _CMP_LT_OQ)),
                                      _mm256_and_ps(_mm256_cmp_ps(fy, zero, _CMP_GE_OQ), _mm256_cmp_ps(fy, height, _CMP_LT_OQ)));
  if (_mm256_movemask_ps(inside) != 0xFF) return false;
  alignas(32) int at[kBlock];  // non-negative: truncation floors
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(fy), _mm256_set1_epi32(l.pitch)),
                                                                      _mm256_slli_epi32(_mm256_cvttps_epi32(fx), 1)));
  alignas(32) int words[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    uint16_t texel;
    std::memcpy(&texel, l.bits + at[i], 2);
    words[i] = texel;
  }
  const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
  const __m256i nibble = _mm256_set1_epi32(0xF);
  const __m256 fifteen = _mm256_set1_ps(15.0f);
  auto channel = [&](int shift) { return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(t, shift), nibble)), fifteen); };
  _mm256_storeu_ps(o[0], channel(8));
  _mm256_storeu_ps(o[1], channel(4));
  _mm256_storeu_ps(o[2], channel(0));
  _mm256_storeu_ps(o[3], kAlpha ? channel(12) : _mm256_set1_ps(1.0f));
  return true;
#else
  float fx[kBlock], fy[kBlock];
  if (!NearestBlock(l, u, v, fx, fy)) return false;
  uint32_t t[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    uint16_t texel;
    std::memcpy(&texel, l.bits + static_cast<int>(fy[i]) * l.pitch + static_cast<int>(fx[i]) * 2, 2);
    t[i] = texel;
  }
  for (int i = 0; i < kBlock; ++i) o[0][i] = static_cast<float>((t[i] >> 8) & 0xF) / 15.0f;
  for (int i = 0; i < kBlock; ++i) o[1][i] = static_cast<float>((t[i] >> 4) & 0xF) / 15.0f;
  for (int i = 0; i < kBlock; ++i) o[2][i] = static_cast<float>(t[i] & 0xF) / 15.0f;
  for (int i = 0; i < kBlock; ++i) o[3][i] = kAlpha ? static_cast<float>(t[i] >> 12) / 15.0f : 1.0f;
  return true;
#endif
}

// Four float texels (one per lane) turned from texel-major into component-major lanes.
inline void StoreFourTexels(const float* a, const float* b, const float* c, const float* d, float* const o[4], int i) {
#if defined(__SSE2__)
  __m128 ra = _mm_loadu_ps(a), rb = _mm_loadu_ps(b), rc = _mm_loadu_ps(c), rd = _mm_loadu_ps(d);
  _MM_TRANSPOSE4_PS(ra, rb, rc, rd);
  _mm_storeu_ps(o[0] + i, ra);
  _mm_storeu_ps(o[1] + i, rb);
  _mm_storeu_ps(o[2] + i, rc);
  _mm_storeu_ps(o[3] + i, rd);
#else
  const float* t[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k)
    for (int c4 = 0; c4 < 4; ++c4) o[c4][i + k] = t[k][c4];
#endif
}

// Where eight lanes of texel indices would read a level's texels from: the texel indices per
// lane, the copy decided lane by lane.
SCANBLUR_BLOCK_LOOP void PointFloatLanes(const LevelLayout& l, const int* x, const int* y, float* const o[4]) {
  const float* texel[kBlock];
  if (l.copied) {
    // Branch-free: a line's lanes are all in the copy or all outside it, but which varies.
    for (int i = 0; i < kBlock; ++i) {
      int inCopy = (x[i] >= l.copyX0) & (x[i] < l.copyX1) & (y[i] >= l.copyY0) & (y[i] < l.copyY1);
      const BYTE* base = inCopy ? l.copyBits : l.bits;
      ptrdiff_t row = inCopy ? (y[i] - l.copyY0) * l.copyPitch : static_cast<ptrdiff_t>(y[i]) * l.pitch;
      ptrdiff_t column = static_cast<ptrdiff_t>(inCopy ? x[i] - l.copyX0 : x[i]) * 16;
      texel[i] = reinterpret_cast<const float*>(base + row + column);
    }
    if (l.guard.outOfBand) {
      bool outside = false;
      for (int i = 0; i < kBlock; ++i) {
        bool inCopy = x[i] >= l.copyX0 && x[i] < l.copyX1 && y[i] >= l.copyY0 && y[i] < l.copyY1;
        outside |= !inCopy && l.guard.Outside(x[i], y[i]);
      }
      if (outside) *l.guard.outOfBand = true;
    }
  } else {
    for (int i = 0; i < kBlock; ++i)
      texel[i] = reinterpret_cast<const float*>(l.bits + static_cast<ptrdiff_t>(y[i]) * l.pitch +
                                                static_cast<ptrdiff_t>(x[i]) * 16);
  }
  StoreFourTexels(texel[0], texel[1], texel[2], texel[3], o, 0);
  StoreFourTexels(texel[4], texel[5], texel[6], texel[7], o, 4);
}

#if defined(__AVX2__)
// Lanes whose texel (x, y) lies in [x0, x1) x [y0, y1).
inline __m256i InRect(__m256i x, __m256i y, int x0, int y0, int x1, int y1) {
  __m256i inX = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(x0), x), _mm256_cmpgt_epi32(_mm256_set1_epi32(x1), x));
  __m256i inY = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(y0), y), _mm256_cmpgt_epi32(_mm256_set1_epi32(y1), y));
  return _mm256_and_si256(inX, inY);
}

// Eight lanes of four components, lanes i and i + 4 in register ti (i in the low half), stored
// component-major: one in-lane 4x4 transpose leaves each component's eight lanes in order.
inline void StoreTransposed(__m256 t0, __m256 t1, __m256 t2, __m256 t3, float* const o[4]) {
  __m256 low01 = _mm256_unpacklo_ps(t0, t1), high01 = _mm256_unpackhi_ps(t0, t1);
  __m256 low23 = _mm256_unpacklo_ps(t2, t3), high23 = _mm256_unpackhi_ps(t2, t3);
  _mm256_storeu_ps(o[0], _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0)));
  _mm256_storeu_ps(o[1], _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2)));
  _mm256_storeu_ps(o[2], _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0)));
  _mm256_storeu_ps(o[3], _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Two float texels, one in each half.
inline __m256 TexelPair(const BYTE* low, const BYTE* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(low))),
                              _mm_loadu_ps(reinterpret_cast<const float*>(high)), 1);
}

// Eight float texels at byte offsets from base into component-major lanes.
SCANBLUR_BLOCK_LOOP void StoreEightTexels(const BYTE* base, __m256i offset, float* const o[4]) {
  alignas(32) int at[kBlock];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
  auto pair = [&](int i) { return TexelPair(base + at[i], base + at[i + 4]); };
  StoreTransposed(pair(0), pair(1), pair(2), pair(3), o);
}

// Eight float texels, the first at first and each stride bytes after the one before, into
// component-major lanes: no offsets per lane, and side by side (stride 16) in four wide loads.
inline void StoreTexelRun(const BYTE* first, ptrdiff_t stride, float* const o[4]) {
  if (stride == 16) {
    auto load = [first](int i) { return _mm256_loadu_ps(reinterpret_cast<const float*>(first + 32 * i)); };
    const __m256 t01 = load(0), t23 = load(1), t45 = load(2), t67 = load(3);
    StoreTransposed(_mm256_permute2f128_ps(t01, t45, 0x20), _mm256_permute2f128_ps(t01, t45, 0x31),
                    _mm256_permute2f128_ps(t23, t67, 0x20), _mm256_permute2f128_ps(t23, t67, 0x31), o);
    return;
  }
  const BYTE* fifth = first + 4 * stride;
  StoreTransposed(TexelPair(first, fifth), TexelPair(first + stride, fifth + stride),
                  TexelPair(first + 2 * stride, fifth + 2 * stride), TexelPair(first + 3 * stride, fifth + 3 * stride), o);
}

// Nearest float texels for the whole blocks of a request whose lanes read one run of texels,
// along a row ((x0 + i, y0) for lane i) or down a column ((x0, y0 + i)), as the pixels of an
// axis-aligned line do when their coordinates step by one texel a pixel. Each lane's texel is
// found as PointFloat finds it; then the copy and the guard are decided once for the run, and
// the texels are read without offsets per lane. Returns the lanes done: 0 when the lanes are
// not such a run (or a texel lies outside the level, or the run straddles the copy's edge).
// PlanPointFloatRun finds the run: lane i's texel is at *first + i * *stride.
int PlanPointFloatRun(const LevelLayout& l, int count, const float* u, const float* v, const BYTE** runFirst,
                      ptrdiff_t* runStride) {
  const int lanes = count / kBlock * kBlock;
  if (lanes == 0) return 0;
  const __m256 zero = _mm256_setzero_ps(), width = _mm256_set1_ps(l.width), height = _mm256_set1_ps(l.height);
  auto texels = [&](int lane, __m256i* x, __m256i* y) {
    __m256 fx = _mm256_mul_ps(_mm256_loadu_ps(u + lane), width);
    __m256 fy = _mm256_mul_ps(_mm256_loadu_ps(v + lane), height);
    __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(fx, width, _CMP_LT_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(fy, zero, _CMP_GE_OQ), _mm256_cmp_ps(fy, height, _CMP_LT_OQ)));
    *x = _mm256_cvttps_epi32(fx);  // non-negative where inside: truncation floors
    *y = _mm256_cvttps_epi32(fy);
    return _mm256_castps_si256(inside);
  };
  __m256i x, y;
  __m256i ok = texels(0, &x, &y);
  const int x0 = _mm256_cvtsi256_si32(x), y0 = _mm256_cvtsi256_si32(y);
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i firstX = _mm256_set1_epi32(x0), firstY = _mm256_set1_epi32(y0);
  const bool across = _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(x, _mm256_add_epi32(firstX, step)),
                                                            _mm256_cmpeq_epi32(y, firstY))) == -1;
  if (!across && _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(x, firstX),
                                                       _mm256_cmpeq_epi32(y, _mm256_add_epi32(firstY, step)))) != -1)
    return 0;
  // Every lane's texel where the run puts it, the first block's found in full above. Across the
  // run every lane holds the first lane's coordinate (so its index, inside the level); along it,
  // a coordinate at or above 0 whose index is the expected one, below the level's size, lies
  // inside the level too (not a number fails the comparisons).
  if ((across ? x0 : y0) + lanes > static_cast<int>(across ? l.width : l.height)) return 0;
  const float* fixed = across ? v : u;
  const float* moving = across ? u : v;
  const __m256 held = _mm256_set1_ps(fixed[0]), scale = across ? width : height;
  __m256i expect = _mm256_add_epi32(across ? firstX : firstY, step);
  const __m256i next = _mm256_set1_epi32(kBlock);
  for (int lane = kBlock; lane < lanes; lane += kBlock) {
    expect = _mm256_add_epi32(expect, next);
    const __m256 f = _mm256_mul_ps(_mm256_loadu_ps(moving + lane), scale);
    const __m256 plain = _mm256_and_ps(_mm256_cmp_ps(_mm256_loadu_ps(fixed + lane), held, _CMP_EQ_OQ), _mm256_cmp_ps(f, zero, _CMP_GE_OQ));
    ok = _mm256_and_si256(ok, _mm256_and_si256(_mm256_castps_si256(plain), _mm256_cmpeq_epi32(_mm256_cvttps_epi32(f), expect)));
  }
  if (_mm256_movemask_epi8(ok) != -1) return 0;
  // The run's texels, [x0, x1) x [y0, y1).
  const int x1 = x0 + (across ? lanes : 1), y1 = y0 + (across ? 1 : lanes);
  const BYTE* first = l.bits + static_cast<ptrdiff_t>(y0) * l.pitch + static_cast<ptrdiff_t>(x0) * 16;
  ptrdiff_t stride = across ? 16 : l.pitch;
  if (l.copied) {
    if (x0 >= l.copyX0 && x1 <= l.copyX1 && y0 >= l.copyY0 && y1 <= l.copyY1 && l.copyFits) {
      first = l.copyBits + static_cast<ptrdiff_t>(y0 - l.copyY0) * l.copyPitch + static_cast<ptrdiff_t>(x0 - l.copyX0) * 16;
      stride = across ? 16 : l.copyPitch;
    } else if (x1 > l.copyX0 && x0 < l.copyX1 && y1 > l.copyY0 && y0 < l.copyY1) {
      return 0;
    } else if (l.guard.outOfBand) {
      // The run's part inside the guarded rectangle must lie in the band.
      const BandGuard& g = l.guard;
      const int gx0 = x0 > g.x0 ? x0 : g.x0, gx1 = x1 < g.x1 ? x1 : g.x1;
      const int gy0 = y0 > g.y0 ? y0 : g.y0, gy1 = y1 < g.y1 ? y1 : g.y1;
      if (gx0 < gx1 && gy0 < gy1 && !(gx0 >= g.bandX0 && gx1 <= g.bandX1 && gy0 >= g.bandY0 && gy1 <= g.bandY1))
        *g.outOfBand = true;
    }
  }
  *runFirst = first;
  *runStride = stride;
  return lanes;
}

int PointFloatRuns(const LevelLayout& l, int count, const float* u, const float* v, float* const to[4]) {
  const BYTE* first;
  ptrdiff_t stride;
  const int lanes = PlanPointFloatRun(l, count, u, v, &first, &stride);
  for (int lane = 0; lane < lanes; lane += kBlock) {
    float* const o[4] = {to[0] + lane, to[1] + lane, to[2] + lane, to[3] + lane};
    StoreTexelRun(first + lane * stride, stride, o);
  }
  return lanes;
}
#endif

#if defined(__AVX2__)
// Nearest float texels for the whole blocks of a request that asks for only some components,
// in a level the draw does not render into: each lane's texel found as PointFloat finds it,
// each asked-for component gathered on its own. Blocks with a lane outside the level take the
// per-lane rules. Returns the lanes done.
template <typename PerLane>
int PointFloatComponents(const LevelLayout& l, int count, const float* u, const float* v, float* const out[4],
                         const PerLane& perLane) {
  const __m256 zero = _mm256_setzero_ps(), width = _mm256_set1_ps(l.width), height = _mm256_set1_ps(l.height);
  const __m256i pitch = _mm256_set1_epi32(l.pitch);
  const int lanes = count / kBlock * kBlock;
  for (int lane = 0; lane < lanes; lane += kBlock) {
    __m256 fx = _mm256_mul_ps(_mm256_loadu_ps(u + lane), width);
    __m256 fy = _mm256_mul_ps(_mm256_loadu_ps(v + lane), height);
    __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(fx, width, _CMP_LT_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(fy, zero, _CMP_GE_OQ), _mm256_cmp_ps(fy, height, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(inside) != 0xFF) {
      perLane(lane, lane + kBlock);
      continue;
    }
    // Offsets fit in 32 bits: BlockLoopFor keeps pitch * height below 2^31.
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(fy), pitch), _mm256_slli_epi32(_mm256_cvttps_epi32(fx), 4));
    // A map coarser than the pixels (a texel for four of them, as the filter's weights) gives
    // each half of the block one texel: two loads in place of a gather.
    const __m256i halves = _mm256_permutevar8x32_epi32(offset, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(offset, halves)) == -1) {
      const BYTE* low = l.bits + static_cast<uint32_t>(_mm256_cvtsi256_si32(offset));
      const BYTE* high = l.bits + static_cast<uint32_t>(_mm256_extract_epi32(offset, 4));
      for (int c = 0; c < 4; ++c)
        if (out[c])
          _mm256_storeu_ps(out[c] + lane, _mm256_set_m128(_mm_broadcast_ss(reinterpret_cast<const float*>(high) + c),
                                                          _mm_broadcast_ss(reinterpret_cast<const float*>(low) + c)));
      continue;
    }
    for (int c = 0; c < 4; ++c)
      if (out[c]) _mm256_storeu_ps(out[c] + lane, _mm256_i32gather_ps(reinterpret_cast<const float*>(l.bits) + c, offset, 1));
  }
  return lanes;
}
#endif

// Nearest texel of float texels, reading the draw's copy where the level is also its target.
SCANBLUR_BLOCK_LOOP bool PointFloat(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* const o[4]) {
#if defined(__AVX2__)
  const __m256 zero = _mm256_setzero_ps(), width = _mm256_set1_ps(l.width), height = _mm256_set1_ps(l.height);
  __m256 fx = _mm256_mul_ps(_mm256_loadu_ps(u), width);
  __m256 fy = _mm256_mul_ps(_mm256_loadu_ps(v), height);
  __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(fx, width, _CMP_LT_OQ)),
                                _mm256_and_ps(_mm256_cmp_ps(fy, zero, _CMP_GE_OQ), _mm256_cmp_ps(fy, height, _CMP_LT_OQ)));
  if (_mm256_movemask_ps(inside) != 0xFF) return false;
  __m256i x = _mm256_cvttps_epi32(fx), y = _mm256_cvttps_epi32(fy);  // non-negative: truncation floors
  if (l.copied) {
    // The whole block in the copy or outside it (as a line's lanes are) takes one path; a mixed
    // block, lane by lane.
    int inCopy = _mm256_movemask_ps(_mm256_castsi256_ps(InRect(x, y, l.copyX0, l.copyY0, l.copyX1, l.copyY1)));
    if (inCopy == 0xFF && l.copyFits) {
      __m256i row = _mm256_mullo_epi32(_mm256_sub_epi32(y, _mm256_set1_epi32(l.copyY0)), _mm256_set1_epi32(static_cast<int>(l.copyPitch)));
      StoreEightTexels(l.copyBits, _mm256_add_epi32(row, _mm256_slli_epi32(_mm256_sub_epi32(x, _mm256_set1_epi32(l.copyX0)), 4)), o);
      return true;
    }
    if (inCopy != 0) {
      alignas(32) int xs[kBlock], ys[kBlock];
      _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
      _mm256_store_si256(reinterpret_cast<__m256i*>(ys), y);
      PointFloatLanes(l, xs, ys, o);
      return true;
    }
    if (l.guard.outOfBand) {
      const BandGuard& g = l.guard;
      __m256i outside = _mm256_andnot_si256(InRect(x, y, g.bandX0, g.bandY0, g.bandX1, g.bandY1), InRect(x, y, g.x0, g.y0, g.x1, g.y1));
      if (!_mm256_testz_si256(outside, outside)) *g.outOfBand = true;
    }
  }
  // Offsets fit in 32 bits: BlockLoopFor keeps pitch * height below 2^31.
  StoreEightTexels(l.bits, _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(l.pitch)), _mm256_slli_epi32(x, 4)), o);
  return true;
#else
  float fx[kBlock], fy[kBlock];
  if (!NearestBlock(l, u, v, fx, fy)) return false;
  int x[kBlock], y[kBlock];
  for (int i = 0; i < kBlock; ++i) {
    x[i] = static_cast<int>(fx[i]);
    y[i] = static_cast<int>(fy[i]);
  }
  PointFloatLanes(l, x, y, o);
  return true;
#endif
}

#if defined(__AVX2__)
// texels::BlendInside's lerps on two lanes at once, their weights broadcast across each half's
// four channels (lanes a and b: pick a, a, a, a, b, b, b, b).
inline __m256 BlendPairs(__m256 f00, __m256 f10, __m256 f01, __m256 f11, __m256 ax, __m256 ay, __m256i pick) {
  __m256 wx = _mm256_permutevar8x32_ps(ax, pick), wy = _mm256_permutevar8x32_ps(ay, pick);
  __m256 top = _mm256_add_ps(f00, _mm256_mul_ps(wx, _mm256_sub_ps(f10, f00)));
  __m256 bottom = _mm256_add_ps(f01, _mm256_mul_ps(wx, _mm256_sub_ps(f11, f01)));
  return _mm256_add_ps(top, _mm256_mul_ps(wy, _mm256_sub_ps(bottom, top)));
}

// LinearFloat's blocks with a footprint past an edge that wraps or clamps (a pass drawn texel
// for pixel has one at the end of every row): each lane's four texels addressed as the per-lane
// rules address them. Out of line: it is rare, and kept apart from the common blocks' code.
SCANBLUR_OUT_OF_LINE bool LinearFloatAcrossEdges(const LevelLayout& l, __m256 fu, __m256 fv, float* const o[4]) {
  // Footprints past an edge that wraps or clamps (a pass drawn texel for pixel has one at the
  // end of every row): each lane's four texels addressed as the per-lane rules address them.
  __m256i x, y, x1, y1;
  __m256 ax, ay;
  bool seamX, seamY;
  if (!FootprintAxis(fu, l.lastX, l.wrapX, l.clampX, l.maskX, &x, &x1, &ax, &seamX) ||
      !FootprintAxis(fv, l.lastY, l.wrapY, l.clampY, l.maskY, &y, &y1, &ay, &seamY))
    return false;
  // Offsets fit in 32 bits: BlockLoopFor keeps pitch * height below 2^31.
  const __m256i pitch = _mm256_set1_epi32(l.pitch);
  const __m256i row0 = _mm256_mullo_epi32(y, pitch), row1 = _mm256_mullo_epi32(y1, pitch);
  const __m256i column0 = _mm256_slli_epi32(x, 4), column1 = _mm256_slli_epi32(x1, 4);
  alignas(32) int at[4][kBlock];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), _mm256_add_epi32(row0, column0));
  _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), _mm256_add_epi32(row0, column1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(at[2]), _mm256_add_epi32(row1, column0));
  _mm256_store_si256(reinterpret_cast<__m256i*>(at[3]), _mm256_add_epi32(row1, column1));
  auto texels = [&](int corner, int k) { return TexelPair(l.bits + at[corner][k], l.bits + at[corner][k + 4]); };
  auto blend = [&](int k) {
    return BlendPairs(texels(0, k), texels(1, k), texels(2, k), texels(3, k), ax, ay, _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4));
  };
  StoreTransposed(blend(0), blend(1), blend(2), blend(3), o);
  return true;
}
#endif

// Bilinear over float texels, through texels::BlendInside like the per-lane rules.
SCANBLUR_BLOCK_LOOP bool LinearFloat(const LevelLayout& l, const float* __restrict u, const float* __restrict v, float* const o[4]) {
#if defined(__AVX2__)
  // LinearBlock's footprints, eight lanes at once.
  const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
  __m256 fu = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u), _mm256_set1_ps(l.width)), half);
  __m256 fv = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v), _mm256_set1_ps(l.height)), half);
  __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fu, zero, _CMP_GE_OQ), _mm256_cmp_ps(fu, _mm256_set1_ps(l.lastX), _CMP_LT_OQ)),
                                _mm256_and_ps(_mm256_cmp_ps(fv, zero, _CMP_GE_OQ), _mm256_cmp_ps(fv, _mm256_set1_ps(l.lastY), _CMP_LT_OQ)));
  if (_mm256_movemask_ps(inside) != 0xFF) return LinearFloatAcrossEdges(l, fu, fv, o);
  __m256i x = _mm256_cvttps_epi32(fu), y = _mm256_cvttps_epi32(fv);  // non-negative: truncation floors
  __m256 ax = _mm256_sub_ps(fu, _mm256_cvtepi32_ps(x)), ay = _mm256_sub_ps(fv, _mm256_cvtepi32_ps(y));
  // Footprints side by side along one row (lane i at (x0 + i, y0), as pixels one texel apart
  // along a span find them): each footprint row of lanes 2j and 2j + 1 is three neighbouring
  // texels, two wide loads give both lanes' left and right texels.
  const int x0 = _mm256_cvtsi256_si32(x), y0 = _mm256_cvtsi256_si32(y);
  const __m256i along = _mm256_and_si256(_mm256_cmpeq_epi32(x, _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                         _mm256_cmpeq_epi32(y, _mm256_set1_epi32(y0)));
  if (_mm256_movemask_epi8(along) == -1) {
    const float* top = reinterpret_cast<const float*>(l.bits + static_cast<ptrdiff_t>(y0) * l.pitch + static_cast<ptrdiff_t>(x0) * 16);
    const float* bottom = reinterpret_cast<const float*>(reinterpret_cast<const BYTE*>(top) + l.pitch);
    auto pair = [&](int j) {  // lanes 2j (low half) and 2j + 1 (high half)
      const __m256i pick = _mm256_setr_epi32(2 * j, 2 * j, 2 * j, 2 * j, 2 * j + 1, 2 * j + 1, 2 * j + 1, 2 * j + 1);
      return BlendPairs(_mm256_loadu_ps(top + 8 * j), _mm256_loadu_ps(top + 8 * j + 4), _mm256_loadu_ps(bottom + 8 * j),
                        _mm256_loadu_ps(bottom + 8 * j + 4), ax, ay, pick);
    };
    const __m256 r01 = pair(0), r23 = pair(1), r45 = pair(2), r67 = pair(3);
    StoreTransposed(_mm256_permute2f128_ps(r01, r45, 0x20), _mm256_permute2f128_ps(r01, r45, 0x31),
                    _mm256_permute2f128_ps(r23, r67, 0x20), _mm256_permute2f128_ps(r23, r67, 0x31), o);
    return true;
  }
  alignas(32) int at[kBlock];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(l.pitch)), _mm256_slli_epi32(x, 4)));
  // Any other block: lanes k and k + 4 at once (one in each half).
  auto blend = [&](int k) {
    const BYTE* p = l.bits + at[k];
    const BYTE* q = l.bits + at[k + 4];
    const int down = l.pitch;
    return BlendPairs(TexelPair(p, q), TexelPair(p + 16, q + 16), TexelPair(p + down, q + down),
                      TexelPair(p + down + 16, q + down + 16), ax, ay, _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4));
  };
  StoreTransposed(blend(0), blend(1), blend(2), blend(3), o);
  return true;
#elif defined(__SSE2__)
  float ax[kBlock], ay[kBlock];
  ptrdiff_t offset[kBlock];
  if (!LinearBlock<16>(l, u, v, offset, ax, ay)) return false;
  for (int base = 0; base < kBlock; base += 4) {
    __m128 r[4];
    for (int k = 0; k < 4; ++k) {
      const BYTE* p = l.bits + offset[base + k];
      r[k] = texels::BlendInside<1>(p, p + 16, p + l.pitch, p + l.pitch + 16, ax[base + k], ay[base + k]);
    }
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(o[c] + base, r[c]);
  }
  return true;
#else
  (void)l, (void)u, (void)v, (void)o;
  return false;  // the per-lane rules, whose blend this build may round differently
#endif
}

#if defined(__AVX2__)
// Asks for the cache lines of a request's 8-bit bilinear footprints before the blocks load
// them, so that the misses of all blocks overlap: every lane's (a row of pixels far from the
// viewer spreads its footprints over many lines), wrapped as the block loop wraps them. (Float
// footprints are not asked for: a batch's blocks ran faster without it.)
void PrefetchLinearArgb8(const LevelLayout& l, int count, const float* u, const float* v) {
  const __m256 half = _mm256_set1_ps(0.5f), width = _mm256_set1_ps(l.width), height = _mm256_set1_ps(l.height);
  const __m256i maskX = _mm256_set1_epi32(l.wrapX ? l.maskX : -1), maskY = _mm256_set1_epi32(l.wrapY ? l.maskY : -1);
  const __m256i lastX = _mm256_set1_epi32(l.maskX), lastY = _mm256_set1_epi32(l.maskY), zero = _mm256_setzero_si256();
  const BYTE* bits = l.bits;
  for (int lane = 0; lane + kBlock <= count; lane += kBlock) {
    __m256 fu = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u + lane), width), half);
    __m256 fv = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v + lane), height), half);
    __m256i x = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(fu)), maskX);
    __m256i y = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(fv)), maskY);
    if (l.clampX) x = _mm256_min_epi32(_mm256_max_epi32(x, zero), lastX);
    if (l.clampY) y = _mm256_min_epi32(_mm256_max_epi32(y, zero), lastY);
    alignas(32) uint32_t at[kBlock];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(l.pitch)), _mm256_slli_epi32(x, 2)));
    for (int i = 0; i < kBlock; ++i) {
      // Only a hint: an address outside the level does no harm.
      _mm_prefetch(reinterpret_cast<const char*>(bits + at[i]), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(bits + at[i] + l.pitch), _MM_HINT_T0);
    }
  }
}
#endif

// Whether all eight flags at flags are set (nonzero).
inline bool AllSet(const uint8_t* flags) {
  uint64_t bytes;
  std::memcpy(&bytes, flags, 8);
  return ((bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull) == 0;  // no zero byte
}

using BlockLoop = bool (*)(const LevelLayout&, const float*, const float*, float* const[4]);

// The block loop of a format and filter, or null where only the per-lane rules apply.
BlockLoop BlockLoopFor(const SamplerState& s, const LevelView& level, DWORD filter, bool copied) {
  // Block loops use int offsets and a level of at least 2 x 2 texels.
  if (level.width < 2 || level.height < 2 || level.width > 16384 || level.height > 16384 || level.rowPitch <= 0 ||
      static_cast<uint64_t>(level.rowPitch) * level.height >= (uint64_t(1) << 31))
    return nullptr;
  const bool linear = filter == D3DTEXF_LINEAR;
  switch (s.texture->format) {
    case D3DFMT_A32B32G32R32F:
      if (linear) return copied ? nullptr : LinearFloat;
      return PointFloat;
    case D3DFMT_A8R8G8B8:
      if (copied) return nullptr;
      return linear ? LinearArgb8<true> : PointArgb8<true>;
    case D3DFMT_X8R8G8B8:
      if (copied) return nullptr;
      return linear ? LinearArgb8<false> : PointArgb8<false>;
    case D3DFMT_A4R4G4B4:
      if (copied || linear) return nullptr;
      return PointArgb4<true>;
    case D3DFMT_X4R4G4B4:
      if (copied || linear) return nullptr;
      return PointArgb4<false>;
    default: return nullptr;
  }
}

using LaneFunction = void (*)(const SamplerState&, const LevelView&, DWORD, float, float, float*);

LaneFunction LaneFunctionFor(const SamplerState& s) {
  switch (s.texture->format) {
    case D3DFMT_A32B32G32R32F: return texels::Sample2DWith<1>;
    case D3DFMT_A8R8G8B8: return texels::Sample2DWith<2>;
    case D3DFMT_X8R8G8B8: return texels::Sample2DWith<3>;
    default: return texels::Sample2DWith<0>;
  }
}

// The lanes of a request that the per-lane rules take: those of blocks the block loop refuses.
struct PerLaneRules {
  const SamplerState& s;
  const LevelView& level;
  DWORD filter;
  const float* u;
  const float* v;
  const uint8_t* active;
  float* const* out;

  void operator()(int first, int last) const {
    const LaneFunction lane1 = LaneFunctionFor(s);
    for (int lane = first; lane < last; ++lane) {
      if (active && !active[lane]) continue;
      float texel[4];
      lane1(s, level, filter, u[lane], v[lane], texel);
      for (int c = 0; c < 4; ++c)
        if (out[c]) out[c][lane] = texel[c];
    }
  }
};

// The layout of level for a request, built where the block loops run: what a loop does not
// read is not computed.
inline LevelLayout LayoutOf(const SamplerState& s, const LevelView& level, bool copied) {
  LevelLayout l;
  l.bits = level.bits;
  l.pitch = level.rowPitch;
  l.width = static_cast<float>(level.width);
  l.height = static_cast<float>(level.height);
  l.lastX = static_cast<float>(level.width - 1);
  l.lastY = static_cast<float>(level.height - 1);
  l.copied = copied;
  l.copyX0 = s.copyX0;
  l.copyY0 = s.copyY0;
  l.copyX1 = s.copyX1;
  l.copyY1 = s.copyY1;
  l.copyBits = s.copyBits;
  l.copyPitch = s.copyPitch;
  const int64_t copyRows = s.copyY1 > s.copyY0 ? s.copyY1 - s.copyY0 : 0;
  const int64_t copyColumns = s.copyX1 > s.copyX0 ? s.copyX1 - s.copyX0 : 0;
  l.copyFits = s.copyPitch >= 0 && s.copyPitch * copyRows + copyColumns * 16 < (int64_t(1) << 31);
  auto powerOfTwo = [](UINT n) { return (n & (n - 1)) == 0; };
  l.wrapX = s.addressU == D3DTADDRESS_WRAP && powerOfTwo(level.width);
  l.wrapY = s.addressV == D3DTADDRESS_WRAP && powerOfTwo(level.height);
  l.clampX = s.addressU == D3DTADDRESS_CLAMP;
  l.clampY = s.addressV == D3DTADDRESS_CLAMP;
  l.maskX = static_cast<int>(level.width) - 1;
  l.maskY = static_cast<int>(level.height) - 1;
  l.guard = s.guard;
  return l;
}

// Every block of a request through one block loop, which the compiler inlines here so that
// what it derives from the layout is computed once per request, not once per block.
template <BlockLoop kLoop>
void RunBlocks(bool copied, int count, const float* u, const float* v, const uint8_t* active, float* const out[4],
               const PerLaneRules& perLane) {
  // Built here, where nothing else can reach it: the results' stores cannot change it, so its
  // values stay in registers across the blocks.
  const LevelLayout l = LayoutOf(perLane.s, perLane.level, copied);
#if defined(__AVX2__)
  if (kLoop == LinearArgb8<false> || kLoop == LinearArgb8<true>) PrefetchLinearArgb8(l, count, u, v);
#endif
  alignas(64) float sink[kShaderLanes];
  float* const to[4] = {out[0] ? out[0] : sink, out[1] ? out[1] : sink, out[2] ? out[2] : sink, out[3] ? out[3] : sink};
  int lane = 0;
#if defined(__AVX2__)
  if (kLoop == PointFloat && !active && !copied && !(out[0] && out[1] && out[2] && out[3]))
    lane = PointFloatComponents(l, count, u, v, out, perLane);
  else if (kLoop == PointFloat && !active)
    lane = PointFloatRuns(l, count, u, v, to);
#endif
  // The common blocks: eight lanes, all active, straight into the results.
  if (!active) {
    for (; lane + kBlock <= count; lane += kBlock) {
      float* const o[4] = {to[0] + lane, to[1] + lane, to[2] + lane, to[3] + lane};
      if (!kLoop(l, u + lane, v + lane, o)) perLane(lane, lane + kBlock);
    }
  }
  for (; lane < count; lane += kBlock) {
    const int n = count - lane < kBlock ? count - lane : kBlock;
    if (n == kBlock && (!active || AllSet(active + lane))) {
      float* const o[4] = {to[0] + lane, to[1] + lane, to[2] + lane, to[3] + lane};
      if (!kLoop(l, u + lane, v + lane, o)) perLane(lane, lane + n);
      continue;
    }
    // A short block or one with idle lanes runs on a copy whose idle lanes repeat its first
    // active lane: they fetch nothing the block does not, and keep it on its path (all in the
    // copy or all out). A block without active lanes is skipped.
    int first = 0;
    if (active)
      while (first < n && !active[lane + first]) ++first;
    if (first == n) continue;
    alignas(32) float pu[kBlock], pv[kBlock];
    alignas(32) float po[4][kBlock];
    for (int i = 0; i < kBlock; ++i) {
      bool use = i < n && (!active || active[lane + i]);
      pu[i] = use ? u[lane + i] : u[lane + first];
      pv[i] = use ? v[lane + i] : v[lane + first];
    }
    float* const o[4] = {po[0], po[1], po[2], po[3]};
    if (!kLoop(l, pu, pv, o)) {
      perLane(lane, lane + n);
      continue;
    }
    for (int c = 0; c < 4; ++c)
      if (out[c])
        for (int i = 0; i < n; ++i)
          if (!active || active[lane + i]) out[c][lane + i] = po[c][i];
  }
}

}  // namespace

constexpr int kFewLanes = 4;

int FloatTexelRun(const SamplerState& s, const LevelView& level, DWORD filter, int count, const float* u, const float* v,
                  const BYTE** first, ptrdiff_t* stride) {
#if defined(__AVX2__)
  const bool copied = s.copiedLevel && level.bits == s.copiedLevel;
  if (count <= kFewLanes || BlockLoopFor(s, level, filter, copied) != PointFloat) return 0;
  const LevelLayout l = LayoutOf(s, level, copied);
  return PlanPointFloatRun(l, count, u, v, first, stride);
#else
  (void)s, (void)level, (void)filter, (void)count, (void)u, (void)v, (void)first, (void)stride;
  return 0;
#endif
}

void SampleLevelLanes(const SamplerState& s, const LevelView& level, DWORD filter, int count, const float* u,
                      const float* v, const uint8_t* active, float* const out[4]) {
  const PerLaneRules perLane{s, level, filter, u, v, active, out};
  const bool copied = s.copiedLevel && level.bits == s.copiedLevel;
  const BlockLoop block = BlockLoopFor(s, level, filter, copied);
  // A request of a few lanes (REF sends one pixel or one quad) is cheaper lane by lane than
  // padded out to a block.
  if (!block || count <= kFewLanes) {
    perLane(0, count);
    return;
  }
  if (block == PointFloat) RunBlocks<PointFloat>(copied, count, u, v, active, out, perLane);
  else if (block == LinearFloat) RunBlocks<LinearFloat>(copied, count, u, v, active, out, perLane);
  else if (block == LinearArgb8<true>) RunBlocks<LinearArgb8<true>>(copied, count, u, v, active, out, perLane);
  else if (block == LinearArgb8<false>) RunBlocks<LinearArgb8<false>>(copied, count, u, v, active, out, perLane);
  else if (block == PointArgb8<true>) RunBlocks<PointArgb8<true>>(copied, count, u, v, active, out, perLane);
  else if (block == PointArgb8<false>) RunBlocks<PointArgb8<false>>(copied, count, u, v, active, out, perLane);
  else if (block == PointArgb4<true>) RunBlocks<PointArgb4<true>>(copied, count, u, v, active, out, perLane);
  else RunBlocks<PointArgb4<false>>(copied, count, u, v, active, out, perLane);
}

bool LevelBlocks::Begin(const SamplerState& s, const LevelView& level, DWORD filter) {
  static_assert(sizeof(LevelLayout) <= kLayoutBytes, "the layout fits");
  static_assert(std::is_trivially_copyable<LevelLayout>::value, "the layout is plain data");
  loop_ = nullptr;
  if (!s.texture) return false;
  const bool copied = s.copiedLevel && level.bits == s.copiedLevel;
  const BlockLoop loop = BlockLoopFor(s, level, filter, copied);
  if (!loop) return false;
  const LevelLayout layout = LayoutOf(s, level, copied);
  std::memcpy(layout_, &layout, sizeof layout);
  loop_ = reinterpret_cast<void (*)()>(loop);
  sampler_ = &s;
  level_ = &level;
  filter_ = filter;
  return true;
}

void LevelBlocks::Sample(const float* u, const float* v, float* const out[4]) const {
  const LevelLayout& layout = *reinterpret_cast<const LevelLayout*>(layout_);
  if (reinterpret_cast<BlockLoop>(loop_)(layout, u, v, out)) return;
  const PerLaneRules perLane{*sampler_, *level_, filter_, u, v, nullptr, out};
  perLane(0, kBlock);
}

}  // namespace pipeline
}  // namespace scanblur
