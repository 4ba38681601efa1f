/*
 * Translates the raw Direct3D 9 states and bindings of one draw into the resolved DrawState that
 * the later stages read. BuildDrawState works in a fixed order because later parts use earlier
 * ones: the pixel stage's inputs decide the varyings, the vertex side is then matched to them, and
 * the samplers must be built before the coordinate components are known. Overlap between textures
 * and targets is found last, and it decides whether depth may be tested early. PlanTargetCopy
 * works on a state already built and looks for one target whose copy could serve the overlapping
 * texture reads. The same DrawState can be filled again for the next draw, so what a build does
 * not set must be reset or left unread.
 */
#include "platform/direct3d9/pipeline/draw_state.h"

#include <algorithm>
#include <cstring>

#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/pipeline_math.h"

namespace scanblur {
namespace pipeline {
namespace {

// Direct3D 9 passes float states as the bit pattern inside a DWORD, so 0x3F800000 means 1.0. A
// numeric cast would give about 1.07e9 instead.
inline float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// D3DCOLOR packs alpha in the top byte, then red, green and blue; the output order is red, green,
// blue, alpha. 0x80FF0000 becomes 1, 0, 0 and 128 / 255, about 0.502.
void ColorToFloats(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Binds the format at compile time so that every decoder has the same signature. A sampler can
// then hold one function pointer and need not pass its format along with each texel.
template <D3DFORMAT kFormat>
void DecodeAs(const BYTE* texel, float rgba[4]) {
  DecodeTexel(kFormat, texel, rgba);
}

// The format already stores four floats in red, green, blue, alpha order, so the 16 bytes are
// copied as they are.
void DecodeFloat4(const BYTE* texel, float rgba[4]) { std::memcpy(rgba, texel, 16); }

void DecodeArgb8(const BYTE* texel, float rgba[4]) {
  uint32_t v;
  std::memcpy(&v, texel, 4);
  rgba[0] = ((v >> 16) & 0xFF) * (1.0f / 255.0f);
  rgba[1] = ((v >> 8) & 0xFF) * (1.0f / 255.0f);
  rgba[2] = (v & 0xFF) * (1.0f / 255.0f);
  rgba[3] = (v >> 24) * (1.0f / 255.0f);
}

// The top byte of this format carries no alpha, so whatever it holds is replaced by opaque.
void DecodeXrgb8(const BYTE* texel, float rgba[4]) {
  DecodeArgb8(texel, rgba);
  rgba[3] = 1.0f;
}

using DecodeFunction = void (*)(const BYTE*, float*);

// Chooses the decoder once per sampler. Null means the format cannot be sampled, and BuildSampler
// then leaves the slot unbound.
DecodeFunction DecoderFor(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A32B32G32R32F: return DecodeFloat4;
    case D3DFMT_A8R8G8B8: return DecodeArgb8;
    case D3DFMT_X8R8G8B8: return DecodeXrgb8;
#define SCANBLUR_DECODER(f) \
  case f: return DecodeAs<f>;
    SCANBLUR_DECODER(D3DFMT_A16B16G16R16F)
    SCANBLUR_DECODER(D3DFMT_R32F)
    SCANBLUR_DECODER(D3DFMT_G32R32F)
    SCANBLUR_DECODER(D3DFMT_R16F)
    SCANBLUR_DECODER(D3DFMT_G16R16F)
    SCANBLUR_DECODER(D3DFMT_A8B8G8R8)
    SCANBLUR_DECODER(D3DFMT_X8B8G8R8)
    SCANBLUR_DECODER(D3DFMT_A2R10G10B10)
    SCANBLUR_DECODER(D3DFMT_A2B10G10R10)
    SCANBLUR_DECODER(D3DFMT_R5G6B5)
    SCANBLUR_DECODER(D3DFMT_X1R5G5B5)
    SCANBLUR_DECODER(D3DFMT_A1R5G5B5)
    SCANBLUR_DECODER(D3DFMT_A4R4G4B4)
    SCANBLUR_DECODER(D3DFMT_X4R4G4B4)
    SCANBLUR_DECODER(D3DFMT_R8G8B8)
    SCANBLUR_DECODER(D3DFMT_A8)
    SCANBLUR_DECODER(D3DFMT_L8)
    SCANBLUR_DECODER(D3DFMT_A8L8)
    SCANBLUR_DECODER(D3DFMT_L16)
    SCANBLUR_DECODER(D3DFMT_G16R16)
    SCANBLUR_DECODER(D3DFMT_A16B16G16R16)
    SCANBLUR_DECODER(D3DFMT_D16)
    SCANBLUR_DECODER(D3DFMT_D16_LOCKABLE)
    SCANBLUR_DECODER(D3DFMT_D24X8)
    SCANBLUR_DECODER(D3DFMT_D24S8)
    SCANBLUR_DECODER(D3DFMT_D32)
    SCANBLUR_DECODER(D3DFMT_D32F_LOCKABLE)
#undef SCANBLUR_DECODER
    default: return nullptr;
  }
}

// Returns the slot of a usage and index pair, reusing an existing one, so the pixel inputs, the
// stages and fog can all ask for the same varying. When the table is full it returns -1, which
// callers must treat as having no varying. A new slot gets all its per-varying entries reset,
// because they may hold values from an earlier draw.
int AddVarying(DrawState* s, BYTE usage, BYTE index) {
  for (int i = 0; i < s->varyingCount; ++i)
    if (s->varyings[i].usage == usage && s->varyings[i].usageIndex == index) return i;
  if (s->varyingCount >= kMaxVaryings) return -1;
  int i = s->varyingCount++;
  s->varyings[i] = {usage, index, usage == D3DDECLUSAGE_COLOR};
  s->fixedSource[i] = FixedSource::None;
  s->fixedSourceIndex[i] = 0;
  s->vertexOutputReg[i] = -1;
  s->pixelInputReg[i] = -1;
  s->componentsRead[i] = 0xFu;
  return i;
}

// The mask strips the modifier bits, so a complemented or alpha-replicated argument still counts
// as its source.
bool ArgUses(DWORD arg, DWORD what) { return (arg & D3DTA_SELECTMASK) == what; }

// Arguments an operation reads: bit 0 arg0, bit 1 arg1, bit 2 arg2.
int OpArgs(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: return 0;
    case D3DTOP_SELECTARG1: return 2;
    case D3DTOP_SELECTARG2: return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return 7;
    default: return 6;
  }
}

// Looks only at the arguments the operation reads. With SELECTARG1, OpArgs gives 2 and only arg1
// is tested, so a texture selection left in arg2 does not make the stage need a texture.
bool OpUses(DWORD op, DWORD arg0, DWORD arg1, DWORD arg2, DWORD what) {
  int args = OpArgs(op);
  return ((args & 1) && ArgUses(arg0, what)) || ((args & 2) && ArgUses(arg1, what)) ||
         ((args & 4) && ArgUses(arg2, what));
}

// Whether an argument selects the current colour: CURRENT, or a selection the stages do not
// know, which they read as CURRENT.
bool ArgIsCurrent(DWORD arg) {
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_TEXTURE:
    case D3DTA_TFACTOR:
    case D3DTA_SPECULAR:
    case D3DTA_TEMP:
    case D3DTA_CONSTANT: return false;
    default: return true;
  }
}

// Whether one colour or alpha operation of a stage reads the diffuse colour or the current
// colour (as RunTextureStages evaluates it).
void OperationReads(DWORD op, DWORD arg0, DWORD arg1, DWORD arg2, bool* diffuse, bool* current) {
  if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) {
    *current = true;  // passed on unchanged
    return;
  }
  if (op == D3DTOP_BLENDDIFFUSEALPHA) *diffuse = true;
  if (op == D3DTOP_BLENDCURRENTALPHA) *current = true;
  const int args = op == D3DTOP_DOTPRODUCT3 ? 6 : OpArgs(op);
  const DWORD arg[3] = {arg0, arg1, arg2};
  for (int i = 0; i < 3; ++i) {
    if (!((args >> i) & 1)) continue;
    if (ArgUses(arg[i], D3DTA_DIFFUSE)) *diffuse = true;
    if (ArgIsCurrent(arg[i])) *current = true;
  }
}

// Whether the stage cascade reads the diffuse colour: as an argument, as the current colour
// before a stage writes it, or as the result when no stage writes the colour.
bool StagesReadDiffuse(const DrawState& s) {
  // The current colour starts out as the diffuse colour, so a stage that reads CURRENT reads
  // diffuse until some stage has written the current colour.
  bool currentIsDiffuse = true;
  for (int st = 0; st < s.stageCount; ++st) {
    const StageState& g = s.stages[st];
    bool diffuse = false, current = false;
    OperationReads(g.colorOp, g.colorArg0, g.colorArg1, g.colorArg2, &diffuse, &current);
    // A colour dot product also supplies the alpha result, so the alpha operation is not consulted
    // for such a stage.
    if (g.colorOp != D3DTOP_DOTPRODUCT3) {
      if (g.alphaOp == D3DTOP_DISABLE) current = true;  // alpha carried over from the current colour
      else OperationReads(g.alphaOp, g.alphaArg0, g.alphaArg1, g.alphaArg2, &diffuse, &current);
    }
    // Example: stage 0 selects the texture as colour and has its alpha operation disabled. Its
    // alpha comes from the current colour, which is still diffuse, so the answer is true although
    // no argument names diffuse.
    if (diffuse || (current && currentIsDiffuse)) return true;
    // A stage that writes to TEMP leaves the current colour as it was, so later stages may still
    // see diffuse through it.
    if (g.resultArg != D3DTA_TEMP) currentIsDiffuse = false;
  }
  return currentIsDiffuse;
}

// The texture coordinate components stage st reads.
unsigned StageCoordinatesRead(const StageState& g, const SamplerState& sampler) {
  if (g.projected) return 0xFu;  // divided by one of them, any
  // Two for 2D lookups; a third for cube and volume lookups, and for the derivatives that
  // choose the level (taken of three components).
  return g.coordComponents >= 3 || sampler.needsLod ? 0x7u : 0x3u;
}

// Tests half-open byte ranges, so buffers that only touch do not overlap: [100, 200) and [200,
// 300) give false. The addresses are compared as integers because ordering pointers into unrelated
// buffers is not defined by the language.
bool Overlaps(const BYTE* a, size_t aSize, const BYTE* b, size_t bSize) {
  auto a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
  return a0 < b0 + bSize && b0 < a0 + aSize;
}

size_t SurfaceBytes(const SurfaceView& v) {
  return static_cast<size_t>(v.pitch < 0 ? -v.pitch : v.pitch) * v.height;
}

// Compares every level of every face that has memory, whatever levels the sampler would really
// read. The answer can therefore be true for a draw that never fetches from the shared level.
bool TextureAliases(const TextureView& texture, const SurfaceView& target) {
  int faces = texture.type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
  UINT levels = std::min<UINT>(texture.levelCount, kMaxTextureLevels);
  for (int f = 0; f < faces; ++f) {
    for (UINT l = 0; l < levels; ++l) {
      const LevelView& level = texture.levels[f][l];
      if (!level.bits) continue;
      size_t bytes = texture.type == D3DRTYPE_VOLUMETEXTURE ? static_cast<size_t>(level.slicePitch) * level.depth
                                                            : static_cast<size_t>(level.rowPitch) * level.height;
      if (Overlaps(level.bits, bytes, target.bits, SurfaceBytes(target))) return true;
    }
  }
  return false;
}

// Rebuilds one sampler slot, leaving it unbound when there is no texture, no memory in its first
// level or no decoder for its format. The shortcut for empty slots relies on out coming from an
// earlier build or being freshly constructed. Only a pointer to the texture view is kept, so the
// view must live as long as the state is used.
void BuildSampler(const DrawDescription& draw, int slot, SamplerState* out) {
  static const SamplerState kUnbound;  // copied: building a temporary each time costs more
  const TextureView* texture = draw.textures[slot];
  // A slot left without a texture holds kUnbound (nothing else writes such a slot): most slots
  // of most draws stay so, and resetting every one of them cost a third of the state's build.
  if (!texture && !out->texture) return;
  *out = kUnbound;
  if (!texture || texture->levelCount == 0 || !texture->levels[0][0].bits) return;
  DecodeFunction decode = DecoderFor(texture->format);
  if (!decode) return;
  const DWORD* ss = draw.samplerStates ? draw.samplerStates[slot] : nullptr;
  auto get = [&](int state, DWORD fallback) { return ss ? ss[state] : fallback; };
  out->texture = texture;
  out->decode = decode;
  out->texelBytes = BytesPerTexel(texture->format);
  out->addressU = get(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  out->addressV = get(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  out->addressW = get(D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
  ColorToFloats(get(D3DSAMP_BORDERCOLOR, 0), out->border);
  // Anisotropic and the quad filters filter linearly here.
  auto filter = [](DWORD f) { return f >= D3DTEXF_LINEAR ? static_cast<DWORD>(D3DTEXF_LINEAR) : f; };
  out->magFilter = filter(get(D3DSAMP_MAGFILTER, D3DTEXF_POINT));
  out->minFilter = filter(get(D3DSAMP_MINFILTER, D3DTEXF_POINT));
  out->mipFilter = filter(get(D3DSAMP_MIPFILTER, D3DTEXF_NONE));
  // Only the mip filter has a meaning for NONE; for magnification and minification it is replaced
  // by point sampling.
  if (out->magFilter == D3DTEXF_NONE) out->magFilter = D3DTEXF_POINT;
  if (out->minFilter == D3DTEXF_NONE) out->minFilter = D3DTEXF_POINT;
  out->lodBias = AsFloat(get(D3DSAMP_MIPMAPLODBIAS, 0));
  UINT levels = std::min<UINT>(texture->levelCount, kMaxTextureLevels);
  // The sampler state and the texture's own level of detail both limit the finest level, and the
  // coarser limit wins. With 5 levels, limits 1 and 3 give first level 3, while a limit of 9 is
  // cut to level 4. The check for zero levels above keeps levels - 1 from wrapping.
  UINT first = std::max<UINT>(get(D3DSAMP_MAXMIPLEVEL, 0), texture->lod);
  out->firstLevel = std::min(first, levels - 1);
  out->lastLevel = out->mipFilter == D3DTEXF_NONE ? out->firstLevel : levels - 1;
  // Without a choice between two filters or between several levels, the level of detail cannot
  // change the result. StageCoordinatesRead uses this flag too, to decide whether a third
  // coordinate is read.
  out->needsLod = out->minFilter != out->magFilter || out->lastLevel > out->firstLevel;
}

TargetKind KindOf(D3DFORMAT format) {
  if (format == D3DFMT_A32B32G32R32F) return TargetKind::Float4;
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) return TargetKind::Argb8;
  return TargetKind::Generic;
}

}  // namespace

// Returns the index of the one target that the bound textures overlap, and points copiedLevel of
// each sampler concerned at the shared memory. It returns -1 both when nothing overlaps and when a
// single copy would not do: a volume texture, two different targets, or a level that does not
// match its target. Slots handled before such an exit may keep their copiedLevel, so use those
// pointers only with a result of 0 or more.
int PlanTargetCopy(DrawState* s) {
  int copied = -1;
  for (int slot = 0; slot < kSamplerSlots; ++slot) {
    SamplerState& sampler = s->samplers[slot];
    sampler.copiedLevel = nullptr;
    if (!sampler.texture) continue;
    const TextureView& texture = *sampler.texture;
    for (int t = 0; t < s->targetCount; ++t) {
      const SurfaceView& target = s->targets[t];
      if (!TextureAliases(texture, target)) continue;
      if (texture.type != D3DRTYPE_TEXTURE && texture.type != D3DRTYPE_CUBETEXTURE) return -1;
      // Several samplers may read the same target, but only one target can be reported.
      if (copied >= 0 && copied != t) return -1;
      // Exactly one level may overlap the target, and it must be the target.
      const LevelView* shared = nullptr;
      int faces = texture.type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
      UINT levels = std::min<UINT>(texture.levelCount, kMaxTextureLevels);
      for (int f = 0; f < faces; ++f) {
        for (UINT l = 0; l < levels; ++l) {
          const LevelView& level = texture.levels[f][l];
          if (!level.bits) continue;
          size_t bytes = static_cast<size_t>(level.rowPitch) * level.height;
          if (!Overlaps(level.bits, bytes, target.bits, SurfaceBytes(target))) continue;
          // Address, pitch, size and format must all agree, so that a texel of the level is the
          // same pixel of the target. A second overlapping level also ends the plan.
          if (shared || level.bits != target.bits || level.rowPitch != target.pitch || level.width != target.width ||
              level.height != target.height || texture.format != target.format)
            return -1;
          shared = &level;
        }
      }
      if (!shared) return -1;
      sampler.copiedLevel = shared->bits;
      copied = t;
    }
  }
  return copied;
}

// Returns false when the draw cannot be carried out: no render states, no first target, a bound
// target without a colour format, or a vertex program without a position output. The state is then
// only partly filled and must not be used.
bool BuildDrawState(const DrawDescription& draw, DrawState* s) {
  const DWORD* rs = draw.renderStates;
  if (!rs) return false;
  // Without stage states every value reads as 0. A colour operation of 0 ends the cascade below,
  // so such a draw has no texture stages.
  auto stage = [&](int st, int state) -> DWORD { return draw.stageStates ? draw.stageStates[st][state] : 0; };

  // Targets.
  s->targetCount = 0;
  // Stops at the first unbound target, so targets stay contiguous: with targets 0 and 2 bound,
  // only target 0 is used.
  for (int t = 0; t < kMaxRenderTargets; ++t) {
    const SurfaceView& target = draw.renderTargets[t];
    if (!target.bits) break;
    if (!IsColorFormat(target.format)) return false;
    s->targets[t] = target;
    s->targetKind[t] = KindOf(target.format);
    s->targetIsFloat[t] = IsFloatFormat(target.format);
    static const int kMaskStates[kMaxRenderTargets] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                      D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    s->writeMask[t] = rs[kMaskStates[t]] & 0xF;
    s->targetCount = t + 1;
  }
  if (s->targetCount == 0) return false;
  if (!draw.pixelProgram) s->targetCount = 1;  // the texture stages write the first target only
  s->depthStencil = draw.depthStencil;
  bool haveDepth = draw.depthStencil.bits && IsDepthFormat(draw.depthStencil.format);
  // A surface without a depth format is dropped entirely, so that later code can rely on a null
  // bits pointer meaning no depth.
  if (!haveDepth) s->depthStencil = SurfaceView();

  // Viewport and the pixel rectangle that may be written.
  const D3DVIEWPORT9& vp = draw.viewport;
  // Maps -1..1 onto the viewport as value * scale + offset. With X = 0 and Width = 640 both are
  // 320, so -1 lands on 0 and 1 on 640. The vertical scale is negative because clip space points
  // up while rows count downwards.
  s->viewportScale[0] = vp.Width * 0.5f;
  s->viewportOffset[0] = vp.X + vp.Width * 0.5f;
  s->viewportScale[1] = -(vp.Height * 0.5f);
  s->viewportOffset[1] = vp.Y + vp.Height * 0.5f;
  s->viewportScale[2] = vp.MaxZ - vp.MinZ;
  s->viewportOffset[2] = vp.MinZ;
  // The sums are made in 64 bits, since X + Width could wrap in 32 and the scissor edges are
  // signed.
  int64_t left = vp.X, top = vp.Y, right = static_cast<int64_t>(vp.X) + vp.Width,
          bottom = static_cast<int64_t>(vp.Y) + vp.Height;
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    left = std::max<int64_t>(left, draw.scissorRect.left);
    top = std::max<int64_t>(top, draw.scissorRect.top);
    right = std::min<int64_t>(right, draw.scissorRect.right);
    bottom = std::min<int64_t>(bottom, draw.scissorRect.bottom);
  }
  // The rectangle must fit every surface the draw touches, so the smallest target or depth surface
  // limits it.
  for (int t = 0; t < s->targetCount; ++t) {
    right = std::min<int64_t>(right, s->targets[t].width);
    bottom = std::min<int64_t>(bottom, s->targets[t].height);
  }
  if (haveDepth) {
    right = std::min<int64_t>(right, draw.depthStencil.width);
    bottom = std::min<int64_t>(bottom, draw.depthStencil.height);
  }
  // Keeps the rectangle inside the surfaces and never inverted. If the left edge is 100 and the
  // target is 64 wide, the right edge is raised from 64 to 100, which leaves an empty rectangle
  // rather than a negative width.
  s->clipLeft = static_cast<int>(std::max<int64_t>(left, 0));
  s->clipTop = static_cast<int>(std::max<int64_t>(top, 0));
  s->clipRight = static_cast<int>(std::max<int64_t>(right, s->clipLeft));
  s->clipBottom = static_cast<int>(std::max<int64_t>(bottom, s->clipTop));

  // Rasteriser.
  s->fixedVertex = draw.vertexProgram == nullptr;
  s->fixedPixel = draw.pixelProgram == nullptr;
  s->cullMode = rs[D3DRS_CULLMODE];
  s->fillMode = rs[D3DRS_FILLMODE];
  s->flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  s->clipping = rs[D3DRS_CLIPPING] != FALSE;
  s->clipPlaneMask = rs[D3DRS_CLIPPLANEENABLE] & ((1u << kMaxClipPlanes) - 1);
  if (!draw.clipPlanes) s->clipPlaneMask = 0;
  if (s->clipPlaneMask) {
    // Planes are given in world space for the fixed-function stage and in clip space for
    // programs; the clipper works in clip space.
    Mat4 toClip = ToMat4(nullptr);
    if (s->fixedVertex) {
      Mat4 viewProjection = Multiply(ToMat4(draw.view), ToMat4(draw.projection));
      Mat4 inverse;
      Invert(viewProjection, &inverse);
      toClip = Transpose(inverse);
    }
    for (int p = 0; p < kMaxClipPlanes; ++p) {
      float plane[4] = {draw.clipPlanes[p][0], draw.clipPlanes[p][1], draw.clipPlanes[p][2], draw.clipPlanes[p][3]};
      if (s->fixedVertex) {
        float out[4];
        // plane' = (M^-1)^T plane as a column vector, that is plane times M^-1 transposed... as rows:
        for (int c = 0; c < 4; ++c)
          out[c] = toClip.m[c][0] * plane[0] + toClip.m[c][1] * plane[1] + toClip.m[c][2] * plane[2] +
                   toClip.m[c][3] * plane[3];
        std::memcpy(s->clipPlanes[p], out, sizeof out);
      } else {
        std::memcpy(s->clipPlanes[p], plane, sizeof plane);
      }
    }
  }
  s->depthBias = AsFloat(rs[D3DRS_DEPTHBIAS]);
  s->slopeScaleDepthBias = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  s->pointSize = AsFloat(rs[D3DRS_POINTSIZE]);
  s->pointSizeMin = AsFloat(rs[D3DRS_POINTSIZE_MIN]);
  s->pointSizeMax = AsFloat(rs[D3DRS_POINTSIZE_MAX]);
  s->pointSprite = rs[D3DRS_POINTSPRITEENABLE] != FALSE;
  s->pointScale = rs[D3DRS_POINTSCALEENABLE] != FALSE;
  s->pointScaleA = AsFloat(rs[D3DRS_POINTSCALE_A]);
  s->pointScaleB = AsFloat(rs[D3DRS_POINTSCALE_B]);
  s->pointScaleC = AsFloat(rs[D3DRS_POINTSCALE_C]);

  // Fog.
  s->fogEnable = rs[D3DRS_FOGENABLE] != FALSE;
  s->fogTableMode = rs[D3DRS_FOGTABLEMODE];
  s->fogVertexMode = rs[D3DRS_FOGVERTEXMODE];
  float fogColor[4];
  ColorToFloats(rs[D3DRS_FOGCOLOR], fogColor);
  std::memcpy(s->fogColor, fogColor, sizeof s->fogColor);
  s->fogStart = AsFloat(rs[D3DRS_FOGSTART]);
  s->fogEnd = AsFloat(rs[D3DRS_FOGEND]);
  s->fogDensity = AsFloat(rs[D3DRS_FOGDENSITY]);
  s->rangeFog = rs[D3DRS_RANGEFOGENABLE] != FALSE;

  // Varyings: what the pixel stage reads.
  s->varyingCount = 0;
  s->pixelPositionReg = s->pixelFaceReg = s->pixelDepthReg = -1;
  for (int t = 0; t < kMaxRenderTargets; ++t) s->pixelColorReg[t] = -1;
  s->diffuseVarying = s->specularVarying = s->fogVarying = -1;
  for (int t = 0; t < kMaxTextureStages; ++t) s->stageVarying[t] = -1;
  s->stageCount = 0;
  if (draw.pixelProgram) {
    // Position and face get only a register number and no varying, so they use up none of the
    // kMaxVaryings slots. An input that finds the table full gets no varying.
    for (const ShaderSemantic& in : draw.pixelProgram->Inputs()) {
      if (in.usage == D3DDECLUSAGE_POSITION || in.usage == D3DDECLUSAGE_POSITIONT) {
        s->pixelPositionReg = in.reg;
      } else if (in.usage == kUsageFace) {
        s->pixelFaceReg = in.reg;
      } else {
        int v = AddVarying(s, in.usage, in.usageIndex);
        if (v >= 0) s->pixelInputReg[v] = in.reg;
      }
    }
    for (const ShaderSemantic& out : draw.pixelProgram->Outputs()) {
      if (out.usage == D3DDECLUSAGE_COLOR && out.usageIndex < kMaxRenderTargets) s->pixelColorReg[out.usageIndex] = out.reg;
      if (out.usage == D3DDECLUSAGE_DEPTH) s->pixelDepthReg = out.reg;
    }
    s->usesDiscard = draw.pixelProgram->UsesDiscard();
    s->pixelWritesDepth = s->pixelDepthReg >= 0;
  } else {
    s->usesDiscard = false;
    s->pixelWritesDepth = false;
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], s->textureFactor);
    s->specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
    bool needSpecular = s->specularAdd;
    for (int st = 0; st < kMaxTextureStages; ++st) {
      StageState& g = s->stages[st];
      g.colorOp = stage(st, D3DTSS_COLOROP);
      // The first disabled or unknown colour operation ends the cascade, and later stages are
      // ignored even if they are set up. stageCount then covers exactly the stages before it.
      if (g.colorOp == D3DTOP_DISABLE || g.colorOp == 0 || g.colorOp > D3DTOP_LERP) break;
      g.colorArg0 = stage(st, D3DTSS_COLORARG0);
      g.colorArg1 = stage(st, D3DTSS_COLORARG1);
      g.colorArg2 = stage(st, D3DTSS_COLORARG2);
      g.alphaOp = stage(st, D3DTSS_ALPHAOP);
      // An unknown alpha operation does not end the cascade; it is treated as disabled, which
      // StagesReadDiffuse counts as alpha carried over from the current colour.
      if (g.alphaOp == 0 || g.alphaOp > D3DTOP_LERP) g.alphaOp = D3DTOP_DISABLE;
      g.alphaArg0 = stage(st, D3DTSS_ALPHAARG0);
      g.alphaArg1 = stage(st, D3DTSS_ALPHAARG1);
      g.alphaArg2 = stage(st, D3DTSS_ALPHAARG2);
      g.resultArg = stage(st, D3DTSS_RESULTARG);
      ColorToFloats(stage(st, D3DTSS_CONSTANT), g.constant);
      // The four bump matrix states have consecutive numbers, so they can be read by offset.
      for (int k = 0; k < 4; ++k) g.bumpMatrix[k] = AsFloat(stage(st, D3DTSS_BUMPENVMAT00 + k));
      // The two texture-alpha blends read the texture without naming it as an argument, so OpUses
      // alone would miss them.
      bool colorTexture = OpUses(g.colorOp, g.colorArg0, g.colorArg1, g.colorArg2, D3DTA_TEXTURE) ||
                          g.colorOp == D3DTOP_BLENDTEXTUREALPHA || g.colorOp == D3DTOP_BLENDTEXTUREALPHAPM;
      bool alphaTexture = OpUses(g.alphaOp, g.alphaArg0, g.alphaArg1, g.alphaArg2, D3DTA_TEXTURE) ||
                          g.alphaOp == D3DTOP_BLENDTEXTUREALPHA || g.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
      g.usesTexture = colorTexture || alphaTexture;
      if (OpUses(g.colorOp, g.colorArg0, g.colorArg1, g.colorArg2, D3DTA_SPECULAR) ||
          OpUses(g.alphaOp, g.alphaArg0, g.alphaArg1, g.alphaArg2, D3DTA_SPECULAR))
        needSpecular = true;
      const TextureView* texture = draw.textures[st];
      g.coordComponents = 2;
      if (texture && texture->type != D3DRTYPE_TEXTURE) g.coordComponents = 3;
      DWORD flags = stage(st, D3DTSS_TEXTURETRANSFORMFLAGS);
      g.projected = (flags & D3DTTFF_PROJECTED) != 0;
      // The low byte of the flags holds the coordinate count, and the last counted coordinate is
      // the divisor. COUNT3 with PROJECTED gives 3 and component 2; a count of 0 or 1 falls back
      // to component 3.
      int count = static_cast<int>(flags & 0xFF);
      g.projectComponent = count >= 2 ? count - 1 : 3;
      // Coordinates are interpolated only for a stage that reads a bound texture. The varying is
      // keyed by the stage number, which the fixed-function vertex side later uses as its source
      // index.
      if (g.usesTexture && texture) s->stageVarying[st] = AddVarying(s, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(st));
      s->stageCount = st + 1;
    }
    // Must follow the loop, because the answer depends on the final stageCount and on every
    // stage's operations.
    if (StagesReadDiffuse(*s)) s->diffuseVarying = AddVarying(s, D3DDECLUSAGE_COLOR, 0);
    if (needSpecular) s->specularVarying = AddVarying(s, D3DDECLUSAGE_COLOR, 1);
  }
  // A per-vertex fog factor is needed only when table fog is off and the pixel stage is
  // fixed-function or below shader model 3. Testing fixedPixel first keeps a null pixel program
  // from being dereferenced.
  if (s->fogEnable && s->fogTableMode == D3DFOG_NONE && (s->fixedPixel || D3DSHADER_VERSION_MAJOR(draw.pixelProgram->Version()) < 3))
    s->fogVarying = AddVarying(s, D3DDECLUSAGE_FOG, 0);

  // Vertex side of every varying.
  s->vertexPositionReg = s->vertexPointSizeReg = -1;
  s->saturateColors = true;
  if (draw.vertexProgram) {
    // Programs below shader model 3 have their colour outputs clamped, as does the fixed-function
    // stage; from model 3 on the values pass unclamped.
    s->saturateColors = D3DSHADER_VERSION_MAJOR(draw.vertexProgram->Version()) < 3;
    for (const ShaderSemantic& out : draw.vertexProgram->Outputs()) {
      if ((out.usage == D3DDECLUSAGE_POSITION || out.usage == D3DDECLUSAGE_POSITIONT) && out.usageIndex == 0) {
        s->vertexPositionReg = out.reg;
        continue;
      }
      if (out.usage == D3DDECLUSAGE_PSIZE) s->vertexPointSizeReg = out.reg;
      // Outputs that no varying asks for are ignored. A varying that no output matches keeps the
      // register -1 set by AddVarying.
      for (int v = 0; v < s->varyingCount; ++v)
        if (s->varyings[v].usage == out.usage && s->varyings[v].usageIndex == out.usageIndex) s->vertexOutputReg[v] = out.reg;
    }
    if (s->vertexPositionReg < 0) return false;
  } else {
    // Without a vertex program each varying is tied to a fixed-function result by its usage. One
    // that matches none of the cases keeps FixedSource::None.
    for (int v = 0; v < s->varyingCount; ++v) {
      const Varying& g = s->varyings[v];
      if (g.usage == D3DDECLUSAGE_COLOR && g.usageIndex == 0) s->fixedSource[v] = FixedSource::Diffuse;
      else if (g.usage == D3DDECLUSAGE_COLOR && g.usageIndex == 1) s->fixedSource[v] = FixedSource::Specular;
      else if (g.usage == D3DDECLUSAGE_TEXCOORD && g.usageIndex < 8) {
        s->fixedSource[v] = FixedSource::TexCoord;
        s->fixedSourceIndex[v] = g.usageIndex;
      } else if (g.usage == D3DDECLUSAGE_FOG) {
        s->fixedSource[v] = FixedSource::Fog;
      }
    }
  }

  // Samplers.
  for (int slot = 0; slot < kSamplerSlots; ++slot) BuildSampler(draw, slot, &s->samplers[slot]);

  // Components of the varyings the pixel stage reads.
  if (draw.pixelProgram) {
    for (int v = 0; v < s->varyingCount; ++v) {
      // A varying the program did not declare, such as fog added above, has no register and starts
      // with no components read.
      int reg = s->pixelInputReg[v];
      s->componentsRead[v] = reg >= 0 ? draw.pixelProgram->InputComponentsRead(reg) & 0xFu : 0u;
    }
  } else {
    // Only texture coordinates are narrowed here; the diffuse and specular varyings keep the full
    // mask AddVarying gave them.
    for (int st = 0; st < s->stageCount; ++st)
      if (s->stageVarying[st] >= 0) s->componentsRead[s->stageVarying[st]] = StageCoordinatesRead(s->stages[st], s->samplers[st]);
    if (s->fogVarying >= 0) s->componentsRead[s->fogVarying] = 0u;  // the stages leave fog alone
  }
  // Has to follow both branches, since each of them may have set the fog mask to 0.
  if (s->fogVarying >= 0) s->componentsRead[s->fogVarying] |= 1u;  // the fog factor, in x

  // Output merger.
  s->alphaTest = rs[D3DRS_ALPHATESTENABLE] != FALSE && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS;
  s->alphaFunc = rs[D3DRS_ALPHAFUNC];
  s->alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  s->depthTest = haveDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  // Depth is written only while the depth test is on, so disabling ZENABLE also stops writes that
  // ZWRITEENABLE would allow.
  s->depthWrite = s->depthTest && rs[D3DRS_ZWRITEENABLE] != FALSE;
  s->depthFunc = rs[D3DRS_ZFUNC];
  s->stencil = haveDepth && StencilBits(draw.depthStencil.format) != 0 && rs[D3DRS_STENCILENABLE] != FALSE;
  s->twoSidedStencil = s->stencil && rs[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
  s->stencilFront = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS]};
  // With one-sided stencil the back side repeats the front, so a reader can pick a side by facing
  // without checking the mode.
  s->stencilBack = s->twoSidedStencil ? StencilSide{rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL],
                                                    rs[D3DRS_CCW_STENCILZFAIL], rs[D3DRS_CCW_STENCILPASS]}
                                      : s->stencilFront;
  // Limits the reference and masks to what the surface can store: 8 stencil bits give 255, and a
  // format without stencil gives 0.
  DWORD stencilMax = (1u << StencilBits(draw.depthStencil.format)) - 1u;
  s->stencilRef = rs[D3DRS_STENCILREF] & stencilMax;
  s->stencilMask = rs[D3DRS_STENCILMASK] & stencilMax;
  s->stencilWriteMask = rs[D3DRS_STENCILWRITEMASK] & stencilMax;
  s->blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  s->srcBlend = rs[D3DRS_SRCBLEND];
  s->destBlend = rs[D3DRS_DESTBLEND];
  s->blendOp = rs[D3DRS_BLENDOP];
  // Without separate alpha blending the alpha settings copy the colour ones, so readers of the
  // state need no second case.
  if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
    s->srcBlendAlpha = rs[D3DRS_SRCBLENDALPHA];
    s->destBlendAlpha = rs[D3DRS_DESTBLENDALPHA];
    s->blendOpAlpha = rs[D3DRS_BLENDOPALPHA];
  } else {
    s->srcBlendAlpha = s->srcBlend;
    s->destBlendAlpha = s->destBlend;
    s->blendOpAlpha = s->blendOp;
  }
  ColorToFloats(rs[D3DRS_BLENDFACTOR], s->blendFactor);

  // Reading a texture that is being drawn into: hold the draw's writes back until its reads are done.
  s->feedback = false;
  // Uses the same overlap test as PlanTargetCopy, so a set flag means some bound texture shares
  // memory with an active target, not that a copy is possible.
  for (int slot = 0; slot < kSamplerSlots && !s->feedback; ++slot) {
    if (!s->samplers[slot].texture) continue;
    for (int t = 0; t < s->targetCount && !s->feedback; ++t)
      if (TextureAliases(*s->samplers[slot].texture, s->targets[t])) s->feedback = true;
  }
  // Testing before shading is allowed only if nothing later can drop the pixel or change its
  // depth; otherwise depth or stencil could be updated for a pixel that is then rejected. An alpha
  // function of ALWAYS leaves alphaTest off, so such draws still qualify. DepthBounds also depends
  // on this flag to skip whole blocks.
  s->earlyDepth = (s->depthTest || s->stencil) && !s->alphaTest && !s->usesDiscard && !s->pixelWritesDepth && !s->feedback;
  return true;
}

}  // namespace pipeline
}  // namespace scanblur
