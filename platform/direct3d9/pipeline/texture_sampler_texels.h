// The per-texel rules of 2D sampling, one lane at a time: coordinate flooring, the addressing
// modes, texel decoding and the bilinear weights. The wide loops fall back on these for lanes
// they do not handle, so both give the same bits.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "platform/direct3d9/pipeline/draw_state.h"

namespace scanblur {
namespace pipeline {
namespace texels {

constexpr float kCoordLimit = 1073741824.0f;  // keeps texel indices in int range

// floor(x) as int for any float, NaN giving 0.
inline int FloorToInt(float x) {
  if (!(x > -kCoordLimit)) return x != x ? 0 : -1073741824;
  if (x >= kCoordLimit) return 1073741824;
  int i = static_cast<int>(x);
  return i - (static_cast<float>(i) > x ? 1 : 0);
}

// Texel index under an address mode; false when it falls on the border.
inline bool Address(int i, int size, DWORD mode, int* out) {
  if (i >= 0 && i < size) {
    *out = i;
    return true;
  }
  switch (mode) {
    case D3DTADDRESS_WRAP: {
      int m = i % size;
      *out = m < 0 ? m + size : m;
      return true;
    }
    case D3DTADDRESS_MIRROR: {
      int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      *out = m < size ? m : period - 1 - m;
      return true;
    }
    case D3DTADDRESS_BORDER: return false;
    case D3DTADDRESS_MIRRORONCE: {
      int m = i < 0 ? -(i + 1) : i;
      *out = m < size ? m : size - 1;
      return true;
    }
    default:  // clamp
      *out = i < 0 ? 0 : size - 1;
      return true;
  }
}

// Texel decoders the 2D paths inline: 0 through the format's function, 1 float, 2 A8R8G8B8, 3 X8R8G8B8.
template <int kDecoder>
inline void DecodeTexelAt(const SamplerState& s, const BYTE* texel, float out[4]) {
  if constexpr (kDecoder == 1) {
    std::memcpy(out, texel, 16);
  } else if constexpr (kDecoder == 2 || kDecoder == 3) {
    uint32_t v;
    std::memcpy(&v, texel, 4);
    out[0] = ((v >> 16) & 0xFF) * (1.0f / 255.0f);
    out[1] = ((v >> 8) & 0xFF) * (1.0f / 255.0f);
    out[2] = (v & 0xFF) * (1.0f / 255.0f);
    out[3] = kDecoder == 3 ? 1.0f : (v >> 24) * (1.0f / 255.0f);
  } else {
    s.decode(texel, out);
  }
}

template <int kDecoder = 0>
inline void Fetch2D(const SamplerState& s, const LevelView& level, int x, int y, float out[4]) {
  int ix, iy;
  if (!Address(x, static_cast<int>(level.width), s.addressU, &ix) ||
      !Address(y, static_cast<int>(level.height), s.addressV, &iy)) {
    std::memcpy(out, s.border, 16);
    return;
  }
  DecodeTexelAt<kDecoder>(s, s.Texel(level, ix, iy), out);
}

inline void Fetch3D(const SamplerState& s, const LevelView& level, int x, int y, int z, float out[4]) {
  int ix, iy, iz;
  if (!Address(x, static_cast<int>(level.width), s.addressU, &ix) ||
      !Address(y, static_cast<int>(level.height), s.addressV, &iy) ||
      !Address(z, static_cast<int>(level.depth), s.addressW, &iz)) {
    std::memcpy(out, s.border, 16);
    return;
  }
  s.decode(level.bits + static_cast<ptrdiff_t>(iz) * level.slicePitch + static_cast<ptrdiff_t>(iy) * level.rowPitch +
               static_cast<size_t>(ix) * s.texelBytes,
           out);
}

#if defined(__SSE2__)
// The bilinear blend of four texels (kDecoder 1: float, 2 and 3: 8-bit with channels in memory
// order b, g, r, a), four channels at a time: decode, then lerp across, then down. Every path
// that blends texels inside a level uses this one sequence, so that a lane rounds the same
// whichever path takes it.
template <int kDecoder>
inline __m128 BlendInside(const BYTE* t00, const BYTE* t10, const BYTE* t01, const BYTE* t11, float ax, float ay) {
  __m128 f00, f10, f01, f11;
  if constexpr (kDecoder == 1) {
    f00 = _mm_loadu_ps(reinterpret_cast<const float*>(t00));
    f10 = _mm_loadu_ps(reinterpret_cast<const float*>(t10));
    f01 = _mm_loadu_ps(reinterpret_cast<const float*>(t01));
    f11 = _mm_loadu_ps(reinterpret_cast<const float*>(t11));
  } else {
    uint32_t p[4];
    std::memcpy(&p[0], t00, 4);
    std::memcpy(&p[1], t10, 4);
    std::memcpy(&p[2], t01, 4);
    std::memcpy(&p[3], t11, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    f00 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), scale);
    f10 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), scale);
    f01 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), scale);
    f11 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), scale);
  }
  __m128 wx = _mm_set1_ps(ax), wy = _mm_set1_ps(ay);
  __m128 top = _mm_add_ps(f00, _mm_mul_ps(wx, _mm_sub_ps(f10, f00)));
  __m128 bottom = _mm_add_ps(f01, _mm_mul_ps(wx, _mm_sub_ps(f11, f01)));
  return _mm_add_ps(top, _mm_mul_ps(wy, _mm_sub_ps(bottom, top)));
}
#endif

template <int kDecoder>
void Sample2DWith(const SamplerState& s, const LevelView& level, DWORD filter, float u, float v, float out[4]) {
  float fu = u * static_cast<float>(level.width);
  float fv = v * static_cast<float>(level.height);
  if (filter != D3DTEXF_LINEAR) {
    Fetch2D<kDecoder>(s, level, FloorToInt(fu), FloorToInt(fv), out);
    return;
  }
  fu -= 0.5f;
  fv -= 0.5f;
  int x0 = FloorToInt(fu), y0 = FloorToInt(fv);
  float ax = fu - static_cast<float>(x0), ay = fv - static_cast<float>(y0);
  if (!(ax >= 0.0f && ax <= 1.0f)) ax = 0.0f;
  if (!(ay >= 0.0f && ay <= 1.0f)) ay = 0.0f;
  float t00[4], t10[4], t01[4], t11[4];
  bool inside = x0 >= 0 && y0 >= 0 && x0 + 1 < static_cast<int>(level.width) && y0 + 1 < static_cast<int>(level.height);
#if defined(__SSE2__)
  if (inside && kDecoder != 0) {
    __m128 result = BlendInside<kDecoder>(s.Texel(level, x0, y0), s.Texel(level, x0 + 1, y0), s.Texel(level, x0, y0 + 1),
                                          s.Texel(level, x0 + 1, y0 + 1), ax, ay);
    float r[4];
    _mm_storeu_ps(r, result);
    if constexpr (kDecoder == 1) {
      std::memcpy(out, r, 16);
    } else {
      out[0] = r[2];
      out[1] = r[1];
      out[2] = r[0];
      out[3] = kDecoder == 3 ? 1.0f : r[3];
    }
    return;
  }
#endif
  if (inside) {
    DecodeTexelAt<kDecoder>(s, s.Texel(level, x0, y0), t00);
    DecodeTexelAt<kDecoder>(s, s.Texel(level, x0 + 1, y0), t10);
    DecodeTexelAt<kDecoder>(s, s.Texel(level, x0, y0 + 1), t01);
    DecodeTexelAt<kDecoder>(s, s.Texel(level, x0 + 1, y0 + 1), t11);
  } else {
    Fetch2D<kDecoder>(s, level, x0, y0, t00);
    Fetch2D<kDecoder>(s, level, x0 + 1, y0, t10);
    Fetch2D<kDecoder>(s, level, x0, y0 + 1, t01);
    Fetch2D<kDecoder>(s, level, x0 + 1, y0 + 1, t11);
  }
  for (int c = 0; c < 4; ++c) {
    float top = t00[c] + ax * (t10[c] - t00[c]);
    float bottom = t01[c] + ax * (t11[c] - t01[c]);
    out[c] = top + ay * (bottom - top);
  }
}

}  // namespace texels
}  // namespace pipeline
}  // namespace scanblur
