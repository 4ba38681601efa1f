/*
 * Turns vertices into rows of floats: clip position, point size, three zeros, then four floats per
 * varying. BuildVertexSetup resolves a draw's elements, matrices, lights and colour sources once,
 * from a layout already filled in; ProcessVertices then reads that set-up for a run of vertices.
 * Fixed-function draws go through FixedEightVertices where it serves and otherwise through
 * FixedVertex and WriteFixed. Draws with a vertex program gather inputs into lanes, run the
 * program or copy its known sources, and scatter the outputs into the same row form. The program
 * path's buffers live in the caller's VertexScratch and are reused between calls.
 */
#include "platform/direct3d9/pipeline/vertex_processing.h"

#include <algorithm>
#include <cstring>

#include "platform/direct3d9/pipeline/lane_math.h"
#include "platform/direct3d9/pipeline/vertex_lanes.h"

namespace scanblur {
namespace pipeline {
namespace {

inline float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The same as x > 0 ? (x < 1 ? x : 1) : 0 (NaN and -0 give +0), in the two-step form that
// compiles to max and min rather than to branches that lit colours keep mispredicting.
inline float Saturate(float x) { return SaturateLane(x); }

void CopyColor(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// The normal matrix of a world-view matrix: the inverse transpose of its upper 3x3.
Mat4 NormalMatrix(const Mat4& worldView) {
  Mat4 upper = worldView;
  // Clearing the translation and the fourth column makes the 4x4 inverse act as that of the 3x3. A
  // scale of (2, 1, 1) then scales normals by (0.5, 1, 1), which keeps them perpendicular to the
  // surface.
  for (int i = 0; i < 3; ++i) {
    upper.m[i][3] = 0.0f;
    upper.m[3][i] = 0.0f;
  }
  upper.m[3][3] = 1.0f;
  Mat4 inverse;
  // A singular matrix, such as one with a scale of 0 on an axis, has no inverse; its upper 3x3
  // then serves directly.
  if (!Invert(upper, &inverse)) return upper;
  return Transpose(inverse);
}

// Falls back to the material when vertex colours are off, the named colour is not in the layout,
// or the source is some other value. Later code can therefore pick by source without asking again
// whether the element exists.
DWORD ResolveSource(DWORD source, bool colorVertex, bool hasDiffuse, bool hasSpecular) {
  if (!colorVertex) return D3DMCS_MATERIAL;
  if (source == D3DMCS_COLOR1 && hasDiffuse) return D3DMCS_COLOR1;
  if (source == D3DMCS_COLOR2 && hasSpecular) return D3DMCS_COLOR2;
  return D3DMCS_MATERIAL;
}

const float* PickColor(DWORD source, const float* material, const float* diffuse, const float* specular) {
  return source == D3DMCS_COLOR1 ? diffuse : source == D3DMCS_COLOR2 ? specular : material;
}

// One vertex on its way from FixedVertex to WriteFixed. Entries of tex are filled just for the
// stages in texCoordsRead, the same ones WriteFixed copies; the others keep what an earlier vertex
// left, because ProcessVertices reuses one object.
struct FixedOutput {
  float clip[4];
  float diffuse[4];
  float specular[4];
  float tex[8][4];
  float fog;
  float pointSize;
};

void FixedVertex(const DrawDescription& draw, const DrawState& state, const VertexSetup& s, int64_t vertex,
                 FixedOutput* o) {
  // Clamping keeps a negative or oversized index from wrapping round to a low, valid vertex; with
  // a nonzero stride the clamped index normally lies past the stream and reads as zeros.
  UINT v = vertex < 0 || vertex > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<UINT>(vertex);
  float position[4] = {0, 0, 0, 1};
  if (s.position) FetchElement(draw, *s.position, v, position);
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {0, 0, 0, 0};
  if (s.diffuse && s.colorsRead) FetchElement(draw, *s.diffuse, v, diffuse);
  // A pretransformed vertex needs its specular even when no varying reads a colour, for the fog
  // factor in its alpha.
  if (s.specular && (s.colorsRead || state.pretransformed)) FetchElement(draw, *s.specular, v, specular);
  float pointSize = state.pointSize;
  if (s.pointSize) {
    float p[4];
    FetchElement(draw, *s.pointSize, v, p);
    pointSize = p[0];
  }

  if (state.pretransformed) {
    std::memcpy(o->clip, position, sizeof o->clip);
    std::memcpy(o->diffuse, diffuse, sizeof o->diffuse);
    std::memcpy(o->specular, specular, sizeof o->specular);
    o->fog = specular[3];  // pretransformed vertices carry their fog factor in specular alpha
    o->pointSize = pointSize;
    for (unsigned stages = s.texCoordsRead & 0xFFu; stages; stages &= stages - 1) {
      int t = __builtin_ctz(stages);
      float tc[4] = {0, 0, 0, 1};
      const VertexElement* e = s.texCoords[s.texCoord[t].sourceSet & 7];
      if (e) FetchElement(draw, *e, v, tc);
      std::memcpy(o->tex[t], tc, sizeof tc);
    }
    // Nothing below may run for a pretransformed layout, since BuildVertexSetup stops before it
    // fills the matrices and lights.
    return;
  }

  // Vertex blending: weights for the first blendMatrices - 1 matrices, the last gets the rest.
  float viewPosition[4] = {0, 0, 0, 1};
  float viewNormal[3] = {0, 0, 0};
  float normal[4] = {0, 0, 0, 0};
  if (s.normal && s.normalsRead) FetchElement(draw, *s.normal, v, normal);
  float weights[4] = {1, 0, 0, 0};
  int matrices = s.blendMatrices;
  if (matrices > 1 && s.weights) {
    float w[4];
    FetchElement(draw, *s.weights, v, w);
    float sum = 0.0f;
    for (int i = 0; i < matrices - 1; ++i) {
      weights[i] = w[i];
      sum += w[i];
    }
    // With three matrices, weights of 0.5 and 0.2 leave 0.3 for the last one, so the weights add
    // up to 1.
    weights[matrices - 1] = 1.0f - sum;
  } else {
    // Without blending or weights one matrix applies in full: matrix 0, or the one the first index
    // names.
    matrices = 1;
  }
  float indices[4] = {0, 1, 2, 3};
  if (s.indexedBlend && s.indices) FetchElement(draw, *s.indices, v, indices);
  if (s.indexedBlend && s.indices && s.indices->type == D3DDECLTYPE_D3DCOLOR) {
    // D3DCOLOR indices arrive as colours: back to bytes in element order.
    float c[4] = {indices[2], indices[1], indices[0], indices[3]};
    // Adding 0.5 makes the cast below round to nearest: byte 3 comes back as about 3.5 and
    // truncates to 3, even if 3 / 255 was rounded down.
    for (int i = 0; i < 4; ++i) indices[i] = c[i] * 255.0f + 0.5f;
  }
  for (int i = 0; i < matrices; ++i) {
    Mat4 worldView, normalMatrix;
    const Mat4* wv = &s.worldView[i];
    const Mat4* nm = &s.normalMatrix[i];
    // An index can name a matrix beyond the four that the set-up prepares, so the product and its
    // normal matrix are worked out here for each vertex. An index past worldCount passes null
    // instead of reading beyond the array.
    if (s.indexedBlend) {
      UINT index = static_cast<UINT>(indices[i]);
      const D3DMATRIX* world = index < draw.worldCount ? &draw.world[index] : nullptr;
      worldView = Multiply(ToMat4(world), s.view);
      normalMatrix = NormalMatrix(worldView);
      wv = &worldView;
      nm = &normalMatrix;
    }
    float p[4], n[3] = {0, 0, 0};
    TransformPoint(position, *wv, p);
    if (s.normalsRead) TransformDirection(normal, *nm, n);
    if (matrices == 1) {
      std::memcpy(viewPosition, p, sizeof p);
      std::memcpy(viewNormal, n, sizeof n);
    } else {
      // Starting from 0 at the first matrix matters for w, which is initialised to 1 and would
      // otherwise be counted on top of the weighted sum.
      for (int c = 0; c < 4; ++c) viewPosition[c] = (i == 0 ? 0.0f : viewPosition[c]) + weights[i] * p[c];
      for (int c = 0; c < 3; ++c) viewNormal[c] = (i == 0 ? 0.0f : viewNormal[c]) + weights[i] * n[c];
    }
  }
  // FVF positions with a w (XYZW) are transformed as given.
  if (position[3] != 1.0f && matrices == 1 && !s.indexedBlend) Transform4(position, s.worldView[0], viewPosition);
  Transform4(viewPosition, s.projection, o->clip);
  // Normalizing waits until after blending, because a weighted sum of unit normals is in general
  // shorter than 1.
  if (s.normalize) Normalize3(viewNormal);

  if (s.lighting) {
    const D3DMATERIAL9& m = s.material;
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    CopyColor(m.Diffuse, matDiffuse);
    CopyColor(m.Ambient, matAmbient);
    CopyColor(m.Specular, matSpecular);
    CopyColor(m.Emissive, matEmissive);
    const float* md = PickColor(s.diffuseSource, matDiffuse, diffuse, specular);
    const float* ma = PickColor(s.ambientSource, matAmbient, diffuse, specular);
    const float* ms = PickColor(s.specularSource, matSpecular, diffuse, specular);
    const float* me = PickColor(s.emissiveSource, matEmissive, diffuse, specular);
    float ambient[3] = {s.globalAmbient[0], s.globalAmbient[1], s.globalAmbient[2]};
    float diffuseSum[3] = {0, 0, 0};
    float specularSum[3] = {0, 0, 0};
    float toEye[3] = {0, 0, -1};  // read by the specular term only
    if (s.localViewer && s.specularEnable) {
      // The eye is the origin of view space, so the vector towards it is the negated position.
      toEye[0] = -viewPosition[0];
      toEye[1] = -viewPosition[1];
      toEye[2] = -viewPosition[2];
      Normalize3(toEye);
    }
    for (int i = 0; i < s.lightCount; ++i) {
      const LightSetup& light = s.lights[i];
      float toLight[3];
      float attenuation = 1.0f;
      if (light.type == D3DLIGHT_DIRECTIONAL) {
        std::memcpy(toLight, light.direction, sizeof toLight);
      } else {
        for (int c = 0; c < 3; ++c) toLight[c] = light.position[c] - viewPosition[c];
        float distance = std::sqrt(Dot3(toLight, toLight));
        // Beyond its range a light adds nothing, not even its ambient part.
        if (distance > light.range) continue;
        // A vertex exactly at the light keeps a zero vector, so nDotL is 0 and the light can add
        // ambient only.
        if (distance > 0.0f)
          for (float& c : toLight) c /= distance;
        // With factors 1, 0 and 0.25 at distance 2 the denominator is 1 + 0 + 1 = 2 and the
        // attenuation 0.5. A denominator of 0 or less counts as no attenuation.
        float denominator = light.attenuation0 + light.attenuation1 * distance + light.attenuation2 * distance * distance;
        attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
        if (light.type == D3DLIGHT_SPOT) {
          // toLight runs from vertex to light and spotDirection away from the light, so the
          // negated product is the cosine of the angle off the cone's axis. A larger rho means
          // nearer the axis.
          float rho = -Dot3(toLight, light.spotDirection);
          float spot;
          if (rho > light.cosHalfTheta) spot = 1.0f;
          else if (rho <= light.cosHalfPhi) spot = 0.0f;
          else {
            // With cosines 0.9 (inner) and 0.7 (outer), a rho of 0.8 gives t = 0.5, and a falloff
            // of 2 makes it 0.25. When both cones are equal the two tests above have already
            // settled it, so the divisor is not 0 here.
            float t = (rho - light.cosHalfPhi) / (light.cosHalfTheta - light.cosHalfPhi);
            spot = light.falloff == 1.0f ? t : std::pow(t, light.falloff);
          }
          attenuation *= spot;
        }
      }
      if (attenuation <= 0.0f) continue;
      // Added before the test of nDotL, so the ambient part also reaches surfaces that face away
      // from the light.
      for (int c = 0; c < 3; ++c) ambient[c] += attenuation * light.ambient[c];
      float nDotL = Dot3(viewNormal, toLight);
      if (nDotL > 0.0f) {
        for (int c = 0; c < 3; ++c) diffuseSum[c] += attenuation * nDotL * light.diffuse[c];
        if (s.specularEnable) {
          float half[3] = {toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]};
          Normalize3(half);
          float nDotH = Dot3(viewNormal, half);
          if (nDotH > 0.0f) {
            // A power of 0 or less gives full strength, as any positive base raised to 0 would.
            float power = m.Power > 0.0f ? std::pow(nDotH, m.Power) : 1.0f;
            for (int c = 0; c < 3; ++c) specularSum[c] += attenuation * power * light.specular[c];
          }
        }
      }
    }
    for (int c = 0; c < 3; ++c) {
      // Clamping comes after the whole sum: emissive 0.1, ambient 0.5 * 0.2 and diffuse 0.8 * 1.5
      // add up to 1.4 and give 1. FixedEightVertices adds in this same order, which its
      // bit-for-bit match depends on.
      o->diffuse[c] = Saturate(me[c] + ma[c] * ambient[c] + md[c] * diffuseSum[c]);
      o->specular[c] = Saturate(ms[c] * specularSum[c]);
    }
    // Alpha comes from the chosen source alone; the lights do not change it.
    o->diffuse[3] = Saturate(md[3]);
    o->specular[3] = Saturate(ms[3]);
  } else {
    std::memcpy(o->diffuse, diffuse, sizeof o->diffuse);
    std::memcpy(o->specular, specular, sizeof o->specular);
  }

  // Texture coordinates of the stages that pass them on, lowest stage first.
  for (unsigned stages = s.texCoordsRead & 0xFFu; stages; stages &= stages - 1) {
    int t = __builtin_ctz(stages);
    const TexCoordSetup& tc = s.texCoord[t];
    // Untransformed coordinates go straight to the output: a copy through a local array would
    // load 16 bytes right after 4-byte stores, which stalls store forwarding.
    float transformIn[4];
    float* coord = tc.transform ? transformIn : o->tex[t];
    for (int c = 0; c < 4; ++c) coord[c] = 0.0f;
    int size = 0;
    switch (tc.generate) {
      case D3DTSS_TCI_CAMERASPACENORMAL:
        std::memcpy(coord, viewNormal, 12);
        size = 3;
        break;
      case D3DTSS_TCI_CAMERASPACEPOSITION:
        std::memcpy(coord, viewPosition, 12);
        size = 3;
        break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
      case D3DTSS_TCI_SPHEREMAP: {
        float eye[3] = {viewPosition[0], viewPosition[1], viewPosition[2]};
        // Without a local viewer one fixed direction into the scene serves for all vertices.
        if (!s.localViewer) eye[0] = 0, eye[1] = 0, eye[2] = 1;
        Normalize3(eye);
        // Reflects the eye vector about the normal: (0, 0, 1) on a normal of (0, 0, -1) gives d =
        // -2 and r = (0, 0, -1), straight back to the viewer.
        float d = 2.0f * Dot3(eye, viewNormal);
        float r[3] = {eye[0] - d * viewNormal[0], eye[1] - d * viewNormal[1], eye[2] - d * viewNormal[2]};
        if (tc.generate == D3DTSS_TCI_SPHEREMAP) {
          // For r = (0, 0, -1) this is 2 * sqrt(4) = 4, and the coordinates are (0.5, 0.5), the
          // centre of the map. It is 0 only when r is (0, 0, 1), where 1 avoids dividing by zero.
          float mm = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] - 1.0f) * (r[2] - 1.0f));
          if (mm == 0.0f) mm = 1.0f;
          coord[0] = r[0] / mm + 0.5f;
          coord[1] = -r[1] / mm + 0.5f;  // v grows downwards
          size = 2;
        } else {
          std::memcpy(coord, r, 12);
          size = 3;
        }
        break;
      }
      default: {
        const VertexElement* e = s.texCoords[tc.sourceSet & 7];
        size = s.layout.texCoordSize[tc.sourceSet & 7];
        if (e) FetchElement(draw, *e, v, coord);
        // FetchElement gives short sets a w of 1. It is cleared here because the code after the
        // switch decides where the constant 1 belongs.
        if (size < 4) coord[3] = 0.0f;
        // An absent set counts as two coordinates of 0.
        if (size == 0) size = 2;
        break;
      }
    }
    if (tc.transform) {
      // The constant 1 follows the last given component, so 2D coordinates translate with row 3.
      float in[4] = {coord[0], size >= 2 ? coord[1] : 1.0f, size >= 3 ? coord[2] : (size == 2 ? 1.0f : 0.0f),
                     size >= 4 ? coord[3] : (size == 3 ? 1.0f : 0.0f)};
      Transform4(in, tc.matrix, o->tex[t]);
    } else if (size < 4) {
      coord[3] = 1.0f;
    }
  }

  o->fog = 1.0f;
  if (s.vertexFog) {
    float d = state.rangeFog ? std::sqrt(Dot3(viewPosition, viewPosition)) : viewPosition[2];
    // View depths are negative in front of a right-handed camera, so the magnitude lets both
    // conventions fog alike.
    if (d < 0.0f) d = -d;
    float f = 1.0f;
    switch (state.fogVertexMode) {
      case D3DFOG_LINEAR:
        // From 10 to 50, a distance of 20 gives 30 / 40 = 0.75. Distances outside that span leave
        // 0 to 1 and are clamped below; equal bounds would divide by zero and give no fog.
        f = state.fogEnd != state.fogStart ? (state.fogEnd - d) / (state.fogEnd - state.fogStart) : 1.0f;
        break;
      case D3DFOG_EXP: f = std::exp(-state.fogDensity * d); break;
      case D3DFOG_EXP2: {
        float x = state.fogDensity * d;
        f = std::exp(-x * x);
        break;
      }
      default: break;
    }
    o->fog = Saturate(f);
  }

  if (state.pointScale) {
    float d = std::sqrt(Dot3(viewPosition, viewPosition));
    float q = state.pointScaleA + state.pointScaleB * d + state.pointScaleC * d * d;
    // The y scale is taken as minus half the viewport height, as y points down on screen: -240
    // gives 480.
    float height = -2.0f * state.viewportScale[1];
    // With factors 0, 0 and 1 at distance 4, q is 16 and a size of 1 in a viewport 480 high
    // becomes 480 / 4 = 120. A q of 0 or less leaves the size unscaled.
    pointSize = q > 0.0f ? height * pointSize * std::sqrt(1.0f / q) : pointSize;
  }
  o->pointSize = pointSize;
}

// Lays out one row exactly as FixedEightVertices stores it; a change to one layout must be made to
// the other, since rows of both can follow each other within a draw.
void WriteFixed(const DrawState& state, const FixedOutput& o, float* row) {
  std::memcpy(row, o.clip, 16);
  row[4] = o.pointSize;
  row[5] = row[6] = row[7] = 0.0f;
  for (int i = 0; i < state.varyingCount; ++i) {
    float* dst = row + kVertexHeader + 4 * i;
    switch (state.fixedSource[i]) {
      case FixedSource::Diffuse:
        // Lit colours are already clamped; this matters for colours passed through unlit, which a
        // declaration may supply as floats outside 0 to 1.
        for (int c = 0; c < 4; ++c) dst[c] = Saturate(o.diffuse[c]);
        break;
      case FixedSource::Specular:
        for (int c = 0; c < 4; ++c) dst[c] = Saturate(o.specular[c]);
        break;
      case FixedSource::TexCoord: std::memcpy(dst, o.tex[state.fixedSourceIndex[i] & 7], 16); break;
      case FixedSource::Fog:
        dst[0] = o.fog;
        dst[1] = dst[2] = 0.0f;
        dst[3] = 1.0f;
        break;
      case FixedSource::None: dst[0] = dst[1] = dst[2] = dst[3] = 0.0f; break;
    }
  }
}

}  // namespace

void BuildVertexSetup(const DrawDescription& draw, const DrawState& state, VertexSetup* s) {
  const DWORD* rs = draw.renderStates;
  const VertexLayout& layout = s->layout;
  // Cleared first so that the two early returns below leave the eight-vertex path off.
  s->eightAtATime = false;
  if (draw.vertexProgram) {
    const ShaderProgram& program = *draw.vertexProgram;
    s->programInputRegs = program.InputRegisterCount();
    s->programOutputRegs = program.OutputRegisterCount();
    // Registers for which no element is found stay null, and ProcessVertices reads those as zeros.
    s->programInputs.assign(static_cast<size_t>(std::max(s->programInputRegs, 0)), nullptr);
    for (const ShaderSemantic& in : program.Inputs()) {
      if (in.reg >= s->programInputs.size()) continue;
      const VertexElement* e = layout.Find(in.usage, in.usageIndex);
      if (!e && in.usage == D3DDECLUSAGE_POSITION) e = layout.Find(D3DDECLUSAGE_POSITIONT, in.usageIndex);
      s->programInputs[in.reg] = e;
    }
    // The shortcut needs exactly four sources per output register, because ProcessVertices turns
    // position i in the list into register i / 4 and component i % 4 without a further check.
    s->programMoves = program.OutputSources(&s->programSources) &&
                      s->programSources.size() == static_cast<size_t>(4 * std::max(s->programOutputRegs, 0));
    return;
  }
  s->position = layout.Find(layout.pretransformed ? D3DDECLUSAGE_POSITIONT : D3DDECLUSAGE_POSITION, 0);
  s->weights = layout.Find(D3DDECLUSAGE_BLENDWEIGHT, 0);
  s->indices = layout.Find(D3DDECLUSAGE_BLENDINDICES, 0);
  s->normal = layout.Find(D3DDECLUSAGE_NORMAL, 0);
  s->pointSize = layout.Find(D3DDECLUSAGE_PSIZE, 0);
  s->diffuse = layout.Find(D3DDECLUSAGE_COLOR, 0);
  s->specular = layout.Find(D3DDECLUSAGE_COLOR, 1);
  for (int t = 0; t < 8; ++t) s->texCoords[t] = layout.Find(D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));

  s->texCoordsRead = 0;
  s->colorsRead = false;
  for (int i = 0; i < state.varyingCount; ++i) {
    // Bit t stands for stage t: varyings from stages 0 and 2 give 5. The mask spares FixedVertex
    // the fetch and generation of coordinates nobody reads.
    if (state.fixedSource[i] == FixedSource::TexCoord) s->texCoordsRead |= 1u << (state.fixedSourceIndex[i] & 7);
    if (state.fixedSource[i] == FixedSource::Diffuse || state.fixedSource[i] == FixedSource::Specular) s->colorsRead = true;
  }
  for (int t = 0; t < 8; ++t) {
    DWORD index = draw.stageStates ? draw.stageStates[t][D3DTSS_TEXCOORDINDEX] : static_cast<DWORD>(t);
    TexCoordSetup& tc = s->texCoord[t];
    // The low half names the coordinate set and the high half how coordinates are generated:
    // 0x00020001 is set 1 with the camera-space position.
    tc.sourceSet = static_cast<int>(index & 0xFFFF);
    tc.generate = index & 0xFFFF0000u;
    DWORD flags = draw.stageStates ? draw.stageStates[t][D3DTSS_TEXTURETRANSFORMFLAGS] : 0;
    // The low byte holds the component count; the projection flag lies above it and does not
    // switch the transform on by itself.
    tc.transform = (flags & 0xFF) != D3DTTFF_DISABLE && draw.textureTransforms && !layout.pretransformed;
    tc.matrix = tc.transform ? ToMat4(&draw.textureTransforms[t]) : ToMat4(nullptr);
  }
  if (layout.pretransformed) return;

  s->view = ToMat4(draw.view);
  s->projection = ToMat4(draw.projection);
  DWORD blend = rs[D3DRS_VERTEXBLEND];
  s->blendMatrices = 1;
  // The last weight is implied, so n stored weights blend n + 1 matrices, four at most. That is
  // also why four world-view matrices are prepared below.
  if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS) s->blendMatrices = static_cast<int>(blend) + 1;
  if (blend == D3DVBF_0WEIGHTS) s->blendMatrices = 1;
  if (s->blendMatrices > 1 && !s->weights) s->blendMatrices = 1;
  s->indexedBlend = rs[D3DRS_INDEXEDVERTEXBLENDENABLE] != FALSE && s->indices && draw.world;
  for (int i = 0; i < 4; ++i) {
    const D3DMATRIX* world = draw.world && static_cast<UINT>(i) < draw.worldCount ? &draw.world[i] : nullptr;
    s->worldView[i] = Multiply(ToMat4(world), s->view);
    s->normalMatrix[i] = NormalMatrix(s->worldView[i]);
  }
  // Lighting produces nothing but the two colours, so it is left out when no varying reads them.
  s->lighting = rs[D3DRS_LIGHTING] != FALSE && s->colorsRead;
  s->normalsRead = s->lighting;
  for (int t = 0; t < 8; ++t) {
    DWORD generate = s->texCoord[t].generate;
    // Generated coordinates can need the normal even when lighting is off; without this
    // FixedVertex would feed them a zero normal.
    if (((s->texCoordsRead >> t) & 1) &&
        (generate == D3DTSS_TCI_CAMERASPACENORMAL || generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ||
         generate == D3DTSS_TCI_SPHEREMAP))
      s->normalsRead = true;
  }
  s->normalize = rs[D3DRS_NORMALIZENORMALS] != FALSE;
  s->localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
  s->specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
  D3DCOLOR ambient = rs[D3DRS_AMBIENT];
  s->globalAmbient[0] = ((ambient >> 16) & 0xFF) / 255.0f;
  s->globalAmbient[1] = ((ambient >> 8) & 0xFF) / 255.0f;
  s->globalAmbient[2] = (ambient & 0xFF) / 255.0f;
  s->globalAmbient[3] = (ambient >> 24) / 255.0f;
  if (draw.material) s->material = *draw.material;
  bool colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
  s->diffuseSource = ResolveSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, s->diffuse, s->specular);
  s->ambientSource = ResolveSource(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, s->diffuse, s->specular);
  s->specularSource = ResolveSource(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, s->diffuse, s->specular);
  s->emissiveSource = ResolveSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, s->diffuse, s->specular);
  s->lightCount = 0;
  if (s->lighting) {
    for (UINT i = 0; i < draw.lightCount && i < static_cast<UINT>(kMaxLights); ++i) {
      const D3DLIGHT9* light = draw.lights[i];
      if (!light) continue;
      // Null lights take no slot, so the used ones lie packed from 0 and lightCount may be less
      // than the draw's count.
      LightSetup& l = s->lights[s->lightCount++];
      l.type = light->Type;
      CopyColor(light->Diffuse, l.diffuse);
      CopyColor(light->Specular, l.specular);
      CopyColor(light->Ambient, l.ambient);
      float position[3] = {light->Position.x, light->Position.y, light->Position.z};
      float direction[3] = {light->Direction.x, light->Direction.y, light->Direction.z};
      float p[4];
      // Lights are moved to view space once here, because FixedVertex lights the vertex there.
      TransformPoint(position, s->view, p);
      std::memcpy(l.position, p, sizeof l.position);
      TransformDirection(direction, s->view, l.spotDirection);
      Normalize3(l.spotDirection);
      // Negated to point towards the light, as the diffuse term wants it; spotDirection keeps
      // pointing away for the cone test.
      for (int c = 0; c < 3; ++c) l.direction[c] = -l.spotDirection[c];
      l.range = light->Range;
      l.attenuation0 = light->Attenuation0;
      l.attenuation1 = light->Attenuation1;
      l.attenuation2 = light->Attenuation2;
      // Theta and Phi are full cone angles, hence the halves. Storing cosines lets the vertex loop
      // compare them with a dot product directly.
      l.cosHalfTheta = std::cos(light->Theta * 0.5f);
      l.cosHalfPhi = std::cos(light->Phi * 0.5f);
      l.falloff = light->Falloff;
    }
  }
  s->vertexFog = state.fogVarying >= 0;
  // Has to come last, since the test reads the fields filled in above.
  s->eightAtATime = FixedVerticesServe(draw, state, *s);
}

void ProcessVertices(const DrawDescription& draw, const DrawState& state, const VertexSetup& setup,
                     const TextureSampler* sampler, int64_t first, int count, int batch, VertexScratch* scratch,
                     float* out) {
  int stride = VertexStride(state);
  if (!draw.vertexProgram) {
    FixedOutput o;
    int i = 0;
    // A batch below 8 keeps to single vertices. When eight are refused, i still points at the
    // first of them, so the loop below redoes those and finishes the rest; it also takes
    // remainders, such as the last 5 of 21.
    if (batch >= 8 && setup.eightAtATime)
      for (; i + 8 <= count; i += 8)
        if (!FixedEightVertices(draw, state, setup, first + i, out + static_cast<size_t>(i) * stride)) break;
    for (; i < count; ++i) {
      FixedVertex(draw, state, setup, first + i, &o);
      WriteFixed(state, o, out + static_cast<size_t>(i) * stride);
    }
    return;
  }
  const ShaderProgram& program = *draw.vertexProgram;
  int inputRegs = std::max(setup.programInputRegs, 1);
  int outputRegs = std::max(setup.programOutputRegs, 1);
  // Sized before the pointers below are taken, as growing a buffer may move it. Values are laid
  // out by register, then component, then lane.
  scratch->inputs.resize(static_cast<size_t>(inputRegs) * 4 * kShaderLanes);
  scratch->outputs.resize(static_cast<size_t>(outputRegs) * 4 * kShaderLanes);
  // The 64 spare bytes leave room for rounding the start up to a multiple of 64: an address ending
  // in 0x10 moves on to 0x40.
  size_t scratchBytes = program.ScratchBytes() + 64;
  if (scratch->programScratch.size() < scratchBytes) scratch->programScratch.resize(scratchBytes);
  auto* inputs = reinterpret_cast<float(*)[4][kShaderLanes]>(scratch->inputs.data());
  auto* outputs = reinterpret_cast<float(*)[4][kShaderLanes]>(scratch->outputs.data());
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(scratch->programScratch.data()) + 63) & ~uintptr_t(63));
  // A batch of 0 or less would never advance the loop, and one above kShaderLanes would overrun
  // the lane arrays.
  if (batch < 1) batch = 1;
  if (batch > kShaderLanes) batch = kShaderLanes;
  for (int base = 0; base < count; base += batch) {
    int lanes = std::min(batch, count - base);
    for (int r = 0; r < inputRegs; ++r) {
      const VertexElement* e = r < static_cast<int>(setup.programInputs.size()) ? setup.programInputs[r] : nullptr;
      for (int lane = 0; lane < lanes; ++lane) {
        float value[4] = {0, 0, 0, 0};
        int64_t vertex = first + base + lane;
        if (e) FetchElement(draw, *e, vertex < 0 || vertex > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<UINT>(vertex), value);
        for (int c = 0; c < 4; ++c) inputs[r][c][lane] = value[c];
      }
    }
    if (setup.programMoves) {
      // Each output component is an input component or a literal.
      for (size_t i = 0; i < setup.programSources.size(); ++i) {
        const ComponentSource& from = setup.programSources[i];
        float* to = outputs[i / 4][i % 4];
        // A source register past the inputs reads as 0, while a negative one marks a literal.
        if (from.reg >= 0 && from.reg < inputRegs) {
          for (int lane = 0; lane < lanes; ++lane) to[lane] = inputs[from.reg][from.comp][lane];
        } else {
          for (int lane = 0; lane < lanes; ++lane) to[lane] = from.reg >= 0 ? 0.0f : from.value;
        }
      }
    } else {
      // Outputs a program leaves unwritten read as 0; only the batch's lanes are read. A short
      // batch (a line's two vertices) clears eight lanes a component, in one store each.
      static_assert(kShaderLanes >= 8, "a component holds eight lanes");
      if (lanes <= 8) {
        for (int r = 0; r < outputRegs; ++r)
          for (int c = 0; c < 4; ++c) std::memset(outputs[r][c], 0, sizeof(float) * 8);
      } else {
        for (int r = 0; r < outputRegs; ++r)
          for (int c = 0; c < 4; ++c) std::memset(outputs[r][c], 0, sizeof(float) * lanes);
      }
      ShaderBatch b;
      b.count = lanes;
      b.quads = false;
      b.inputs = inputs;
      b.outputs = outputs;
      b.killed = nullptr;
      b.constants = &draw.vertexConstants;
      b.sampler = sampler;
      b.scratch = aligned;
      program.Execute(b);
    }
    for (int lane = 0; lane < lanes; ++lane) {
      // The lanes are turned back into rows here, at base + lane, so the order of vertices does
      // not depend on the batch size.
      float* row = out + static_cast<size_t>(base + lane) * stride;
      for (int c = 0; c < 4; ++c) row[c] = outputs[state.vertexPositionReg][c][lane];
      // The program's point size is the first component of its register; without such an output
      // the draw's own size applies.
      row[4] = state.vertexPointSizeReg >= 0 ? outputs[state.vertexPointSizeReg][0][lane] : state.pointSize;
      row[5] = row[6] = row[7] = 0.0f;
      for (int v = 0; v < state.varyingCount; ++v) {
        float* dst = row + kVertexHeader + 4 * v;
        int reg = state.vertexOutputReg[v];
        for (int c = 0; c < 4; ++c) {
          // A varying the program does not write has a negative register and reads as 0.
          float x = reg >= 0 ? outputs[reg][c][lane] : 0.0f;
          if (state.varyings[v].color && state.saturateColors) x = Saturate(x);
          dst[c] = x;
        }
      }
    }
  }
}

}  // namespace pipeline
}  // namespace scanblur
