#include "platform/direct3d9/pipeline/texture_stages.h"

#include <cstring>

namespace scanblur {
namespace pipeline {
namespace {

struct Rgba {
  float c[4];
};

inline float Sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

struct LaneInputs {
  Rgba diffuse, specular, current, temp, texture, factor, constant;
};

inline Rgba Argument(DWORD arg, const LaneInputs& in) {
  Rgba v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = in.diffuse; break;
    case D3DTA_CURRENT: v = in.current; break;
    case D3DTA_TEXTURE: v = in.texture; break;
    case D3DTA_TFACTOR: v = in.factor; break;
    case D3DTA_SPECULAR: v = in.specular; break;
    case D3DTA_TEMP: v = in.temp; break;
    case D3DTA_CONSTANT: v = in.constant; break;
    default: v = in.current; break;
  }
  if (arg & D3DTA_COMPLEMENT)
    for (float& x : v.c) x = 1.0f - x;
  if (arg & D3DTA_ALPHAREPLICATE) v.c[0] = v.c[1] = v.c[2] = v.c[3];
  return v;
}

// One operation on components [first, last) of the arguments.
void Operate(DWORD op, const Rgba& a0, const Rgba& a1, const Rgba& a2, const LaneInputs& in, int first, int last,
             Rgba* out) {
  for (int k = first; k < last; ++k) {
    float x1 = a1.c[k], x2 = a2.c[k], x0 = a0.c[k];
    float r;
    switch (op) {
      case D3DTOP_SELECTARG1: r = x1; break;
      case D3DTOP_SELECTARG2: r = x2; break;
      case D3DTOP_MODULATE: r = x1 * x2; break;
      case D3DTOP_MODULATE2X: r = 2.0f * x1 * x2; break;
      case D3DTOP_MODULATE4X: r = 4.0f * x1 * x2; break;
      case D3DTOP_ADD: r = x1 + x2; break;
      case D3DTOP_ADDSIGNED: r = x1 + x2 - 0.5f; break;
      case D3DTOP_ADDSIGNED2X: r = 2.0f * (x1 + x2 - 0.5f); break;
      case D3DTOP_SUBTRACT: r = x1 - x2; break;
      case D3DTOP_ADDSMOOTH: r = x1 + x2 - x1 * x2; break;
      case D3DTOP_BLENDDIFFUSEALPHA: r = x1 * in.diffuse.c[3] + x2 * (1.0f - in.diffuse.c[3]); break;
      case D3DTOP_BLENDTEXTUREALPHA: r = x1 * in.texture.c[3] + x2 * (1.0f - in.texture.c[3]); break;
      case D3DTOP_BLENDFACTORALPHA: r = x1 * in.factor.c[3] + x2 * (1.0f - in.factor.c[3]); break;
      case D3DTOP_BLENDTEXTUREALPHAPM: r = x1 + x2 * (1.0f - in.texture.c[3]); break;
      case D3DTOP_BLENDCURRENTALPHA: r = x1 * in.current.c[3] + x2 * (1.0f - in.current.c[3]); break;
      case D3DTOP_PREMODULATE: r = x1 * x2; break;
      case D3DTOP_MODULATEALPHA_ADDCOLOR: r = k < 3 ? x1 + a1.c[3] * x2 : x1; break;
      case D3DTOP_MODULATECOLOR_ADDALPHA: r = k < 3 ? x1 * x2 + a1.c[3] : x1 * x2; break;
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR: r = k < 3 ? (1.0f - a1.c[3]) * x2 + x1 : x1; break;
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA: r = k < 3 ? (1.0f - x1) * x2 + a1.c[3] : x1 * x2; break;
      case D3DTOP_MULTIPLYADD: r = x0 + x1 * x2; break;
      case D3DTOP_LERP: r = x0 * x1 + (1.0f - x0) * x2; break;
      default: r = in.current.c[k]; break;  // bump mapping: passes the current colour on
    }
    out->c[k] = Sat(r);
  }
}

inline float Dot3Signed(const Rgba& a, const Rgba& b) {
  float d = 4.0f * ((a.c[0] - 0.5f) * (b.c[0] - 0.5f) + (a.c[1] - 0.5f) * (b.c[1] - 0.5f) + (a.c[2] - 0.5f) * (b.c[2] - 0.5f));
  return Sat(d);
}

}  // namespace

void RunTextureStages(const DrawState& s, const DrawSamplers& samplers, int count, bool quads, const uint8_t* active,
                      float (*varyings)[4][kShaderLanes], float (*color)[kShaderLanes]) {
  static const float kWhite[4] = {1, 1, 1, 1};
  // Texture lookups first: stage coordinates do not depend on other stages here.
  alignas(64) float texel[kMaxTextureStages][4][kShaderLanes];
  for (int st = 0; st < s.stageCount; ++st) {
    const StageState& g = s.stages[st];
    if (!g.usesTexture) continue;
    int v = s.stageVarying[st];
    SampleRequest r = {};
    r.sampler = st;
    const TextureView* texture = s.samplers[st].texture;
    r.kind = !texture || texture->type == D3DRTYPE_TEXTURE ? SampleKind::Tex2D
             : texture->type == D3DRTYPE_CUBETEXTURE   ? SampleKind::Cube
                                                       : SampleKind::Tex3D;
    r.lodMode = LodMode::Implicit;
    r.count = count;
    r.active = active;
    for (int c = 0; c < 4; ++c) r.out[c] = texel[st][c];
    alignas(64) float coords[4][kShaderLanes];
    alignas(64) float dx[3][kShaderLanes], dy[3][kShaderLanes];
    if (v >= 0) {
      for (int c = 0; c < 3; ++c) r.coord[c] = varyings[v][c];
      if (g.projected) {
        // Divide here so that derivatives see the projected coordinates.
        const float* q = varyings[v][g.projectComponent & 3];
        for (int c = 0; c < 3; ++c)
          for (int lane = 0; lane < count; ++lane) coords[c][lane] = q[lane] != 0.0f ? varyings[v][c][lane] / q[lane] : 0.0f;
        for (int c = 0; c < 3; ++c) r.coord[c] = coords[c];
      }
    } else {
      std::memset(coords, 0, sizeof coords);
      for (int c = 0; c < 3; ++c) r.coord[c] = coords[c];
    }
    if (quads && s.samplers[st].needsLod) {
      for (int c = 0; c < 3; ++c) {
        const float* u = r.coord[c];
        for (int base = 0; base < count; base += 4) {
          float ddx = u[base + 1] - u[base], ddy = u[base + 2] - u[base];
          for (int k = 0; k < 4; ++k) {
            dx[c][base + k] = ddx;
            dy[c][base + k] = ddy;
          }
        }
        r.ddx[c] = dx[c];
        r.ddy[c] = dy[c];
      }
    }
    samplers.SampleSlot(st, r, kWhite);
  }

  for (int lane = 0; lane < count; ++lane) {
    LaneInputs in;
    for (int c = 0; c < 4; ++c) {
      in.diffuse.c[c] = s.diffuseVarying >= 0 ? varyings[s.diffuseVarying][c][lane] : 1.0f;
      in.specular.c[c] = s.specularVarying >= 0 ? varyings[s.specularVarying][c][lane] : 0.0f;
      in.factor.c[c] = s.textureFactor[c];
      in.temp.c[c] = 0.0f;
    }
    in.current = in.diffuse;
    for (int st = 0; st < s.stageCount; ++st) {
      const StageState& g = s.stages[st];
      if (g.usesTexture)
        for (int c = 0; c < 4; ++c) in.texture.c[c] = texel[st][c][lane];
      else
        in.texture = {{1, 1, 1, 1}};
      std::memcpy(in.constant.c, g.constant, sizeof in.constant.c);
      Rgba result = in.current;
      Rgba c0 = Argument(g.colorArg0, in), c1 = Argument(g.colorArg1, in), c2 = Argument(g.colorArg2, in);
      if (g.colorOp == D3DTOP_DOTPRODUCT3) {
        float d = Dot3Signed(c1, c2);
        result = {{d, d, d, d}};  // the dot product fills alpha too
      } else {
        Operate(g.colorOp, c0, c1, c2, in, 0, 3, &result);
        if (g.alphaOp != D3DTOP_DISABLE) {
          Rgba a0 = Argument(g.alphaArg0, in), a1 = Argument(g.alphaArg1, in), a2 = Argument(g.alphaArg2, in);
          if (g.alphaOp == D3DTOP_DOTPRODUCT3) result.c[3] = Dot3Signed(a1, a2);
          else Operate(g.alphaOp, a0, a1, a2, in, 3, 4, &result);
        }
      }
      if (g.resultArg == D3DTA_TEMP) in.temp = result;
      else in.current = result;
    }
    if (s.specularAdd)
      for (int c = 0; c < 3; ++c) in.current.c[c] = Sat(in.current.c[c] + in.specular.c[c]);
    for (int c = 0; c < 4; ++c) color[c][lane] = in.current.c[c];
  }
}

}  // namespace pipeline
}  // namespace scanblur
