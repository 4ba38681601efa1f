// Vertex fetch: the elements of a vertex format (FVF or declaration) and reading them from the
// streams into four-float values.
#pragma once

#include <cstring>

#include "platform/direct3d9/pipeline/pipeline.h"

namespace scanblur {
namespace pipeline {

struct VertexElement {
  WORD stream;
  WORD offset;
  BYTE type;  // D3DDECLTYPE
  BYTE usage;
  BYTE usageIndex;
};

struct VertexLayout {
  int count = 0;
  VertexElement elements[kMaxVertexElements];
  // FVF facts the fixed-function stage needs.
  bool pretransformed = false;  // XYZRHW or a POSITIONT element
  int blendWeights = 0;         // weights present in the vertex
  bool blendIndices = false;
  int texCoordSize[8] = {};     // components per texture coordinate set (0: absent)

  const VertexElement* Find(BYTE usage, BYTE usageIndex) const;
};

// Builds the layout of a draw (its declaration, or else its FVF). False for an FVF or
// declaration that describes no position.
bool BuildVertexLayout(const DrawDescription& draw, VertexLayout* layout);

// Bytes an element of the given type occupies; 0 for D3DDECLTYPE_UNUSED and unknown types.
UINT ElementBytes(BYTE type);

// Decodes one element to (x, y, z, w); components the type lacks read (0, 0, 0, 1).
void DecodeElement(BYTE type, const BYTE* data, float out[4]);

// Reads element e of vertex v; bytes beyond the stream give zeros. Float elements (positions,
// normals, coordinates) and colours decode here without a call; the others go through DecodeElement.
inline void FetchElement(const DrawDescription& draw, const VertexElement& e, UINT vertex, float out[4]) {
  const StreamView& stream = draw.streams[e.stream < kMaxStreams ? e.stream : 0];
  uint64_t at = static_cast<uint64_t>(vertex) * stream.stride + e.offset;
  if (e.type <= D3DDECLTYPE_FLOAT4) {
    UINT components = e.type + 1u;
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (stream.data && at + 4u * components <= stream.size) {
      const BYTE* p = stream.data + at;
      for (UINT c = 0; c < components; ++c) std::memcpy(&out[c], p + 4 * c, 4);
    }
    return;
  }
  if (e.type == D3DDECLTYPE_D3DCOLOR) {
    uint32_t v = 0;
    if (stream.data && at + 4u <= stream.size) std::memcpy(&v, stream.data + at, 4);
    out[0] = ((v >> 16) & 0xFF) / 255.0f;
    out[1] = ((v >> 8) & 0xFF) / 255.0f;
    out[2] = (v & 0xFF) / 255.0f;
    out[3] = (v >> 24) / 255.0f;
    return;
  }
  UINT bytes = ElementBytes(e.type);
  static const BYTE kZeros[16] = {};
  const BYTE* data = (stream.data && at + bytes <= stream.size) ? stream.data + at : kZeros;
  DecodeElement(e.type, data, out);
}

}  // namespace pipeline
}  // namespace scanblur
