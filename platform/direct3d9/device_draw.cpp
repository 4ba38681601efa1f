// Scenes, clears and draws: the device state becomes the pipeline's draw description. The
// description points into the device state, so a draw only refreshes what changed since the
// last one (the dirty bits) and fills in the call's own numbers.
#include "platform/direct3d9/device.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace d3d9 {

namespace {

// Checks clear and draw calls, turns the device's state into the description the pipeline takes,
// and passes it on. The draw methods share one order: validate, return early for a lost device or
// zero primitives, refresh the description, write the call's own numbers, run. The refresh comes
// before the numbers because it may rewrite the vertex and index sources that user-pointer draws
// then replace. Those draws mark the same sources dirty again, so the next draw goes back to the
// state's. Clear builds a separate description straight from the device and leaves the dirty bits
// as they are.
bool IsPrimitiveType(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Also serves as the index count of an indexed draw. Four primitives need 4 vertices as points, 8
// as a line list, 5 as a line strip, 12 as a triangle list and 6 as a strip or fan.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitives;
    case D3DPT_LINELIST:
      return primitives * 2;
    case D3DPT_LINESTRIP:
      return primitives + 1;
    case D3DPT_TRIANGLELIST:
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitives + 2;
  }
  // Not reached from the draws, since CheckDrawable has already refused other types.
  return 0;
}

}  // namespace

HRESULT Device::BeginScene() {
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
  // A single unknown flag refuses the whole call. A count without rectangles is an error, but
  // rectangles with a count of 0 are accepted.
  if ((count > 0 && !rects) || flags == 0 || (flags & ~known)) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_TARGET) && !renderTargets_[0]) return D3DERR_INVALIDCALL;
  Surface* depth = depthStencil_.get();
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
  // depth cannot be null here, because the line above has already refused a stencil clear without
  // a surface.
  if ((flags & D3DCLEAR_STENCIL) && pipeline::StencilBits(depth->Desc().Format) == 0) return D3DERR_INVALIDCALL;
  // Written as a negated range test so that a NaN fails too: both comparisons are false for it. z
  // is ignored when the depth flag is absent.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  pipeline::ClearDescription clear;
  // Read from draw_ as it stands, without a refresh; the targets, viewport and scissor below come
  // from the device itself, so pending dirty bits do not matter.
  clear.serial = draw_.serial;
  for (DWORD i = 0; i < kMaxRenderTargets; ++i)
    if (Surface* target = renderTargets_[i].get()) clear.renderTargets[i] = target->View();
  if (depth) clear.depthStencil = depth->View();
  clear.viewport = state_.viewport;
  clear.scissorEnable = state_.renderStates[D3DRS_SCISSORTESTENABLE] != FALSE;
  clear.scissorRect = state_.scissor;
  // A count of 0 gives a null pointer and 0 rectangles, whatever rects points to.
  clear.rects = count ? rects : nullptr;
  clear.rectCount = rects ? count : 0;
  clear.flags = flags;
  clear.color = color;
  clear.z = z;
  clear.stencil = stencil;
  return pipeline_->Clear(clear);
}

void Device::RefreshStream(UINT index) {
  const StreamBinding& stream = state_.streams[index];
  pipeline::StreamView& view = draw_.streams[index];
  // Reset first, so the early return for an unbound stream does not leave the previous draw's
  // pointer behind.
  view = pipeline::StreamView();
  if (!stream.buffer) return;
  const BufferMemory& memory = stream.buffer->Memory();
  // A 100-byte buffer with offset 40 leaves 60 readable bytes. With an offset of 100 or more, data
  // and size keep their defaults, and the subtraction never goes below zero.
  if (stream.offset < memory.Length()) {
    view.data = memory.Bytes() + stream.offset;
    view.size = memory.Length() - stream.offset;
  }
  view.stride = stream.stride;
}

void Device::RefreshDrawDescription() {
  // Repeated draws with unchanged state stop here and keep the same state version.
  if (dirty_ == 0) return;
  // Draw after draw from user pointers: only stream 0 goes back to the state's.
  if (dirty_ == kDirtyStreamZero) {
    // This path skips StateChanged, so the pipeline sees the same state version as for the draw
    // before.
    RefreshStream(0);
    dirty_ = 0;
    return;
  }
  // Vertex and index sources are read per draw; everything else is part of the decoded state.
  if (dirty_ & ~(kDirtyStreams | kDirtyStreamZero | kDirtyIndices)) StateChanged();
  pipeline::DrawDescription& d = draw_;
  // Arrays the description reads in place.
  d.renderStates = state_.renderStates;
  d.stageStates = state_.stageStates;
  d.samplerStates = state_.samplerStates;
  d.world = &state_.transforms[D3DTS_WORLD];
  // D3DTS_WORLD is 256, so this is 512 - 256 = 256 matrices, one for each D3DTS_WORLDMATRIX index.
  d.worldCount = kTransformSlots - D3DTS_WORLD;
  d.view = &state_.transforms[D3DTS_VIEW];
  d.projection = &state_.transforms[D3DTS_PROJECTION];
  d.textureTransforms = &state_.transforms[D3DTS_TEXTURE0];
  d.material = &state_.material;
  d.clipPlanes = state_.clipPlanes;
  d.vertexConstants = {state_.vertexConstantsF, kVertexConstantsF, state_.vertexConstantsI, kConstantsI,
                       state_.vertexConstantsB, kConstantsB};
  d.pixelConstants = {state_.pixelConstantsF, kPixelConstantsF, state_.pixelConstantsI, kConstantsI,
                      state_.pixelConstantsB, kConstantsB};

  if (dirty_ & kDirtyTargets) {
    for (DWORD i = 0; i < kMaxRenderTargets; ++i) {
      Surface* target = renderTargets_[i].get();
      d.renderTargets[i] = target ? target->View() : pipeline::SurfaceView();
    }
    d.depthStencil = depthStencil_ ? depthStencil_->View() : pipeline::SurfaceView();
    // The viewport and scissor are copied, not pointed at, which is why changing them has to set
    // the targets bit.
    d.viewport = state_.viewport;
    d.scissorRect = state_.scissor;
  }
  if (dirty_ & kDirtyTextures)
    for (UINT slot = 0; slot < kSamplerSlots; ++slot) {
      TextureBase* texture = state_.textures[slot].get();
      d.textures[slot] = texture ? &texture->View() : nullptr;
    }
  // Packs the enabled lights together in ascending index order, as the map iterates. With light 0
  // off and lights 2 and 5 on, they take entries 0 and 1 and lightCount is 2. Enabled lights
  // beyond kMaxLights are left out, highest indices first.
  if (dirty_ & kDirtyLights) {
    d.lightCount = 0;
    for (const auto& entry : state_.lights) {
      if (!entry.second.enabled) continue;
      if (d.lightCount == pipeline::kMaxLights) break;
      // Points into the map's node. Adding other lights does not move it, but removing this one
      // needs kDirtyLights set before the next draw.
      d.lights[d.lightCount++] = &entry.second.light;
    }
  }
  if (dirty_ & kDirtyStreams)
    for (UINT i = 0; i < kMaxStreams; ++i) RefreshStream(i);
  else if (dirty_ & kDirtyStreamZero)
    RefreshStream(0);
  if (dirty_ & kDirtyInput) {
    d.fvf = state_.fvf;
    const VertexDeclaration* declaration = state_.declaration.get();
    // data() on an empty container need not be null, so the empty case is tested to give the
    // pipeline a plain null.
    d.elements = declaration && !declaration->Elements().empty() ? declaration->Elements().data() : nullptr;
    d.elementCount = declaration ? static_cast<UINT>(declaration->Elements().size()) : 0;
  }
  if (dirty_ & kDirtyShaders) {
    d.vertexProgram = state_.vertexShader ? state_.vertexShader->Program() : nullptr;
    d.pixelProgram = state_.pixelShader ? state_.pixelShader->Program() : nullptr;
  }
  if (dirty_ & kDirtyIndices) {
    const IndexBuffer* indices = state_.indices.get();
    d.indexData = indices ? indices->Memory().Bytes() : nullptr;
    d.indexDataSize = indices ? indices->Memory().Length() : 0;
    d.indexFormat = indices ? indices->Format() : D3DFMT_INDEX16;
  }
  dirty_ = 0;
}

// A bound declaration takes precedence over the FVF: if it has no elements the draw is refused,
// even when fvf is not 0.
HRESULT Device::CheckDrawable(D3DPRIMITIVETYPE primitiveType, UINT) const {
  if (!inScene_ || !IsPrimitiveType(primitiveType) || !renderTargets_[0]) return D3DERR_INVALIDCALL;
  const VertexDeclaration* declaration = state_.declaration.get();
  // A vertex source must be described: a declaration with elements, or an FVF.
  if (declaration ? declaration->Elements().empty() : state_.fvf == 0) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::RunDraw() {
  // Read after the refresh, which may have called StateChanged, so the version matches the
  // contents sent with it.
  draw_.stateVersion = StateVersion();
  return pipeline_->Draw(draw_);
}

namespace {

// Every stream the vertex input reads has a buffer bound.
bool StreamsBound(const DeviceState& state) {
  if (const VertexDeclaration* declaration = state.declaration.get()) {
    for (const D3DVERTEXELEMENT9& element : declaration->Elements())
      if (!state.streams[element.Stream].buffer) return false;
    return true;
  }
  // An FVF describes vertices that lie in a single stream, so only stream 0 matters.
  return static_cast<bool>(state.streams[0].buffer);
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
  HRESULT hr = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(hr)) return hr;
  if (!StreamsBound(state_)) return D3DERR_INVALIDCALL;
  // Returning before the refresh keeps the dirty bits for the next draw that really runs.
  if (lost_ || primitiveCount == 0) return D3D_OK;
  RefreshDrawDescription();
  draw_.primitiveType = primitiveType;
  draw_.primitiveCount = primitiveCount;
  draw_.indexed = false;
  draw_.startVertex = startVertex;
  // Fields this kind of draw does not need are still written, because draw_ keeps the last call's
  // values and the pipeline compares it bytewise.
  draw_.baseVertexIndex = 0;
  draw_.minVertexIndex = 0;
  draw_.numVertices = VertexCount(primitiveType, primitiveCount);
  draw_.startIndex = 0;
  return RunDraw();
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
  HRESULT hr = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(hr)) return hr;
  if (!StreamsBound(state_) || !state_.indices) return D3DERR_INVALIDCALL;
  if (lost_ || primitiveCount == 0) return D3D_OK;
  RefreshDrawDescription();
  draw_.primitiveType = primitiveType;
  draw_.primitiveCount = primitiveCount;
  draw_.indexed = true;
  draw_.startVertex = 0;
  draw_.baseVertexIndex = baseVertexIndex;
  draw_.minVertexIndex = minVertexIndex;
  draw_.numVertices = numVertices;
  draw_.startIndex = startIndex;
  return RunDraw();
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                                UINT vertexStreamZeroStride) {
  HRESULT hr = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(hr)) return hr;
  if (!vertexStreamZeroData || vertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
  // User-pointer draws leave stream 0 unset afterwards.
  state_.streams[0].buffer.Set(nullptr);
  state_.streams[0].offset = 0;
  state_.streams[0].stride = 0;
  // Marked before the early return, so the unbinding reaches the next draw even if this one draws
  // nothing.
  dirty_ |= kDirtyStreamZero;
  if (lost_ || primitiveCount == 0) return D3D_OK;
  RefreshDrawDescription();
  UINT vertices = VertexCount(primitiveType, primitiveCount);
  // Two triangles as a list with a stride of 20 give 6 * 20 = 120 bytes.
  draw_.streams[0] = {static_cast<const BYTE*>(vertexStreamZeroData), vertices * vertexStreamZeroStride,
                      vertexStreamZeroStride};
  dirty_ |= kDirtyStreamZero;  // stream 0 goes back to the state's on the next draw
  draw_.primitiveType = primitiveType;
  draw_.primitiveCount = primitiveCount;
  draw_.indexed = false;
  draw_.startVertex = 0;
  draw_.baseVertexIndex = 0;
  draw_.minVertexIndex = 0;
  draw_.numVertices = vertices;
  draw_.startIndex = 0;
  return RunDraw();
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                       const void* vertexStreamZeroData, UINT vertexStreamZeroStride) {
  HRESULT hr = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(hr)) return hr;
  if (!indexData || !vertexStreamZeroData || vertexStreamZeroStride == 0 ||
      (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  state_.streams[0].buffer.Set(nullptr);
  state_.streams[0].offset = 0;
  state_.streams[0].stride = 0;
  state_.indices.Set(nullptr);
  dirty_ |= kDirtyStreamZero | kDirtyIndices;
  if (lost_ || primitiveCount == 0) return D3D_OK;
  RefreshDrawDescription();
  UINT indexBytes = indexDataFormat == D3DFMT_INDEX16 ? 2 : 4;
  // The pointer is to vertex 0, not to minVertexIndex, so the size covers the skipped vertices
  // too: minimum 4, 10 vertices and stride 16 give 14 * 16 = 224 bytes.
  draw_.streams[0] = {static_cast<const BYTE*>(vertexStreamZeroData),
                      (minVertexIndex + numVertices) * vertexStreamZeroStride, vertexStreamZeroStride};
  draw_.indexData = indexData;
  // Four triangles as a list take 12 indices, which is 24 bytes in 16-bit form and 48 in 32-bit.
  draw_.indexDataSize = VertexCount(primitiveType, primitiveCount) * indexBytes;
  draw_.indexFormat = indexDataFormat;
  // The refresh above cleared these bits. Without setting them again, a later draw could still
  // read the caller's memory from this call.
  dirty_ |= kDirtyStreamZero | kDirtyIndices;
  draw_.primitiveType = primitiveType;
  draw_.primitiveCount = primitiveCount;
  draw_.indexed = true;
  draw_.startVertex = 0;
  draw_.baseVertexIndex = 0;
  draw_.minVertexIndex = minVertexIndex;
  draw_.numVertices = numVertices;
  draw_.startIndex = 0;
  return RunDraw();
}

}  // namespace d3d9
}  // namespace scanblur
