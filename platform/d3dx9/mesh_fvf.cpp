// FVF codes and vertex declarations: the element order and sizes the fixed vertex formats imply.
#include <cstring>

#include "platform/d3dx9/mesh.h"
#include "platform/direct3d9/pipeline/vertex_fetch.h"

namespace {

// Translates between FVF codes and vertex declarations and measures vertices.
// D3DXDeclaratorFromFVF tests the code's bits in the order the components lie in memory, keeps a
// running byte offset, and hands each component to Put, which writes a stream 0 element at *count
// and advances it. The size of a code is measured on the declaration built this way.
// D3DXFVFFromDeclarator goes the other way by collecting a candidate code, expanding it again and
// accepting only an exact match, so the layout rules stay in one place.
void Put(D3DVERTEXELEMENT9* declaration, UINT* count, WORD offset, BYTE type, BYTE usage, BYTE usageIndex) {
  declaration[(*count)++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
}

}  // namespace

// Offsets are running sums: XYZ, NORMAL and one two-float texture set give a position at 0, a
// normal at 12, a texture coordinate at 24 and a vertex of 32 bytes. The array needs room for
// MAX_FVF_DECL_SIZE entries. After a failure it may hold some elements but no end marker, so it
// must not be walked.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
  if (!declaration) return D3DERR_INVALIDCALL;
  UINT count = 0;
  WORD offset = 0;
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: Put(declaration, &count, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); offset += 12; break;
    case D3DFVF_XYZW: Put(declaration, &count, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); offset += 16; break;
    case D3DFVF_XYZRHW: Put(declaration, &count, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); offset += 16; break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
      Put(declaration, &count, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      offset += 12;
      int betas = static_cast<int>((position - D3DFVF_XYZ) / 2);
      bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
      int weights = lastIsIndices ? betas - 1 : betas;
      if (weights > 4) return D3DERR_INVALIDCALL;
      if (weights > 0) {
        // FLOAT1 to FLOAT4 are consecutive type values, so the weight count selects the type:
        // three weights give FLOAT1 + 2, which is FLOAT3.
        Put(declaration, &count, offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        offset += static_cast<WORD>(weights * 4);
      }
      if (lastIsIndices) {
        BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
        Put(declaration, &count, offset, type, D3DDECLUSAGE_BLENDINDICES, 0);
        offset += 4;
      }
      break;
    }
    default: return D3DERR_INVALIDCALL;
  }
  if (fvf & D3DFVF_NORMAL) { Put(declaration, &count, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0); offset += 12; }
  if (fvf & D3DFVF_PSIZE) { Put(declaration, &count, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0); offset += 4; }
  if (fvf & D3DFVF_DIFFUSE) { Put(declaration, &count, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0); offset += 4; }
  if (fvf & D3DFVF_SPECULAR) { Put(declaration, &count, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1); offset += 4; }
  // The count field is four bits wide and can hold up to 15, while a vertex has at most eight
  // texture sets.
  DWORD textures = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (textures > 8) return D3DERR_INVALIDCALL;
  for (DWORD t = 0; t < textures; ++t) {
    // Each set has two format bits, starting at bit 16. Value 0 means two floats, so a plain TEX1
    // code needs no format bits; value 3 means one float, which is why FLOAT1 comes last in the
    // table.
    DWORD format = (fvf >> (16 + 2 * t)) & 3;
    static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    Put(declaration, &count, offset, kTypes[format], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));
    offset += static_cast<WORD>(scanblur::pipeline::ElementBytes(kTypes[format]));
  }
  declaration[count] = D3DDECL_END();
  return D3D_OK;
}

UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* declaration) {
  if (!declaration) return 0;
  UINT length = 0;
  while (length < MAXD3DDECLLENGTH && declaration[length].Stream != 0xFF) ++length;
  return length;
}

// The size is the furthest end of an element in the stream, not a sum, so the elements may come in
// any order and gaps before the last one count. A FLOAT3 at 0 and a D3DCOLOR at 16 give 20. A null
// declaration or an unused stream gives 0.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream) {
  UINT size = 0;
  UINT length = D3DXGetDeclLength(declaration);
  for (UINT i = 0; i < length; ++i) {
    if (declaration[i].Stream != stream) continue;
    UINT end = declaration[i].Offset + scanblur::pipeline::ElementBytes(declaration[i].Type);
    if (end > size) size = end;
  }
  return size;
}

// Returns 0 for a code that has no declaration, so a caller that divides by the size must rule
// that out first.
UINT D3DXGetFVFVertexSize(DWORD fvf) {
  D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
  if (FAILED(D3DXDeclaratorFromFVF(fvf, declaration))) return 0;
  return D3DXGetDeclVertexSize(declaration, 0);
}

HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf) {
  if (!declaration || !fvf) return D3DERR_INVALIDCALL;
  DWORD code = 0;
  DWORD textures = 0;
  UINT length = D3DXGetDeclLength(declaration);
  for (UINT i = 0; i < length; ++i) {
    const D3DVERTEXELEMENT9& e = declaration[i];
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION: code |= e.Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ; break;
      case D3DDECLUSAGE_POSITIONT: code |= D3DFVF_XYZRHW; break;
      case D3DDECLUSAGE_NORMAL: code |= D3DFVF_NORMAL; break;
      case D3DDECLUSAGE_PSIZE: code |= D3DFVF_PSIZE; break;
      case D3DDECLUSAGE_COLOR: code |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR; break;
      case D3DDECLUSAGE_TEXCOORD: {
        // Texture sets must appear as 0, 1, 2 and so on, because the code stores only how many
        // there are.
        if (e.UsageIndex != textures || textures >= 8) return D3DERR_INVALIDCALL;
        static const DWORD kFormats[4] = {D3DFVF_TEXTUREFORMAT1, D3DFVF_TEXTUREFORMAT2, D3DFVF_TEXTUREFORMAT3,
                                          D3DFVF_TEXTUREFORMAT4};
        // The float types are the values 0 to 3, so this test also keeps the index into kFormats
        // in range.
        if (e.Type > D3DDECLTYPE_FLOAT4) return D3DERR_INVALIDCALL;
        code |= kFormats[e.Type] << (16 + 2 * textures);
        ++textures;
        break;
      }
      default: return D3DERR_INVALIDCALL;  // blend weights need the position bits worked out; not used here
    }
  }
  code |= textures << D3DFVF_TEXCOUNT_SHIFT;
  // The declaration must be exactly the one the code implies.
  D3DVERTEXELEMENT9 implied[MAX_FVF_DECL_SIZE];
  // Setting a bit twice leaves no trace in the code, so a repeated normal is caught here by the
  // length. Reordered elements, padding and other streams are caught by the comparison below.
  if (FAILED(D3DXDeclaratorFromFVF(code, implied)) || D3DXGetDeclLength(implied) != length) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < length; ++i) {
    const D3DVERTEXELEMENT9& a = implied[i];
    const D3DVERTEXELEMENT9& b = declaration[i];
    if (a.Stream != b.Stream || a.Offset != b.Offset || a.Type != b.Type || a.Usage != b.Usage ||
        a.UsageIndex != b.UsageIndex || a.Method != b.Method)
      return D3DERR_INVALIDCALL;
  }
  *fvf = code;
  return D3D_OK;
}
