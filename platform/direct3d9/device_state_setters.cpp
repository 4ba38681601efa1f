// IDirect3DDevice9 state setters and getters. While a state block is recording, setters write
// into the block (and mark what they set) instead of the device.
#include <cmath>
#include <cstring>

#include "platform/direct3d9/device.h"
#include "platform/direct3d9/state_block.h"

namespace scanblur {
namespace d3d9 {

namespace {

// Setters check their arguments, write into the DeviceState that Target() returns, and then set
// the matching bit if RecordMask() returns a mask. Getters read state_ directly, so during
// recording they still report the device's own values, not what was just recorded. Interface
// pointers are cast back to this library's classes and must belong to this device before they are
// bound. Changes to textures, viewport, scissor, lights, vertex input, streams, indices and
// shaders also raise a bit in dirty_, whether or not a block is recording. Replacing a texture or
// pixel shader first completes the deferred draws.
TextureBase* AsTexture(IDirect3DBaseTexture9* texture) { return dynamic_cast<TextureBase*>(texture); }

// The position bits are compared as one code, not tested as separate flags. For 0x112 (XYZ,
// normal, one texture set) the masked position is 0x2, which is accepted, and the texture count is
// 0x100 >> 8 = 1. Zero passes as well, which lets SetFVF(0) clear the vertex input.
bool IsValidFvf(DWORD fvf) {
  if (fvf == 0) return true;
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  switch (position) {
    case D3DFVF_XYZ:
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
    case D3DFVF_XYZW:
      break;
    default:
      // Also reached when other bits are set without a position: D3DFVF_DIFFUSE alone masks to
      // position 0 and is refused.
      return false;
  }
  if (fvf & (D3DFVF_RESERVED0 | 0x2000)) return false;
  // The count field is four bits wide and can hold up to 15, so it needs its own limit: 0x900
  // decodes to 9 sets and fails.
  if (((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return false;
  // The XYZB1 to XYZB5 codes run from 0x6 to 0xE, with XYZRHW (0x4) below and XYZW (0x4002) above,
  // so a range test picks out exactly the blended positions. The LASTBETA flags describe how the
  // last blend value is stored and mean nothing without one.
  bool blended = position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5;
  if ((fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) && !blended) return false;
  return true;
}

// N is deduced from the array's first dimension, so the limit follows the field's declaration.
// Subtracting avoids the wrap that start + count could have in UINT, and testing start first keeps
// N - start from going below zero. With N = 256, start 250 and count 10, the test is 10 <= 6 and
// fails; start 256 with count 0 passes.
template <class T, size_t N>
bool RangeFits(UINT start, UINT count, const T (&)[N]) {
  return start <= N && count <= N - start;
}

}  // namespace

// ---- Render, stage and sampler states ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The state is used directly as an array index and a bit position, so this test must come before
  // both.
  if (!IsRenderState(state)) return D3DERR_INVALIDCALL;
  // The value is stored as given. This setter raises no dirty_ bit, and neither do those for stage
  // and sampler states, transforms, material, clip planes and constants, so code that watches
  // dirty_ does not learn of these changes.
  Target().renderStates[state] = value;
  if (StateMask* mask = RecordMask()) mask->renderStates.set(state);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  // On failure the caller's variable keeps its old contents.
  if (!value || !IsRenderState(state)) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kMaxTextureStages || !IsStageState(type)) return D3DERR_INVALIDCALL;
  Target().stageStates[stage][type] = value;
  if (StateMask* mask = RecordMask()) mask->stageStates[stage].set(type);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kMaxTextureStages || !IsStageState(type)) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  // Sampler numbers have a gap between the pixel samplers and D3DVERTEXTEXTURESAMPLER0, so arrays
  // and masks are indexed by slot, where the vertex samplers follow directly after the 16 pixel
  // ones. Indexing with the raw number would run past the arrays.
  int slot = SamplerSlot(sampler);
  if (slot < 0 || !IsSamplerState(type)) return D3DERR_INVALIDCALL;
  Target().samplerStates[slot][type] = value;
  if (StateMask* mask = RecordMask()) mask->samplerStates[slot].set(type);
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  int slot = SamplerSlot(sampler);
  if (!value || slot < 0 || !IsSamplerState(type)) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[slot][type];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  int slot = SamplerSlot(stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  TextureBase* ours = nullptr;
  if (texture) {
    ours = AsTexture(texture);
    // The cast gives null for an object that is not one of our textures, and the owner test
    // refuses one made by another device.
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  // Must run before Set, while the deferred draws can still use the old texture. Setting the
  // texture that is already bound skips this wait.
  if (state_.textures[slot].get() != ours) CompleteDeferredDraws();  // the old one may go
  Target().textures[slot].Set(ours);
  if (StateMask* mask = RecordMask()) mask->textures.set(slot);
  dirty_ |= kDirtyTextures;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  int slot = SamplerSlot(stage);
  // The output pointer is tested first so that it can be cleared before the stage is checked; a
  // bad stage then leaves the caller with null, not a stale pointer.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (slot < 0) return D3DERR_INVALIDCALL;
  // An empty slot is not an error: the result stays null and the call succeeds.
  if (TextureBase* bound = state_.textures[slot].get()) HandOut(dynamic_cast<IDirect3DBaseTexture9*>(bound), texture);
  return D3D_OK;
}

// ---- Transforms, viewport, material, lights, clip planes, scissor ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix || !IsTransform(state)) return D3DERR_INVALIDCALL;
  Target().transforms[state] = *matrix;
  if (StateMask* mask = RecordMask()) mask->transforms.set(state);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix || !IsTransform(state)) return D3DERR_INVALIDCALL;
  *matrix = state_.transforms[state];
  return D3D_OK;
}

// Works on row vectors: if the given matrix scales x by 2 and the current one moves x by 5, x = 1
// becomes 1 * 2 + 5 = 7. The left operand of the stored product is the caller's matrix, so
// swapping the operands would give 12.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix || !IsTransform(state)) return D3DERR_INVALIDCALL;
  // The given matrix applies first, then the current one.
  const D3DMATRIX& current = state_.transforms[state];
  // A separate result is needed because current refers to the slot that SetTransform may
  // overwrite. The current matrix comes from state_ even during recording, so what gets recorded
  // is the product with the device's matrix.
  D3DMATRIX product;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      product.m[r][c] = matrix->m[r][0] * current.m[0][c] + matrix->m[r][1] * current.m[1][c] +
                        matrix->m[r][2] * current.m[2][c] + matrix->m[r][3] * current.m[3][c];
  return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  Surface* target = renderTargets_[0].get();
  if (!target) return D3DERR_INVALIDCALL;  // only after a reset that ran out of memory
  const D3DSURFACE_DESC& desc = target->Desc();
  // X and Y are known to lie inside the target before they are subtracted, so the unsigned
  // differences cannot wrap. On a 640 wide target, X = 600 leaves 40 columns and a Width of 50 is
  // refused. The limits come from render target 0 as bound now, also while recording.
  if (viewport->Width == 0 || viewport->Height == 0 || viewport->X >= desc.Width || viewport->Y >= desc.Height ||
      viewport->Width > desc.Width - viewport->X || viewport->Height > desc.Height - viewport->Y)
    return D3DERR_INVALIDCALL;
  // Written as a negated list of true conditions so that NaN, which fails every comparison, is
  // refused. MinZ may be greater than MaxZ.
  if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f && viewport->MaxZ <= 1.0f))
    return D3DERR_INVALIDCALL;
  Target().viewport = *viewport;
  if (StateMask* mask = RecordMask()) mask->viewport = true;
  dirty_ |= kDirtyTargets;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  Target().material = *material;
  if (StateMask* mask = RecordMask()) mask->material = true;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // Range is not checked for directional lights. The negated comparison refuses NaN as well as
  // negative values.
  if (light->Type != D3DLIGHT_DIRECTIONAL && !(light->Range >= 0.0f)) return D3DERR_INVALIDCALL;
  std::map<DWORD, LightSlot>& lights = Target().lights;
  auto found = lights.find(index);
  // A new light starts disabled, while redefining an existing one keeps its enabled flag. Lights
  // live in a map, so indices may be sparse and as large as a DWORD allows.
  if (found == lights.end())
    lights[index] = LightSlot{*light, false};
  else
    found->second.light = *light;
  // Definition and enabling have separate sets in the mask, so a block can record one without the
  // other.
  if (StateMask* mask = RecordMask()) mask->lights.insert(index);
  dirty_ |= kDirtyLights;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto found = state_.lights.find(index);
  if (found == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = found->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  std::map<DWORD, LightSlot>& lights = Target().lights;
  if (enable) {
    DWORD active = 0;
    // The light being enabled is left out of the count, so enabling one that is already on still
    // succeeds at the limit. Disabling skips the limit altogether.
    for (const auto& entry : lights)
      if (entry.second.enabled && entry.first != index) ++active;
    if (active >= kMaxActiveLights) return D3DERR_INVALIDCALL;
  }
  auto found = lights.find(index);
  // Disabling an unknown index also creates its entry, after which GetLight and GetLightEnable
  // succeed for it.
  if (found == lights.end())
    lights[index] = LightSlot{DefaultLight(), enable != FALSE};
  else
    found->second.enabled = enable != FALSE;
  if (StateMask* mask = RecordMask()) mask->lightEnables.insert(index);
  dirty_ |= kDirtyLights;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return D3DERR_INVALIDCALL;
  auto found = state_.lights.find(index);
  // A light that was never set or enabled is an error here, not simply reported as off.
  if (found == state_.lights.end()) return D3DERR_INVALIDCALL;
  *enable = found->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (!plane || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
  // The caller must supply four readable floats; there is no length to check.
  std::memcpy(Target().clipPlanes[index], plane, sizeof(float) * 4);
  if (StateMask* mask = RecordMask()) mask->clipPlanes.set(index);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state_.clipPlanes[index], sizeof(float) * 4);
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  // Equal edges are allowed and give an empty rectangle. The rectangle is not compared with the
  // target's size, unlike the viewport.
  if (!rect || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
  Target().scissor = *rect;
  if (StateMask* mask = RecordMask()) mask->scissor = true;
  dirty_ |= kDirtyTargets;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissor;
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
  // The answer is one pass whatever the current state; no stage or sampler settings are examined.
  if (!numPasses) return D3DERR_INVALIDCALL;
  *numPasses = 1;
  return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
  // Only a mixed device may switch; the pipeline is the same either way.
  if (!(creation_.BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
  // Kept in the device itself, not in DeviceState, so state blocks do not record it. The
  // comparison turns any nonzero BOOL into true.
  softwareVertexProcessing_ = software != FALSE;
  return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() { return softwareVertexProcessing_ ? TRUE : FALSE; }

// ---- Vertex input ----

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                        IDirect3DVertexDeclaration9** declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  HRESULT hr;
  // When Create returns null, its reason is taken from hr, which has no initial value here; Create
  // must therefore fill it on every failure.
  VertexDeclaration* created = VertexDeclaration::Create(this, vertexElements, &hr);
  if (!created) return hr;
  *declaration = created;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  VertexDeclaration* ours = nullptr;
  if (declaration) {
    ours = dynamic_cast<VertexDeclaration*>(declaration);
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  DeviceState& target = Target();
  target.declaration.Set(ours);
  // The declaration and the FVF are alternative descriptions of the same input, so setting one
  // clears the other and the later call wins. GetFVF returns 0 after this. One mask bit covers
  // both, which keeps them together in a state block.
  target.fvf = 0;
  if (StateMask* mask = RecordMask()) mask->vertexInput = true;
  dirty_ |= kDirtyInput;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  HandOut(static_cast<IDirect3DVertexDeclaration9*>(state_.declaration.get()), declaration);
  return D3D_OK;
}

// The mirror of SetVertexDeclaration: it drops the declaration, so GetVertexDeclaration then
// returns null. Passing 0 leaves neither description set.
HRESULT Device::SetFVF(DWORD fvf) {
  if (!IsValidFvf(fvf)) return D3DERR_INVALIDCALL;
  DeviceState& target = Target();
  target.fvf = fvf;
  target.declaration.Set(nullptr);
  if (StateMask* mask = RecordMask()) mask->vertexInput = true;
  dirty_ |= kDirtyInput;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                UINT stride) {
  if (streamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
  VertexBuffer* ours = nullptr;
  if (streamData) {
    ours = dynamic_cast<VertexBuffer*>(streamData);
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  StreamBinding& stream = Target().streams[streamNumber];
  // A null buffer unbinds the stream, but the offset and stride are still stored and
  // GetStreamSource returns them. Neither is checked against the buffer's size here.
  stream.buffer.Set(ours);
  stream.offset = offsetInBytes;
  stream.stride = stride;
  if (StateMask* mask = RecordMask()) mask->streams.set(streamNumber);
  dirty_ |= kDirtyStreams;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                UINT* stride) {
  // All three outputs are required, and nothing is written unless they are present and the stream
  // number is in range.
  if (!streamData || !offsetInBytes || !stride || streamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
  const StreamBinding& stream = state_.streams[streamNumber];
  *streamData = nullptr;
  HandOut(static_cast<IDirect3DVertexBuffer9*>(stream.buffer.get()), streamData);
  *offsetInBytes = stream.offset;
  *stride = stream.stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
  IndexBuffer* ours = nullptr;
  if (indexData) {
    ours = dynamic_cast<IndexBuffer*>(indexData);
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  Target().indices.Set(ours);
  if (StateMask* mask = RecordMask()) mask->indices = true;
  dirty_ |= kDirtyIndices;
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
  if (!indexData) return D3DERR_INVALIDCALL;
  *indexData = nullptr;
  HandOut(static_cast<IDirect3DIndexBuffer9*>(state_.indices.get()), indexData);
  return D3D_OK;
}

// ---- Shaders ----

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = VertexShader::Create(this, function);
  // Create returns just a pointer, so each of its failures becomes D3DERR_INVALIDCALL, with the
  // caller's pointer left null.
  return *shader ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = PixelShader::Create(this, function);
  return *shader ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  VertexShader* ours = nullptr;
  if (shader) {
    ours = dynamic_cast<VertexShader*>(shader);
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  Target().vertexShader.Set(ours);
  if (StateMask* mask = RecordMask()) mask->vertexShader = true;
  dirty_ |= kDirtyShaders;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  HandOut(static_cast<IDirect3DVertexShader9*>(state_.vertexShader.get()), shader);
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  PixelShader* ours = nullptr;
  if (shader) {
    ours = dynamic_cast<PixelShader*>(shader);
    if (!ours || ours->Owner() != this) return D3DERR_INVALIDCALL;
  }
  // As in SetTexture, this comes before the binding is replaced, and setting the same shader again
  // does not force the deferred draws to finish.
  if (state_.pixelShader.get() != ours) CompleteDeferredDraws();  // the old program may go
  Target().pixelShader.Set(ours);
  if (StateMask* mask = RecordMask()) mask->pixelShader = true;
  dirty_ |= kDirtyShaders;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  HandOut(static_cast<IDirect3DPixelShader9*>(state_.pixelShader.get()), shader);
  return D3D_OK;
}

// Constant registers: one pair of functions per register file.
#define SCANBLUR_CONSTANT_ACCESSORS(Setter, Getter, Field, Type, Width)                        \
  HRESULT Device::Setter(UINT start, const Type* data, UINT count) {                           \
    DeviceState& target = Target();                                                            \
    if ((!data && count) || !RangeFits(start, count, target.Field)) return D3DERR_INVALIDCALL; \
    if (count) std::memcpy(&target.Field[start], data, sizeof(Type) * (Width)*count);          \
    if (StateMask* mask = RecordMask())                                                        \
      for (UINT i = 0; i < count; ++i) mask->Field.set(start + i);                             \
    return D3D_OK;                                                                             \
  }                                                                                            \
  HRESULT Device::Getter(UINT start, Type* data, UINT count) {                                 \
    if ((!data && count) || !RangeFits(start, count, state_.Field)) return D3DERR_INVALIDCALL; \
    if (count) std::memcpy(data, &state_.Field[start], sizeof(Type) * (Width)*count);          \
    return D3D_OK;                                                                             \
  }

// Field must have the same name in DeviceState and StateMask, because the macro uses it for both
// the values and the bits. SetVertexShaderConstantF(10, data, 3) copies 3 * 4 floats, 48 bytes,
// and marks registers 10 to 12. Width is the number of values per register: 4 for float and int, 1
// for BOOL. A count of 0 succeeds even with null data, provided start is not past the end.
SCANBLUR_CONSTANT_ACCESSORS(SetVertexShaderConstantF, GetVertexShaderConstantF, vertexConstantsF, float, 4)
SCANBLUR_CONSTANT_ACCESSORS(SetVertexShaderConstantI, GetVertexShaderConstantI, vertexConstantsI, int, 4)
SCANBLUR_CONSTANT_ACCESSORS(SetVertexShaderConstantB, GetVertexShaderConstantB, vertexConstantsB, BOOL, 1)
SCANBLUR_CONSTANT_ACCESSORS(SetPixelShaderConstantF, GetPixelShaderConstantF, pixelConstantsF, float, 4)
SCANBLUR_CONSTANT_ACCESSORS(SetPixelShaderConstantI, GetPixelShaderConstantI, pixelConstantsI, int, 4)
SCANBLUR_CONSTANT_ACCESSORS(SetPixelShaderConstantB, GetPixelShaderConstantB, pixelConstantsB, BOOL, 1)

#undef SCANBLUR_CONSTANT_ACCESSORS

}  // namespace d3d9
}  // namespace scanblur
