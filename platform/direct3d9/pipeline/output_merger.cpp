/*
 * Takes batches of shaded pixels, one per lane, through the alpha test, the depth and stencil test
 * and the colour write into the render targets. The stages share the covered array: a test clears
 * the byte of a lane it rejects, and the colour write stores only lanes whose byte is still
 * nonzero, so a test affects only the writes that come after it. Run-time state is turned into
 * template arguments once a batch, or once a target, to keep switches out of the common loops.
 * Vector loops take whole blocks of lanes and a scalar loop finishes the rest, so a change to the
 * arithmetic of one has to be made in the other too.
 */
#include "platform/direct3d9/pipeline/output_merger.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/lane_math.h"

namespace scanblur {
namespace pipeline {
namespace {

// Both comparisons are false for a NaN, which therefore becomes 0. That keeps the casts to
// uint32_t further down within range for every input.
inline float Sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// The operand order matters to callers: the alpha test passes the pixel's alpha as value, the
// depth test the incoming key, but the stencil test the masked reference, with the stored stencil
// as reference. D3DCMP_ALWAYS and unknown codes pass. When func is a template argument of the
// caller the switch folds to a single comparison.
template <typename T>
inline bool Compare(DWORD func, T value, T reference) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
  }
}

// max is all ones over the stencil bits, so the mask makes the wrapping operations wrap: with max
// 255, INCR takes 255 to 256 & 255 = 0 and DECR takes 0 to 255. The SAT forms stop at the ends
// instead. KEEP and unknown codes return value unchanged.
DWORD StencilOp(DWORD op, DWORD value, DWORD reference, DWORD max) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return reference;
    case D3DSTENCILOP_INCRSAT: return value < max ? value + 1 : max;
    case D3DSTENCILOP_DECRSAT: return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~value & max;
    case D3DSTENCILOP_INCR: return (value + 1) & max;
    case D3DSTENCILOP_DECR: return (value - 1) & max;
    default: return value;
  }
}

// The weight of channel c (0 to 2 colour, 3 alpha) for one side of the blend. source tells which
// side is asked for; it matters only to the BOTH factors and to unknown codes.
inline float Factor(DWORD factor, int c, const float* src, const float* dst, const float* blendFactor, bool source) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return src[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src[c];
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return 1.0f - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[c];
    // The smaller of source alpha and the room left in destination alpha: with source alpha 0.75
    // and destination alpha 0.5 the colours get 0.5. The alpha channel itself has weight 1.
    case D3DBLEND_SRCALPHASAT: {
      if (c == 3) return 1.0f;
      float f = 1.0f - dst[3];
      return src[3] < f ? src[3] : f;
    }
    // One code serves both sides: the source side gets one weight and the destination side its
    // complement. This works because Blend passes the same code for the destination when the
    // source factor is one of these.
    case D3DBLEND_BOTHSRCALPHA: return source ? src[3] : 1.0f - src[3];
    case D3DBLEND_BOTHINVSRCALPHA: return source ? 1.0f - src[3] : src[3];
    case D3DBLEND_BLENDFACTOR: return blendFactor[c];
    case D3DBLEND_INVBLENDFACTOR: return 1.0f - blendFactor[c];
    // An unknown factor weighs the source by 1 and the destination by 0, so with an additive
    // operation the source replaces the destination.
    default: return source ? 1.0f : 0.0f;
  }
}

// MIN and MAX compare the unweighted values and ignore both factors. D3DBLENDOP_ADD and unknown
// codes share the default.
inline float Combine(DWORD op, float s, float fs, float d, float fd) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    case D3DBLENDOP_MIN: return s < d ? s : d;
    case D3DBLENDOP_MAX: return s > d ? s : d;
    default: return s * fs + d * fd;
  }
}

// Blends one pixel, colours with one set of factors and operation and alpha with the other; the
// alpha set is read unconditionally, so it must be filled in even when it equals the colour set.
// For example, red 1.0 with source alpha 0.25 over red 0.5, under SRCALPHA, INVSRCALPHA and ADD,
// gives 1.0 * 0.25 + 0.5 * 0.75 = 0.625. The result is not clamped here: sums can pass 1 and
// differences can go below 0.
void Blend(const DrawState& st, const float* src, const float* dst, float* out) {
  // BOTHSRCALPHA and BOTHINVSRCALPHA as source factor override the destination factor.
  DWORD destBlend = st.destBlend, destBlendAlpha = st.destBlendAlpha;
  if (st.srcBlend == D3DBLEND_BOTHSRCALPHA || st.srcBlend == D3DBLEND_BOTHINVSRCALPHA) destBlend = st.srcBlend;
  if (st.srcBlendAlpha == D3DBLEND_BOTHSRCALPHA || st.srcBlendAlpha == D3DBLEND_BOTHINVSRCALPHA) destBlendAlpha = st.srcBlendAlpha;
  for (int c = 0; c < 3; ++c) {
    float fs = Factor(st.srcBlend, c, src, dst, st.blendFactor, true);
    float fd = Factor(destBlend, c, src, dst, st.blendFactor, false);
    out[c] = Combine(st.blendOp, src[c], fs, dst[c], fd);
  }
  float fs = Factor(st.srcBlendAlpha, 3, src, dst, st.blendFactor, true);
  float fd = Factor(destBlendAlpha, 3, src, dst, st.blendFactor, false);
  out[3] = Combine(st.blendOpAlpha, src[3], fs, dst[3], fd);
}

// Batches hold 2 x 2 quads (lanes: top-left, top-right, bottom-left, bottom-right) and lines
// (one pixel a lane). Lanes in one of these shapes, all covered, are stored as whole runs of
// texels: wide stores let more of the target's cache lines be in flight than one per texel, and
// a column (a vertical line) needs no address per lane.
enum class Shape { None, QuadRow, Row, Column };

#if defined(__AVX2__)
// Which shape lanes [lane, lane + 8) form (QuadRow: two quads side by side, Row: eight pixels of
// a row left to right, Column: eight pixels of a column top to bottom), all covered.
inline Shape ShapeOf(const int16_t* x, const int16_t* y, const uint8_t* covered, int lane) {
  // The test below looks at eight flags at once. Taking 1 from a zero byte borrows and sets its
  // top bit (0x00 becomes 0xFF), and ~live drops bytes whose top bit was set already. A borrow can
  // mark a further byte above a zero one, but never when no byte is zero, so the answer for the
  // whole block is exact.
  uint64_t live;
  std::memcpy(&live, covered + lane, 8);
  // Every byte nonzero: no byte of live is zero.
  if (((live - 0x0101010101010101ull) & ~live & 0x8080808080808080ull) != 0) return Shape::None;
  // Positions relative to the block's first lane, so that constant patterns can be compared. A
  // quad row starting at (10, 4) has x 10, 11, 10, 11, 12, 13, 12, 13 and y 4, 4, 5, 5, 4, 4, 5,
  // 5. A shape matches only if all eight lanes agree in both x and y, which sets all 16 bits of
  // the byte mask.
  __m128i xs = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + lane)), _mm_set1_epi16(x[lane]));
  __m128i ys = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + lane)), _mm_set1_epi16(y[lane]));
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(xs, _mm_setr_epi16(0, 1, 0, 1, 2, 3, 2, 3)),
                                      _mm_cmpeq_epi16(ys, _mm_setr_epi16(0, 0, 1, 1, 0, 0, 1, 1)))) == 0xFFFF)
    return Shape::QuadRow;
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(xs, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)),
                                      _mm_cmpeq_epi16(ys, _mm_setzero_si128()))) == 0xFFFF)
    return Shape::Row;
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(xs, _mm_setzero_si128()),
                                      _mm_cmpeq_epi16(ys, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)))) == 0xFFFF)
    return Shape::Column;
  return Shape::None;
}

// Whether lanes [0, blocks) (whole blocks of eight) are all covered.
inline bool AllCovered(const uint8_t* covered, int blocks) {
  // Gathers the zero-byte marks of every block and tests them once at the end. With blocks 0 the
  // result is true; WriteFloat4Lanes then stores nothing and returns lane 0, which leaves the
  // lanes to the narrower loop.
  uint64_t zeroByte = 0;
  for (int lane = 0; lane < blocks; lane += 8) {
    uint64_t live;
    std::memcpy(&live, covered + lane, 8);
    zeroByte |= (live - 0x0101010101010101ull) & ~live & 0x8080808080808080ull;
  }
  return zeroByte == 0;
}

// Whether lanes [0, blocks) (whole blocks of eight) are all covered and form one row left to
// right or one column top to bottom, as the pixels of an axis-aligned line do.
inline Shape RunShapeOf(const int16_t* x, const int16_t* y, const uint8_t* covered, int blocks) {
  if (blocks == 0) return Shape::None;
  const __m128i x0 = _mm_set1_epi16(x[0]), y0 = _mm_set1_epi16(y[0]);
  const __m128i step = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), next = _mm_set1_epi16(8);
  // The first two lanes decide which direction to test; blocks is at least 8 here, so lane 1
  // exists. If they lie in neither a row nor a column, the comparisons below fail.
  const bool row = y[1] == y[0];
  // expect holds the distance from lane 0 that each lane of the current block must have: 0 to 7 in
  // the first block, 8 to 15 in the second. ok loses bits at the first mismatch and never regains
  // them, so one test after the loop is enough.
  __m128i expect = step, ok = _mm_set1_epi8(-1);
  for (int lane = 0; lane < blocks; lane += 8) {
    const __m128i xs = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + lane)), x0);
    const __m128i ys = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + lane)), y0);
    __m128i live = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(covered + lane));
    live = _mm_unpacklo_epi8(live, live);  // a 16-bit lane per flag
    const __m128i along = row ? _mm_and_si128(_mm_cmpeq_epi16(xs, expect), _mm_cmpeq_epi16(ys, _mm_setzero_si128()))
                              : _mm_and_si128(_mm_cmpeq_epi16(xs, _mm_setzero_si128()), _mm_cmpeq_epi16(ys, expect));
    // andnot inverts its first operand: a lane stays good if its flag is not zero and its position
    // is the expected one.
    ok = _mm_and_si128(ok, _mm_andnot_si128(_mm_cmpeq_epi16(live, _mm_setzero_si128()), along));
    expect = _mm_add_epi16(expect, next);
  }
  if (_mm_movemask_epi8(ok) != 0xFFFF) return Shape::None;
  return row ? Shape::Row : Shape::Column;
}
#endif

// Plain writes into an A8R8G8B8 or X8R8G8B8 target: every lane packed, vectors at a time, then
// the covered ones stored.
void WriteArgb8(const SurfaceView& target, int count, const int16_t* __restrict x, const int16_t* __restrict y,
                const uint8_t* __restrict covered, const float (*color)[kShaderLanes]) {
  // Filled for uncovered lanes too, since only the storing pass below looks at covered. The
  // alignment is needed by the aligned 256-bit load there: lane moves in steps of eight words,
  // which is 32 bytes.
  alignas(64) uint32_t packed[kShaderLanes];
  const float* r = color[0];
  const float* g = color[1];
  const float* b = color[2];
  const float* a = color[3];
  // X8R8G8B8 has no alpha, so its unused byte is stored as 0xFF whatever the shader put out.
  const uint32_t forceAlpha = target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  int lane = 0;
#if defined(__SSE2__)
  const IntLanes force = IntLanesOf(forceAlpha);
  for (; lane + kVectorLanes <= count; lane += kVectorLanes) {
    IntLanes v = OrLanes(ShiftLanes(UnormLanes(LoadLanes(a + lane), 255.0f), 24), ShiftLanes(UnormLanes(LoadLanes(r + lane), 255.0f), 16));
    v = OrLanes(v, ShiftLanes(UnormLanes(LoadLanes(g + lane), 255.0f), 8));
    v = OrLanes(OrLanes(v, UnormLanes(LoadLanes(b + lane), 255.0f)), force);
    StoreLanes(reinterpret_cast<int32_t*>(packed + lane), v);
  }
#endif
  for (; lane < count; ++lane) {
    uint32_t a8 = static_cast<uint32_t>(UnormLane(a[lane], 255.0f)), r8 = static_cast<uint32_t>(UnormLane(r[lane], 255.0f));
    uint32_t g8 = static_cast<uint32_t>(UnormLane(g[lane], 255.0f)), b8 = static_cast<uint32_t>(UnormLane(b[lane], 255.0f));
    // Alpha is the top byte, then red, green and blue: 255, 128, 64 and 0 pack to 0xFF804000. The
    // vector loop above builds the same layout.
    packed[lane] = (a8 << 24) | (r8 << 16) | (g8 << 8) | b8 | forceAlpha;
  }
  // The second pass starts over from lane 0, now that every colour is packed.
  lane = 0;
#if defined(__AVX2__)
  for (; lane + 8 <= count; lane += 8) {
    Shape shape = ShapeOf(x, y, covered, lane);
    if (shape == Shape::None) {
      for (int i = lane; i < lane + 8; ++i) {
        if (!covered[i]) continue;
        // The row offset is computed in pointer width, so a tall surface with a wide pitch cannot
        // overflow a 32-bit product.
        BYTE* texel = target.bits + static_cast<ptrdiff_t>(y[i]) * target.pitch + static_cast<size_t>(x[i]) * 4;
        std::memcpy(texel, &packed[i], 4);
      }
      continue;
    }
    BYTE* first = target.bits + static_cast<ptrdiff_t>(y[lane]) * target.pitch + static_cast<size_t>(x[lane]) * 4;
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + lane));
    if (shape == Shape::Row) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), v);
      continue;
    }
    if (shape == Shape::Column) {
      for (int i = 0; i < 8; ++i) std::memcpy(first + i * target.pitch, &packed[lane + i], 4);
      continue;
    }
    // Lanes 0, 1, 4, 5 form the top row, 2, 3, 6, 7 the bottom one.
    __m256i rows = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
    // The permute put the 64-bit lane pairs in the order 0-1, 4-5, 2-3, 6-7, so each half is four
    // neighbouring texels of one row and two stores cover both quads.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + target.pitch), _mm256_extracti128_si256(rows, 1));
  }
#endif
  for (; lane < count; ++lane) {
    if (!covered[lane]) continue;
    BYTE* texel = target.bits + static_cast<ptrdiff_t>(y[lane]) * target.pitch + static_cast<size_t>(x[lane]) * 4;
    std::memcpy(texel, &packed[lane], 4);
  }
}

// The usual alpha blend, src * srcAlpha + dst * (1 - srcAlpha) for colour and alpha alike: the
// operations of Blend for these factors, without its per-channel switches.
inline bool IsSourceAlphaBlend(const DrawState& st) {
  // All six settings have to match, because BlendArgb8<true> does not look at the factors or
  // operations again. Whether blending is on is not checked here; WriteTarget asks for it first.
  return st.srcBlend == D3DBLEND_SRCALPHA && st.destBlend == D3DBLEND_INVSRCALPHA && st.blendOp == D3DBLENDOP_ADD &&
         st.srcBlendAlpha == D3DBLEND_SRCALPHA && st.destBlendAlpha == D3DBLEND_INVSRCALPHA &&
         st.blendOpAlpha == D3DBLENDOP_ADD;
}

// Read-modify-write into an A8R8G8B8 or X8R8G8B8 target (blending or a partial write mask):
// the texel decoded and encoded as DecodeTexel and EncodeTexel do, inline.
template <bool kSourceAlpha>
void BlendArgb8(const DrawState& st, const SurfaceView& target, DWORD mask, int count, const int16_t* __restrict x,
                const int16_t* __restrict y, const uint8_t* __restrict covered, const float (*color)[kShaderLanes]) {
  // False for X8R8G8B8, whose destination alpha then reads as 1 and whose top byte is written as
  // 0xFF.
  const bool alpha = target.format == D3DFMT_A8R8G8B8;
  int lane = 0;
#if defined(__AVX2__)
  // Two cases can run in vectors: a masked write without blending, and the source alpha blend. Any
  // other blend leaves lane at 0 and goes through Blend in the scalar loop.
  if (!st.blend || kSourceAlpha) {
    // Eight lanes at a time, the same operations in every lane; the covered ones are stored.
    const __m256 k255 = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (; lane + 8 <= count; lane += 8) {
      uint64_t live;
      std::memcpy(&live, covered + lane, 8);
      // A block with no covered lane is skipped before the target is touched. Otherwise all eight
      // texels are loaded, uncovered ones too, so their x and y must also be readable positions.
      // The loads all come before the stores, so the lanes of a block must address different
      // texels.
      if (!live) continue;
      BYTE* texel[8];
      alignas(32) uint32_t stored[8];
      for (int i = 0; i < 8; ++i) {
        texel[i] = target.bits + static_cast<ptrdiff_t>(y[lane + i]) * target.pitch + static_cast<size_t>(x[lane + i]) * 4;
        std::memcpy(&stored[i], texel[i], 4);
      }
      const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(stored));
      auto channel = [&](int shift) { return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, shift), byte)), k255); };
      const __m256 dst[4] = {channel(16), channel(8), channel(0), alpha ? _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24)), k255) : one};
      __m256 src[4], out[4];
      for (int c = 0; c < 4; ++c) src[c] = SaturateLanes(_mm256_loadu_ps(color[c] + lane));
      // The same pair of weights serves the alpha channel, as IsSourceAlphaBlend has made sure.
      const __m256 fs = src[3], fd = _mm256_sub_ps(one, src[3]);
      for (int c = 0; c < 4; ++c) {
        out[c] = st.blend ? _mm256_add_ps(_mm256_mul_ps(src[c], fs), _mm256_mul_ps(dst[c], fd)) : src[c];
        // Bits 0 to 3 of the mask enable red, green, blue and alpha. A disabled channel takes the
        // decoded destination value, which encodes back to the byte it came from: 128 / 255 * 255
        // + 0.5 is about 128.5 and truncates to 128.
        if (!(mask & (1u << c))) out[c] = dst[c];
      }
      auto unorm = [&](__m256 c) { return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(SaturateLanes(c), k255), half)); };
      __m256i packed = _mm256_or_si256(_mm256_slli_epi32(unorm(out[0]), 16), _mm256_slli_epi32(unorm(out[1]), 8));
      packed = _mm256_or_si256(packed, unorm(out[2]));
      packed = _mm256_or_si256(packed, alpha ? _mm256_slli_epi32(unorm(out[3]), 24) : _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(stored), packed);
      // The texels of uncovered lanes were computed along with the others but are not written
      // back.
      for (int i = 0; i < 8; ++i)
        if (covered[lane + i]) std::memcpy(texel[i], &stored[i], 4);
    }
  }
#endif
  // Takes the lanes after the last whole block, or every lane when the vector loop did not apply.
  // Reading and writing go lane by lane here.
  for (; lane < count; ++lane) {
    if (!covered[lane]) continue;
    BYTE* texel = target.bits + static_cast<ptrdiff_t>(y[lane]) * target.pitch + static_cast<size_t>(x[lane]) * 4;
    uint32_t v;
    std::memcpy(&v, texel, 4);
    // The source is clamped before blending because the target holds values from 0 to 1 only. The
    // blended result is clamped again when packed, since the blend operation can leave that range.
    float src[4] = {Sat(color[0][lane]), Sat(color[1][lane]), Sat(color[2][lane]), Sat(color[3][lane])};
    float dst[4] = {static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(v & 0xFF) / 255.0f, alpha ? static_cast<float>(v >> 24) / 255.0f : 1.0f};
    float out[4];
    if (!st.blend) {
      std::memcpy(out, src, sizeof out);
    } else if (kSourceAlpha) {
      const float fs = src[3], fd = 1.0f - src[3];
      for (int c = 0; c < 4; ++c) out[c] = src[c] * fs + dst[c] * fd;
    } else {
      Blend(st, src, dst, out);
    }
    for (int c = 0; c < 4; ++c)
      if (!(mask & (1u << c))) out[c] = dst[c];
    uint32_t packed = (static_cast<uint32_t>(Sat(out[0]) * 255.0f + 0.5f) << 16) |
                      (static_cast<uint32_t>(Sat(out[1]) * 255.0f + 0.5f) << 8) |
                      static_cast<uint32_t>(Sat(out[2]) * 255.0f + 0.5f);
    packed |= alpha ? static_cast<uint32_t>(Sat(out[3]) * 255.0f + 0.5f) << 24 : 0xFF000000u;
    std::memcpy(texel, &packed, 4);
  }
}

#if defined(__AVX2__)
// The colours of lanes [lane, lane + 8) as texels: lanes lane + i and lane + i + 4 in the halves
// of t[i].
inline void EightTexels(const float (*color)[kShaderLanes], int lane, __m256 t[4]) {
  // Turns component-major into texel-major. The unpacks work within each 128-bit half, so rg0
  // holds r0 g0 r1 g1 in the low half and r4 g4 r5 g5 in the high half; the shuffles then append
  // blue and alpha, which makes t[0] texel 0 and texel 4.
  __m256 r = _mm256_loadu_ps(color[0] + lane), g = _mm256_loadu_ps(color[1] + lane);
  __m256 b = _mm256_loadu_ps(color[2] + lane), a = _mm256_loadu_ps(color[3] + lane);
  __m256 rg0 = _mm256_unpacklo_ps(r, g), ba0 = _mm256_unpacklo_ps(b, a);
  __m256 rg1 = _mm256_unpackhi_ps(r, g), ba1 = _mm256_unpackhi_ps(b, a);
  t[0] = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(1, 0, 1, 0));
  t[1] = _mm256_shuffle_ps(rg0, ba0, _MM_SHUFFLE(3, 2, 3, 2));
  t[2] = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(1, 0, 1, 0));
  t[3] = _mm256_shuffle_ps(rg1, ba1, _MM_SHUFFLE(3, 2, 3, 2));
}

// Plain writes into an A32B32G32R32F target, eight lanes at a time; returns the first lane left
// for the narrower loop.
int WriteFloat4Lanes(const SurfaceView& target, int count, const int16_t* __restrict x, const int16_t* __restrict y,
                     const uint8_t* __restrict covered, const float (*color)[kShaderLanes], LaneSpan span) {
  int lane = 0;
  // Only whole blocks are looked at for a run: of 13 lanes the first 8 are handled here, and the
  // last 5 fall to the narrower loops in WriteTarget.
  const int blocks = count / 8 * 8;
  Shape run = Shape::None;
  // Without a hint the positions are compared lane by lane. With one, the caller's word on the
  // positions is taken and only coverage is checked, so a wrong span would put texels in the wrong
  // place. Any span other than Unknown and Row counts as a column.
  if (span == LaneSpan::Unknown) {
    run = RunShapeOf(x, y, covered, blocks);
  } else if (AllCovered(covered, blocks)) {
    run = span == LaneSpan::Row ? Shape::Row : Shape::Column;
  }
  if (run != Shape::None) {
    // The whole blocks are one row or one column: texel i of the run is lane i.
    float* first = reinterpret_cast<float*>(target.bits + static_cast<ptrdiff_t>(y[0]) * target.pitch + static_cast<size_t>(x[0]) * 16);
    // Bytes from one lane's texel to the next: the texel size along a row, the pitch down a
    // column. With it the address of a block follows from lane alone.
    const ptrdiff_t step = run == Shape::Row ? 16 : target.pitch;
    for (; lane < blocks; lane += 8) {
      __m256 t[4];
      EightTexels(color, lane, t);
      BYTE* at = reinterpret_cast<BYTE*>(first) + lane * step;
      if (run == Shape::Row) {
        float* f = reinterpret_cast<float*>(at);
        // Selector 0x20 joins the low halves of two vectors and 0x31 the high halves. The low
        // halves hold lanes 0 to 3 and the high ones lanes 4 to 7, so the four stores go out in
        // the order 0-1, 2-3, 4-5, 6-7.
        _mm256_storeu_ps(f, _mm256_permute2f128_ps(t[0], t[1], 0x20));
        _mm256_storeu_ps(f + 8, _mm256_permute2f128_ps(t[2], t[3], 0x20));
        _mm256_storeu_ps(f + 16, _mm256_permute2f128_ps(t[0], t[1], 0x31));
        _mm256_storeu_ps(f + 24, _mm256_permute2f128_ps(t[2], t[3], 0x31));
        continue;
      }
      for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(reinterpret_cast<float*>(at + i * step), _mm256_castps256_ps128(t[i]));
        _mm_storeu_ps(reinterpret_cast<float*>(at + (i + 4) * step), _mm256_extractf128_ps(t[i], 1));
      }
    }
    // Equals blocks; the lanes from here to count have not been stored.
    return lane;
  }
  // No single run covers the batch, so each block is matched on its own. One uncovered lane then
  // costs only its own block the wide stores.
  for (; lane + 8 <= count; lane += 8) {
    __m256 t[4];
    EightTexels(color, lane, t);
    auto at = [&](int i) {
      return reinterpret_cast<float*>(target.bits + static_cast<ptrdiff_t>(y[i]) * target.pitch + static_cast<size_t>(x[i]) * 16);
    };
    Shape shape = ShapeOf(x, y, covered, lane);
    if (shape == Shape::None) {
      for (int i = 0; i < 4; ++i) {
        if (covered[lane + i]) _mm_storeu_ps(at(lane + i), _mm256_castps256_ps128(t[i]));
        if (covered[lane + i + 4]) _mm_storeu_ps(at(lane + i + 4), _mm256_extractf128_ps(t[i], 1));
      }
      continue;
    }
    if (shape == Shape::Column) {
      BYTE* first = reinterpret_cast<BYTE*>(at(lane));
      const ptrdiff_t pitch = target.pitch;
      for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(reinterpret_cast<float*>(first + i * pitch), _mm256_castps256_ps128(t[i]));
        _mm_storeu_ps(reinterpret_cast<float*>(first + (i + 4) * pitch), _mm256_extractf128_ps(t[i], 1));
      }
      continue;
    }
    // The digits in the names are the lanes each vector holds.
    __m256 p01 = _mm256_permute2f128_ps(t[0], t[1], 0x20), p45 = _mm256_permute2f128_ps(t[0], t[1], 0x31);
    __m256 p23 = _mm256_permute2f128_ps(t[2], t[3], 0x20), p67 = _mm256_permute2f128_ps(t[2], t[3], 0x31);
    float* first = at(lane);
    if (shape == Shape::Row) {
      _mm256_storeu_ps(first, p01);
      _mm256_storeu_ps(first + 8, p23);
      _mm256_storeu_ps(first + 16, p45);
      _mm256_storeu_ps(first + 24, p67);
    } else {
      // Two quads side by side: lanes 0, 1, 4, 5 are the top row and 2, 3, 6, 7 the row below it,
      // hence p45 beside p01 and p67 beside p23.
      float* below = reinterpret_cast<float*>(reinterpret_cast<BYTE*>(first) + target.pitch);
      _mm256_storeu_ps(first, p01);
      _mm256_storeu_ps(first + 8, p45);
      _mm256_storeu_ps(below, p23);
      _mm256_storeu_ps(below + 8, p67);
    }
  }
  return lane;
}
#endif

// Writes the covered lanes to target t by the fastest path that fits its kind, format, blending
// and mask. kKind is a template argument, so the tests on it cost nothing in the loops. The vector
// paths advance lane, and the general loop at the end picks up wherever they stopped.
template <TargetKind kKind>
void WriteTarget(const DrawState& st, int t, int count, const int16_t* x, const int16_t* y, const uint8_t* covered,
                 const float (*color)[kShaderLanes], LaneSpan span) {
  const SurfaceView& target = st.targets[t];
  DWORD mask = st.writeMask[t];
  if (mask == 0) return;
  UINT bytes = BytesPerTexel(target.format);
  // Float targets keep source values outside 0 to 1; for the others they are clamped before
  // blending or encoding.
  bool clampSource = !st.targetIsFloat[t];
  // The old texel is needed for blending and also when a channel is masked off: mask 0x7 has to
  // keep the target's alpha. Without either, the write need not read the target.
  bool readBack = st.blend || mask != 0xF;
  if (kKind == TargetKind::Argb8 && !readBack) {
    WriteArgb8(target, count, x, y, covered, color);
    return;
  }
  if (kKind == TargetKind::Argb8 && (target.format == D3DFMT_A8R8G8B8 || target.format == D3DFMT_X8R8G8B8)) {
    if (st.blend && IsSourceAlphaBlend(st)) BlendArgb8<true>(st, target, mask, count, x, y, covered, color);
    else BlendArgb8<false>(st, target, mask, count, x, y, covered, color);
    return;
  }
  int lane = 0;
#if defined(__AVX2__)
  if (kKind == TargetKind::Float4 && !readBack) lane = WriteFloat4Lanes(target, count, x, y, covered, color, span);
#else
  (void)span;
#endif
#if defined(__SSE2__)
  // Carries on from the lane WriteFloat4Lanes returned, or from 0 where AVX2 is not compiled in.
  if (kKind == TargetKind::Float4 && !readBack) {
    // Four lanes at a time, turned from component-major to texel-major.
    for (; lane + 4 <= count; lane += 4) {
      __m128 r = _mm_loadu_ps(color[0] + lane), g = _mm_loadu_ps(color[1] + lane);
      __m128 b = _mm_loadu_ps(color[2] + lane), a = _mm_loadu_ps(color[3] + lane);
      // Before this r holds the red of four lanes; after it r holds the four components of the
      // first lane, g those of the second, and so on.
      _MM_TRANSPOSE4_PS(r, g, b, a);
      const __m128 texels[4] = {r, g, b, a};
      for (int k = 0; k < 4; ++k) {
        if (!covered[lane + k]) continue;
        BYTE* texel = target.bits + static_cast<ptrdiff_t>(y[lane + k]) * target.pitch + static_cast<size_t>(x[lane + k]) * 16;
        _mm_storeu_ps(reinterpret_cast<float*>(texel), texels[k]);
      }
    }
  }
#endif
  for (; lane < count; ++lane) {
    if (!covered[lane]) continue;
    BYTE* texel = target.bits + static_cast<ptrdiff_t>(y[lane]) * target.pitch + static_cast<size_t>(x[lane]) * bytes;
    float src[4] = {color[0][lane], color[1][lane], color[2][lane], color[3][lane]};
    if (clampSource)
      for (float& c : src) c = Sat(c);
    if (!readBack) {
      if (kKind == TargetKind::Float4) {
        std::memcpy(texel, src, 16);
      } else if (kKind == TargetKind::Argb8) {
        uint32_t v = (static_cast<uint32_t>(src[3] * 255.0f + 0.5f) << 24) | (static_cast<uint32_t>(src[0] * 255.0f + 0.5f) << 16) |
                     (static_cast<uint32_t>(src[1] * 255.0f + 0.5f) << 8) | static_cast<uint32_t>(src[2] * 255.0f + 0.5f);
        if (target.format == D3DFMT_X8R8G8B8) v |= 0xFF000000u;
        std::memcpy(texel, &v, 4);
      } else {
        EncodeTexel(target.format, src, texel);
      }
      continue;
    }
    float dst[4];
    if (kKind == TargetKind::Float4) std::memcpy(dst, texel, 16);
    else DecodeTexel(target.format, texel, dst);
    float out[4];
    if (st.blend) {
      Blend(st, src, dst, out);
    } else {
      // Reached when only the mask asks for the old texel: the source goes through as it is, and
      // the masked channels are filled in below.
      std::memcpy(out, src, sizeof out);
    }
    for (int c = 0; c < 4; ++c)
      if (!(mask & (1u << c))) out[c] = dst[c];
    if (kKind == TargetKind::Float4) std::memcpy(texel, out, 16);
    else EncodeTexel(target.format, out, texel);
  }
}

// Depth formats with a fast depth-only test: the key in a 16-bit word, or in the top 24 bits of
// a 32-bit word whose low byte (stencil or padding) a depth write keeps.
enum class DepthLayout { Unorm16, Unorm24 };

// Tests the lanes against the depth buffer and clears those that fail. Both sides are compared as
// integers at the buffer's own precision, so EQUAL works against keys written earlier. Layout,
// function and write flag are template arguments so that the loop holds no switch on them.
template <DepthLayout kLayout, DWORD kFunc, bool kWrite>
void DepthOnlyTest(const SurfaceView& ds, int count, const int16_t* __restrict x, const int16_t* __restrict y,
                   const float* __restrict z, uint8_t* __restrict covered) {
  alignas(64) uint32_t keys[kShaderLanes];
  QuantizeDepthLanes(kLayout == DepthLayout::Unorm16 ? 16 : 24, z, count, keys);
  BYTE* const bits = ds.bits;
  const ptrdiff_t pitch = ds.pitch;
  constexpr size_t kBytes = kLayout == DepthLayout::Unorm16 ? 2 : 4;
  // Whether a lane passes depends on the scene, so no branch depends on it: uncovered lanes read
  // and write a scratch word, failing lanes write back what they read.
  uint32_t scratch = 0;
  for (int lane = 0; lane < count; ++lane) {
    const uint32_t live = covered[lane] != 0;
    BYTE* texel = bits + y[lane] * pitch + static_cast<size_t>(x[lane]) * kBytes;
    // The address computed for an uncovered lane is dropped here unused, so x and y of such a lane
    // never lead to a memory access.
    texel = live ? texel : reinterpret_cast<BYTE*>(&scratch);
    uint32_t word;
    if (kLayout == DepthLayout::Unorm16) {
      uint16_t v;
      std::memcpy(&v, texel, 2);
      word = v;
    } else {
      std::memcpy(&word, texel, 4);
    }
    const uint32_t stored = kLayout == DepthLayout::Unorm16 ? word : word >> 8;
    const uint32_t pass = live & static_cast<uint32_t>(Compare<uint32_t>(kFunc, keys[lane], stored));
    // live is 0 or 1, so a lane that was uncovered stays uncovered, and a nonzero flag comes out
    // as exactly 1.
    covered[lane] = static_cast<uint8_t>(pass);
    if (kWrite) {
      // In the 24-bit layout the low byte is carried over from the word just read: key 0x123456
      // over a word ending in 0x07 gives 0x12345607.
      const uint32_t next = kLayout == DepthLayout::Unorm16 ? keys[lane] : (keys[lane] << 8) | (word & 0xFFu);
      // Selects without a branch. 0u - pass is all ones for a passing lane, and word ^ (word ^
      // next) is next; for a failing lane it is 0 and word is left as read.
      const uint32_t written = word ^ ((word ^ next) & (0u - pass));
      if (kLayout == DepthLayout::Unorm16) {
        uint16_t v = static_cast<uint16_t>(written);
        std::memcpy(texel, &v, 2);
      } else {
        std::memcpy(texel, &written, 4);
      }
    }
  }
}

// Turns the run-time write flag into a template argument, once a batch.
template <DepthLayout kLayout, DWORD kFunc>
void DepthOnlyTest(const DrawState& st, int count, const int16_t* x, const int16_t* y, const float* z, uint8_t* covered) {
  if (st.depthWrite) DepthOnlyTest<kLayout, kFunc, true>(st.depthStencil, count, x, y, z, covered);
  else DepthOnlyTest<kLayout, kFunc, false>(st.depthStencil, count, x, y, z, covered);
}

// Does the same for the comparison function. The default covers D3DCMP_ALWAYS and unknown codes,
// which Compare lets pass as well.
template <DepthLayout kLayout>
void DepthOnlyTest(const DrawState& st, int count, const int16_t* x, const int16_t* y, const float* z, uint8_t* covered) {
  switch (st.depthFunc) {
    case D3DCMP_LESS: DepthOnlyTest<kLayout, D3DCMP_LESS>(st, count, x, y, z, covered); break;
    case D3DCMP_LESSEQUAL: DepthOnlyTest<kLayout, D3DCMP_LESSEQUAL>(st, count, x, y, z, covered); break;
    case D3DCMP_EQUAL: DepthOnlyTest<kLayout, D3DCMP_EQUAL>(st, count, x, y, z, covered); break;
    case D3DCMP_GREATER: DepthOnlyTest<kLayout, D3DCMP_GREATER>(st, count, x, y, z, covered); break;
    case D3DCMP_GREATEREQUAL: DepthOnlyTest<kLayout, D3DCMP_GREATEREQUAL>(st, count, x, y, z, covered); break;
    case D3DCMP_NOTEQUAL: DepthOnlyTest<kLayout, D3DCMP_NOTEQUAL>(st, count, x, y, z, covered); break;
    case D3DCMP_NEVER: DepthOnlyTest<kLayout, D3DCMP_NEVER>(st, count, x, y, z, covered); break;
    default: DepthOnlyTest<kLayout, D3DCMP_ALWAYS>(st, count, x, y, z, covered); break;
  }
}

}  // namespace

namespace {

// One function for the whole batch: the loop has no branch and vectorises.
template <DWORD kFunc>
void AlphaTestLanes(int count, const float* alpha, DWORD reference, uint8_t* covered) {
  int lane = 0;
#if defined(__AVX2__)
  // Eight lanes at a time: the 8-bit alphas (at most 255, so signed compares serve), the lanes
  // that pass as bits, spread over the coverage bytes.
  const __m256i ref = _mm256_set1_epi32(static_cast<int>(reference));
  for (; lane + 8 <= count; lane += 8) {
    const __m256i a = UnormLanes(_mm256_loadu_ps(alpha + lane), 255.0f);
    __m256i pass;
    switch (kFunc) {
      case D3DCMP_LESS: pass = _mm256_cmpgt_epi32(ref, a); break;
      case D3DCMP_EQUAL: pass = _mm256_cmpeq_epi32(a, ref); break;
      // AVX2 compares integers only for greater and equal, so the other functions are made by
      // swapping the operands or inverting the result: a <= ref is the inverse of a > ref.
      case D3DCMP_LESSEQUAL: pass = _mm256_xor_si256(_mm256_cmpgt_epi32(a, ref), _mm256_set1_epi32(-1)); break;
      case D3DCMP_GREATER: pass = _mm256_cmpgt_epi32(a, ref); break;
      case D3DCMP_NOTEQUAL: pass = _mm256_xor_si256(_mm256_cmpeq_epi32(a, ref), _mm256_set1_epi32(-1)); break;
      case D3DCMP_GREATEREQUAL: pass = _mm256_xor_si256(_mm256_cmpgt_epi32(ref, a), _mm256_set1_epi32(-1)); break;
      default: pass = _mm256_setzero_si256(); break;  // NEVER
    }
    // Bit i of the mask goes to the lowest bit of byte i, and multiplying by 0xFF fills that byte;
    // each byte is 0 or 1, so nothing carries. If lanes 0 and 2 pass, the bits 101 become 0x010001
    // and then 0xFF00FF.
    const uint64_t keep = _pdep_u64(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(pass))), 0x0101010101010101ull) * 0xFF;
    uint64_t bytes;
    std::memcpy(&bytes, covered + lane, 8);
    bytes &= keep;
    std::memcpy(covered + lane, &bytes, 8);
  }
#endif
  for (; lane < count; ++lane) {
    // The comparison is made on 8-bit alpha, rounded to nearest: 0.5 gives 127.5 + 0.5 = 128, so
    // against a reference of 128 GREATEREQUAL passes and GREATER does not.
    const DWORD a = static_cast<DWORD>(Sat(alpha[lane]) * 255.0f + 0.5f);
    covered[lane] = Compare<DWORD>(kFunc, a, reference) ? covered[lane] : 0;
  }
}

}  // namespace

// Picks the loop for the alpha function once a batch. Lanes are only ever cleared: one that is
// already uncovered stays so whatever its alpha.
void AlphaTest(const DrawState& st, int count, const float* alpha, uint8_t* covered) {
  const DWORD ref = st.alphaRef;
  switch (st.alphaFunc) {
    case D3DCMP_NEVER: AlphaTestLanes<D3DCMP_NEVER>(count, alpha, ref, covered); return;
    case D3DCMP_LESS: AlphaTestLanes<D3DCMP_LESS>(count, alpha, ref, covered); return;
    case D3DCMP_EQUAL: AlphaTestLanes<D3DCMP_EQUAL>(count, alpha, ref, covered); return;
    case D3DCMP_LESSEQUAL: AlphaTestLanes<D3DCMP_LESSEQUAL>(count, alpha, ref, covered); return;
    case D3DCMP_GREATER: AlphaTestLanes<D3DCMP_GREATER>(count, alpha, ref, covered); return;
    case D3DCMP_NOTEQUAL: AlphaTestLanes<D3DCMP_NOTEQUAL>(count, alpha, ref, covered); return;
    case D3DCMP_GREATEREQUAL: AlphaTestLanes<D3DCMP_GREATEREQUAL>(count, alpha, ref, covered); return;
    default: return;  // ALWAYS, and anything else, keeps every lane
  }
}

// Clears the lanes that fail and updates the depth and stencil values. A depth test without
// stencil on a 16-bit or 24-bit format takes the branch-free path; everything else goes lane by
// lane below. front selects the stencil settings for the whole batch, so one batch cannot mix
// front and back faces.
void DepthStencilTest(const DrawState& st, int count, const int16_t* x, const int16_t* y, const float* z, bool front,
                      uint8_t* covered) {
  const SurfaceView& ds = st.depthStencil;
  D3DFORMAT format = ds.format;
  if (st.depthTest && !st.stencil) {
    switch (format) {
      case D3DFMT_D16:
      case D3DFMT_D16_LOCKABLE: DepthOnlyTest<DepthLayout::Unorm16>(st, count, x, y, z, covered); return;
      case D3DFMT_D24X8:
      case D3DFMT_D24S8:
      case D3DFMT_D24X4S4: DepthOnlyTest<DepthLayout::Unorm24>(st, count, x, y, z, covered); return;
      default: break;
    }
  }
  UINT bytes = BytesPerTexel(format);
  const StencilSide& side = front ? st.stencilFront : st.stencilBack;
  // The largest stencil value the format holds: 8 bits give 255, 4 bits give 15, and none give 0.
  DWORD stencilMax = (1u << StencilBits(format)) - 1u;
  for (int lane = 0; lane < count; ++lane) {
    if (!covered[lane]) continue;
    BYTE* texel = ds.bits + static_cast<ptrdiff_t>(y[lane]) * ds.pitch + static_cast<size_t>(x[lane]) * bytes;
    uint32_t key = 0;
    // With the depth test off a lane counts as passing, so the stencil operation chosen below is
    // failOp or passOp, never zFailOp.
    bool depthPass = true;
    if (st.depthTest) {
      key = QuantizeDepth(format, z[lane]);
      depthPass = Compare<uint32_t>(st.depthFunc, key, ReadDepthKey(format, texel));
    }
    if (st.stencil) {
      DWORD value = DecodeStencil(format, texel);
      // The reference is the left operand: LESS passes when the masked reference is less than the
      // masked stored value.
      bool stencilPass = Compare<DWORD>(side.func, st.stencilRef & st.stencilMask, value & st.stencilMask);
      // A stencil failure decides first, whatever the depth result. That is why the depth
      // comparison above is made before the stencil operation is chosen but discards nothing yet.
      DWORD op = !stencilPass ? side.failOp : !depthPass ? side.zFailOp : side.passOp;
      DWORD next = StencilOp(op, value, st.stencilRef, stencilMax);
      // Bits outside the write mask keep their stored value: 0xA5 with a new value of 0x3C and
      // mask 0x0F becomes 0xAC.
      next = (value & ~st.stencilWriteMask) | (next & st.stencilWriteMask);
      if (next != value) EncodeStencil(format, next, texel);
      // Folds both results into one flag. It has to come after the operation was chosen and
      // stored, because a rejected lane may still change the stencil.
      if (!stencilPass) depthPass = false;
    }
    if (!depthPass) {
      covered[lane] = 0;
      continue;
    }
    // Only lanes that passed both tests get here, so a rejected one leaves the stored depth alone.
    if (st.depthWrite) EncodeDepth(format, z[lane], texel);
  }
}

// Writes every target from the same coverage, each with its own colours, mask and kind. A span
// other than Unknown promises that the lanes are consecutive pixels of one row or column; only the
// four-float path makes use of it.
void WriteColors(const DrawState& st, int count, const int16_t* x, const int16_t* y, const uint8_t* covered,
                 const ColorRows* colors, LaneSpan span) {
  for (int t = 0; t < st.targetCount; ++t) {
    switch (st.targetKind[t]) {
      case TargetKind::Float4: WriteTarget<TargetKind::Float4>(st, t, count, x, y, covered, colors[t], span); break;
      case TargetKind::Argb8: WriteTarget<TargetKind::Argb8>(st, t, count, x, y, covered, colors[t], span); break;
      default: WriteTarget<TargetKind::Generic>(st, t, count, x, y, covered, colors[t], span); break;
    }
  }
}

}  // namespace pipeline
}  // namespace scanblur
