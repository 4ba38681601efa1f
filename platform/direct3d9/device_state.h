// The state a device keeps and state blocks record: render, texture-stage and sampler states,
// transforms, viewport, material, lights, clip planes, scissor, textures, streams, indices,
// vertex input, shaders and their constants. Render targets are not part of it.
#pragma once

#include <bitset>
#include <map>
#include <set>

#include "platform/direct3d9/caps.h"
#include "platform/direct3d9/index_buffer.h"
#include "platform/direct3d9/pipeline/pipeline.h"
#include "platform/direct3d9/shader.h"
#include "platform/direct3d9/vertex_buffer.h"
#include "platform/direct3d9/vertex_declaration.h"

namespace scanblur {
namespace d3d9 {

constexpr UINT kSamplerSlots = pipeline::kSamplerSlots;  // 16 pixel samplers, then 4 vertex ones
constexpr UINT kTransformSlots = 512;                    // indexed by D3DTRANSFORMSTATETYPE

struct StreamBinding {
  Bound<VertexBuffer> buffer;
  UINT offset = 0;
  UINT stride = 0;
};

struct LightSlot {
  D3DLIGHT9 light;
  bool enabled = false;
};

struct DeviceState {
  DWORD renderStates[D3DRS_MAX_VALUE];
  DWORD stageStates[kMaxTextureStages][D3DTSS_MAX_VALUE];
  DWORD samplerStates[kSamplerSlots][D3DSAMP_MAX_VALUE];
  D3DMATRIX transforms[kTransformSlots];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  std::map<DWORD, LightSlot> lights;
  float clipPlanes[kMaxClipPlanes][4];
  RECT scissor;
  Bound<TextureBase> textures[kSamplerSlots];
  StreamBinding streams[kMaxStreams];
  Bound<IndexBuffer> indices;
  DWORD fvf = 0;
  Bound<VertexDeclaration> declaration;
  Bound<VertexShader> vertexShader;
  Bound<PixelShader> pixelShader;
  float vertexConstantsF[kVertexConstantsF][4];
  int vertexConstantsI[kConstantsI][4];
  BOOL vertexConstantsB[kConstantsB];
  float pixelConstantsF[kPixelConstantsF][4];
  int pixelConstantsI[kConstantsI][4];
  BOOL pixelConstantsB[kConstantsB];
};

// Which states a state block holds.
struct StateMask {
  std::bitset<D3DRS_MAX_VALUE> renderStates;
  std::bitset<D3DTSS_MAX_VALUE> stageStates[kMaxTextureStages];
  std::bitset<D3DSAMP_MAX_VALUE> samplerStates[kSamplerSlots];
  std::bitset<kTransformSlots> transforms;
  bool viewport = false;
  bool material = false;
  bool scissor = false;
  std::set<DWORD> lights;        // SetLight records
  std::set<DWORD> lightEnables;  // LightEnable records
  std::bitset<kMaxClipPlanes> clipPlanes;
  std::bitset<kSamplerSlots> textures;
  std::bitset<kMaxStreams> streams;
  bool indices = false;
  bool vertexInput = false;  // the FVF and the declaration together
  bool vertexShader = false;
  bool pixelShader = false;
  std::bitset<kVertexConstantsF> vertexConstantsF;
  std::bitset<kConstantsI> vertexConstantsI;
  std::bitset<kConstantsB> vertexConstantsB;
  std::bitset<kPixelConstantsF> pixelConstantsF;
  std::bitset<kConstantsI> pixelConstantsI;
  std::bitset<kConstantsB> pixelConstantsB;
};

// The platform's default values; the viewport and scissor cover the given target size, and
// D3DRS_ZENABLE is on when the device has an automatic depth-stencil surface.
void InitDefaultState(DeviceState& state, UINT targetWidth, UINT targetHeight, bool autoDepthStencil);

// Whether a value names a state the device knows.
bool IsRenderState(DWORD state);
bool IsStageState(DWORD type);
bool IsSamplerState(DWORD type);
bool IsTransform(DWORD state);
// The sampler slot of a sampler index (0..15, D3DVERTEXTEXTURESAMPLER0..3), or -1.
int SamplerSlot(DWORD sampler);

// The states of D3DSBT_PIXELSTATE and D3DSBT_VERTEXSTATE blocks (D3DSBT_ALL holds everything).
void AddPixelStates(StateMask& mask);
void AddVertexStates(StateMask& mask, const DeviceState& state);
void AddAllStates(StateMask& mask, const DeviceState& state);

// The light LightEnable gives a never-set index: white, directional, along +z.
D3DLIGHT9 DefaultLight();

}  // namespace d3d9
}  // namespace scanblur
