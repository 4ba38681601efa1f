/*
 * Wraps a registered shader program in a Direct3D shader object. Create resolves the tokens
 * through FindShaderProgram and checks the stage; the object then shares ownership of the program
 * and keeps its own copy of the tokens, which GetFunction hands back.
 */
#include "platform/direct3d9/shader.h"

#include <cstring>
#include <new>

namespace scanblur {
namespace d3d9 {

namespace {
// Program tokens: version, marker, id, end.
constexpr size_t kProgramTokenCount = 4;
}  // namespace

template <class Interface, ShaderStage kStage>
Shader<Interface, kStage>::Shader(DeviceRoot* device, std::shared_ptr<const ShaderProgram> program,
                                  const DWORD* function)
    : Lifetime(device, false, 1), program_(std::move(program)), tokens_(function, function + kProgramTokenCount) {}

template <class Interface, ShaderStage kStage>
Shader<Interface, kStage>* Shader<Interface, kStage>::Create(DeviceRoot* device, const DWORD* function) {
  if (!function) return nullptr;
  // This lookup also checks the marker and the end token, which is what lets the constructor copy
  // a fixed four tokens from function.
  std::shared_ptr<const ShaderProgram> program = FindShaderProgram(function);
  if (!program || program->Stage() != kStage) return nullptr;
  // A failed allocation of the object gives null as well, just like unknown tokens.
  return new (std::nothrow) Shader(device, std::move(program), function);
}

template <class Interface, ShaderStage kStage>
HRESULT Shader<Interface, kStage>::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown) {
    *object = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <class Interface, ShaderStage kStage>
HRESULT Shader<Interface, kStage>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  HandOut(static_cast<IDirect3DDevice9*>(Owner()), device);
  return D3D_OK;
}

template <class Interface, ShaderStage kStage>
HRESULT Shader<Interface, kStage>::GetFunction(void* data, UINT* sizeOfData) {
  if (!sizeOfData) return D3DERR_INVALIDCALL;
  UINT bytes = static_cast<UINT>(tokens_.size() * sizeof(DWORD));
  // Null data is a size query: four DWORDs report 16 bytes.
  if (!data) {
    *sizeOfData = bytes;
    return D3D_OK;
  }
  // A buffer that is too small fails with both data and the size left untouched.
  if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
  std::memcpy(data, tokens_.data(), bytes);
  *sizeOfData = bytes;
  return D3D_OK;
}

// The member templates are defined in this source file, so both stages must be instantiated here
// for other files to link.
template class Shader<IDirect3DVertexShader9, ShaderStage::Vertex>;
template class Shader<IDirect3DPixelShader9, ShaderStage::Pixel>;

}  // namespace d3d9
}  // namespace scanblur
