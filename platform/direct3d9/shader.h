// IDirect3DVertexShader9 and IDirect3DPixelShader9: a compiled program found by its function
// tokens, kept alive for as long as the shader object lives.
#pragma once

#include <memory>
#include <vector>

#include "platform/direct3d9/object.h"
#include "platform/direct3d9/shader_program.h"

namespace scanblur {
namespace d3d9 {

template <class Interface, ShaderStage kStage>
class Shader final : public Interface, public Lifetime {
 public:
  // Null when the tokens name no program of this stage.
  static Shader* Create(DeviceRoot* device, const DWORD* function);

  SCANBLUR_D3D9_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

  const ShaderProgram* Program() const { return program_.get(); }

 private:
  Shader(DeviceRoot* device, std::shared_ptr<const ShaderProgram> program, const DWORD* function);
  std::shared_ptr<const ShaderProgram> program_;
  std::vector<DWORD> tokens_;
};

using VertexShader = Shader<IDirect3DVertexShader9, ShaderStage::Vertex>;
using PixelShader = Shader<IDirect3DPixelShader9, ShaderStage::Pixel>;

}  // namespace d3d9
}  // namespace scanblur
