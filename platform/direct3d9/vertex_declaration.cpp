/*
 * Turns an application's vertex element array into a checked, immutable list. Create stops at the
 * end marker, which it does not store, and GetDeclaration adds it back when the list is read out.
 * Code that uses Elements can therefore rely on the ranges and uniqueness checked here.
 */
#include "platform/direct3d9/vertex_declaration.h"

#include <new>

#include "platform/direct3d9/caps.h"

namespace scanblur {
namespace d3d9 {

namespace {

// Stream and type alone identify the marker; its other fields are ignored.
bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED; }

}  // namespace

VertexDeclaration::VertexDeclaration(DeviceRoot* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Lifetime(device, false, 1), elements_(std::move(elements)) {}

VertexDeclaration* VertexDeclaration::Create(DeviceRoot* device, const D3DVERTEXELEMENT9* elements, HRESULT* result) {
  *result = D3DERR_INVALIDCALL;
  if (!elements) return nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  for (UINT i = 0;; ++i) {
    // This test precedes the read, so an unterminated array is not read past the limit.
    if (i >= MAXD3DDECLLENGTH) return nullptr;  // no end marker within the limit
    const D3DVERTEXELEMENT9& e = elements[i];
    if (IsEnd(e)) break;
    // Offsets must be multiples of 4: 12 passes, while 14 fails because 14 & 3 is 2.
    if (e.Stream >= kMaxStreams || e.Type >= D3DDECLTYPE_UNUSED || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
        e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex >= 16 || (e.Offset & 3) != 0)
      return nullptr;
    // Shader inputs are bound by usage and index, so a second TEXCOORD0 would be ambiguous;
    // TEXCOORD0 beside TEXCOORD1 is fine.
    for (const D3DVERTEXELEMENT9& earlier : list)
      if (earlier.Usage == e.Usage && earlier.UsageIndex == e.UsageIndex) return nullptr;
    list.push_back(e);
  }
  VertexDeclaration* declaration = new (std::nothrow) VertexDeclaration(device, std::move(list));
  *result = declaration ? D3D_OK : E_OUTOFMEMORY;
  return declaration;
}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown) {
    *object = static_cast<IDirect3DVertexDeclaration9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  HandOut(static_cast<IDirect3DDevice9*>(Owner()), device);
  return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) {
  if (!numElements) return D3DERR_INVALIDCALL;
  // The count includes the end marker, so three stored elements report 4. A caller can pass null
  // elements to learn the count first; the array it then supplies must have room for that many, as
  // the incoming *numElements is not read.
  UINT count = static_cast<UINT>(elements_.size()) + 1;
  if (elements) {
    for (size_t i = 0; i < elements_.size(); ++i) elements[i] = elements_[i];
    elements[elements_.size()] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *numElements = count;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
