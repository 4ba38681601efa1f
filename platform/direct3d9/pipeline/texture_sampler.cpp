#include "platform/direct3d9/pipeline/texture_sampler.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#if defined(__GNUC__)
#define SCANBLUR_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SCANBLUR_ALWAYS_INLINE
#endif

namespace scanblur {
namespace pipeline {
namespace {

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
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < static_cast<int>(level.width) && y0 + 1 < static_cast<int>(level.height)) {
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

using Sample2DFunction = void (*)(const SamplerState&, const LevelView&, DWORD, float, float, float*);

Sample2DFunction Sample2DFor(const SamplerState& s) {
  switch (s.texture->format) {
    case D3DFMT_A32B32G32R32F: return Sample2DWith<1>;
    case D3DFMT_A8R8G8B8: return Sample2DWith<2>;
    case D3DFMT_X8R8G8B8: return Sample2DWith<3>;
    default: return Sample2DWith<0>;
  }
}

inline void Sample2D(const SamplerState& s, const LevelView& level, DWORD filter, float u, float v, float out[4]) {
  Sample2DWith<0>(s, level, filter, u, v, out);
}

void Sample3D(const SamplerState& s, const LevelView& level, DWORD filter, float u, float v, float w, float out[4]) {
  float fu = u * level.width, fv = v * level.height, fw = w * level.depth;
  if (filter != D3DTEXF_LINEAR) {
    Fetch3D(s, level, FloorToInt(fu), FloorToInt(fv), FloorToInt(fw), out);
    return;
  }
  fu -= 0.5f;
  fv -= 0.5f;
  fw -= 0.5f;
  int x0 = FloorToInt(fu), y0 = FloorToInt(fv), z0 = FloorToInt(fw);
  float a[3] = {fu - x0, fv - y0, fw - z0};
  for (float& f : a)
    if (!(f >= 0.0f && f <= 1.0f)) f = 0.0f;
  float result[4] = {0, 0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    int dx = corner & 1, dy = (corner >> 1) & 1, dz = corner >> 2;
    float weight = (dx ? a[0] : 1 - a[0]) * (dy ? a[1] : 1 - a[1]) * (dz ? a[2] : 1 - a[2]);
    float t[4];
    Fetch3D(s, level, x0 + dx, y0 + dy, z0 + dz, t);
    for (int c = 0; c < 4; ++c) result[c] += weight * t[c];
  }
  std::memcpy(out, result, 16);
}

// Major-axis face selection: face index and the face coordinates in [0, 1].
int CubeFace(float x, float y, float z, float* u, float* v, float* major) {
  float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  int face;
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1;
    sc = x >= 0 ? -z : z;
    tc = -y;
    ma = ax;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3;
    sc = x;
    tc = y >= 0 ? z : -z;
    ma = ay;
  } else {
    face = z >= 0 ? 4 : 5;
    sc = z >= 0 ? x : -x;
    tc = -y;
    ma = az;
  }
  if (ma == 0.0f) ma = 1.0f;
  *u = 0.5f * (sc / ma + 1.0f);
  *v = 0.5f * (tc / ma + 1.0f);
  *major = ma;
  return face;
}

struct LevelChoice {
  DWORD filter;
  UINT level0, level1;
  float blend;  // weight of level1
};

LevelChoice ChooseLevels(const SamplerState& s, float lod) {
  if (!(lod > 0.0f)) return {s.magFilter, s.firstLevel, s.firstLevel, 0.0f};  // magnification (or NaN)
  LevelChoice c = {s.minFilter, s.firstLevel, s.firstLevel, 0.0f};
  if (s.lastLevel == s.firstLevel) return c;
  if (lod > 30.0f) lod = 30.0f;
  if (s.mipFilter == D3DTEXF_POINT) {
    UINT level = static_cast<UINT>(lod + 0.5f);
    if (level < s.firstLevel) level = s.firstLevel;
    if (level > s.lastLevel) level = s.lastLevel;
    c.level0 = c.level1 = level;
    return c;
  }
  UINT base = static_cast<UINT>(lod);
  float frac = lod - static_cast<float>(base);
  if (base < s.firstLevel) {
    base = s.firstLevel;
    frac = 0.0f;
  }
  if (base >= s.lastLevel) {
    base = s.lastLevel;
    frac = 0.0f;
  }
  c.level0 = base;
  c.level1 = base + (frac > 0.0f ? 1 : 0);
  c.blend = frac;
  return c;
}

float LaneLod(const SamplerState& s, const SampleRequest& r, int lane, float width, float height, float depth) {
  float lod = 0.0f;
  if (r.lodMode == LodMode::Explicit) {
    lod = r.lod ? r.lod[lane] : 0.0f;
  } else if (r.ddx[0] && r.ddy[0]) {
    float dux = r.ddx[0][lane] * width, duy = r.ddy[0][lane] * width;
    float dvx = r.ddx[1] ? r.ddx[1][lane] * height : 0.0f, dvy = r.ddy[1] ? r.ddy[1][lane] * height : 0.0f;
    float dwx = r.ddx[2] ? r.ddx[2][lane] * depth : 0.0f, dwy = r.ddy[2] ? r.ddy[2][lane] * depth : 0.0f;
    float rx = dux * dux + dvx * dvx + dwx * dwx;
    float ry = duy * duy + dvy * dvy + dwy * dwy;
    float rho2 = rx > ry ? rx : ry;
    lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -100.0f;
    if (r.lodMode == LodMode::Bias && r.lod) lod += r.lod[lane];
  } else if (r.lodMode == LodMode::Bias && r.lod) {
    lod = r.lod[lane];
  }
  return lod + s.lodBias;
}

}  // namespace

void DrawSamplers::Sample(const SampleRequest& request) const {
  static const float kMissing[4] = {0, 0, 0, 1};
  int slot = firstSlot_ + request.sampler;
  if (request.sampler < 0 || request.sampler >= slotCount_) slot = -1;
  SampleSlot(slot, request, kMissing);
}

void DrawSamplers::SampleSlot(int slot, const SampleRequest& r, const float missing[4]) const {
  const SamplerState* s = slot >= 0 && slot < kSamplerSlots ? &state_->samplers[slot] : nullptr;
  int count = r.count;
  if (!s || !s->texture || (s->texture->type == D3DRTYPE_TEXTURE) != (r.kind == SampleKind::Tex2D || r.kind == SampleKind::Tex1D) ||
      (s->texture->type == D3DRTYPE_CUBETEXTURE) != (r.kind == SampleKind::Cube)) {
    for (int lane = 0; lane < count; ++lane)
      for (int c = 0; c < 4; ++c)
        if (r.out[c]) r.out[c][lane] = missing[c];
    return;
  }
  const TextureView& t = *s->texture;
  const float* cu = r.coord[0];
  const float* cv = r.coord[1];
  const float* cw = r.coord[2];
  const float* cq = r.coord[3];
  static const float kZeros[kShaderLanes] = {};
  if (!cu) cu = kZeros;
  if (!cv) cv = kZeros;
  if (!cw) cw = kZeros;
  bool project = r.projected && cq;

  if (r.kind == SampleKind::Tex2D || r.kind == SampleKind::Tex1D) {
    const LevelView& base = t.levels[0][0];
    // Fast path: one level and one filter, plain coordinates.
    if (!s->needsLod && !project) {
      const LevelView& level = t.levels[0][s->firstLevel];
      DWORD filter = s->magFilter;
      if (filter == D3DTEXF_POINT && t.format == D3DFMT_A32B32G32R32F && r.out[0] && r.out[1] && r.out[2] && r.out[3]) {
        // Point sampling of a float texture: the filter's working image and weight map.
        const int width = static_cast<int>(level.width), height = static_cast<int>(level.height);
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        float* __restrict o0 = r.out[0];
        float* __restrict o1 = r.out[1];
        float* __restrict o2 = r.out[2];
        float* __restrict o3 = r.out[3];
        const uint8_t* active = r.active;
        const BYTE* bits = level.bits;
        const ptrdiff_t pitch = level.rowPitch;
        const bool copied = level.bits == s->copiedLevel;
        auto texelOf = [&](int lane) SCANBLUR_ALWAYS_INLINE -> const float* {
          float fx = cu[lane] * fw, fy = cv[lane] * fh;
          if (fx >= 0.0f && fx < fw && fy >= 0.0f && fy < fh) {  // false for NaN too
            int x = static_cast<int>(fx), y = static_cast<int>(fy);  // truncation floors here
            return copied ? reinterpret_cast<const float*>(s->Texel(level, x, y))
                          : reinterpret_cast<const float*>(bits + y * pitch + static_cast<ptrdiff_t>(x) * 16);
          }
          int ix, iy;
          if (!Address(FloorToInt(fx), width, s->addressU, &ix) || !Address(FloorToInt(fy), height, s->addressV, &iy))
            return s->border;
          return reinterpret_cast<const float*>(s->Texel(level, ix, iy));
        };
        int lane = 0;
#if defined(__SSE2__)
        if (!active) {
          // Four texels at a time, turned from texel-major to component-major.
          for (; lane + 4 <= count; lane += 4) {
            __m128 a = _mm_loadu_ps(texelOf(lane)), b = _mm_loadu_ps(texelOf(lane + 1));
            __m128 c = _mm_loadu_ps(texelOf(lane + 2)), d = _mm_loadu_ps(texelOf(lane + 3));
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(o0 + lane, a);
            _mm_storeu_ps(o1 + lane, b);
            _mm_storeu_ps(o2 + lane, c);
            _mm_storeu_ps(o3 + lane, d);
          }
        }
#endif
        for (; lane < count; ++lane) {
          if (active && !active[lane]) continue;
          const float* texel = texelOf(lane);
          o0[lane] = texel[0];
          o1[lane] = texel[1];
          o2[lane] = texel[2];
          o3[lane] = texel[3];
        }
        return;
      }
      Sample2DFunction sample = Sample2DFor(*s);
      for (int lane = 0; lane < count; ++lane) {
        if (r.active && !r.active[lane]) continue;
        float texel[4];
        sample(*s, level, filter, cu[lane], cv[lane], texel);
        for (int c = 0; c < 4; ++c)
          if (r.out[c]) r.out[c][lane] = texel[c];
      }
      return;
    }
    Sample2DFunction sample = Sample2DFor(*s);
    bool haveLast = false;
    float lastDx[2] = {0, 0}, lastDy[2] = {0, 0};
    LevelChoice choice = {s->magFilter, s->firstLevel, s->firstLevel, 0.0f};
    for (int lane = 0; lane < count; ++lane) {
      if (r.active && !r.active[lane]) continue;
      float u = cu[lane], v = cv[lane];
      float lodScale = 1.0f;
      if (project) {
        float q = cq[lane];
        float inv = q != 0.0f ? 1.0f / q : 0.0f;
        u *= inv;
        v *= inv;
        lodScale = std::fabs(inv);
      }
      // The lanes of a quad share their (coarse) derivatives: choose the levels once for them.
      bool sameAsLast = haveLast && !project && r.lodMode == LodMode::Implicit && r.ddx[0] && r.ddy[0] &&
                        r.ddx[0][lane] == lastDx[0] && r.ddy[0][lane] == lastDy[0] &&
                        (!r.ddx[1] || r.ddx[1][lane] == lastDx[1]) && (!r.ddy[1] || r.ddy[1][lane] == lastDy[1]);
      if (!sameAsLast) {
        float lod = s->needsLod ? LaneLod(*s, r, lane, base.width * lodScale, base.height * lodScale, 1.0f) : 0.0f;
        choice = ChooseLevels(*s, lod);
        haveLast = r.ddx[0] && r.ddy[0];
        if (haveLast) {
          lastDx[0] = r.ddx[0][lane];
          lastDy[0] = r.ddy[0][lane];
          lastDx[1] = r.ddx[1] ? r.ddx[1][lane] : 0.0f;
          lastDy[1] = r.ddy[1] ? r.ddy[1][lane] : 0.0f;
        }
      }
      float texel[4];
      sample(*s, t.levels[0][choice.level0], choice.filter, u, v, texel);
      if (choice.level1 != choice.level0) {
        float second[4];
        sample(*s, t.levels[0][choice.level1], choice.filter, u, v, second);
        for (int c = 0; c < 4; ++c) texel[c] += choice.blend * (second[c] - texel[c]);
      }
      for (int c = 0; c < 4; ++c)
        if (r.out[c]) r.out[c][lane] = texel[c];
    }
    return;
  }

  if (r.kind == SampleKind::Tex3D) {
    const LevelView& base = t.levels[0][0];
    for (int lane = 0; lane < count; ++lane) {
      if (r.active && !r.active[lane]) continue;
      float u = cu[lane], v = cv[lane], w = cw[lane];
      if (project) {
        float q = cq[lane];
        float inv = q != 0.0f ? 1.0f / q : 0.0f;
        u *= inv;
        v *= inv;
        w *= inv;
      }
      float lod = s->needsLod ? LaneLod(*s, r, lane, base.width, base.height, base.depth) : 0.0f;
      LevelChoice choice = ChooseLevels(*s, lod);
      float texel[4];
      Sample3D(*s, t.levels[0][choice.level0], choice.filter, u, v, w, texel);
      if (choice.level1 != choice.level0) {
        float second[4];
        Sample3D(*s, t.levels[0][choice.level1], choice.filter, u, v, w, second);
        for (int c = 0; c < 4; ++c) texel[c] += choice.blend * (second[c] - texel[c]);
      }
      for (int c = 0; c < 4; ++c)
        if (r.out[c]) r.out[c][lane] = texel[c];
    }
    return;
  }

  // Cube: faces clamp at their edges.
  SamplerState faceSampler = *s;
  faceSampler.addressU = faceSampler.addressV = D3DTADDRESS_CLAMP;
  for (int lane = 0; lane < count; ++lane) {
    if (r.active && !r.active[lane]) continue;
    float u, v, major;
    int face = CubeFace(cu[lane], cv[lane], cw[lane], &u, &v, &major);
    float size = static_cast<float>(t.levels[face][0].width);
    float lod = 0.0f;
    if (s->needsLod) {
      // Derivatives of the direction, scaled onto the face.
      float scale = size * 0.5f / major;
      SampleRequest scaled = r;
      lod = LaneLod(*s, scaled, lane, scale, scale, scale);
    }
    LevelChoice choice = ChooseLevels(*s, lod);
    float texel[4];
    Sample2D(faceSampler, t.levels[face][choice.level0], choice.filter, u, v, texel);
    if (choice.level1 != choice.level0) {
      float second[4];
      Sample2D(faceSampler, t.levels[face][choice.level1], choice.filter, u, v, second);
      for (int c = 0; c < 4; ++c) texel[c] += choice.blend * (second[c] - texel[c]);
    }
    for (int c = 0; c < 4; ++c)
      if (r.out[c]) r.out[c][lane] = texel[c];
  }
}

}  // namespace pipeline
}  // namespace scanblur
