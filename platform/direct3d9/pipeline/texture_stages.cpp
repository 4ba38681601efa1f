#include "platform/direct3d9/pipeline/texture_stages.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/direct3d9/pipeline/lane_math.h"

namespace scanblur {
namespace pipeline {
namespace {

using Lanes = float[kShaderLanes];

// x > 0 ? (x < 1 ? x : 1) : 0 in the form that compiles to max and min (and vectorises).
inline float Sat(float x) { return SaturateLane(x); }

// The registers of the cascade, component-major over the batch's lanes.
struct Registers {
  const float (*diffuse)[kShaderLanes];
  const float (*specular)[kShaderLanes];
  const float (*texture)[kShaderLanes];
  const float (*current)[kShaderLanes];  // diffuse until a stage writes the colour
  float (*temp)[kShaderLanes];
  float factor[4][kShaderLanes];
  float constant[4][kShaderLanes];
  float modified[3][kShaderLanes];  // arguments with COMPLEMENT or ALPHAREPLICATE
  int count;
};

// Component k of an argument as a lane array; slot picks the scratch row for modified arguments.
const float* Argument(DWORD arg, int k, Registers& r, int slot) {
  const float (*source)[kShaderLanes];
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: source = r.diffuse; break;
    case D3DTA_TEXTURE: source = r.texture; break;
    case D3DTA_TFACTOR: source = r.factor; break;
    case D3DTA_SPECULAR: source = r.specular; break;
    case D3DTA_TEMP: source = r.temp; break;
    case D3DTA_CONSTANT: source = r.constant; break;
    default: source = r.current; break;
  }
  int component = (arg & D3DTA_ALPHAREPLICATE) ? 3 : k;
  if (!(arg & D3DTA_COMPLEMENT)) return source[component];
  float* out = r.modified[slot];
  for (int lane = 0; lane < r.count; ++lane) out[lane] = 1.0f - source[component][lane];
  return out;
}

// out = Sat(a) and out = Sat(a * b) over n lanes, vectors at a time (the compiler keeps the
// scalar forms' compares scalar): the cascade's most common operations. out may be a or b.
void SaturatedRow(const float* a, int n, float* out) {
  int i = 0;
#if defined(__AVX2__)
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, SaturateLanes(_mm256_loadu_ps(a + i)));
#elif defined(__SSE2__)
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, SaturateLanes(_mm_loadu_ps(a + i)));
#endif
  for (; i < n; ++i) out[i] = Sat(a[i]);
}

void SaturatedProductRow(const float* a, const float* b, int n, float* out) {
  int i = 0;
#if defined(__AVX2__)
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, SaturateLanes(_mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i))));
#elif defined(__SSE2__)
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, SaturateLanes(_mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i))));
#endif
  for (; i < n; ++i) out[i] = Sat(a[i] * b[i]);
}

// Component k of one stage operation into out.
void Operate(DWORD op, const StageState& g, DWORD arg0, DWORD arg1, DWORD arg2, int k, Registers& r, float* out) {
  const int n = r.count;
  const float* a1 = Argument(arg1, k, r, 1);
  const float* a2 = Argument(arg2, k, r, 2);
  const float* a0 = (op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP) ? Argument(arg0, k, r, 0) : nullptr;
  auto blend = [&](const float* alpha) {
    for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] * alpha[i] + a2[i] * (1.0f - alpha[i]));
  };
  switch (op) {
    case D3DTOP_SELECTARG1: SaturatedRow(a1, n, out); return;
    case D3DTOP_SELECTARG2: SaturatedRow(a2, n, out); return;
    case D3DTOP_MODULATE:
    case D3DTOP_PREMODULATE: SaturatedProductRow(a1, a2, n, out); return;
    case D3DTOP_MODULATE2X:
      for (int i = 0; i < n; ++i) out[i] = Sat(2.0f * a1[i] * a2[i]);
      return;
    case D3DTOP_MODULATE4X:
      for (int i = 0; i < n; ++i) out[i] = Sat(4.0f * a1[i] * a2[i]);
      return;
    case D3DTOP_ADD:
      for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] + a2[i]);
      return;
    case D3DTOP_ADDSIGNED:
      for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] + a2[i] - 0.5f);
      return;
    case D3DTOP_ADDSIGNED2X:
      for (int i = 0; i < n; ++i) out[i] = Sat(2.0f * (a1[i] + a2[i] - 0.5f));
      return;
    case D3DTOP_SUBTRACT:
      for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] - a2[i]);
      return;
    case D3DTOP_ADDSMOOTH:
      for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] + a2[i] - a1[i] * a2[i]);
      return;
    case D3DTOP_BLENDDIFFUSEALPHA: blend(r.diffuse[3]); return;
    case D3DTOP_BLENDTEXTUREALPHA: blend(r.texture[3]); return;
    case D3DTOP_BLENDFACTORALPHA: blend(r.factor[3]); return;
    case D3DTOP_BLENDCURRENTALPHA: blend(r.current[3]); return;
    case D3DTOP_BLENDTEXTUREALPHAPM:
      for (int i = 0; i < n; ++i) out[i] = Sat(a1[i] + a2[i] * (1.0f - r.texture[3][i]));
      return;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: {
      if (k == 3) {  // on alpha these act as SELECTARG1 (add) or MODULATE
        bool add = op == D3DTOP_MODULATEALPHA_ADDCOLOR || op == D3DTOP_MODULATEINVALPHA_ADDCOLOR;
        for (int i = 0; i < n; ++i) out[i] = Sat(add ? a1[i] : a1[i] * a2[i]);
        return;
      }
      // Copy arg1's alpha before fetching it reuses a scratch row.
      float alpha1[kShaderLanes];
      std::memcpy(alpha1, Argument(arg1, 3, r, 0), sizeof(float) * n);
      a1 = Argument(arg1, k, r, 1);
      for (int i = 0; i < n; ++i) {
        float x;
        switch (op) {
          case D3DTOP_MODULATEALPHA_ADDCOLOR: x = a1[i] + alpha1[i] * a2[i]; break;
          case D3DTOP_MODULATEINVALPHA_ADDCOLOR: x = a1[i] + (1.0f - alpha1[i]) * a2[i]; break;
          case D3DTOP_MODULATECOLOR_ADDALPHA: x = a1[i] * a2[i] + alpha1[i]; break;
          default: x = (1.0f - a1[i]) * a2[i] + alpha1[i]; break;
        }
        out[i] = Sat(x);
      }
      return;
    }
    case D3DTOP_MULTIPLYADD:
      for (int i = 0; i < n; ++i) out[i] = Sat(a0[i] + a1[i] * a2[i]);
      return;
    case D3DTOP_LERP:
      for (int i = 0; i < n; ++i) out[i] = Sat(a0[i] * a1[i] + (1.0f - a0[i]) * a2[i]);
      return;
    default:  // bump mapping: passes the current colour on
      (void)g;
      for (int i = 0; i < n; ++i) out[i] = r.current[k][i];
      return;
  }
}

void DotProduct3(DWORD arg1, DWORD arg2, Registers& r, float* out) {
  const int n = r.count;
  float sum[kShaderLanes] = {};
  for (int k = 0; k < 3; ++k) {
    float x1[kShaderLanes];
    std::memcpy(x1, Argument(arg1, k, r, 1), sizeof(float) * n);
    const float* x2 = Argument(arg2, k, r, 2);
    for (int i = 0; i < n; ++i) sum[i] += (x1[i] - 0.5f) * (x2[i] - 0.5f);
  }
  for (int i = 0; i < n; ++i) out[i] = Sat(4.0f * sum[i]);
}

// Each quad's (top-right - top-left) and (bottom-left - top-left), in all four of its lanes
// (count is a multiple of 4).
void QuadDifferences(const float* u, int count, float* dx, float* dy) {
  int base = 0;
#if defined(__AVX2__)
  for (; base + 8 <= count; base += 8) {  // two quads, one per 128-bit half
    const __m256 v = _mm256_loadu_ps(u + base);
    const __m256 topLeft = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    _mm256_storeu_ps(dx + base, _mm256_sub_ps(_mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)), topLeft));
    _mm256_storeu_ps(dy + base, _mm256_sub_ps(_mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), topLeft));
  }
#endif
  for (; base < count; base += 4) {
    float ddx = u[base + 1] - u[base], ddy = u[base + 2] - u[base];
    for (int k = 0; k < 4; ++k) {
      dx[base + k] = ddx;
      dy[base + k] = ddy;
    }
  }
}

// White in every lane, whatever the lane count: the diffuse colour of a vertex format without
// one, and the texture of a stage without one.
const struct WhiteLanes {
  float lanes[4][kShaderLanes];
  WhiteLanes() {
    for (auto& component : lanes)
      for (float& lane : component) lane = 1.0f;
  }
} kWhiteLanes;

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
        QuadDifferences(r.coord[c], count, dx[c], dy[c]);
        r.ddx[c] = dx[c];
        r.ddy[c] = dy[c];
      }
    }
    samplers.SampleSlot(st, r, kWhite);
  }

  static const float kZeroLanes[4][kShaderLanes] = {};
  alignas(64) float temp[4][kShaderLanes];
  alignas(64) float result[4][kShaderLanes];
  Registers r;
  r.count = count;
  r.diffuse = s.diffuseVarying >= 0 ? varyings[s.diffuseVarying] : kWhiteLanes.lanes;
  r.specular = s.specularVarying >= 0 ? varyings[s.specularVarying] : kZeroLanes;
  r.current = r.diffuse;
  r.temp = temp;
  auto selects = [](const StageState& g, DWORD source) {
    const DWORD args[6] = {g.colorArg0, g.colorArg1, g.colorArg2, g.alphaArg0, g.alphaArg1, g.alphaArg2};
    for (DWORD arg : args)
      if ((arg & D3DTA_SELECTMASK) == source) return true;
    return false;
  };
  bool factorFilled = false;
  for (int st = 0; st < s.stageCount; ++st)
    if (s.stages[st].resultArg == D3DTA_TEMP || selects(s.stages[st], D3DTA_TEMP)) {
      for (int c = 0; c < 4; ++c) std::memset(temp[c], 0, sizeof(float) * count);  // TEMP starts at zero
      break;
    }
  for (int st = 0; st < s.stageCount; ++st) {
    const StageState& g = s.stages[st];
    r.texture = g.usesTexture ? texel[st] : kWhiteLanes.lanes;
    if (!factorFilled && (selects(g, D3DTA_TFACTOR) || g.colorOp == D3DTOP_BLENDFACTORALPHA ||
                          g.alphaOp == D3DTOP_BLENDFACTORALPHA)) {
      for (int c = 0; c < 4; ++c)
        for (int lane = 0; lane < count; ++lane) r.factor[c][lane] = s.textureFactor[c];
      factorFilled = true;
    }
    if (selects(g, D3DTA_CONSTANT))
      for (int c = 0; c < 4; ++c)
        for (int lane = 0; lane < count; ++lane) r.constant[c][lane] = g.constant[c];
    float (*destination)[kShaderLanes] = g.resultArg == D3DTA_TEMP ? temp : color;
    // Components are computed in order and each reads only its own component of the registers,
    // or alpha, which is written last; only the dot product reads across. So the stage writes
    // its destination directly unless a dot product reads the destination register.
    const bool readsDestination = destination == temp || r.current == color;
    const bool dot = g.colorOp == D3DTOP_DOTPRODUCT3 || g.alphaOp == D3DTOP_DOTPRODUCT3;
    float (*out)[kShaderLanes] = dot && readsDestination ? result : destination;
    if (g.colorOp == D3DTOP_DOTPRODUCT3) {
      DotProduct3(g.colorArg1, g.colorArg2, r, out[0]);
      for (int c = 1; c < 4; ++c) std::memcpy(out[c], out[0], sizeof(float) * count);  // alpha too
    } else {
      for (int k = 0; k < 3; ++k) Operate(g.colorOp, g, g.colorArg0, g.colorArg1, g.colorArg2, k, r, out[k]);
      if (g.alphaOp == D3DTOP_DISABLE) {
        if (static_cast<const void*>(out) != static_cast<const void*>(r.current)) std::memcpy(out[3], r.current[3], sizeof(float) * count);
      } else if (g.alphaOp == D3DTOP_DOTPRODUCT3) {
        DotProduct3(g.alphaArg1, g.alphaArg2, r, out[3]);
      } else {
        Operate(g.alphaOp, g, g.alphaArg0, g.alphaArg1, g.alphaArg2, 3, r, out[3]);
      }
    }
    if (out != destination)
      for (int c = 0; c < 4; ++c) std::memcpy(destination[c], out[c], sizeof(float) * count);
    if (destination == color) r.current = color;
  }
  if (r.current != color)
    for (int c = 0; c < 4; ++c) std::memcpy(color[c], r.diffuse[c], sizeof(float) * count);
  if (s.specularAdd)
    for (int c = 0; c < 3; ++c)
      for (int lane = 0; lane < count; ++lane) color[c][lane] = Sat(color[c][lane] + r.specular[c][lane]);
}

}  // namespace pipeline
}  // namespace scanblur
