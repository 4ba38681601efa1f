// Test scaffolding for the pipeline: surfaces in memory, the device's default states, and a
// draw description over them.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/direct3d9/format_support.h"
#include "platform/direct3d9/pipeline/default_states.h"
#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace pipeline {
namespace testing {

// Builds draws in memory for the pipeline tests. A Scene owns the state arrays, matrices, colour
// target and optional depth surface, and Describe gathers them into a DrawDescription mostly by
// pointer, so the scene and the caller's vertices must outlive the draw. States changed in the
// scene after Describe still reach the draw, but a depth surface has to be added before it.
// Texture keeps a view over its levels, and FunctionProgram lets a C++ callable run as a shader.
inline DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Texel memory on cache lines, as the device allocates it.
template <typename T>
struct LineAligned {
  using value_type = T;
  LineAligned() = default;
  // Containers rebind an allocator to other types, which needs this conversion; there is no state
  // to carry over.
  template <typename U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
  // The alignment must repeat the one given in allocate, so that the matching aligned delete is
  // called.
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
  bool operator==(const LineAligned&) const { return true; }
  bool operator!=(const LineAligned&) const { return false; }
};

using Bytes = std::vector<BYTE, LineAligned<BYTE>>;

struct Surface {
  D3DFORMAT format = D3DFMT_A32B32G32R32F;
  UINT width = 0, height = 0;
  Bytes bytes;

  Surface() = default;
  // Rows are laid out as the device lays out its surfaces.
  Surface(D3DFORMAT f, UINT w, UINT h) : format(f), width(w), height(h), bytes(size_t(d3d9::RowPitch(f, w)) * h) {}
  INT Pitch() const { return static_cast<INT>(d3d9::RowPitch(format, width)); }
  SurfaceView View() { return {format, width, height, Pitch(), bytes.data()}; }
  // Coordinates are not checked. In A32B32G32R32F, at 16 bytes a texel, (3, 5) lies at 5 * Pitch()
  // + 3 * 16.
  BYTE* At(UINT x, UINT y) { return bytes.data() + size_t(y) * Pitch() + size_t(x) * BytesPerTexel(format); }
  void Read(UINT x, UINT y, float rgba[4]) { DecodeTexel(format, At(x, y), rgba); }
  float Channel(UINT x, UINT y, int c) {
    float rgba[4];
    Read(x, y, rgba);
    return rgba[c];
  }
  void Write(UINT x, UINT y, const float rgba[4]) { EncodeTexel(format, rgba, At(x, y)); }
  void Fill(const float rgba[4]) {
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) Write(x, y, rgba);
  }
};

// A texture of one or more 2D levels (each level half the size of the one before).
struct Texture {
  std::vector<Surface> levels;
  TextureView view;

  // Needs a levelCount of at least 1, since Refresh reads levels[0]. 32 x 32 with three levels
  // gives 32, 16 and 8; a size that would shift down to 0 becomes 1.
  Texture(D3DFORMAT format, UINT width, UINT height, UINT levelCount = 1) {
    for (UINT l = 0; l < levelCount; ++l)
      levels.emplace_back(format, width >> l ? width >> l : 1, height >> l ? height >> l : 1);
    Refresh();
  }
  // The view points into the levels: a copy points into its own.
  Texture(const Texture& other) : levels(other.levels) { Refresh(); }
  Texture& operator=(const Texture& other) {
    levels = other.levels;
    Refresh();
    return *this;
  }
  void Refresh() {
    // Starting from an empty view drops entries left by a longer chain. Filling texels needs no
    // new Refresh, but replacing or resizing levels does, because the entries hold raw pointers.
    view = TextureView();
    view.type = D3DRTYPE_TEXTURE;
    view.format = levels[0].format;
    view.levelCount = static_cast<UINT>(levels.size());
    for (size_t l = 0; l < levels.size(); ++l)
      view.levels[0][l] = {levels[l].width, levels[l].height, 1, levels[l].Pitch(), 0, levels[l].bytes.data()};
  }
};

inline D3DMATRIX Identity() {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// A pixel or vertex program written in C++ against the shader contract.
class FunctionProgram : public ShaderProgram {
 public:
  using Body = std::function<void(ShaderBatch&)>;
  FunctionProgram(ShaderStage stage, std::vector<ShaderSemantic> inputs, std::vector<ShaderSemantic> outputs, Body body,
                  bool derivatives = false)
      : stage_(stage), inputs_(std::move(inputs)), outputs_(std::move(outputs)), body_(std::move(body)),
        derivatives_(derivatives) {}
  ShaderStage Stage() const override { return stage_; }
  DWORD Version() const override { return stage_ == ShaderStage::Pixel ? D3DPS_VERSION(2, 0) : D3DVS_VERSION(2, 0); }
  const std::vector<ShaderSemantic>& Inputs() const override { return inputs_; }
  const std::vector<ShaderSemantic>& Outputs() const override { return outputs_; }
  int InputRegisterCount() const override { return Count(inputs_); }
  int OutputRegisterCount() const override { return Count(outputs_); }
  bool UsesDerivatives() const override { return derivatives_; }
  bool UsesDiscard() const override { return discard_; }
  size_t ScratchBytes() const override { return 0; }
  void Execute(ShaderBatch& batch) const override { body_(batch); }
  // The body's writes to killed are not detected, so a test that discards must announce it here
  // before drawing.
  void SetDiscard(bool discard) { discard_ = discard; }

 private:
  // Highest register plus one, not the list length: a lone semantic in register 2 gives 3, and an
  // empty list gives 0.
  static int Count(const std::vector<ShaderSemantic>& list) {
    int n = 0;
    for (const ShaderSemantic& s : list) n = s.reg + 1 > n ? s.reg + 1 : n;
    return n;
  }
  ShaderStage stage_;
  std::vector<ShaderSemantic> inputs_, outputs_;
  Body body_;
  bool derivatives_;
  bool discard_ = false;
};

// The states of a fresh device, one colour target and an optional depth buffer.
struct Scene {
  DWORD renderStates[D3DRS_MAX_VALUE];
  DWORD stageStates[kMaxTextureStages][D3DTSS_MAX_VALUE];
  DWORD samplerStates[kSamplerSlots][D3DSAMP_MAX_VALUE];
  D3DMATRIX world[4], view, projection, textureTransforms[kMaxTextureStages];
  D3DMATERIAL9 material = {};
  D3DLIGHT9 lights[kMaxLights] = {};
  float clipPlanes[kMaxClipPlanes][4] = {};
  Surface target;
  Surface depth;
  DrawDescription draw;

  Scene(UINT width, UINT height, D3DFORMAT format = D3DFMT_A32B32G32R32F) : target(format, width, height) {
    SetDefaultRenderStates(renderStates, false);
    SetDefaultStageStates(stageStates);
    SetDefaultSamplerStates(samplerStates);
    // Has to follow SetDefaultRenderStates, which would otherwise overwrite it.
    renderStates[D3DRS_LIGHTING] = FALSE;
    for (D3DMATRIX& m : world) m = Identity();
    view = projection = Identity();
    for (D3DMATRIX& m : textureTransforms) m = Identity();
  }

  // Call before Describe, which takes the depth view only if the surface has bytes. The new
  // surface is zeroed, so a LESSEQUAL test passes only depth 0 until it is filled.
  void AddDepth(D3DFORMAT format) {
    depth = Surface(format, target.width, target.height);
    renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
  }

  // A draw of user vertices on stream 0.
  DrawDescription& Describe(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT vertexBytes, UINT stride,
                            DWORD fvf) {
    // The description starts afresh, so programs, textures and lights set on an earlier one are
    // gone. The returned reference is the scene's own draw, for the caller to finish.
    draw = DrawDescription();
    draw.renderTargets[0] = target.View();
    if (!depth.bytes.empty()) draw.depthStencil = depth.View();
    draw.viewport = {0, 0, target.width, target.height, 0.0f, 1.0f};
    draw.scissorRect = {0, 0, static_cast<LONG>(target.width), static_cast<LONG>(target.height)};
    draw.renderStates = renderStates;
    draw.stageStates = stageStates;
    draw.samplerStates = samplerStates;
    draw.world = world;
    draw.worldCount = 4;
    draw.view = &view;
    draw.projection = &projection;
    draw.textureTransforms = textureTransforms;
    draw.material = &material;
    draw.clipPlanes = clipPlanes;
    draw.fvf = fvf;
    draw.streams[0] = {static_cast<const BYTE*>(vertices), vertexBytes, stride};
    draw.primitiveType = type;
    draw.primitiveCount = primitives;
    return draw;
  }

  // Goes after Describe, which would reset it. count may be at most kMaxLights; the lights are
  // pointed at, so their values can still be edited before the draw.
  void Light(int count) {
    draw.lightCount = static_cast<UINT>(count);
    for (int i = 0; i < count; ++i) draw.lights[i] = &lights[i];
  }
};

// Screen-space vertex with a diffuse colour and one texture coordinate.
struct ScreenVertex {
  // Member order must follow the layout kScreenFvf implies: 16 bytes of position and rhw, 4 of
  // colour, 8 of texture coordinates, 28 in total.
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace testing
}  // namespace pipeline
}  // namespace scanblur
