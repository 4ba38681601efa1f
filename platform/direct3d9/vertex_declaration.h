// IDirect3DVertexDeclaration9: the vertex elements, validated once at creation.
#pragma once

#include <vector>

#include "platform/direct3d9/object.h"

namespace scanblur {
namespace d3d9 {

class VertexDeclaration final : public IDirect3DVertexDeclaration9, public Lifetime {
 public:
  // Null (with *result set) when the elements are malformed.
  static VertexDeclaration* Create(DeviceRoot* device, const D3DVERTEXELEMENT9* elements, HRESULT* result);

  SCANBLUR_D3D9_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;

  // The elements without the end marker.
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }

 private:
  VertexDeclaration(DeviceRoot* device, std::vector<D3DVERTEXELEMENT9> elements);
  std::vector<D3DVERTEXELEMENT9> elements_;
};

}  // namespace d3d9
}  // namespace scanblur
