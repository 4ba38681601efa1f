// Vertex normals from the faces around each vertex, weighted by face area (the cross product
// left unnormalised). Faces wind clockwise in left-handed space, so (v1 - v0) x (v2 - v0) faces out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx9/mesh.h"

// Recomputes the normals of a mesh in place. It copies the indices, groups vertices that should
// share a normal, sums the face normals per group, and writes each group's normalised sum to its
// vertices. Groups form only when adjacency is given; otherwise each vertex stands alone and a
// seam of duplicated vertices stays visible. The mesh must have plain XYZ positions and a normal,
// and adjacency needs three entries per face.
HRESULT D3DXComputeNormals(LPD3DXBASEMESH mesh, const DWORD* adjacency) {
  if (!mesh) return D3DERR_INVALIDCALL;
  DWORD fvf = mesh->GetFVF();
  if (!(fvf & D3DFVF_NORMAL) || (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return D3DERR_INVALIDCALL;
  D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
  HRESULT hr = D3DXDeclaratorFromFVF(fvf, declaration);
  if (FAILED(hr)) return hr;
  UINT normalOffset = 0;
  for (UINT i = 0; declaration[i].Stream != 0xFF; ++i)
    if (declaration[i].Usage == D3DDECLUSAGE_NORMAL) normalOffset = declaration[i].Offset;
  const DWORD faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;

  // With adjacency, vertices at one position share their normal: group them by point rep.
  std::vector<uint32_t> group(vertices);
  // Each vertex starts as the root of its own group; a root is an entry that points to itself.
  for (uint32_t v = 0; v < vertices; ++v) group[v] = v;
  void* indexData = nullptr;
  hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData);
  if (FAILED(hr)) return hr;
  std::vector<uint32_t> indices(size_t(faces) * 3);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = wide ? static_cast<const uint32_t*>(indexData)[i] : static_cast<const uint16_t*>(indexData)[i];
  mesh->UnlockIndexBuffer();
  // Checked before the vertex buffer is locked, because these indices address vertex memory, group
  // and sums without further tests.
  for (uint32_t index : indices)
    if (index >= vertices) return D3DERR_INVALIDCALL;

  uint8_t* vertexData = nullptr;
  // Locked for reading and writing: positions are read and normals written through the same
  // pointer until the final unlock.
  hr = mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertexData));
  if (FAILED(hr)) return hr;
  auto position = [&](uint32_t v, float out[3]) { std::memcpy(out, vertexData + size_t(v) * stride, 12); };
  if (adjacency) {
    std::vector<float> a(3), b(3);
    // Corners of neighbouring faces at the same position join one group.
    for (uint32_t f = 0; f < faces; ++f)
      for (int e = 0; e < 3; ++e) {
        DWORD other = adjacency[f * 3 + e];
        // Skips edges without a neighbour, whose entry is 0xFFFFFFFF.
        if (other >= faces) continue;
        for (int c = 0; c < 3; ++c)
          for (int d = 0; d < 3; ++d) {
            uint32_t u = indices[f * 3 + c], w = indices[other * 3 + d];
            position(u, a.data());
            position(w, b.data());
            // The coordinates must be equal, with no tolerance. Neighbours that touch only within
            // rounding keep separate normals.
            if (a == b) {
              uint32_t gu = group[u], gw = group[w];
              while (gu != group[gu]) gu = group[gu];
              while (gw != group[gw]) gw = group[gw];
              // The larger root is hung under the smaller, so links always lead downwards and
              // cannot form a cycle. Joining roots 7 and 2 sets group[7] = 2.
              group[std::max(gu, gw)] = std::min(gu, gw);
            }
          }
      }
    // Shortens the chains until each vertex points straight at its root, so one lookup is enough
    // below.
    for (uint32_t v = 0; v < vertices; ++v)
      while (group[v] != group[group[v]]) group[v] = group[group[v]];
  }
  std::vector<float> sums(size_t(vertices) * 3, 0.0f);
  for (uint32_t f = 0; f < faces; ++f) {
    float p0[3], p1[3], p2[3];
    position(indices[f * 3], p0);
    position(indices[f * 3 + 1], p1);
    position(indices[f * 3 + 2], p2);
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // The length is twice the face's area, which supplies the weight. Corners (0,0,0), (0,1,0),
    // (1,0,0) give (0,0,-1), towards a viewer on the negative z side.
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (int c = 0; c < 3; ++c) {
      uint32_t g = group[indices[f * 3 + c]];
      for (int k = 0; k < 3; ++k) sums[size_t(g) * 3 + k] += n[k];
    }
  }
  for (uint32_t v = 0; v < vertices; ++v) {
    const float* s = &sums[size_t(group[v]) * 3];
    float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Stays zero for a vertex that no face uses or whose face normals cancel out, which avoids a
    // division by zero.
    float normal[3] = {0.0f, 0.0f, 0.0f};
    if (length > 0) {
      normal[0] = s[0] / length;
      normal[1] = s[1] / length;
      normal[2] = s[2] / length;
    }
    std::memcpy(vertexData + size_t(v) * stride + normalOffset, normal, 12);
  }
  return mesh->UnlockVertexBuffer();
}
