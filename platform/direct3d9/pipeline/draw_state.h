// The compact per-draw state: everything the inner loops need, decoded once from the device's
// state arrays, so that no loop re-reads a render state per vertex or pixel.
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace pipeline {

// Interpolated values between vertex and pixel stages, by semantic.
constexpr int kMaxVaryings = 16;

struct Varying {
  BYTE usage;  // D3DDECLUSAGE
  BYTE usageIndex;
  bool color;  // COLORn: saturated per vertex (before shader model 3), flat under D3DSHADE_FLAT
};

// Fixed-function vertex sources of a varying.
enum class FixedSource : uint8_t { Diffuse, Specular, TexCoord, Fog, None };

enum class TargetKind : uint8_t { Float4, Argb8, Generic };

// The texels a worker may read of a level that others write at the same time: inside the
// rectangle written (x0..y1) only those of its own band (band*).
struct BandGuard {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int bandX0 = 0, bandY0 = 0, bandX1 = 0, bandY1 = 0;
  bool* outOfBand = nullptr;
  bool Outside(int x, int y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1 && !(x >= bandX0 && x < bandX1 && y >= bandY0 && y < bandY1);
  }
};

struct SamplerState {
  const TextureView* texture = nullptr;
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
  float border[4] = {0, 0, 0, 0};
  DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
  float lodBias = 0.0f;
  UINT firstLevel = 0;  // max(MAXMIPLEVEL, texture LOD), limited to the levels that exist
  UINT lastLevel = 0;
  bool needsLod = false;  // min and mag differ or mipmapping: the level of detail matters
  void (*decode)(const BYTE* texel, float rgba[4]) = nullptr;
  UINT texelBytes = 0;
  // A level this draw also renders into: its texels inside the rectangle read from a copy
  // taken before the draw, so every fetch sees the level as it was before the draw.
  const BYTE* copiedLevel = nullptr;
  int copyX0 = 0, copyY0 = 0, copyX1 = 0, copyY1 = 0;
  const BYTE* copyBits = nullptr;  // texel (copyX0, copyY0)
  INT copyPitch = 0;
  // While a run of lines is drawn in bands, other workers write the rest of the run's rectangle
  // (guard) at the same time: a fetch of copiedLevel inside the guard but outside this worker's
  // band sets *outOfBand, and the run is drawn again in order. No guard: outOfBand is null.
  BandGuard guard;

  // Address of texel (x, y) of a 2D level, x and y within it.
  const BYTE* Texel(const LevelView& level, int x, int y) const {
    if (level.bits == copiedLevel) {
      if (x >= copyX0 && x < copyX1 && y >= copyY0 && y < copyY1)
        return copyBits + static_cast<ptrdiff_t>(y - copyY0) * copyPitch + static_cast<size_t>(x - copyX0) * texelBytes;
      if (guard.outOfBand && guard.Outside(x, y)) *guard.outOfBand = true;
    }
    return level.bits + static_cast<ptrdiff_t>(y) * level.rowPitch + static_cast<size_t>(x) * texelBytes;
  }
};

struct StageState {
  DWORD colorOp, colorArg0, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg0, alphaArg1, alphaArg2;
  DWORD resultArg;
  float constant[4];
  float bumpMatrix[4];
  bool usesTexture;
  int coordComponents;  // components the texture lookup reads (2, 3 for cube/volume)
  bool projected;       // D3DTTFF_PROJECTED: divide by the last transformed component
  int projectComponent;
};

struct StencilSide {
  DWORD func, failOp, zFailOp, passOp;
};

struct DrawState {
  // Primitive and rasteriser.
  bool pretransformed = false;  // XYZRHW: positions are already in screen space
  bool fixedVertex = true;
  bool fixedPixel = true;
  DWORD cullMode = D3DCULL_CCW;
  DWORD fillMode = D3DFILL_SOLID;
  bool flatShade = false;
  bool clipping = true;
  DWORD clipPlaneMask = 0;
  float clipPlanes[kMaxClipPlanes][4] = {};  // in clip space
  float depthBias = 0.0f, slopeScaleDepthBias = 0.0f;
  float pointSize = 1.0f, pointSizeMin = 1.0f, pointSizeMax = 64.0f;
  bool pointSprite = false;
  bool pointScale = false;
  float pointScaleA = 1, pointScaleB = 0, pointScaleC = 0;
  float viewportScale[3] = {}, viewportOffset[3] = {};
  int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // viewport and scissor, pixels

  // Varyings between the stages.
  int varyingCount = 0;
  Varying varyings[kMaxVaryings];
  FixedSource fixedSource[kMaxVaryings];  // fixed-function vertex stage
  int fixedSourceIndex[kMaxVaryings];
  int vertexOutputReg[kMaxVaryings];  // vertex program: output register, -1 none
  int pixelInputReg[kMaxVaryings];    // pixel program: input register, -1 none
  // Per varying, the components the pixel stage reads (bit c: component c): the others get no
  // plane and no interpolation.
  unsigned componentsRead[kMaxVaryings];
  int vertexPositionReg = -1;
  int vertexPointSizeReg = -1;
  int pixelPositionReg = -1;  // VPOS
  int pixelFaceReg = -1;      // VFACE
  int pixelColorReg[kMaxRenderTargets] = {-1, -1, -1, -1};
  int pixelDepthReg = -1;
  bool saturateColors = true;

  // Fixed-function pixel stage.
  int stageCount = 0;  // stages before the first DISABLE colour op
  StageState stages[kMaxTextureStages];
  int stageVarying[kMaxTextureStages];  // varying of the stage's coordinates, -1 none
  int diffuseVarying = -1, specularVarying = -1, fogVarying = -1;
  float textureFactor[4] = {};
  bool specularAdd = false;

  // Fog.
  bool fogEnable = false;
  DWORD fogTableMode = D3DFOG_NONE, fogVertexMode = D3DFOG_NONE;
  float fogColor[3] = {};
  float fogStart = 0, fogEnd = 1, fogDensity = 1;
  bool rangeFog = false;

  // Samplers.
  SamplerState samplers[kSamplerSlots];

  // Output merger.
  int targetCount = 0;
  SurfaceView targets[kMaxRenderTargets];
  TargetKind targetKind[kMaxRenderTargets] = {};
  bool targetIsFloat[kMaxRenderTargets] = {};
  DWORD writeMask[kMaxRenderTargets] = {};
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  DWORD alphaRef = 0;
  SurfaceView depthStencil;
  bool depthTest = false;
  bool depthWrite = false;
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  bool stencil = false;
  bool twoSidedStencil = false;
  StencilSide stencilFront, stencilBack;
  DWORD stencilRef = 0, stencilMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
  DWORD srcBlendAlpha = D3DBLEND_ONE, destBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
  float blendFactor[4] = {};
  bool usesDiscard = false;
  bool pixelWritesDepth = false;
  bool earlyDepth = false;  // depth and stencil tests may run before shading
  bool feedback = false;    // a bound texture shares memory with a render target
};

// For a draw that samples a texture it renders into: when the shared memory is one 2D level laid
// out like one render target, marks the samplers that read it (copiedLevel) and returns that
// target's index; -1 when the overlap is of another kind.
int PlanTargetCopy(DrawState* state);

// Decodes the draw's state. Returns false when the draw cannot run: no usable target, or a
// vertex program without a position output.
bool BuildDrawState(const DrawDescription& draw, DrawState* state);

}  // namespace pipeline
}  // namespace scanblur
