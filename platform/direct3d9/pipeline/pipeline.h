// The CPU rendering pipeline behind IDirect3DDevice9: the description of one draw that the device
// fills, and the entry points it calls for every draw and clear.
//
// The description refers to state the device keeps (state arrays, transforms, lights, texture
// views, streams); nothing is copied, so the device may keep one description per device and
// update its fields as state changes. Everything it points to must stay valid until Draw or
// Clear returns. Every call behaves as if complete when it returns, except the line draws that
// DeferLineRuns lets wait (see there).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/direct3d9/pipeline/worker_pool.h"
#include "platform/direct3d9/shader_program.h"
#include "platform/direct3d9/types.h"

namespace scanblur {
namespace pipeline {

constexpr int kMaxRenderTargets = 4;
constexpr int kMaxTextureStages = 8;
constexpr int kMaxLights = 8;
constexpr int kMaxClipPlanes = 6;
constexpr int kMaxStreams = 16;
constexpr int kMaxTextureLevels = 14;  // 4096 x 4096 down to 1 x 1 is 13 levels
constexpr int kMaxVertexElements = MAXD3DDECLLENGTH;

// Sampler slots: 0..15 are the pixel samplers s0..s15, 16..19 the vertex texture samplers
// D3DVERTEXTEXTURESAMPLER0..3. Sampler-state and texture arrays are indexed by slot.
constexpr int kPixelSamplers = 16;
constexpr int kVertexSamplers = 4;
constexpr int kSamplerSlots = kPixelSamplers + kVertexSamplers;
constexpr int kFirstVertexSamplerSlot = kPixelSamplers;

// A 2D array of texels: a render target, a depth/stencil surface or a texture level.
// bits == nullptr means "no surface".
struct SurfaceView {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
  INT pitch = 0;  // bytes from one row to the next
  BYTE* bits = nullptr;
};

// One mip level of a texture (one face of a cube level; all slices of a volume level).
struct LevelView {
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  INT rowPitch = 0;
  INT slicePitch = 0;  // volumes; 0 otherwise
  BYTE* bits = nullptr;
};

// A texture as the sampler sees it. The device keeps one per texture object and keeps it current
// (bits stay where the texture's memory is). 2D and volume textures use face 0; cube textures
// index faces by D3DCUBEMAP_FACES.
struct TextureView {
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;  // D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE or D3DRTYPE_VOLUMETEXTURE
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT levelCount = 0;
  DWORD lod = 0;  // IDirect3DBaseTexture9::SetLOD: most detailed level used
  LevelView levels[6][kMaxTextureLevels];
};

// A vertex stream with its offset already applied: data points at vertex 0 of the stream,
// size is the number of readable bytes from there. Reads past size give zeros.
struct StreamView {
  const BYTE* data = nullptr;
  UINT size = 0;
  UINT stride = 0;
};

struct DrawDescription {
  // Device type: true for REF (the calling thread, one primitive and one pixel at a time),
  // false for HAL (batched, spread over the worker pool). Pictures are identical.
  bool serial = false;

  // Targets. Unused render targets have bits == nullptr; depthStencil may be absent.
  SurfaceView renderTargets[kMaxRenderTargets];
  SurfaceView depthStencil;
  D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};
  RECT scissorRect = {0, 0, 0, 0};

  // State arrays indexed by the enum values: renderStates[D3DRS_MAX_VALUE],
  // stageStates[kMaxTextureStages][D3DTSS_MAX_VALUE], samplerStates[kSamplerSlots][D3DSAMP_MAX_VALUE].
  // Float-valued states (D3DRS_FOGSTART, D3DRS_POINTSIZE, D3DSAMP_MIPMAPLODBIAS, ...) hold the
  // float's bits, as SetRenderState receives them.
  const DWORD* renderStates = nullptr;
  const DWORD (*stageStates)[D3DTSS_MAX_VALUE] = nullptr;
  const DWORD (*samplerStates)[D3DSAMP_MAX_VALUE] = nullptr;
  // Bound textures by sampler slot; null where none is bound.
  const TextureView* textures[kSamplerSlots] = {};

  // Fixed-function transform and lighting (used when vertexProgram is null).
  const D3DMATRIX* world = nullptr;  // worldCount matrices: D3DTS_WORLDMATRIX(0..worldCount-1)
  UINT worldCount = 0;
  const D3DMATRIX* view = nullptr;
  const D3DMATRIX* projection = nullptr;
  const D3DMATRIX* textureTransforms = nullptr;  // kMaxTextureStages matrices: D3DTS_TEXTURE0..7
  const D3DMATERIAL9* material = nullptr;
  // The enabled lights in index order (LightEnable on a never-set index enables the device's
  // default light, which the device supplies here as a record like any other).
  const D3DLIGHT9* lights[kMaxLights] = {};
  UINT lightCount = 0;
  const float (*clipPlanes)[4] = nullptr;  // kMaxClipPlanes planes; D3DRS_CLIPPLANEENABLE picks them

  // Vertex input: the declaration when elements is not null, otherwise the FVF.
  DWORD fvf = 0;
  const D3DVERTEXELEMENT9* elements = nullptr;  // without the D3DDECL_END element
  UINT elementCount = 0;
  StreamView streams[kMaxStreams];
  const void* indexData = nullptr;  // index buffer (or user indices) at byte 0; startIndex counts from here
  UINT indexDataSize = 0;           // bytes readable from indexData
  D3DFORMAT indexFormat = D3DFMT_INDEX16;

  // Changes whenever anything but the vertex and index sources and the draw's own numbers
  // changes (the arrays above read in place included): draws of one version decode to one
  // state. 0: unknown, decoded every draw.
  uint64_t stateVersion = 0;

  // Programs: null selects the fixed-function stage.
  const ShaderProgram* vertexProgram = nullptr;
  ShaderConstants vertexConstants = {};
  const ShaderProgram* pixelProgram = nullptr;
  ShaderConstants pixelConstants = {};

  // The draw itself. Indexed: vertex = baseVertexIndex + index[startIndex + k];
  // minVertexIndex and numVertices bound the indices the caller promises to use.
  // Not indexed: vertex = startVertex + k.
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  bool indexed = false;
  UINT startVertex = 0;
  INT baseVertexIndex = 0;
  UINT minVertexIndex = 0;
  UINT numVertices = 0;
  UINT startIndex = 0;
};

struct ClearDescription {
  bool serial = false;
  SurfaceView renderTargets[kMaxRenderTargets];
  SurfaceView depthStencil;
  D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};  // the clear is limited to the viewport
  bool scissorEnable = false;                        // D3DRS_SCISSORTESTENABLE
  RECT scissorRect = {0, 0, 0, 0};
  const D3DRECT* rects = nullptr;  // null or rectCount 0: the whole viewport
  DWORD rectCount = 0;
  DWORD flags = 0;  // D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER, D3DCLEAR_STENCIL
  D3DCOLOR color = 0;
  float z = 1.0f;
  DWORD stencil = 0;
};

// One pipeline per device: it owns the scratch memory draws reuse, so a small draw allocates
// nothing. Not thread-safe: the device calls it from its one thread.
class Pipeline {
 public:
  // pool: the workers HAL draws use; null runs everything on the calling thread.
  explicit Pipeline(WorkerPool* pool);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // D3D_OK, or D3DERR_INVALIDCALL when the description cannot be drawn (no render target, a
  // target format that is not a colour format, a vertex format without a position, a vertex
  // program without a position output). Reads outside streams or index data are zeros, never
  // faults; program inputs that nothing provides read zeros.
  HRESULT Draw(const DrawDescription& draw);
  HRESULT Clear(const ClearDescription& clear);

  // With deferral on, HAL draws of one axis-aligned line that share one state wait in a run and
  // are drawn together, spread over the workers, when a draw that does not join the run, a
  // Clear or Flush comes; the pictures are those of drawing them one by one. Whoever reads or
  // writes the targets, the textures or the memory a draw refers to by other ways must call
  // Flush first; until then the run keeps pointers to the targets, the textures' views and
  // the pixel program (it copies the state arrays and the pixel constants). Off by default;
  // turning it off draws the run. Destroying the pipeline drops a run not drawn.
  void DeferLineRuns(bool enable);
  void Flush();
  bool HasDeferredWork() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pipeline
}  // namespace scanblur
