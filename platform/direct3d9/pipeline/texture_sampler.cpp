/*
 * Turns a batch of shader lanes into texels, writing each lane's four channels to separate output
 * arrays. A request arrives by program sampler number, is mapped to a slot of the draw state, and
 * then branches by texture kind. Unprojected 2D lanes go to the wide loops; projected, volume and
 * cube lanes are sampled one by one. Where the level of detail matters, derivatives or a given
 * value become a LOD, the LOD becomes one or two mip levels with a filter, and two levels are
 * blended linearly. The draw state is only read, so nothing carries over from one request to the
 * next.
 */
#include "platform/direct3d9/pipeline/texture_sampler.h"

#include <cmath>
#include <cstring>

#include "platform/direct3d9/pipeline/texture_sampler_lanes.h"
#include "platform/direct3d9/pipeline/texture_sampler_texels.h"

namespace scanblur {
namespace pipeline {
namespace {

using texels::Fetch3D;
using texels::FloorToInt;
using texels::Sample2DWith;

using Sample2DFunction = void (*)(const SamplerState&, const LevelView&, DWORD, float, float, float*);

// Resolved once before a lane loop so the format is not examined again for each texel. Formats
// without a case here share instantiation 0, which is also the one cube faces use whatever their
// format.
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
  // Texel centres lie at half-integers, so the shift makes the integer part name the lower
  // neighbour. With width 4 and u = 0.5, fu goes from 2.0 to 1.5: texels 1 and 2 are blended with
  // weight 0.5 each.
  fu -= 0.5f;
  fv -= 0.5f;
  fw -= 0.5f;
  int x0 = FloorToInt(fu), y0 = FloorToInt(fv), z0 = FloorToInt(fw);
  float a[3] = {fu - x0, fv - y0, fw - z0};
  // The negated test also catches NaN, which fails both comparisons; such a weight falls back to
  // the lower texel alone.
  for (float& f : a)
    if (!(f >= 0.0f && f <= 1.0f)) f = 0.0f;
  float result[4] = {0, 0, 0, 0};
  // The bits of corner select the neighbour on each axis: corner 5 (binary 101) is x0 + 1, y0, z0
  // + 1. The eight weights sum to 1 up to rounding.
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
  // Ties go to x first, then y. For (2, 1, -1) the x axis wins: face 0, sc = 1, tc = -1, ma = 2,
  // which gives u = 0.75 and v = 0.25.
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
  // A zero vector has no major axis; dividing by 1 instead puts it at the centre of face 0 and
  // keeps NaN out of the coordinates and the caller's LOD scale.
  if (ma == 0.0f) ma = 1.0f;
  *u = 0.5f * (sc / ma + 1.0f);
  *v = 0.5f * (tc / ma + 1.0f);
  *major = ma;
  return face;
}

// The mip levels and filter for one lane. Equal levels mean a single fetch, and blend is then
// ignored.
struct LevelChoice {
  DWORD filter;
  UINT level0, level1;
  float blend;  // weight of level1
};

// The LOD counts from level 0 of the texture, not from firstLevel, and the result is clamped to
// firstLevel..lastLevel. With linear mip blending over levels 0 to 5, a LOD of 2.25 gives levels 2
// and 3 with blend 0.25.
LevelChoice ChooseLevels(const SamplerState& s, float lod) {
  if (!(lod > 0.0f)) return {s.magFilter, s.firstLevel, s.firstLevel, 0.0f};  // magnification (or NaN)
  LevelChoice c = {s.minFilter, s.firstLevel, s.firstLevel, 0.0f};
  if (s.lastLevel == s.firstLevel) return c;
  // Capped before the conversions below, because converting an infinite or huge float to UINT is
  // undefined.
  if (lod > 30.0f) lod = 30.0f;
  if (s.mipFilter == D3DTEXF_POINT) {
    // Rounds to the nearest level: 1.4 picks level 1, 1.5 picks level 2.
    UINT level = static_cast<UINT>(lod + 0.5f);
    if (level < s.firstLevel) level = s.firstLevel;
    if (level > s.lastLevel) level = s.lastLevel;
    c.level0 = c.level1 = level;
    return c;
  }
  UINT base = static_cast<UINT>(lod);
  float frac = lod - static_cast<float>(base);
  // Below the first permitted level the fraction belongs to a pair that may not be read, so it is
  // dropped and firstLevel is used alone.
  if (base < s.firstLevel) {
    base = s.firstLevel;
    frac = 0.0f;
  }
  if (base >= s.lastLevel) {
    base = s.lastLevel;
    frac = 0.0f;
  }
  c.level0 = base;
  // A nonzero fraction survives only when base is below lastLevel, so base + 1 stays in range. A
  // zero fraction keeps both levels equal and saves the second fetch.
  c.level1 = base + (frac > 0.0f ? 1 : 0);
  c.blend = frac;
  return c;
}

// The width, height and depth arguments convert derivatives to texels; callers fold projection or
// cube-face scaling into them. The sampler's own bias is added in every mode, explicit LOD
// included.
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
    // Halving the logarithm of the squared length avoids a square root: a step of 4 texels gives
    // rho2 = 16 and a LOD of 2. A zero footprint takes a finite, strongly negative LOD instead of
    // the logarithm of zero.
    lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) : -100.0f;
    if (r.lodMode == LodMode::Bias && r.lod) lod += r.lod[lane];
  } else if (r.lodMode == LodMode::Bias && r.lod) {
    lod = r.lod[lane];
  }
  return lod + s.lodBias;
}

}  // namespace

namespace {

// The derivatives of the last lane whose levels were chosen: the lanes of a quad share their
// (coarse) derivatives, so their levels are chosen once.
struct LastDerivatives {
  bool have = false;
  float dx[2] = {0, 0}, dy[2] = {0, 0};

  // Only implicit LOD can be shared, since the bias and explicit modes may read a different r.lod
  // value for each lane. NaN derivatives compare unequal, so those lanes are chosen afresh.
  bool Same(const SampleRequest& r, int lane) const {
    return have && r.lodMode == LodMode::Implicit && r.ddx[0] && r.ddy[0] && r.ddx[0][lane] == dx[0] &&
           r.ddy[0][lane] == dy[0] && (!r.ddx[1] || r.ddx[1][lane] == dx[1]) && (!r.ddy[1] || r.ddy[1][lane] == dy[1]);
  }
  void Remember(const SampleRequest& r, int lane) {
    have = r.ddx[0] && r.ddy[0];
    if (!have) return;
    dx[0] = r.ddx[0][lane];
    dy[0] = r.ddy[0][lane];
    dx[1] = r.ddx[1] ? r.ddx[1][lane] : 0.0f;
    dy[1] = r.ddy[1] ? r.ddy[1][lane] : 0.0f;
  }
};

// 2D lanes whose level of detail matters, without projection: every lane's levels are chosen
// first (once per quad, whose lanes share derivatives), then each run of lanes with the same
// choice goes through the wide loops, which give the per-lane rules' bits.
void SampleMipmapped2D(const SamplerState& s, const SampleRequest& r, const float* cu, const float* cv) {
  const TextureView& t = *s.texture;
  const LevelView& base = t.levels[0][0];
  const int count = r.count;
  // The blend weight counts only when two levels are read; otherwise a difference in it must not
  // split a run.
  auto same = [](const LevelChoice& a, const LevelChoice& b) {
    return a.filter == b.filter && a.level0 == b.level0 && a.level1 == b.level1 && (a.level0 == a.level1 || a.blend == b.blend);
  };
  // The distinct choices in lane order, and each lane's; idle lanes join the run before them
  // (the first run, before any active lane), as the wide loops skip them.
  LevelChoice choices[kShaderLanes];
  uint8_t pick[kShaderLanes];
  int distinct = 0, current = 0;
  LastDerivatives last;
  for (int lane = 0; lane < count; ++lane) {
    if (r.active && !r.active[lane]) {
      pick[lane] = static_cast<uint8_t>(current);
      continue;
    }
    if (!last.Same(r, lane)) {
      float lod = s.needsLod ? LaneLod(s, r, lane, static_cast<float>(base.width), static_cast<float>(base.height), 1.0f) : 0.0f;
      LevelChoice choice = ChooseLevels(s, lod);
      // A new choice is compared with the current one only, so the sequence A, B, A stores three
      // entries. Each active lane adds at most one, which bounds the array by the lane count.
      if (distinct == 0 || !same(choice, choices[current])) {
        choices[distinct] = choice;
        current = distinct++;
      }
      last.Remember(r, lane);
    }
    pick[lane] = static_cast<uint8_t>(current);
  }
  // With no active lane, choices holds nothing that could be read, and no output is written.
  if (distinct == 0) return;
  for (int start = 0; start < count;) {
    const LevelChoice& c = choices[pick[start]];
    int end = start + 1;
    while (end < count && pick[end] == pick[start]) ++end;
    const int n = end - start;
    // All per-lane pointers advance by start, so the wide loops see the run as lanes 0 to n - 1.
    // Null outputs and a null active mask must stay null rather than be offset.
    const uint8_t* active = r.active ? r.active + start : nullptr;
    float* out[4];
    for (int k = 0; k < 4; ++k) out[k] = r.out[k] ? r.out[k] + start : nullptr;
    SampleLevelLanes(s, t.levels[0][c.level0], c.filter, n, cu + start, cv + start, active, out);
    if (c.level1 != c.level0) {
      alignas(64) float second[4][kShaderLanes];
      float* secondOut[4] = {second[0], second[1], second[2], second[3]};
      SampleLevelLanes(s, t.levels[0][c.level1], c.filter, n, cu + start, cv + start, active, secondOut);
      for (int k = 0; k < 4; ++k) {
        if (!out[k]) continue;
        // Idle lanes are skipped here too: the wide loops leave their entries in second unset, and
        // their outputs must keep their values.
        for (int i = 0; i < n; ++i)
          if (!active || active[i]) out[k][i] += c.blend * (second[k][i] - out[k][i]);
      }
    }
    start = end;
  }
}

}  // namespace

void DrawSamplers::Sample(const SampleRequest& request) const {
  static const float kMissing[4] = {0, 0, 0, 1};
  // The sampler number is checked against this stage's own range, because an offset slot could
  // otherwise land on another stage's sampler. Slot -1 makes SampleSlot write the missing value.
  int slot = firstSlot_ + request.sampler;
  if (request.sampler < 0 || request.sampler >= slotCount_) slot = -1;
  SampleSlot(slot, request, kMissing);
}

bool DrawSamplers::NeedsDerivatives(int sampler) const {
  const int slot = firstSlot_ + sampler;
  if (sampler < 0 || sampler >= slotCount_ || slot < 0 || slot >= kSamplerSlots) return false;
  const SamplerState& s = state_->samplers[slot];
  return s.texture && s.needsLod;
}

// Returns 0 to decline. Unlike SampleSlot, which replaces null coordinates with zeros, this needs
// both arrays present, and it declines whenever there is an active mask.
int DrawSamplers::FloatTexelRun(const SampleRequest& r, const BYTE** first, ptrdiff_t* stride) const {
  // The requests SampleSlot sends to SampleLevelLanes as they are.
  const int slot = firstSlot_ + r.sampler;
  if (r.sampler < 0 || r.sampler >= slotCount_ || slot < 0 || slot >= kSamplerSlots) return 0;
  const SamplerState& s = state_->samplers[slot];
  if (!s.texture || s.texture->type != D3DRTYPE_TEXTURE || (r.kind != SampleKind::Tex2D && r.kind != SampleKind::Tex1D) ||
      s.needsLod || (r.projected && r.coord[3]) || r.active || !r.coord[0] || !r.coord[1])
    return 0;
  // The qualification is required: inside the member function the bare name would find the member
  // and hide the namespace function.
  return pipeline::FloatTexelRun(s, s.texture->levels[0][s.firstLevel], s.magFilter, r.count, r.coord[0], r.coord[1], first,
                                 stride);
}

void DrawSamplers::SampleSlot(int slot, const SampleRequest& r, const float missing[4]) const {
  const SamplerState* s = slot >= 0 && slot < kSamplerSlots ? &state_->samplers[slot] : nullptr;
  int count = r.count;
  // The two comparisons pair 2D textures with Tex2D or Tex1D and cube textures with Cube; any
  // other type is left to Tex3D. On a mismatch every lane is filled, idle ones included.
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
    // One level and one filter, plain coordinates: the wide loops.
    if (!s->needsLod && !project) {
      // Without a LOD the magnification filter and firstLevel apply, the same choice ChooseLevels
      // makes for a LOD of 0.
      SampleLevelLanes(*s, t.levels[0][s->firstLevel], s->magFilter, count, cu, cv, r.active, r.out);
      return;
    }
    if (!project) {
      SampleMipmapped2D(*s, r, cu, cv);
      return;
    }
    Sample2DFunction sample = Sample2DFor(*s);
    LastDerivatives last;
    LevelChoice choice = {s->magFilter, s->firstLevel, s->firstLevel, 0.0f};
    for (int lane = 0; lane < count; ++lane) {
      if (r.active && !r.active[lane]) continue;
      float u = cu[lane], v = cv[lane];
      float lodScale = 1.0f;
      if (project) {
        float q = cq[lane];
        // A zero q sends the coordinates to 0 instead of dividing by zero.
        float inv = q != 0.0f ? 1.0f / q : 0.0f;
        u *= inv;
        v *= inv;
        // The derivatives shrink with the coordinates: q = 2 halves the width and height given to
        // LaneLod, which lowers a derivative-based LOD by 1.
        lodScale = std::fabs(inv);
      }
      // Projected lanes scale their derivatives each: no sharing.
      if (project || !last.Same(r, lane)) {
        float lod = s->needsLod ? LaneLod(*s, r, lane, base.width * lodScale, base.height * lodScale, 1.0f) : 0.0f;
        choice = ChooseLevels(*s, lod);
        last.Remember(r, lane);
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
      // Depth counts as a third texel axis here, so a fast change in w alone can select a smaller
      // level.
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
  // Set on a copy because the draw state is shared and const; the original still supplies the
  // filters and LOD settings.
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
      // CubeFace maps sc to 0.5 * (sc / major + 1), so one unit of direction covers size * 0.5 /
      // major texels: 64 for a 256-texel face with major = 2. The same factor serves all three
      // components.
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
