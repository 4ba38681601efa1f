/*
 * Runs the fixed-function vertex stage on eight vertices per call with AVX2, holding one component
 * of the eight in one register. FixedVerticesServe judges the draw's set-up; FixedEightVertices
 * relies on that answer without repeating its tests, so it may run only after a true. Fetching
 * turns rows into component-major lanes, the arithmetic follows the scalar stage's order of
 * operations, and StoreRows turns the results back into rows. Stream reads come before the first
 * store, so a refused batch leaves the output untouched. Without AVX2 both entry points return
 * false and the scalar stage does the work.
 */
#include "platform/direct3d9/pipeline/vertex_lanes.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "platform/direct3d9/pipeline/lane_math.h"

namespace scanblur {
namespace pipeline {

bool FixedVerticesServe(const DrawDescription& draw, const DrawState& state, const VertexSetup& s) {
#if defined(__AVX2__)
  if (draw.vertexProgram || state.pretransformed || s.layout.pretransformed) return false;
  // A FLOAT3 position has w = 1 in every lane, which lets FixedEightVertices add row 3 of the
  // world-view matrix without multiplying it.
  if (!s.position || s.position->type != D3DDECLTYPE_FLOAT3) return false;
  if (s.blendMatrices != 1 || s.indexedBlend || s.pointSize || state.pointScale || s.vertexFog) return false;
  // An absent element passes both tests, because FixedEightVertices then keeps its default lanes.
  auto floats = [](const VertexElement* e) { return !e || e->type <= D3DDECLTYPE_FLOAT4; };
  auto color = [](const VertexElement* e) { return !e || e->type == D3DDECLTYPE_D3DCOLOR; };
  if (s.normalsRead && !floats(s.normal)) return false;
  if (!color(s.diffuse) || !color(s.specular)) return false;
  if (s.lighting) {
    if (s.specularEnable) return false;
    // Point and spot lights need a distance, a range test and an attenuation per vertex, which the
    // lane loop does not compute.
    for (int i = 0; i < s.lightCount; ++i)
      if (s.lights[i].type != D3DLIGHT_DIRECTIONAL) return false;
  }
  // Clearing the lowest set bit visits just the stages that are read: a mask of binary 101 gives
  // stage 0, then stage 2.
  for (unsigned stages = s.texCoordsRead & 0xFFu; stages; stages &= stages - 1) {
    const TexCoordSetup& tc = s.texCoord[__builtin_ctz(stages)];
    if (tc.generate != D3DTSS_TCI_PASSTHRU || tc.transform || !floats(s.texCoords[tc.sourceSet & 7])) return false;
  }
  return true;
#else
  (void)draw, (void)state, (void)s;
  return false;
#endif
}

#if defined(__AVX2__)
namespace {

using Lanes = __m256;

// A component the same in every lane.
inline Lanes All(float x) { return _mm256_set1_ps(x); }

// Four-float rows of eight vertices (v, v + 4 in the halves of r[v]) turned component-major, or back.
inline void Transpose(const Lanes in[4], Lanes out[4]) {
  // Unpacking works within each 128-bit half, so vertices v and v + 4 never mix. In the lower half
  // a is x0 x1 y0 y1 and b is x2 x3 y2 y3; taking the low pairs of both gives x0 x1 x2 x3.
  const Lanes a = _mm256_unpacklo_ps(in[0], in[1]), b = _mm256_unpacklo_ps(in[2], in[3]);
  const Lanes c = _mm256_unpackhi_ps(in[0], in[1]), d = _mm256_unpackhi_ps(in[2], in[3]);
  out[0] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
  out[1] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
  out[2] = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(1, 0, 1, 0));
  out[3] = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 2, 3, 2));
}

// Element e of the eight vertices from v0 as FetchElement reads them; false when one of them is
// not whole in its stream (sixteen bytes are read for a float element).
bool FetchFloats(const DrawDescription& draw, const VertexElement& e, UINT v0, Lanes out[4]) {
  const StreamView& stream = draw.streams[e.stream < kMaxStreams ? e.stream : 0];
  const uint64_t stride = stream.stride;
  // Testing the last vertex covers the eight, and the 64-bit sum cannot wrap at v0 + 7. The
  // sixteen bytes are asked for even when the type is shorter: eight FLOAT3 vertices at stride 12
  // need 7 * 12 + 16 = 100 bytes here, so a 96-byte stream goes to the scalar stage, which needs
  // only 96.
  if (!stream.data || (v0 + uint64_t(7)) * stride + e.offset + 16 > stream.size) return false;
  const BYTE* p = stream.data + uint64_t(v0) * stride + e.offset;
  Lanes rows[4];
  for (int i = 0; i < 4; ++i)
    rows[i] = _mm256_loadu2_m128(reinterpret_cast<const float*>(p + (i + 4) * stride), reinterpret_cast<const float*>(p + i * stride));
  Transpose(rows, out);
  // The load may have picked up bytes of the next element, so components the type lacks are
  // overwritten. FLOAT2 is type 1: z becomes 0 and w becomes 1.
  for (int c = e.type + 1; c < 4; ++c) out[c] = All(c == 3 ? 1.0f : 0.0f);
  return true;
}

// Colours of the eight vertices from v0, decoded as FetchElement does; false when the last one is
// not whole in its stream, since the scalar stage reads zeros for just the vertices that are cut
// off.
bool FetchColors(const DrawDescription& draw, const VertexElement& e, UINT v0, Lanes out[4]) {
  const StreamView& stream = draw.streams[e.stream < kMaxStreams ? e.stream : 0];
  const uint64_t stride = stream.stride;
  if (!stream.data || (v0 + uint64_t(7)) * stride + e.offset + 4 > stream.size) return false;
  const BYTE* p = stream.data + uint64_t(v0) * stride + e.offset;
  alignas(32) uint32_t words[8];
  // Copying word by word allows a stride or offset that is not a multiple of four.
  for (int i = 0; i < 8; ++i) std::memcpy(&words[i], p + i * stride, 4);
  const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  auto channel = [&](int shift) {
    // Divides as FetchElement does; multiplying by a rounded 1 / 255 could differ in the last bit.
    return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, shift), byte)), All(255.0f));
  };
  // D3DCOLOR holds alpha, red, green, blue from the high byte down: 0xFF804020 gives (128, 64, 32,
  // 255) / 255.
  out[0] = channel(16);
  out[1] = channel(8);
  out[2] = channel(0);
  out[3] = channel(24);
  return true;
}

// v0 m0c + v1 m1c + v2 m2c (+ m3c, + v3 m3c), added left to right as pipeline_math does.
inline Lanes Row3(const Lanes v[3], const Mat4& m, int c) {
  // The products are rounded before they are added; a fused multiply-add would round once and
  // could change the last bit of the row.
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], All(m.m[0][c])), _mm256_mul_ps(v[1], All(m.m[1][c]))),
                       _mm256_mul_ps(v[2], All(m.m[2][c])));
}

inline Lanes Dot3(const Lanes a[3], const Lanes b[3]) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])), _mm256_mul_ps(a[2], b[2]));
}

// Normalize3 lane by lane: lanes of length 0 (or NaN) stay as they are.
inline void Normalize3(Lanes v[3]) {
  const Lanes length = _mm256_sqrt_ps(Dot3(v, v));
  const Lanes positive = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OQ);
  // Lanes of length 0 divide to infinity here; the blend below drops those results and keeps the
  // old components.
  const Lanes inverse = _mm256_div_ps(All(1.0f), length);
  for (int c = 0; c < 3; ++c) v[c] = _mm256_blendv_ps(v[c], _mm256_mul_ps(v[c], inverse), positive);
}

// Writes component-major lanes c[0..3] as four floats at offset of each of the eight rows.
inline void StoreRows(const Lanes c[4], float* out, int stride, int offset) {
  Lanes t[4];
  Transpose(c, t);
  for (int i = 0; i < 4; ++i) {
    // The low half of t[i] is vertex i and the high half vertex i + 4, the reverse of the pairing
    // in FetchFloats. The stride counts floats, and the stores accept unaligned rows.
    _mm_storeu_ps(out + i * stride + offset, _mm256_castps256_ps128(t[i]));
    _mm_storeu_ps(out + (i + 4) * stride + offset, _mm256_extractf128_ps(t[i], 1));
  }
}

}  // namespace
#endif

bool FixedEightVertices(const DrawDescription& draw, const DrawState& state, const VertexSetup& s, int64_t first,
                        float* out) {
#if defined(__AVX2__)
  // Indices outside 32 bits are left to FixedVertex, which clamps them one by one; testing first +
  // 7 keeps the cast and the whole batch in range.
  if (first < 0 || first + 7 > 0xFFFFFFFFll) return false;
  const UINT v0 = static_cast<UINT>(first);
  Lanes position[4];
  if (!FetchFloats(draw, *s.position, v0, position)) return false;
  // White diffuse and zero specular are what FixedVertex starts from, and they stay when the
  // colour is absent or no varying reads it.
  Lanes diffuse[4] = {All(1.0f), All(1.0f), All(1.0f), All(1.0f)};
  Lanes specular[4] = {All(0.0f), All(0.0f), All(0.0f), All(0.0f)};
  if (s.diffuse && s.colorsRead && !FetchColors(draw, *s.diffuse, v0, diffuse)) return false;
  if (s.specular && s.colorsRead && !FetchColors(draw, *s.specular, v0, specular)) return false;
  Lanes normal[4] = {All(0.0f), All(0.0f), All(0.0f), All(0.0f)};
  if (s.normal && s.normalsRead && !FetchFloats(draw, *s.normal, v0, normal)) return false;
  Lanes tex[8][4];
  for (unsigned stages = s.texCoordsRead & 0xFFu; stages; stages &= stages - 1) {
    const int t = __builtin_ctz(stages);
    const int set = s.texCoord[t].sourceSet & 7;
    Lanes* coord = tex[t];
    for (int c = 0; c < 4; ++c) coord[c] = All(0.0f);
    if (s.texCoords[set] && !FetchFloats(draw, *s.texCoords[set], v0, coord)) return false;
    // Passed on with the components the set lacks as (0, 0, 1): as the stage completes them.
    const int size = s.layout.texCoordSize[set];
    // This also completes an absent set, whose size is 0, to (0, 0, 0, 1).
    if (size < 4) coord[3] = All(1.0f);
  }

  // Position: through world-view, then projection.
  const Mat4& wv = s.worldView[0];
  Lanes view[4];
  for (int c = 0; c < 4; ++c) view[c] = _mm256_add_ps(Row3(position, wv, c), All(wv.m[3][c]));
  Lanes clip[4];
  // The w of the view position comes from the fourth column of the world-view matrix and need not
  // be 1, so here row 3 is multiplied by it.
  for (int c = 0; c < 4; ++c) clip[c] = _mm256_add_ps(Row3(view, s.projection, c), _mm256_mul_ps(view[3], All(s.projection.m[3][c])));

  Lanes outDiffuse[4], outSpecular[4];
  if (s.lighting) {
    Lanes viewNormal[3];
    for (int c = 0; c < 3; ++c) viewNormal[c] = Row3(normal, s.normalMatrix[0], c);
    if (s.normalize) Normalize3(viewNormal);
    const D3DMATERIAL9& m = s.material;
    const float matDiffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    const float matAmbient[4] = {m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a};
    const float matSpecular[4] = {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a};
    const float matEmissive[4] = {m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a};
    // ResolveSource has already replaced sources whose vertex colour is missing by the material,
    // so a colour chosen here was present in the layout.
    auto pick = [&](DWORD source, const float* material, int c) {
      return source == D3DMCS_COLOR1 ? diffuse[c] : source == D3DMCS_COLOR2 ? specular[c] : All(material[c]);
    };
    // Directional lights: their ambient adds up the same for every vertex.
    float ambient[3] = {s.globalAmbient[0], s.globalAmbient[1], s.globalAmbient[2]};
    Lanes diffuseSum[3] = {All(0.0f), All(0.0f), All(0.0f)};
    for (int i = 0; i < s.lightCount; ++i) {
      const LightSetup& light = s.lights[i];
      const float attenuation = 1.0f;
      for (int c = 0; c < 3; ++c) ambient[c] += attenuation * light.ambient[c];
      const Lanes toLight[3] = {All(light.direction[0]), All(light.direction[1]), All(light.direction[2])};
      const Lanes nDotL = Dot3(viewNormal, toLight);
      // The ordered comparison is false for NaN, so such lanes keep their sum, just as the scalar
      // test nDotL > 0 skips the light.
      const Lanes lit = _mm256_cmp_ps(nDotL, _mm256_setzero_ps(), _CMP_GT_OQ);
      const Lanes term = _mm256_mul_ps(All(attenuation), nDotL);
      for (int c = 0; c < 3; ++c)
        diffuseSum[c] = _mm256_blendv_ps(diffuseSum[c], _mm256_add_ps(diffuseSum[c], _mm256_mul_ps(term, All(light.diffuse[c]))), lit);
    }
    for (int c = 0; c < 3; ++c) {
      const Lanes emissive = pick(s.emissiveSource, matEmissive, c), ambientColor = pick(s.ambientSource, matAmbient, c);
      outDiffuse[c] = SaturateLanes(_mm256_add_ps(_mm256_add_ps(emissive, _mm256_mul_ps(ambientColor, All(ambient[c]))),
                                                  _mm256_mul_ps(pick(s.diffuseSource, matDiffuse, c), diffuseSum[c])));
      // Lighting with specular was refused, so the specular sum is 0; only alpha, set below, still
      // carries the source colour.
      outSpecular[c] = SaturateLanes(_mm256_mul_ps(pick(s.specularSource, matSpecular, c), All(0.0f)));
    }
    outDiffuse[3] = SaturateLanes(pick(s.diffuseSource, matDiffuse, 3));
    outSpecular[3] = SaturateLanes(pick(s.specularSource, matSpecular, 3));
  } else {
    for (int c = 0; c < 4; ++c) {
      outDiffuse[c] = diffuse[c];
      outSpecular[c] = specular[c];
    }
  }

  // The rows: position, point size and three zeros, then the varyings.
  const int stride = VertexStride(state);
  StoreRows(clip, out, stride, 0);
  // Floats 4 to 7 of a row: the point size is one value for the draw, since vertices with their
  // own size or with distance scaling were refused.
  const Lanes header[4] = {All(state.pointSize), All(0.0f), All(0.0f), All(0.0f)};
  StoreRows(header, out, stride, 4);
  for (int i = 0; i < state.varyingCount; ++i) {
    Lanes value[4];
    switch (state.fixedSource[i]) {
      case FixedSource::Diffuse:
        for (int c = 0; c < 4; ++c) value[c] = SaturateLanes(outDiffuse[c]);
        break;
      case FixedSource::Specular:
        for (int c = 0; c < 4; ++c) value[c] = SaturateLanes(outSpecular[c]);
        break;
      case FixedSource::TexCoord:
        for (int c = 0; c < 4; ++c) value[c] = tex[state.fixedSourceIndex[i] & 7][c];
        break;
      case FixedSource::Fog:
        // Draws with vertex fog were refused, so the factor is 1, in the (fog, 0, 0, 1) form that
        // WriteFixed writes.
        value[0] = All(1.0f);
        value[1] = value[2] = All(0.0f);
        value[3] = All(1.0f);
        break;
      default:
        for (int c = 0; c < 4; ++c) value[c] = All(0.0f);
        break;
    }
    StoreRows(value, out, stride, kVertexHeader + 4 * i);
  }
  return true;
#else
  (void)draw, (void)state, (void)s, (void)first, (void)out;
  return false;
#endif
}

}  // namespace pipeline
}  // namespace scanblur
