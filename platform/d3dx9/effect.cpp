// ID3DXEffect over the shader language's compiled effect.
#include "platform/d3dx9/effect.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9/effect_object.h"
#include "platform/d3dx9/effect_states.h"
#include "platform/shader/lowering.h"

// Turns a compiled effect into an object that drives Direct3D 9 state one pass at a time.
// CreateEffect calls Build, which copies parameters, resolves named states into Assignment
// records, creates device shaders and registers handles. Begin then saves the device state the
// technique touches, Pass applies assignments, uploads constants and binds samplers, and End puts
// the saved state back. While activePass_ is set, numeric and texture setters also push their
// change to the device. Compiled records name parameters and shaders by position, so parameters_
// and shaders_ must keep the compiled order.
const IID IID_ID3DXEffect = {0xf6ceb4b3, 0x4e4c, 0x40dd, {0xb8, 0x83, 0x8d, 0x8d, 0xe5, 0xea, 0x0c, 0xd5}};

namespace scanblur::effect {
namespace {

using shader::BaseType;
using shader::CompiledEffect;
using shader::EffectStateValue;
using shader::RegisterSet;
using shader::Shape;
using shader::Type;

// A parameter, struct member, array element or annotation. Numbers of any base type are stored as
// floats, one per slot, and converted on the way in and out. The object must stay at one address
// and `values` must not be resized once children exist, because their `data` points into it and
// handles point into `path`.
struct Param {
  std::string name;
  std::string semantic;
  Type type;
  bool rowMajor = false;
  bool annotation = false;
  std::vector<float> values;  // top-level parameters and annotations own their values
  float* data = nullptr;      // this parameter's values: in its own or its owner's `values`
  // Number of floats reachable through `data`; zero for top-level textures, samplers and strings,
  // which Build gives no slots.
  size_t count = 0;
  Param* owner = nullptr;     // members and elements: the top-level parameter holding them
  std::string path;           // the handle text: "Light.Color", "Weights[2]"; the name at the top
  std::vector<std::unique_ptr<Param>> children;  // struct members or array elements
  std::string text;
  // A counted reference: SetTexture takes it, and a replacement, OnLostDevice or the Effect
  // destructor gives it back.
  IDirect3DBaseTexture9* texture = nullptr;
  std::vector<std::unique_ptr<Param>> annotations;
  // Resolved once in Build, then replayed by BindSampler for whichever device sampler this
  // parameter is bound to.
  std::vector<struct Assignment> samplerStates;
};

// One resolved state setting. Without `fromParameter` the constant in `value` is used; with it,
// `parameter` indexes parameters_ and the value is read when the assignment is applied, so later
// changes to the parameter are picked up.
struct Assignment {
  StateTarget target;
  DWORD type = 0;
  // Stage or sampler number for states that have one. BindSampler ignores it and passes on the
  // sampler index it was given.
  DWORD index = 0;
  ValueKind kind = ValueKind::Dword;
  bool fromParameter = false;
  // The DWORD as the device call takes it; for float states these are the float's bits, not a
  // rounded number.
  DWORD value = 0;
  int parameter = -1;
  int shader = -1;  // shaders: index into the effect's shaders, -1 for none
};

// The two shader indices repeat what `states` holds, so constants and samplers are found without
// scanning the list. -1 covers both a pass that names no shader and one that sets it to NULL; just
// the second has an assignment in `states`, which clears the device's shader.
struct PassData {
  std::string name;
  std::vector<std::unique_ptr<Param>> annotations;
  std::vector<Assignment> states;
  int vertexShader = -1, pixelShader = -1;
};

struct TechniqueData {
  std::string name;
  std::vector<std::unique_ptr<Param>> annotations;
  std::vector<std::unique_ptr<PassData>> passes;
};

// Holds raw COM pointers and has no destructor; the Effect destructor releases them. Moving it
// into shaders_ keeps the address of the token buffer, because a moved vector hands over its heap
// block.
struct DeviceShader {
  shader::CompiledShader compiled;
  // The buffer's address is what UnregisterShaderProgram receives and what GetPassDesc returns, so
  // the vector must not be resized after creation.
  std::vector<DWORD> tokens;
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
};

// Identifies one piece of device state in SaveState's set. The comparison covers the three fields,
// so a state set in several passes is saved once, while the same sampler state on indices 0 and 1
// stays separate.
struct StateKey {
  StateTarget target;
  DWORD index;
  DWORD type;
  bool operator<(const StateKey& o) const {
    if (target != o.target) return target < o.target;
    if (index != o.index) return index < o.index;
    return type < o.type;
  }
};

// Direct3D takes float-valued states through a DWORD argument, so the bits are copied, not
// converted: 1.0f becomes 0x3F800000 and not 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

class Effect final : public ID3DXEffect {
 public:
  // The device reference taken here is given back in the destructor, so the device outlives the
  // effect.
  explicit Effect(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }

  // Builds parameters, techniques and device shaders; appends messages for unknown states.
  HRESULT Build(const CompiledEffect& compiled, std::string* messages) {
    // Sharing ownership of the struct table keeps the structInfo pointers inside parameter types
    // valid after `compiled` is gone.
    structs_ = compiled.structs;
    for (const auto& p : compiled.parameters) {
      auto param = std::make_unique<Param>();
      param->name = p.name;
      param->semantic = p.semantic;
      param->type = p.type;
      param->rowMajor = p.rowMajor;
      param->values = p.initial.numbers;
      // Bases up to Float and structs get SlotCount floats, the rest none. A short initializer is
      // padded with zeros, so two numbers for four slots give a, b, 0, 0, and a long one is cut.
      // This must come before `data` is taken, since resize can move the storage.
      param->values.resize(static_cast<size_t>(std::max(0, p.type.base <= BaseType::Float || p.type.base == BaseType::Struct ? p.type.SlotCount() : 0)), 0.0f);
      param->text = p.initial.text;
      param->annotations = Annotations(p.annotations);
      param->data = param->values.data();
      param->count = param->values.size();
      param->path = param->name;
      // The parameter is its own owner at offset 0, and its children are laid over storage that
      // has reached its final size.
      AddChildren(param.get(), param.get(), 0);
      // The position here is the index by which constants, sampler bindings and assignments name a
      // parameter.
      parameters_.push_back(std::move(param));
    }
    // Failures are noted instead of returned at once, so the caller also gets messages about bad
    // states further on.
    bool ok = true;
    for (size_t i = 0; i < compiled.parameters.size(); ++i) {
      for (const auto& s : compiled.parameters[i].samplerStates) {
        Assignment a;
        if (!Resolve(s, true, &a, messages)) {
          ok = false;
          continue;
        }
        parameters_[i]->samplerStates.push_back(a);
      }
    }
    for (const auto& t : compiled.techniques) {
      auto technique = std::make_unique<TechniqueData>();
      technique->name = t.name;
      technique->annotations = Annotations(t.annotations);
      for (const auto& p : t.passes) {
        auto pass = std::make_unique<PassData>();
        pass->name = p.name;
        pass->annotations = Annotations(p.annotations);
        for (const auto& s : p.states) {
          Assignment a;
          if (!Resolve(s, false, &a, messages)) {
            ok = false;
            continue;
          }
          // The state name says which stage is wanted and the compiled shader says which it is. A
          // pixel shader assigned to VertexShader gives false against true and is reported as
          // needing a vertex profile. NULL assignments carry -1 and skip the check.
          if ((a.target == StateTarget::VertexShader || a.target == StateTarget::PixelShader) && a.shader >= 0) {
            bool vertex = compiled.shaders[static_cast<size_t>(a.shader)].stage == ShaderStage::Vertex;
            if (vertex != (a.target == StateTarget::VertexShader)) {
              *messages += s.where + ": error: '" + s.name + "' needs a " + (vertex ? "pixel" : "vertex") +
                           " shader profile\n";
              ok = false;
              continue;
            }
          }
          // If a pass names a shader twice the later one wins here, as it does on the device,
          // where Pass applies the assignments in order.
          if (a.target == StateTarget::VertexShader) pass->vertexShader = a.shader;
          if (a.target == StateTarget::PixelShader) pass->pixelShader = a.shader;
          pass->states.push_back(a);
        }
        technique->passes.push_back(std::move(pass));
      }
      techniques_.push_back(std::move(technique));
    }
    // A rejected state ends the build before any device shader is created.
    if (!ok) return E_FAIL;
    for (const auto& s : compiled.shaders) {
      DeviceShader d;
      d.compiled = s;
      d.tokens = RegisterShaderProgram(s.program);
      HRESULT hr = s.stage == ShaderStage::Vertex ? device_->CreateVertexShader(d.tokens.data(), &d.vertex)
                                                  : device_->CreatePixelShader(d.tokens.data(), &d.pixel);
      // Stored before the result is checked, so that on failure the destructor still finds these
      // tokens to unregister and the earlier shaders to release.
      shaders_.push_back(std::move(d));
      if (FAILED(hr)) return hr;
    }
    // Handles are addresses of name characters, so they are registered once the strings are in
    // place. The strings live in heap objects held by unique_ptr, which stay put when the vectors
    // grow.
    for (auto& p : parameters_) Index(p.get());
    for (auto& t : techniques_) {
      handles_[t->name.c_str()] = {Kind::Technique, t.get()};
      for (auto& a : t->annotations) Index(a.get());
      for (auto& p : t->passes) {
        handles_[p->name.c_str()] = {Kind::Pass, p.get()};
        for (auto& a : p->annotations) Index(a.get());
      }
    }
    // The first technique is current by default, so Begin works without SetTechnique. With no
    // techniques this stays null and Begin fails.
    if (!techniques_.empty()) current_ = techniques_[0].get();
    return S_OK;
  }

  // IUnknown.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXEffect) {
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result of the decrement is kept in a local, because another thread may change the
    // counter and no member can be read after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Descriptions and handles.
  HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Creator = "scanblur shader compiler";
    desc->Parameters = static_cast<UINT>(parameters_.size());
    desc->Techniques = static_cast<UINT>(techniques_.size());
    desc->Functions = 0;
    return S_OK;
  }

  // Describes members, elements and annotations as well as top-level parameters. The strings it
  // returns belong to the effect and are valid while it lives.
  HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override {
    Param* p = FindParam(handle);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    std::memset(desc, 0, sizeof *desc);
    desc->Name = p->name.c_str();
    desc->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
    const Type& t = p->type;
    desc->Elements = static_cast<UINT>(t.arraySize);
    desc->Annotations = static_cast<UINT>(p->annotations.size());
    desc->Flags = p->annotation ? D3DX_PARAMETER_ANNOTATION : 0;
    // Element() is tested too, so that an array of matrices reports the rows of one matrix.
    // Vectors and scalars report one row.
    desc->Rows = t.IsMatrix() || t.Element().IsMatrix() ? t.rows : 1;
    desc->Columns = t.base <= BaseType::Float ? t.cols : 0;
    switch (t.base) {
      case BaseType::Bool: desc->Type = D3DXPT_BOOL; break;
      // D3DX has no unsigned parameter type, so unsigned values are described as int.
      case BaseType::Int: case BaseType::Uint: desc->Type = D3DXPT_INT; break;
      case BaseType::Float: desc->Type = D3DXPT_FLOAT; break;
      case BaseType::String: desc->Type = D3DXPT_STRING; break;
      case BaseType::Texture: desc->Type = Dimensioned(D3DXPT_TEXTURE, t.dim); break;
      case BaseType::Sampler: desc->Type = Dimensioned(D3DXPT_SAMPLER, t.dim); break;
      default: desc->Type = D3DXPT_VOID; break;
    }
    // Struct has to be tested first: it also lies above Float in BaseType and would otherwise be
    // classed as an object.
    if (t.base == BaseType::Struct) {
      desc->Class = D3DXPC_STRUCT;
      desc->StructMembers = t.structInfo ? static_cast<UINT>(t.structInfo->members.size()) : 0;
    } else if (t.base > BaseType::Float) {
      desc->Class = D3DXPC_OBJECT;
    } else if (t.shape == Shape::Matrix) {
      desc->Class = p->rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
    } else {
      desc->Class = t.shape == Shape::Vector ? D3DXPC_VECTOR : D3DXPC_SCALAR;
    }
    // Numbers take four bytes a slot, so sixteen slots give 64. Objects report one pointer, which
    // is what SetValue and GetValue exchange for a texture.
    desc->Bytes = t.base <= BaseType::Float || t.base == BaseType::Struct ? static_cast<UINT>(p->count * 4) : sizeof(void*);
    return S_OK;
  }

  HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override {
    TechniqueData* t = FindTechnique(handle);
    if (!t || !desc) return D3DERR_INVALIDCALL;
    desc->Name = t->name.c_str();
    desc->Passes = static_cast<UINT>(t->passes.size());
    desc->Annotations = static_cast<UINT>(t->annotations.size());
    return S_OK;
  }

  HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override {
    PassData* p = FindPass(handle);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    desc->Name = p->name.c_str();
    desc->Annotations = static_cast<UINT>(p->annotations.size());
    // The token pointers lead into shaders_ and stay the effect's property; an index of -1 yields
    // null.
    desc->pVertexShaderFunction = p->vertexShader >= 0 ? shaders_[static_cast<size_t>(p->vertexShader)].tokens.data() : nullptr;
    desc->pPixelShaderFunction = p->pixelShader >= 0 ? shaders_[static_cast<size_t>(p->pixelShader)].tokens.data() : nullptr;
    return S_OK;
  }

  // With a parent the index picks a struct member. Arrays are refused, because their elements are
  // reached through GetParameterElement.
  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
    if (parent) {
      Param* p = FindParam(parent);
      if (!p || p->type.IsArray() || index >= p->children.size()) return nullptr;
      return p->children[index]->path.c_str();
    }
    if (index >= parameters_.size()) return nullptr;
    return parameters_[index]->path.c_str();
  }
  // Member names are matched exactly and case counts. Without a parent, a path such as Light.Color
  // also works through FindParam; an annotation's handle would resolve there too, so annotations
  // are filtered out.
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (!name) return nullptr;
    if (parent) {
      Param* p = FindParam(parent);
      if (!p || p->type.IsArray()) return nullptr;
      for (auto& c : p->children)
        if (c->name == name) return c->path.c_str();
      return nullptr;
    }
    Param* p = FindParam(name);
    return p && !p->annotation ? p->path.c_str() : nullptr;
  }
  // Searches top-level parameters without regard to case and returns the first match in
  // declaration order.
  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (parent || !semantic) return nullptr;
    for (auto& p : parameters_)
      if (!p->semantic.empty() && EqualNoCase(p->semantic, semantic)) return p->path.c_str();
    return nullptr;
  }
  D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT index) override {
    Param* p = FindParam(parameter);
    if (!p || !p->type.IsArray() || index >= p->children.size()) return nullptr;
    return p->children[index]->path.c_str();
  }
  D3DXHANDLE GetTechnique(UINT index) override {
    return index < techniques_.size() ? techniques_[index]->name.c_str() : nullptr;
  }
  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (auto& t : techniques_)
      if (t->name == name) return t->name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override {
    TechniqueData* t = FindTechnique(technique);
    if (!t || index >= t->passes.size()) return nullptr;
    return t->passes[index]->name.c_str();
  }
  // The same pass name can occur in several techniques, so the search stays within the given one
  // and returns the address of that pass's own name.
  D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override {
    TechniqueData* t = FindTechnique(technique);
    if (!t || !name) return nullptr;
    for (auto& p : t->passes)
      if (p->name == name) return p->name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override {
    auto* list = AnnotationsOf(object);
    if (!list || index >= list->size()) return nullptr;
    return (*list)[index]->path.c_str();
  }
  D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override {
    auto* list = AnnotationsOf(object);
    if (!list || !name) return nullptr;
    for (auto& a : *list)
      if (a->name == name) return a->path.c_str();
    return nullptr;
  }

  // Values.
  HRESULT SetValue(D3DXHANDLE handle, LPCVOID data, UINT bytes) override {
    Param* p = FindParam(handle);
    if (!p || !data) return D3DERR_INVALIDCALL;
    // The buffer holds a texture pointer, which is copied out and handed to SetTexture so that
    // reference counting stays in one place.
    if (p->type.base == BaseType::Texture) {
      if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
      IDirect3DBaseTexture9* texture;
      std::memcpy(&texture, data, sizeof texture);
      return SetTexture(handle, texture);
    }
    if (p->type.base == BaseType::String || p->type.base == BaseType::Sampler) return D3DERR_INVALIDCALL;
    // Whole four-byte slots that fit both sides are copied: 10 bytes for a four-slot parameter
    // change the first two and leave the rest.
    size_t n = std::min<size_t>(p->count, bytes / 4);
    const BYTE* src = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < n; ++i) {
      if (p->type.base == BaseType::Float) {
        std::memcpy(&p->data[i], src + 4 * i, 4);
      } else {
        int32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        // Bool and int callers supply 32-bit integers while storage is float: a nonzero bool
        // becomes 1.0 and an int of 7 becomes 7.0.
        p->data[i] = p->type.base == BaseType::Bool ? (v ? 1.0f : 0.0f) : static_cast<float>(v);
      }
    }
    return Changed(p);
  }
  HRESULT GetValue(D3DXHANDLE handle, LPVOID data, UINT bytes) override {
    Param* p = FindParam(handle);
    if (!p || !data) return D3DERR_INVALIDCALL;
    if (p->type.base == BaseType::Texture) {
      if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
      // The caller gets its own reference and must release it. A parameter with no texture returns
      // a null pointer and S_OK.
      if (p->texture) p->texture->AddRef();
      std::memcpy(data, &p->texture, sizeof p->texture);
      return S_OK;
    }
    size_t n = std::min<size_t>(p->count, bytes / 4);
    BYTE* dst = static_cast<BYTE*>(data);
    for (size_t i = 0; i < n; ++i) {
      if (p->type.base == BaseType::Float) {
        std::memcpy(dst + 4 * i, &p->data[i], 4);
      } else {
        int32_t v = static_cast<int32_t>(p->data[i]);
        std::memcpy(dst + 4 * i, &v, 4);
      }
    }
    return S_OK;
  }
  HRESULT SetBool(D3DXHANDLE handle, BOOL value) override { return SetScalar(handle, value ? 1.0f : 0.0f); }
  HRESULT GetBool(D3DXHANDLE handle, BOOL* value) override {
    // Reading into a local leaves the caller's variable untouched when the lookup fails, and a
    // null `value` is an error whatever the lookup returned.
    float f;
    HRESULT hr = GetScalar(handle, &f);
    if (SUCCEEDED(hr) && value) *value = f != 0.0f;
    return value ? hr : D3DERR_INVALIDCALL;
  }
  HRESULT SetInt(D3DXHANDLE handle, INT value) override { return SetScalar(handle, static_cast<float>(value)); }
  HRESULT GetInt(D3DXHANDLE handle, INT* value) override {
    float f;
    HRESULT hr = GetScalar(handle, &f);
    if (SUCCEEDED(hr) && value) *value = static_cast<INT>(shader::ops::ToInt(f));
    return value ? hr : D3DERR_INVALIDCALL;
  }
  HRESULT SetFloat(D3DXHANDLE handle, FLOAT value) override { return SetScalar(handle, value); }
  HRESULT GetFloat(D3DXHANDLE handle, FLOAT* value) override { return value ? GetScalar(handle, value) : D3DERR_INVALIDCALL; }
  HRESULT SetFloatArray(D3DXHANDLE handle, const FLOAT* values, UINT count) override {
    Param* p = NumericParam(handle);
    if (!p || !values) return D3DERR_INVALIDCALL;
    // Stops at the shorter side: extra inputs are ignored, and slots beyond `count` keep their old
    // values.
    for (size_t i = 0; i < p->count && i < count; ++i) p->data[i] = Stored(*p, values[i]);
    return Changed(p);
  }
  HRESULT GetFloatArray(D3DXHANDLE handle, FLOAT* values, UINT count) override {
    Param* p = NumericParam(handle);
    if (!p || !values) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < p->count && i < count; ++i) values[i] = p->data[i];
    return S_OK;
  }
  HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override {
    Param* p = NumericParam(handle);
    if (!p || !vector || p->type.IsMatrix()) return D3DERR_INVALIDCALL;
    const float v[4] = {vector->x, vector->y, vector->z, vector->w};
    // A three-slot parameter takes x, y and z and drops w.
    for (size_t i = 0; i < p->count && i < 4; ++i) p->data[i] = Stored(*p, v[i]);
    return Changed(p);
  }
  HRESULT GetVector(D3DXHANDLE handle, D3DXVECTOR4* vector) override {
    Param* p = NumericParam(handle);
    if (!p || !vector || p->type.IsMatrix()) return D3DERR_INVALIDCALL;
    // Components the parameter lacks come back as zero, so two slots holding 1 and 2 give (1, 2,
    // 0, 0).
    float v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < p->count && i < 4; ++i) v[i] = p->data[i];
    *vector = D3DXVECTOR4(v[0], v[1], v[2], v[3]);
    return S_OK;
  }
  HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
    Param* p = NumericParam(handle);
    if (!p || !matrix || !p->type.IsMatrix()) return D3DERR_INVALIDCALL;
    // Storage runs row by row whatever rowMajor says; that flag matters when Upload asks for the
    // register layout. With three columns, m[1][2] goes to slot 1 * 3 + 2 = 5.
    for (int r = 0; r < p->type.rows; ++r)
      for (int c = 0; c < p->type.cols; ++c) p->data[static_cast<size_t>(r * p->type.cols + c)] = matrix->m[r][c];
    return Changed(p);
  }
  HRESULT GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) override {
    Param* p = NumericParam(handle);
    if (!p || !matrix || !p->type.IsMatrix()) return D3DERR_INVALIDCALL;
    // The result is 4x4 whatever the parameter's size, and cells outside it come from the
    // identity: a 3x3 parameter gets 1 at m[3][3] and 0 in the rest of the last row and column.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        matrix->m[r][c] = r < p->type.rows && c < p->type.cols ? p->data[static_cast<size_t>(r * p->type.cols + c)] : (r == c ? 1.0f : 0.0f);
    return S_OK;
  }
  HRESULT SetString(D3DXHANDLE handle, LPCSTR text) override {
    Param* p = FindParam(handle);
    if (!p || !text || p->type.base != BaseType::String) return D3DERR_INVALIDCALL;
    p->text = text;
    return S_OK;
  }
  // Lends the stored characters without copying them. The next SetString on the parameter, or the
  // end of the effect, invalidates the pointer.
  HRESULT GetString(D3DXHANDLE handle, LPCSTR* text) override {
    Param* p = FindParam(handle);
    if (!p || !text || p->type.base != BaseType::String) return D3DERR_INVALIDCALL;
    *text = p->text.c_str();
    return S_OK;
  }
  HRESULT SetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9 texture) override {
    Param* p = FindParam(handle);
    if (!p || p->type.base != BaseType::Texture || p->annotation) return D3DERR_INVALIDCALL;
    // The new texture is referenced before the old one is released, so setting the same texture
    // again cannot drop its count to zero in between.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    if (activePass_) {
      int index = ParamIndex(p);
      // Reach the device at once wherever the active pass samples this texture.
      for (const auto& binding : ActiveSamplers())
        for (const Assignment& a : parameters_[static_cast<size_t>(binding.second)]->samplerStates)
          if (a.target == StateTarget::Texture && a.fromParameter && a.parameter == index) device_->SetTexture(binding.first, texture);
      // Texture states written in the pass itself use their own index as the device slot, while
      // those of a sampler parameter take the slot it is bound to.
      for (const Assignment& a : activePass_->states)
        if (a.target == StateTarget::Texture && a.fromParameter && a.parameter == index) device_->SetTexture(a.index, texture);
    }
    return S_OK;
  }
  HRESULT GetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9* texture) override {
    Param* p = FindParam(handle);
    if (!p || !texture || p->type.base != BaseType::Texture) return D3DERR_INVALIDCALL;
    if (p->texture) p->texture->AddRef();
    *texture = p->texture;
    return S_OK;
  }

  // Techniques and passes.
  HRESULT SetTechnique(D3DXHANDLE handle) override {
    TechniqueData* t = FindTechnique(handle);
    if (!t) return D3DERR_INVALIDCALL;
    // Selecting a technique sends nothing to the device; that waits for Pass.
    current_ = t;
    return S_OK;
  }
  D3DXHANDLE GetCurrentTechnique() override { return current_ ? current_->name.c_str() : nullptr; }
  // Compares shader versions with the device's capabilities. A pass without shaders has nothing to
  // compare and so does not fail the technique.
  HRESULT ValidateTechnique(D3DXHANDLE handle) override {
    TechniqueData* t = FindTechnique(handle);
    if (!t) return D3DERR_INVALIDCALL;
    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof caps);
    if (FAILED(device_->GetDeviceCaps(&caps))) return E_FAIL;
    for (const auto& pass : t->passes) {
      for (int s : {pass->vertexShader, pass->pixelShader}) {
        if (s < 0) continue;
        const DWORD version = shaders_[static_cast<size_t>(s)].compiled.program->Version();
        const DWORD supported = shaders_[static_cast<size_t>(s)].compiled.stage == ShaderStage::Vertex ? caps.VertexShaderVersion : caps.PixelShaderVersion;
        // The low 16 bits hold the major and minor version and the high bits a shader type tag, so
        // masking makes the two comparable. Pixel shader 3.0 is 0xFFFF0300, giving 0x0300, which
        // fails on a device that reports 0x0200.
        if ((version & 0xFFFF) > (supported & 0xFFFF)) return E_FAIL;
      }
    }
    return S_OK;
  }
  HRESULT FindNextValidTechnique(D3DXHANDLE handle, D3DXHANDLE* next) override {
    if (!next) return D3DERR_INVALIDCALL;
    // The search starts after the given technique, or at the first one for a null handle, so
    // feeding each result back in walks the list.
    size_t start = 0;
    if (handle) {
      TechniqueData* t = FindTechnique(handle);
      if (!t) return D3DERR_INVALIDCALL;
      while (start < techniques_.size() && techniques_[start].get() != t) ++start;
      ++start;
    }
    *next = nullptr;
    for (size_t i = start; i < techniques_.size(); ++i) {
      if (SUCCEEDED(ValidateTechnique(techniques_[i]->name.c_str()))) {
        *next = techniques_[i]->name.c_str();
        return S_OK;
      }
    }
    // S_FALSE passes the SUCCEEDED test, so a caller recognises the end of the list by the null in
    // `next`.
    return S_FALSE;
  }
  BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override {
    Param* p = FindParam(parameter);
    TechniqueData* t = FindTechnique(technique);
    if (!p || !t) return FALSE;
    // Compiled records name top-level parameters, so a member or element counts as used when its
    // owner is.
    int index = ParamIndex(p->owner ? p->owner : p);
    for (const auto& pass : t->passes) {
      for (const Assignment& a : pass->states)
        if (a.fromParameter && a.parameter == index) return TRUE;
      for (int s : {pass->vertexShader, pass->pixelShader}) {
        if (s < 0) continue;
        const auto& c = shaders_[static_cast<size_t>(s)].compiled;
        for (const auto& k : c.constants)
          if (k.parameter == index) return TRUE;
        // Shaders reach a texture through a sampler, so the states of the samplers they read are
        // searched for the parameter too.
        for (const auto& k : c.samplers) {
          if (k.parameter == index) return TRUE;
          for (const Assignment& a : parameters_[static_cast<size_t>(k.parameter)]->samplerStates)
            if (a.fromParameter && a.parameter == index) return TRUE;
        }
      }
    }
    return FALSE;
  }

  HRESULT Begin(UINT* passes, DWORD flags) override {
    // Begin and End must pair. A second Begin before End is refused, which keeps the saved state
    // from being replaced by values the effect set itself.
    if (!current_ || begun_) return D3DERR_INVALIDCALL;
    begun_ = true;
    activePass_ = nullptr;
    beginFlags_ = flags;
    if (passes) *passes = static_cast<UINT>(current_->passes.size());
    // Saving has to happen before the first Pass, while the device still holds the caller's
    // values. With the flag set nothing is saved, and End then has nothing to restore.
    if (!(flags & D3DXFX_DONOTSAVESTATE)) SaveState(flags);
    return S_OK;
  }
  HRESULT Pass(UINT index) override {
    if (!begun_ || !current_ || index >= current_->passes.size()) return D3DERR_INVALIDCALL;
    activePass_ = current_->passes[index].get();
    // The pass's assignments run first and the shaders' samplers are bound afterwards, so on a
    // shared sampler index the sampler parameter's states win.
    for (const Assignment& a : activePass_->states) Apply(a, a.index);
    for (int s : {activePass_->vertexShader, activePass_->pixelShader}) {
      if (s < 0) continue;
      // -1 sends every constant this shader reads, because the registers may still hold values
      // meant for another shader.
      Upload(shaders_[static_cast<size_t>(s)], -1);
      for (const auto& binding : shaders_[static_cast<size_t>(s)].compiled.samplers)
        BindSampler(binding.parameter, SamplerIndex(shaders_[static_cast<size_t>(s)], binding.reg));
    }
    return S_OK;
  }
  HRESULT BeginPass(UINT index) override { return Pass(index); }
  // Setters used during a pass already reach the device, so this resends constants and leaves
  // states and textures alone. Outside a pass it succeeds without doing anything.
  HRESULT CommitChanges() override {
    if (!activePass_) return S_OK;
    for (int s : {activePass_->vertexShader, activePass_->pixelShader})
      if (s >= 0) Upload(shaders_[static_cast<size_t>(s)], -1);
    return S_OK;
  }
  HRESULT EndPass() override {
    // From here on setters change stored values alone, and the next Pass sends them. Device state
    // stays as the pass left it until End.
    activePass_ = nullptr;
    return begun_ ? S_OK : D3DERR_INVALIDCALL;
  }
  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    RestoreState();
    begun_ = false;
    // End also closes a pass that is still open, so later setters no longer reach the device.
    activePass_ = nullptr;
    return S_OK;
  }

  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }
  // Textures in the default pool do not survive a reset, and a reset fails while any is alive:
  // the effect lets go of them here (the application sets them again after the reset).
  HRESULT OnLostDevice() override {
    // Textures from other pools stay set, so the application need not supply those again.
    for (auto& p : parameters_)
      if (p->texture && InDefaultPool(p->texture)) {
        p->texture->Release();
        p->texture = nullptr;
      }
    return S_OK;
  }
  HRESULT OnResetDevice() override { return S_OK; }
  HRESULT GetPool(LPD3DXEFFECTPOOL* pool) override {
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = nullptr;
    return S_OK;
  }

 private:
  enum class Kind { Param, Technique, Pass };
  // One handle map serves three kinds of object, so `kind` must be checked before `object` is cast
  // back.
  struct Entity {
    Kind kind;
    void* object;
  };

  // Private, so code outside the class has to go through Release. State saved by a Begin without
  // an End is released here but not put back on the device.
  ~Effect() override {
    DropSaved();
    for (auto& p : parameters_)
      if (p->texture) p->texture->Release();
    for (auto& s : shaders_) {
      if (s.vertex) s.vertex->Release();
      if (s.pixel) s.pixel->Release();
      // Unregistering comes after the shaders built from these tokens are released and before
      // shaders_ frees the buffer whose address is passed.
      if (!s.tokens.empty()) UnregisterShaderProgram(s.tokens.data());
    }
    device_->Release();
  }

  static bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // tolower is defined for unsigned char values and EOF, so the casts cover characters that are
    // negative as plain char.
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }

  // D3DX numbers the 1D, 2D, 3D and cube types straight after the generic one, for textures and
  // samplers alike: D3DXPT_TEXTURE is 5 and D3DXPT_TEXTURE2D is 7. Another dimension keeps the
  // generic type.
  static D3DXPARAMETER_TYPE Dimensioned(D3DXPARAMETER_TYPE generic, shader::ObjectDim dim) {
    int offset = dim == shader::ObjectDim::Dim1 ? 1 : dim == shader::ObjectDim::Dim2 ? 2 : dim == shader::ObjectDim::Dim3 ? 3
                 : dim == shader::ObjectDim::Cube ? 4 : 0;
    return static_cast<D3DXPARAMETER_TYPE>(generic + offset);
  }

  std::vector<std::unique_ptr<Param>> Annotations(const std::vector<shader::EffectAnnotation>& list) {
    std::vector<std::unique_ptr<Param>> result;
    for (const auto& a : list) {
      auto p = std::make_unique<Param>();
      p->name = a.name;
      p->type = a.type;
      p->annotation = true;
      // Annotations keep as many numbers as the compiled effect supplies. Unlike parameters they
      // are not resized to their type and get no children.
      p->values = a.value.numbers;
      p->data = p->values.data();
      p->count = p->values.size();
      p->path = p->name;
      p->text = a.value.text;
      result.push_back(std::move(p));
    }
    return result;
  }

  // Registers a parameter and everything below it under the address of its `path`, so that a
  // nested member such as Lights[1].Color has a handle of its own.
  void Index(Param* p) {
    handles_[p->path.c_str()] = {Kind::Param, p};
    for (auto& a : p->annotations) Index(a.get());
    for (auto& c : p->children) Index(c.get());
  }

  // Members of structs and elements of arrays are parameters of their own over the owner's values.
  void AddChildren(Param* p, Param* owner, size_t offset) {
    const Type& t = p->type;
    // Textures, samplers and strings, and arrays of them, have no slots to share and so get no
    // children.
    if (!(t.base <= BaseType::Float || t.base == BaseType::Struct) || t.IsError()) return;
    if (t.IsArray()) {
      Type element = t.Element();
      size_t stride = static_cast<size_t>(element.SlotCount());
      for (int e = 0; e < t.arraySize; ++e) {
        auto child = std::make_unique<Param>();
        // Elements keep the array's name; `path` is what tells them apart.
        child->name = p->name;
        child->path = p->path + "[" + std::to_string(e) + "]";
        child->type = element;
        child->rowMajor = p->rowMajor;
        child->owner = owner;
        // Points into the owner's storage: with offset 8 and a stride of 4, element 2 starts at
        // slot 16.
        child->data = owner->values.data() + offset + static_cast<size_t>(e) * stride;
        child->count = stride;
        // An element is no longer an array, so for an array of structs this call takes the struct
        // branch and adds the members.
        AddChildren(child.get(), owner, offset + static_cast<size_t>(e) * stride);
        p->children.push_back(std::move(child));
      }
    } else if (t.base == BaseType::Struct && t.structInfo) {
      for (size_t m = 0; m < t.structInfo->members.size(); ++m) {
        const auto& member = t.structInfo->members[m];
        // MemberOffset counts from the start of the struct, so the struct's own offset in the
        // owner is added.
        size_t at = offset + static_cast<size_t>(t.structInfo->MemberOffset(static_cast<int>(m)));
        auto child = std::make_unique<Param>();
        child->name = member.name;
        child->path = p->path + "." + member.name;
        child->type = member.type;
        // Row order set on the outer parameter carries down to members that do not state it
        // themselves.
        child->rowMajor = member.rowMajor || p->rowMajor;
        child->owner = owner;
        child->data = owner->values.data() + at;
        child->count = static_cast<size_t>(member.type.SlotCount());
        AddChildren(child.get(), owner, at);
        p->children.push_back(std::move(child));
      }
    }
  }

  // Walks the tree depth first by text, for paths written by the caller whose address is not in
  // handles_.
  Param* FindPath(Param* p, const char* path) {
    if (p->path == path) return p;
    for (auto& c : p->children)
      if (Param* found = FindPath(c.get(), path)) return found;
    return nullptr;
  }

  // Handles are the names' own text, so a name given as text finds the same object.
  Param* FindParam(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    auto found = handles_.find(handle);
    // A known address that belongs to a technique or pass ends the lookup with null, with no
    // search by name.
    if (found != handles_.end()) return found->second.kind == Kind::Param ? static_cast<Param*>(found->second.object) : nullptr;
    for (auto& p : parameters_)
      if (p->name == handle) return p.get();
    // Member and element paths contain a dot or a bracket, so a plain name that matches nothing
    // avoids walking the trees.
    if (std::strchr(handle, '.') || std::strchr(handle, '['))
      for (auto& p : parameters_)
        if (Param* found = FindPath(p.get(), handle)) return found;
    return nullptr;
  }
  TechniqueData* FindTechnique(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    auto found = handles_.find(handle);
    if (found != handles_.end()) return found->second.kind == Kind::Technique ? static_cast<TechniqueData*>(found->second.object) : nullptr;
    for (auto& t : techniques_)
      if (t->name == handle) return t.get();
    return nullptr;
  }
  // Passes are found by address alone. A name given as text must first go through GetPassByName,
  // which knows the technique.
  PassData* FindPass(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    auto found = handles_.find(handle);
    if (found != handles_.end() && found->second.kind == Kind::Pass) return static_cast<PassData*>(found->second.object);
    return nullptr;
  }
  std::vector<std::unique_ptr<Param>>* AnnotationsOf(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    auto found = handles_.find(handle);
    // The address is not one of this effect's handles, so it is tried as text, parameters before
    // techniques.
    if (found == handles_.end()) {
      if (Param* p = FindParam(handle)) return &p->annotations;
      if (TechniqueData* t = FindTechnique(handle)) return &t->annotations;
      return nullptr;
    }
    switch (found->second.kind) {
      case Kind::Param: return &static_cast<Param*>(found->second.object)->annotations;
      case Kind::Technique: return &static_cast<TechniqueData*>(found->second.object)->annotations;
      case Kind::Pass: return &static_cast<PassData*>(found->second.object)->annotations;
    }
    return nullptr;
  }
  // Gives -1 for members, elements and annotations, which are not in parameters_; Changed and
  // IsParameterUsed therefore pass the owner.
  int ParamIndex(const Param* p) const {
    for (size_t i = 0; i < parameters_.size(); ++i)
      if (parameters_[i].get() == p) return static_cast<int>(i);
    return -1;
  }
  // Lookup for the accessors that work on float slots. Textures, samplers and strings come back as
  // null, which those accessors report as D3DERR_INVALIDCALL.
  Param* NumericParam(D3DXHANDLE handle) {
    Param* p = FindParam(handle);
    if (!p || !(p->type.base <= BaseType::Float || p->type.base == BaseType::Struct)) return nullptr;
    return p;
  }
  // Brings a value into the form its type is stored in, so a bool given 0.5 is kept as 1.0 and
  // reads back as true.
  static float Stored(const Param& p, float value) {
    if (p.type.base == BaseType::Bool) return value != 0.0f ? 1.0f : 0.0f;
    if (p.type.base == BaseType::Int || p.type.base == BaseType::Uint) return shader::ops::ToInt(value);
    return value;
  }
  HRESULT SetScalar(D3DXHANDLE handle, float value) {
    Param* p = NumericParam(handle);
    if (!p || p->count == 0) return D3DERR_INVALIDCALL;
    // Slot 0 alone is written, so the other slots of a vector or array keep their values. The
    // count check above ensures that the slot exists.
    p->data[0] = Stored(*p, value);
    return Changed(p);
  }
  HRESULT GetScalar(D3DXHANDLE handle, float* value) {
    Param* p = NumericParam(handle);
    if (!p || p->count == 0) return D3DERR_INVALIDCALL;
    *value = p->data[0];
    return S_OK;
  }

  // A parameter changed: while a pass is active the shaders that read it get it at once.
  HRESULT Changed(Param* p) {
    if (!activePass_ || p->annotation) return S_OK;
    // Constants are compiled per top-level parameter, so changing Light.Color during a pass
    // resends the whole of Light.
    int index = ParamIndex(p->owner ? p->owner : p);
    for (int s : {activePass_->vertexShader, activePass_->pixelShader})
      if (s >= 0) Upload(shaders_[static_cast<size_t>(s)], index);
    // States read their parameter when they are applied, so those fed by this one are applied
    // again to show the new value.
    for (const Assignment& a : activePass_->states)
      if (a.fromParameter && a.parameter == index &&
          (a.target == StateTarget::Render || a.target == StateTarget::TextureStage || a.target == StateTarget::Sampler))
        Apply(a, a.index);
    return S_OK;
  }

  // State assignments.
  bool Resolve(const shader::EffectState& s, bool inSampler, Assignment* a, std::string* messages) {
    StateInfo info;
    bool known = inSampler ? FindSamplerState(s.name, &info) : FindPassState(s.name, &info);
    if (!known) {
      *messages += s.where + ": error: unknown state '" + s.name + "'\n";
      return false;
    }
    a->target = info.target;
    a->type = info.type;
    a->kind = info.values;
    // A negative index stands for a state written without one and selects stage or sampler 0.
    a->index = s.index < 0 ? 0 : static_cast<DWORD>(s.index);
    const EffectStateValue& v = s.value;
    switch (info.target) {
      case StateTarget::VertexShader:
      case StateTarget::PixelShader:
        if (v.kind == EffectStateValue::Shader) {
          a->shader = v.shader;
          if (v.shader >= 0) {
            // The profile decides the stage; a pixel program in VertexShader is an error.
            return true;
          }
          return true;
        }
        // NULL and a literal 0 both mean no shader. The assignment is kept with -1 so that Apply
        // clears the device's shader.
        if ((v.kind == EffectStateValue::Name && EqualNoCase(v.name, "NULL")) ||
            (v.kind == EffectStateValue::Number && !v.numbers.empty() && v.numbers[0] == 0)) {
          a->shader = -1;
          return true;
        }
        *messages += s.where + ": error: '" + s.name + "' needs a compiled shader\n";
        return false;
      case StateTarget::Texture:
      case StateTarget::SamplerObject: {
        if (v.kind == EffectStateValue::Parameter && v.parameter >= 0) {
          a->fromParameter = true;
          a->parameter = v.parameter;
          BaseType want = info.target == StateTarget::Texture ? BaseType::Texture : BaseType::Sampler;
          // The expected types come from pendingTypes_; when that list is empty the check is
          // skipped.
          if (!pendingTypes_.empty() && pendingTypes_[static_cast<size_t>(v.parameter)] != want) {
            *messages += s.where + ": error: '" + s.name + "' needs a " + (want == BaseType::Texture ? "texture" : "sampler") + "\n";
            return false;
          }
          return true;
        }
        // For a NULL texture TextureOf returns null, so applying the state empties the slot. NULL
        // is not accepted for a sampler.
        if (v.kind == EffectStateValue::Name && EqualNoCase(v.name, "NULL") && info.target == StateTarget::Texture) {
          a->fromParameter = false;
          a->value = 0;
          return true;
        }
        *messages += s.where + ": error: '" + s.name + "' needs a " +
                     (info.target == StateTarget::Texture ? "texture" : "sampler") + "\n";
        return false;
      }
      default:
        break;
    }
    // Just the index is recorded; Value reads the number each time the state is applied.
    if (v.kind == EffectStateValue::Parameter) {
      a->fromParameter = true;
      a->parameter = v.parameter;
      return v.parameter >= 0;
    }
    if (v.kind == EffectStateValue::Name) {
      if (!FindStateValue(info.values, v.name, &a->value)) {
        *messages += s.where + ": error: unknown value '" + v.name + "' for state '" + s.name + "'\n";
        return false;
      }
      return true;
    }
    if (v.kind == EffectStateValue::Number && !v.numbers.empty()) {
      // An integer literal keeps its integer form, because a float has 24 significant bits and
      // 0xFF102030 would come back as 0xFF102000. A float-valued state takes the float's bits even
      // when written as an integer, so 1 is stored as 0x3F800000.
      if (v.isInteger && info.values != ValueKind::Float)
        a->value = v.integer;
      else
        a->value = info.values == ValueKind::Float ? FloatBits(v.numbers[0]) : static_cast<DWORD>(static_cast<int64_t>(v.numbers[0]));
      return true;
    }
    *messages += s.where + ": error: invalid value for state '" + s.name + "'\n";
    return false;
  }

 public:
  // Public so that CreateEffect can fill it; indexed like the compiled parameters.
  std::vector<BaseType> pendingTypes_;  // parameter base types while building

 private:
  DWORD Value(const Assignment& a) {
    if (!a.fromParameter) return a.value;
    const Param& p = *parameters_[static_cast<size_t>(a.parameter)];
    float v = p.values.empty() ? 0.0f : p.values[0];
    // The step through int64_t makes negative values wrap in a defined way: -1 becomes 0xFFFFFFFF,
    // while converting a negative float straight to DWORD is undefined.
    return a.kind == ValueKind::Float ? FloatBits(v) : static_cast<DWORD>(static_cast<int64_t>(shader::ops::ToInt(v)));
  }

  IDirect3DBaseTexture9* TextureOf(const Assignment& a) {
    if (!a.fromParameter || a.parameter < 0) return nullptr;
    return parameters_[static_cast<size_t>(a.parameter)]->texture;
  }

  // The index is passed apart from a.index, because a sampler parameter's assignments are replayed
  // for each sampler it is bound to.
  void Apply(const Assignment& a, DWORD index) {
    switch (a.target) {
      case StateTarget::Render: device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(a.type), Value(a)); break;
      case StateTarget::TextureStage:
        device_->SetTextureStageState(index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.type), Value(a));
        break;
      case StateTarget::Sampler: device_->SetSamplerState(index, static_cast<D3DSAMPLERSTATETYPE>(a.type), Value(a)); break;
      case StateTarget::Texture: device_->SetTexture(index, TextureOf(a)); break;
      // Comes back to Apply through BindSampler, once for each state of the sampler parameter,
      // with this assignment's index.
      case StateTarget::SamplerObject: BindSampler(a.parameter, index); break;
      case StateTarget::VertexShader:
        // An index of -1 sets a null shader, which returns vertex processing to the fixed function
        // pipeline.
        device_->SetVertexShader(a.shader >= 0 ? shaders_[static_cast<size_t>(a.shader)].vertex : nullptr);
        break;
      case StateTarget::PixelShader:
        device_->SetPixelShader(a.shader >= 0 ? shaders_[static_cast<size_t>(a.shader)].pixel : nullptr);
        break;
    }
  }

  void BindSampler(int parameter, DWORD index) {
    if (parameter < 0) return;
    for (const Assignment& a : parameters_[static_cast<size_t>(parameter)]->samplerStates) Apply(a, index);
  }

  // Direct3D 9 numbers vertex texture samplers from D3DVERTEXTEXTURESAMPLER0, which is 257. Vertex
  // register 1 is therefore device sampler 258, while pixel register 1 is sampler 1.
  static DWORD SamplerIndex(const DeviceShader& s, int reg) {
    return s.compiled.stage == ShaderStage::Vertex ? static_cast<DWORD>(D3DVERTEXTEXTURESAMPLER0 + reg) : static_cast<DWORD>(reg);
  }

  // (device sampler index, sampler parameter) of the active pass's shaders.
  std::vector<std::pair<DWORD, int>> ActiveSamplers() {
    std::vector<std::pair<DWORD, int>> result;
    if (!activePass_) return result;
    for (int s : {activePass_->vertexShader, activePass_->pixelShader}) {
      if (s < 0) continue;
      for (const auto& b : shaders_[static_cast<size_t>(s)].compiled.samplers)
        result.push_back({SamplerIndex(shaders_[static_cast<size_t>(s)], b.reg), b.parameter});
    }
    // Samplers assigned in the pass itself are listed beside those the shaders declare, so that
    // SetTexture reaches both.
    for (const Assignment& a : activePass_->states)
      if (a.target == StateTarget::SamplerObject && a.parameter >= 0) result.push_back({a.index, a.parameter});
    return result;
  }

  // Uploads the constants of one parameter (or all with -1) to the registers the shader reads.
  void Upload(const DeviceShader& s, int only) {
    bool vertex = s.compiled.stage == ShaderStage::Vertex;
    for (const auto& c : s.compiled.constants) {
      if (only >= 0 && c.parameter != only) continue;
      const Param& p = *parameters_[static_cast<size_t>(c.parameter)];
      std::vector<std::pair<int, int>> layout;
      int registers = 0;
      // The layout gives a register and a component for each stored slot. A slot mapped to (1, 2)
      // goes to block[1 * 4 + 2], which is block[6]; places no slot maps to stay zero.
      shader::UniformLayout(p.type, p.rowMajor, &layout, &registers);
      std::vector<float> block(static_cast<size_t>(registers) * 4, 0.0f);
      for (size_t k = 0; k < layout.size() && k < p.values.size(); ++k)
        block[static_cast<size_t>(layout[k].first * 4 + layout[k].second)] = p.values[k];
      UINT reg = static_cast<UINT>(c.reg);
      UINT count = static_cast<UINT>(registers);
      // The device counts registers, not values: float and int registers are four values wide, so
      // a count of 3 sends 12 numbers.
      if (c.set == RegisterSet::Float) {
        if (vertex) device_->SetVertexShaderConstantF(reg, block.data(), count);
        else device_->SetPixelShaderConstantF(reg, block.data(), count);
      } else if (c.set == RegisterSet::Int) {
        std::vector<int> ints(block.size());
        for (size_t i = 0; i < block.size(); ++i) ints[i] = static_cast<int>(shader::ops::ToInt(block[i]));
        if (vertex) device_->SetVertexShaderConstantI(reg, ints.data(), count);
        else device_->SetPixelShaderConstantI(reg, ints.data(), count);
      } else {
        std::vector<BOOL> bools(static_cast<size_t>(registers));
        // A boolean register holds a single value, so the first component of each group of four is
        // taken.
        for (size_t i = 0; i < bools.size(); ++i) bools[i] = block[i * 4] != 0.0f;
        if (vertex) device_->SetVertexShaderConstantB(reg, bools.data(), count);
        else device_->SetPixelShaderConstantB(reg, bools.data(), count);
      }
    }
  }

  // Saving and restoring the device state the technique's passes set.
  void Collect(const Assignment& a, DWORD index, DWORD flags, std::set<StateKey>* keys) {
    switch (a.target) {
      // A sampler assignment expands into the states it sets, at the index it is bound to. This
      // has to mirror what Apply does, or End would leave some of those states changed.
      case StateTarget::SamplerObject:
        if (a.parameter >= 0)
          for (const Assignment& s : parameters_[static_cast<size_t>(a.parameter)]->samplerStates) Collect(s, index, flags, keys);
        return;
      case StateTarget::Sampler:
        // This flag leaves out sampler states alone; a texture bound through the same sampler is
        // still saved.
        if (flags & D3DXFX_DONOTSAVESAMPLERSTATE) return;
        break;
      case StateTarget::VertexShader:
      case StateTarget::PixelShader:
        if (flags & D3DXFX_DONOTSAVESHADERSTATE) return;
        break;
      default:
        break;
    }
    // Render states and shaders have no index on the device, so it is forced to 0. Otherwise one
    // state could enter the set under two keys and be saved twice.
    keys->insert({a.target, a.target == StateTarget::Render || a.target == StateTarget::VertexShader || a.target == StateTarget::PixelShader ? 0 : index, a.type});
  }

  void SaveState(DWORD flags) {
    DropSaved();
    std::set<StateKey> keys;
    for (const auto& pass : current_->passes) {
      for (const Assignment& a : pass->states) Collect(a, a.index, flags, &keys);
      // Pass binds the samplers a shader reads without an assignment in the pass, so they are
      // collected here with the same SamplerIndex mapping.
      for (int s : {pass->vertexShader, pass->pixelShader}) {
        if (s < 0) continue;
        for (const auto& b : shaders_[static_cast<size_t>(s)].compiled.samplers)
          for (const Assignment& a : parameters_[static_cast<size_t>(b.parameter)]->samplerStates)
            Collect(a, SamplerIndex(shaders_[static_cast<size_t>(s)], b.reg), flags, &keys);
      }
    }
    for (const StateKey& k : keys) {
      Saved saved{k, 0, nullptr, nullptr, nullptr};
      switch (k.target) {
        case StateTarget::Render: device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(k.type), &saved.value); break;
        case StateTarget::TextureStage:
          device_->GetTextureStageState(k.index, static_cast<D3DTEXTURESTAGESTATETYPE>(k.type), &saved.value);
          break;
        case StateTarget::Sampler: device_->GetSamplerState(k.index, static_cast<D3DSAMPLERSTATETYPE>(k.type), &saved.value); break;
        // This call and the two shader getters below return counted references, which saved_ holds
        // until DropSaved.
        case StateTarget::Texture: device_->GetTexture(k.index, &saved.texture); break;
        case StateTarget::VertexShader: device_->GetVertexShader(&saved.vertex); break;
        case StateTarget::PixelShader: device_->GetPixelShader(&saved.pixel); break;
        case StateTarget::SamplerObject: break;
      }
      saved_.push_back(saved);
    }
  }

  void RestoreState() {
    for (const Saved& s : saved_) {
      const StateKey& k = s.key;
      switch (k.target) {
        case StateTarget::Render: device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(k.type), s.value); break;
        case StateTarget::TextureStage:
          device_->SetTextureStageState(k.index, static_cast<D3DTEXTURESTAGESTATETYPE>(k.type), s.value);
          break;
        case StateTarget::Sampler: device_->SetSamplerState(k.index, static_cast<D3DSAMPLERSTATETYPE>(k.type), s.value); break;
        case StateTarget::Texture: device_->SetTexture(k.index, s.texture); break;
        case StateTarget::VertexShader: device_->SetVertexShader(s.vertex); break;
        case StateTarget::PixelShader: device_->SetPixelShader(s.pixel); break;
        case StateTarget::SamplerObject: break;
      }
    }
    // The device has taken its own references by now, so the saved ones can go.
    DropSaved();
  }

  // Gives back the references taken while saving and leaves the device alone. On an empty list it
  // does nothing, so callers need no check.
  void DropSaved() {
    for (Saved& s : saved_) {
      if (s.texture) s.texture->Release();
      if (s.vertex) s.vertex->Release();
      if (s.pixel) s.pixel->Release();
    }
    saved_.clear();
  }

  static bool InDefaultPool(IDirect3DBaseTexture9* texture) {
    // The base texture interface cannot report its pool, so the texture is cast to its concrete
    // type and level 0 is asked. A failed query counts as not being in the default pool.
    switch (texture->GetType()) {
      case D3DRTYPE_TEXTURE: {
        D3DSURFACE_DESC desc;
        return SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc)) && desc.Pool == D3DPOOL_DEFAULT;
      }
      case D3DRTYPE_CUBETEXTURE: {
        D3DSURFACE_DESC desc;
        return SUCCEEDED(static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc)) &&
               desc.Pool == D3DPOOL_DEFAULT;
      }
      case D3DRTYPE_VOLUMETEXTURE: {
        D3DVOLUME_DESC desc;
        return SUCCEEDED(static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(0, &desc)) &&
               desc.Pool == D3DPOOL_DEFAULT;
      }
      default:
        return false;
    }
  }

  // Which field is meaningful depends on key.target; the others stay zero or null.
  struct Saved {
    StateKey key;
    DWORD value;
    IDirect3DBaseTexture9* texture;
    IDirect3DVertexShader9* vertex;
    IDirect3DPixelShader9* pixel;
  };

  IDirect3DDevice9* device_;
  std::shared_ptr<const std::vector<std::unique_ptr<shader::StructInfo>>> structs_;  // behind parameter types
  std::atomic<ULONG> references_{1};
  std::vector<std::unique_ptr<Param>> parameters_;
  std::vector<std::unique_ptr<TechniqueData>> techniques_;
  std::vector<DeviceShader> shaders_;
  // Keyed by address: hashing a const char* uses the pointer, so the same text held elsewhere is
  // not found and the Find methods for parameters and techniques go on to compare names.
  std::unordered_map<const char*, Entity> handles_;
  TechniqueData* current_ = nullptr;
  // Non-null from Pass until EndPass or End. It points into the current technique and owns
  // nothing.
  PassData* activePass_ = nullptr;
  bool begun_ = false;
  DWORD beginFlags_ = 0;
  std::vector<Saved> saved_;
};

}  // namespace

HRESULT CreateEffect(IDirect3DDevice9* device, const CompiledEffect& compiled, ID3DXEffect** effect, std::string* messages) {
  *effect = nullptr;
  Effect* created = new Effect(device);
  // Must be filled before Build, because Resolve checks texture and sampler assignments against
  // these types.
  for (const auto& p : compiled.parameters) created->pendingTypes_.push_back(p.type.base);
  HRESULT hr = created->Build(compiled, messages);
  if (FAILED(hr)) {
    // Drops the one reference, which destroys the partly built effect with whatever it had
    // acquired; the caller's pointer stays null.
    created->Release();
    return hr;
  }
  *effect = created;
  return S_OK;
}

}  // namespace scanblur::effect
