// The meeting point of the device and the shader language: a compiled vertex or pixel program
// that the device runs over batches of lanes, and the function tokens that name it.
//
// The shader compiler produces ShaderProgram objects and registers them; the registry hands back
// the program's function tokens { version, kProgramTokenMarker, id, D3DSIO_END }, which
// IDirect3DDevice9::CreateVertexShader / CreatePixelShader accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/direct3d9/types.h"

namespace scanblur {

// Lanes per batch: vertices for a vertex program, pixels for a pixel program. Each batch pays
// the program's dispatch and each fetch's set-up once, so a batch holds a whole 512-pixel line;
// a register of a batch is 8 KB, and a short program's registers fit the first-level cache.
constexpr int kShaderLanes = 512;

enum class ShaderStage { Vertex, Pixel };

// Pixel-program input usages beyond D3DDECLUSAGE: VPOS uses D3DDECLUSAGE_POSITION; VFACE this one.
constexpr BYTE kUsageFace = 0xF0;

// One input or output register of a program, bound by semantic (usage is a D3DDECLUSAGE value).
// Vertex inputs: the vertex elements. Vertex outputs: POSITION0 (clip space), COLOR0-1,
// TEXCOORD0-7, FOG0, PSIZE0. Pixel inputs: COLOR0-1, TEXCOORD0-7, VPOS, VFACE.
// Pixel outputs: COLOR0-3, DEPTH0.
struct ShaderSemantic {
  BYTE usage;
  BYTE usageIndex;
  WORD reg;  // index into ShaderBatch::inputs or ::outputs
};

enum class SampleKind { Tex1D, Tex2D, Tex3D, Cube };
enum class LodMode { Implicit, Bias, Explicit, Gradient };

// One texture fetch for a batch of lanes. The device owns textures, filtering and addressing.
struct SampleRequest {
  int sampler;  // sampler register s0..s15 (pixel) or 0..3 (vertex texture samplers)
  SampleKind kind;
  LodMode lodMode;
  bool projected;  // divide the coordinates by q first
  int count;
  const float* coord[4];  // u, v, w, q lanes; unused components may be null
  const float* lod;       // bias (Bias) or level (Explicit) per lane; null otherwise
  const float* ddx[3];    // derivatives of u, v, w per lane (Implicit with quads, Gradient); else null
  const float* ddy[3];
  const uint8_t* active;  // lanes to fetch (non-zero), or null for all
  float* out[4];          // r, g, b, a lanes; null: the component is not needed
};

class TextureSampler {
 public:
  virtual ~TextureSampler() = default;
  virtual void Sample(const SampleRequest& request) const = 0;
  // Whether fetches through sampler register `sampler` choose a level of detail from the
  // derivatives of their coordinates; when not, the program need not compute them. True by default.
  virtual bool NeedsDerivatives(int sampler) const {
    (void)sampler;
    return true;
  }
  // The lanes of whole blocks, from lane 0, that the request reads as one run of texels of four
  // floats each: lane i's r, g, b, a are the floats at *first + i * *stride, and whatever else
  // Sample would do for those lanes is done. The caller samples the other lanes. 0 by default.
  virtual int FloatTexelRun(const SampleRequest& request, const BYTE** first, ptrdiff_t* stride) const {
    (void)request, (void)first, (void)stride;
    return 0;
  }
};

// Where an output component of a program that only moves values comes from: input register
// reg's component comp, or (reg < 0) the literal value.
struct ComponentSource {
  int reg;
  int comp;
  float value;
};

// Constant registers as the device holds them (SetVertexShaderConstantF and friends).
struct ShaderConstants {
  const float (*f)[4];
  UINT fCount;
  const int (*i)[4];
  UINT iCount;
  const BOOL* b;
  UINT bCount;
};

struct ShaderBatch {
  int count;   // lanes in use, 1..kShaderLanes
  bool quads;  // lanes 4k..4k+3 are one 2x2 pixel quad (top-left, top-right, bottom-left, bottom-right)
  float (*inputs)[4][kShaderLanes];   // one entry per input register, component-major
  float (*outputs)[4][kShaderLanes];  // one entry per output register
  uint8_t* killed;                    // pixel programs: set non-zero where discard/clip kills the lane
  const ShaderConstants* constants;
  const TextureSampler* sampler;
  void* scratch;  // ScratchBytes() bytes, aligned to 64, owned by the caller (one per thread)
  bool interpret = false;  // run on the interpreter, not compiled code (the reference device)
};

class ShaderProgram {
 public:
  virtual ~ShaderProgram() = default;
  virtual ShaderStage Stage() const = 0;
  virtual DWORD Version() const = 0;  // D3DVS_VERSION or D3DPS_VERSION of its profile
  virtual const std::vector<ShaderSemantic>& Inputs() const = 0;
  virtual const std::vector<ShaderSemantic>& Outputs() const = 0;
  virtual int InputRegisterCount() const = 0;
  virtual int OutputRegisterCount() const = 0;
  virtual bool UsesDerivatives() const = 0;  // ddx/ddy or implicit-LOD texture fetches
  // Whether the program takes ddx/ddy of its own values (then it needs quads whatever its
  // samplers). True by default: UsesDerivatives alone decides.
  virtual bool UsesDerivativeOps() const { return UsesDerivatives(); }
  // Whether an implicit-LOD fetch reads sampler register `sampler` (only such fetches need
  // quads for a texture whose level of detail matters). True by default.
  virtual bool ChoosesLevelThrough(int sampler) const {
    (void)sampler;
    return true;
  }
  virtual bool UsesDiscard() const = 0;
  virtual size_t ScratchBytes() const = 0;
  // Components (bit c for component c) of input register reg that the program may read: the
  // device need not fill the others. All by default.
  virtual unsigned InputComponentsRead(int reg) const {
    (void)reg;
    return 0xFu;
  }
  // Components of output register reg that every run writes for all its lanes: the device need
  // not clear them first. None by default.
  virtual unsigned OutputComponentsWritten(int reg) const {
    (void)reg;
    return 0u;
  }
  // For a program that only copies input components and literals to its outputs (a vertex
  // program that passes its vertex on): per output component 4 * reg + comp of every output
  // register, where its value comes from; the device may move the values itself instead of
  // running the program. False for any other program, the default.
  virtual bool OutputSources(std::vector<ComponentSource>* sources) const {
    (void)sources;
    return false;
  }
  // Runs the program over the batch. Must be thread-safe: many threads run one program at once.
  // Each lane's result depends only on its own inputs (and, with quads, on its quad).
  virtual void Execute(ShaderBatch& batch) const = 0;
};

constexpr DWORD kProgramTokenMarker = 0x52504253;  // "SBPR"
constexpr DWORD kShaderEndToken = 0x0000FFFF;

// Keeps the program alive until UnregisterShaderProgram and returns its function tokens.
std::vector<DWORD> RegisterShaderProgram(std::shared_ptr<const ShaderProgram> program);
// The program named by function tokens, or null when they name none.
std::shared_ptr<const ShaderProgram> FindShaderProgram(const DWORD* function);
void UnregisterShaderProgram(const DWORD* function);

}  // namespace scanblur
