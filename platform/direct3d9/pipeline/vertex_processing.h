// Vertex processing: the fixed-function transform and lighting, or a vertex program, from
// fetched vertex elements to clip-space positions and varyings.
#pragma once

#include <vector>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/pipeline_math.h"
#include "platform/direct3d9/pipeline/vertex_fetch.h"

namespace scanblur {
namespace pipeline {

class SamplerSet;

// A processed vertex: position (clip space; for pretransformed vertices screen x, y, z and rhw),
// point size, three unused floats, then four floats per varying.
constexpr int kVertexHeader = 8;
inline int VertexStride(const DrawState& state) { return kVertexHeader + 4 * state.varyingCount; }

struct LightSetup {
  DWORD type;
  float diffuse[4], specular[4], ambient[4];
  float position[3];   // view space
  float direction[3];  // view space, towards the light (directional lights)
  float spotDirection[3];
  float range, attenuation0, attenuation1, attenuation2;
  float cosHalfTheta, cosHalfPhi, falloff;
};

struct TexCoordSetup {
  int sourceSet;
  DWORD generate;  // D3DTSS_TCI_* or passthrough
  bool transform;
  Mat4 matrix;
};

struct VertexSetup {
  VertexLayout layout;
  // Fixed function.
  const VertexElement *position = nullptr, *weights = nullptr, *indices = nullptr, *normal = nullptr,
                      *pointSize = nullptr, *diffuse = nullptr, *specular = nullptr;
  const VertexElement* texCoords[8] = {};
  int blendMatrices = 1;
  bool indexedBlend = false;
  Mat4 worldView[4];
  Mat4 normalMatrix[4];
  Mat4 projection;
  Mat4 view;
  // Lighting runs only when a varying carries a colour; normals are fetched and transformed
  // only when lighting or a generated coordinate that a varying carries uses them.
  bool lighting = false, normalize = false, localViewer = true, specularEnable = false;
  bool colorsRead = true, normalsRead = true;
  LightSetup lights[kMaxLights];
  int lightCount = 0;
  float globalAmbient[4] = {};
  D3DMATERIAL9 material = {};
  DWORD diffuseSource = D3DMCS_MATERIAL, ambientSource = D3DMCS_MATERIAL, specularSource = D3DMCS_MATERIAL,
        emissiveSource = D3DMCS_MATERIAL;
  TexCoordSetup texCoord[8];
  unsigned texCoordsRead = 0xFF;  // stages whose coordinates a varying carries on
  bool vertexFog = false;
  bool eightAtATime = false;  // the vertices may take FixedEightVertices
  // Vertex program: the element behind each input register (null reads zeros).
  std::vector<const VertexElement*> programInputs;
  int programInputRegs = 0;
  int programOutputRegs = 0;
  // A program that only moves input components and literals: where each output component comes
  // from, moved here in place of running it.
  bool programMoves = false;
  std::vector<ComponentSource> programSources;
};

void BuildVertexSetup(const DrawDescription& draw, const DrawState& state, VertexSetup* setup);

// Per-thread memory of the vertex-program path.
struct VertexScratch {
  std::vector<float> inputs, outputs;
  std::vector<unsigned char> programScratch;
};

// Processes vertices first .. first + count - 1 of the streams into out (count rows of
// VertexStride floats). batch limits the lanes per program run (1 for REF).
void ProcessVertices(const DrawDescription& draw, const DrawState& state, const VertexSetup& setup,
                     const TextureSampler* sampler, int64_t first, int count, int batch, VertexScratch* scratch,
                     float* out);

}  // namespace pipeline
}  // namespace scanblur
