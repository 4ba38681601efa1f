/*
 * Turns the two ways of describing a Direct3D 9 vertex, an FVF code or a declaration array, into
 * one element list, and decodes single elements of that list to four floats. BuildVertexLayout
 * picks the source: a declaration is copied and filtered, while an FVF has its offsets worked out
 * by walking the fields in their fixed order. Both paths also set summary fields such as the blend
 * weight count and texture coordinate sizes. ElementBytes and DecodeElement work from the type
 * code alone, and a type without a byte size is kept out of the layout.
 */
#include "platform/direct3d9/pipeline/vertex_fetch.h"

#include <cstring>

#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace pipeline {
namespace {

// The loaders copy through memcpy because vertex offsets need not be aligned for the type, and a
// pointer cast would also break aliasing rules.
inline float LoadFloat(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline int16_t LoadShort(const BYTE* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint16_t LoadUShort(const BYTE* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadDword(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Two's complement has one more negative value than positive, so -32768 / 32767 lands just below
// -1 and is clamped to exactly -1.
inline float SignedNorm(int v, float max) {
  float f = static_cast<float>(v) / max;
  return f < -1.0f ? -1.0f : f;
}

// Appends an element on stream 0, the only stream an FVF describes. A full layout drops the
// element silently, while the caller's offset still moves on.
void Add(VertexLayout* layout, WORD offset, BYTE type, BYTE usage, BYTE usageIndex) {
  if (layout->count >= kMaxVertexElements) return;
  layout->elements[layout->count++] = {0, offset, type, usage, usageIndex};
}

// The order of the blocks below is the memory order of an FVF vertex, so each must advance offset
// by exactly its own size or every later field is read from the wrong place. False means an
// unknown position format or more than eight texture coordinate sets.
bool LayoutFromFvf(DWORD fvf, VertexLayout* layout) {
  WORD offset = 0;
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  int betas = 0;
  switch (position) {
    case D3DFVF_XYZ: Add(layout, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); offset += 12; break;
    case D3DFVF_XYZRHW:
      Add(layout, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
      offset += 16;
      layout->pretransformed = true;
      break;
    case D3DFVF_XYZW: Add(layout, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); offset += 16; break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
      Add(layout, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      offset += 12;
      // The XYZB codes are two apart, so XYZB3 gives (10 - 6) / 2 + 1 = 3 betas.
      betas = static_cast<int>((position - D3DFVF_XYZB1) / 2) + 1;
      break;
    default: return false;
  }
  if (betas > 0) {
    bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    int weights = lastIsIndices ? betas - 1 : betas;
    // A blend weight element holds at most four floats, so XYZB5 without indices keeps four
    // weights.
    if (weights > 4) weights = 4;
    static const BYTE kWeightTypes[] = {0, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                        D3DDECLTYPE_FLOAT4};
    // XYZB1 whose only beta holds indices has no weights, so no weight element is added.
    if (weights > 0) Add(layout, offset, kWeightTypes[weights], D3DDECLUSAGE_BLENDWEIGHT, 0);
    layout->blendWeights = weights;
    offset = static_cast<WORD>(offset + 4 * weights);
    if (lastIsIndices) {
      BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
      Add(layout, offset, type, D3DDECLUSAGE_BLENDINDICES, 0);
      layout->blendIndices = true;
      offset += 4;
    }
    // Steps over betas that became neither weight nor index. XYZB5 without indices skips 4 * (5 -
    // 4 - 0) = 4 bytes; in the other cases this adds 0.
    offset = static_cast<WORD>(offset + 4 * (betas - weights - (lastIsIndices ? 1 : 0)));
  }
  if (fvf & D3DFVF_NORMAL) {
    Add(layout, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    Add(layout, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    offset += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    Add(layout, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    Add(layout, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    offset += 4;
  }
  int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (texCount > 8) return false;
  for (int t = 0; t < texCount; ++t) {
    // Each set has a two-bit size code from bit 16 up. Code 0 means two floats, so a set with no
    // size bits is a plain 2D coordinate.
    DWORD format = (fvf >> (t * 2 + 16)) & 3;
    static const int kSizes[4] = {2, 3, 4, 1};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    int size = kSizes[format];
    static const BYTE kTypes[5] = {0, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
    Add(layout, offset, kTypes[size], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));
    layout->texCoordSize[t] = size;
    offset = static_cast<WORD>(offset + 4 * size);
  }
  return true;
}

// The default of 4 also covers unknown types, but BuildVertexLayout has skipped those before it
// asks.
int Components(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: return 3;
    default: return 4;
  }
}

}  // namespace

// Returns the first match, so an earlier duplicate wins, or null. The pointer refers into this
// layout and lasts only as long as it.
const VertexElement* VertexLayout::Find(BYTE usage, BYTE usageIndex) const {
  for (int i = 0; i < count; ++i) {
    if (elements[i].usage == usage && elements[i].usageIndex == usageIndex) return &elements[i];
  }
  return nullptr;
}

// Zero marks a type that cannot be decoded; BuildVertexLayout relies on it to skip such elements.
UINT ElementBytes(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
  }
}

// Components the type does not store keep the defaults 0, 0, 0, 1, so a FLOAT3 position comes out
// with w = 1. An unknown type yields just the defaults.
void DecodeElement(BYTE type, const BYTE* p, float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  switch (type) {
    // Wider types load their extra components, then fall through to the narrower ones, so the case
    // order matters.
    case D3DDECLTYPE_FLOAT4: out[3] = LoadFloat(p + 12); [[fallthrough]];
    case D3DDECLTYPE_FLOAT3: out[2] = LoadFloat(p + 8); [[fallthrough]];
    case D3DDECLTYPE_FLOAT2: out[1] = LoadFloat(p + 4); [[fallthrough]];
    case D3DDECLTYPE_FLOAT1: out[0] = LoadFloat(p); return;
    case D3DDECLTYPE_D3DCOLOR: {
      // The dword is ARGB with blue in the lowest byte, and the output is red first: 0xFF804020
      // gives 128/255, 64/255, 32/255, 1.
      uint32_t v = LoadDword(p);
      out[0] = ((v >> 16) & 0xFF) / 255.0f;
      out[1] = ((v >> 8) & 0xFF) / 255.0f;
      out[2] = (v & 0xFF) / 255.0f;
      out[3] = (v >> 24) / 255.0f;
      return;
    }
    case D3DDECLTYPE_UBYTE4:
      for (int c = 0; c < 4; ++c) out[c] = p[c];
      return;
    case D3DDECLTYPE_UBYTE4N:
      for (int c = 0; c < 4; ++c) out[c] = p[c] / 255.0f;
      return;
    case D3DDECLTYPE_SHORT4:
      out[2] = LoadShort(p + 4);
      out[3] = LoadShort(p + 6);
      [[fallthrough]];
    case D3DDECLTYPE_SHORT2:
      out[0] = LoadShort(p);
      out[1] = LoadShort(p + 2);
      return;
    case D3DDECLTYPE_SHORT4N:
      out[2] = SignedNorm(LoadShort(p + 4), 32767.0f);
      out[3] = SignedNorm(LoadShort(p + 6), 32767.0f);
      [[fallthrough]];
    case D3DDECLTYPE_SHORT2N:
      out[0] = SignedNorm(LoadShort(p), 32767.0f);
      out[1] = SignedNorm(LoadShort(p + 2), 32767.0f);
      return;
    case D3DDECLTYPE_USHORT4N:
      out[2] = LoadUShort(p + 4) / 65535.0f;
      out[3] = LoadUShort(p + 6) / 65535.0f;
      [[fallthrough]];
    case D3DDECLTYPE_USHORT2N:
      out[0] = LoadUShort(p) / 65535.0f;
      out[1] = LoadUShort(p + 2) / 65535.0f;
      return;
    case D3DDECLTYPE_UDEC3: {
      uint32_t v = LoadDword(p);
      out[0] = static_cast<float>(v & 0x3FF);
      out[1] = static_cast<float>((v >> 10) & 0x3FF);
      out[2] = static_cast<float>((v >> 20) & 0x3FF);
      return;
    }
    case D3DDECLTYPE_DEC3N: {
      uint32_t v = LoadDword(p);
      for (int c = 0; c < 3; ++c) {
        int field = static_cast<int>((v >> (10 * c)) & 0x3FF);
        // Sign-extends the ten-bit field: 0x3FF becomes -1, and 0x200 becomes -512, which
        // SignedNorm clamps to -1.
        if (field & 0x200) field -= 0x400;
        out[c] = SignedNorm(field, 511.0f);
      }
      return;
    }
    case D3DDECLTYPE_FLOAT16_4:
      out[2] = HalfToFloat(LoadUShort(p + 4));
      out[3] = HalfToFloat(LoadUShort(p + 6));
      [[fallthrough]];
    case D3DDECLTYPE_FLOAT16_2:
      out[0] = HalfToFloat(LoadUShort(p));
      out[1] = HalfToFloat(LoadUShort(p + 2));
      return;
    default: return;
  }
}

bool BuildVertexLayout(const DrawDescription& draw, VertexLayout* layout) {
  *layout = VertexLayout();
  if (!draw.elements) return LayoutFromFvf(draw.fvf, layout);
  for (UINT i = 0; i < draw.elementCount && layout->count < kMaxVertexElements; ++i) {
    const D3DVERTEXELEMENT9& e = draw.elements[i];
    // Stream 0xFF is the D3DDECL_END marker, which may come before elementCount is reached.
    if (e.Stream == 0xFF || e.Type == D3DDECLTYPE_UNUSED) break;
    if (e.Stream >= kMaxStreams || ElementBytes(e.Type) == 0) continue;
    layout->elements[layout->count++] = {e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex};
    if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) layout->pretransformed = true;
    if (e.Usage == D3DDECLUSAGE_BLENDWEIGHT && e.UsageIndex == 0) layout->blendWeights = Components(e.Type);
    if (e.Usage == D3DDECLUSAGE_BLENDINDICES && e.UsageIndex == 0) layout->blendIndices = true;
    if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) layout->texCoordSize[e.UsageIndex] = Components(e.Type);
  }
  // A declaration needs a position of either kind unless a vertex program is bound, as the program
  // can compute its own from other inputs.
  return layout->Find(D3DDECLUSAGE_POSITION, 0) || layout->Find(D3DDECLUSAGE_POSITIONT, 0) || draw.vertexProgram;
}

}  // namespace pipeline
}  // namespace scanblur
