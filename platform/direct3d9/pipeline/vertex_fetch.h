// Vertex fetch: the elements of a vertex format (FVF or declaration) and reading them from the
// streams into four-float values.
#pragma once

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

// Reads element e of vertex v; bytes beyond the stream give zeros.
inline void FetchElement(const DrawDescription& draw, const VertexElement& e, UINT vertex, float out[4]) {
  const StreamView& stream = draw.streams[e.stream < kMaxStreams ? e.stream : 0];
  UINT bytes = ElementBytes(e.type);
  uint64_t at = static_cast<uint64_t>(vertex) * stream.stride + e.offset;
  static const BYTE kZeros[16] = {};
  const BYTE* data = (stream.data && at + bytes <= stream.size) ? stream.data + at : kZeros;
  DecodeElement(e.type, data, out);
}

}  // namespace pipeline
}  // namespace scanblur
