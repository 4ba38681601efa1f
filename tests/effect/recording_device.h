// A device that keeps the state an effect sets, for the effect tests.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/FakeDevice.h"
#include "platform/direct3d9/shader_program.h"

namespace scanblur::effect::testing {

// Reference counting shared by the fake textures and shaders below. A new object starts with one
// reference, which belongs to whoever created it, and Release deletes the object when the count
// reaches zero, so instances must come from new and not from the stack.
template <typename Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    // The out pointer is cleared even though the query fails, as COM requires, so a caller that
    // ignores the result finds null and not a stale pointer.
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    // The count is copied first because the member no longer exists once the object has deleted
    // itself.
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  ULONG references = 1;
};

class FakeTexture : public Counted<IDirect3DBaseTexture9> {
 public:
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return S_OK; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
  void GenerateMipSubLevels() override {}
};

class FakeVertexShader : public Counted<IDirect3DVertexShader9> {
 public:
  // The program found at creation, kept here so that it lives at least as long as the shader
  // object.
  std::shared_ptr<const ShaderProgram> program;
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  HRESULT GetFunction(void*, UINT*) override { return E_NOTIMPL; }
};

class FakePixelShader : public Counted<IDirect3DPixelShader9> {
 public:
  std::shared_ptr<const ShaderProgram> program;
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  HRESULT GetFunction(void*, UINT*) override { return E_NOTIMPL; }
};

class RecordingDevice : public NullDevice9 {
 public:
  using Registers = std::array<std::array<float, 4>, 256>;

  // The three state maps hold only what was set explicitly; a missing key means the state was
  // never touched. Stage and sampler entries are keyed by index first, then by state type.
  std::map<DWORD, DWORD> render;
  std::map<std::pair<DWORD, DWORD>, DWORD> stage;
  std::map<std::pair<DWORD, DWORD>, DWORD> sampler;
  // Each non-null entry owns one reference, as do the two shader pointers below; the setters take
  // it, and the destructor gives it back.
  std::map<DWORD, IDirect3DBaseTexture9*> textures;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  // The braces zero the registers, so one that was never uploaded reads as four zeros.
  Registers vertexConstants{}, pixelConstants{};
  // Both stages write to the same list, so the order between vertex and pixel uploads can be
  // checked too. Refused uploads leave no entry.
  std::vector<std::string> log;  // constant uploads as "ps c3 x1"
  // GetDeviceCaps reports these, so a test that wants a lower shader model must change them before
  // the caps are read.
  DWORD vertexVersion = D3DVS_VERSION(3, 0), pixelVersion = D3DPS_VERSION(3, 0);
  ULONG references = 1;

  ~RecordingDevice() override {
    for (auto& t : textures)
      if (t.second) t.second->Release();
    if (vertexShader) vertexShader->Release();
    if (pixelShader) pixelShader->Release();
  }

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Unlike the counted fakes, the device does not delete itself at zero; its owner ends its life,
  // and a test can read the count afterwards.
  ULONG Release() override { return --references; }

  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    caps->VertexShaderVersion = vertexVersion;
    caps->PixelShaderVersion = pixelVersion;
    return S_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
    render[type] = value;
    return S_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
    *value = render.count(type) ? render[type] : 0;
    return S_OK;
  }
  HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    stage[{s, type}] = value;
    return S_OK;
  }
  HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    *value = stage.count({s, type}) ? stage[{s, type}] : 0;
    return S_OK;
  }
  HRESULT SetSamplerState(DWORD s, D3DSAMPLERSTATETYPE type, DWORD value) override {
    sampler[{s, type}] = value;
    return S_OK;
  }
  HRESULT GetSamplerState(DWORD s, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    *value = sampler.count({s, type}) ? sampler[{s, type}] : 0;
    return S_OK;
  }
  HRESULT SetTexture(DWORD s, IDirect3DBaseTexture9* texture) override {
    // The new texture gains its reference before the old one loses its own. In the other order,
    // setting the texture that is already bound could delete it when the device holds the last
    // reference.
    if (texture) texture->AddRef();
    if (textures[s]) textures[s]->Release();
    textures[s] = texture;
    return S_OK;
  }
  HRESULT GetTexture(DWORD s, IDirect3DBaseTexture9** texture) override {
    *texture = textures.count(s) ? textures[s] : nullptr;
    // The caller receives its own reference and must release it, as with a real device.
    if (*texture) (*texture)->AddRef();
    return S_OK;
  }
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
    auto program = FindShaderProgram(function);
    // A function with no known program, or one for the other stage, is refused, and the out
    // pointer is then left untouched.
    if (!program || program->Stage() != ShaderStage::Vertex) return D3DERR_INVALIDCALL;
    auto* s = new FakeVertexShader;
    s->program = program;
    *shader = s;
    return S_OK;
  }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    auto program = FindShaderProgram(function);
    if (!program || program->Stage() != ShaderStage::Pixel) return D3DERR_INVALIDCALL;
    auto* s = new FakePixelShader;
    s->program = program;
    *shader = s;
    return S_OK;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    if (shader) shader->AddRef();
    if (vertexShader) vertexShader->Release();
    vertexShader = shader;
    return S_OK;
  }
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override {
    if (vertexShader) vertexShader->AddRef();
    *shader = vertexShader;
    return S_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    if (shader) shader->AddRef();
    if (pixelShader) pixelShader->Release();
    pixelShader = shader;
    return S_OK;
  }
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override {
    if (pixelShader) pixelShader->AddRef();
    *shader = pixelShader;
    return S_OK;
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    return Store(vertexConstants, "vs", start, data, count);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    return Store(pixelConstants, "ps", start, data, count);
  }

  // Valid only while a shader made by CreatePixelShader is bound: the cast is unchecked and a null
  // shader would be dereferenced. The reference points into that shader, so copy the pointer to
  // keep it beyond the binding.
  const std::shared_ptr<const ShaderProgram>& PixelProgram() const { return static_cast<FakePixelShader*>(pixelShader)->program; }

 private:
  HRESULT Store(Registers& registers, const char* stageName, UINT start, const float* data, UINT count) {
    // The range is checked before anything is written, so a refused upload changes no register.
    // Start 255 with count 1 fits, while start 255 with count 2 gives 257 and fails.
    if (start + count > registers.size()) return D3DERR_INVALIDCALL;
    // The source is a flat run of four floats per register: with start 3, component 2 of the
    // second register (r = 1) comes from data[6] and lands in register 4.
    for (UINT r = 0; r < count; ++r)
      for (int c = 0; c < 4; ++c) registers[start + r][static_cast<size_t>(c)] = data[r * 4 + static_cast<UINT>(c)];
    log.push_back(std::string(stageName) + " c" + std::to_string(start) + " x" + std::to_string(count));
    return S_OK;
  }
};

}  // namespace scanblur::effect::testing
