/*
 * Builds indexed triangle meshes by appending to flat arrays that refer to each other by position.
 * Quads go through AddVertex and AddTriangle, and a panelled quad is a grid of AddQuad calls.
 * Faces are appended in order, so a caller can note FaceCount() before adding a part and later
 * pass it to SmoothNormals, which replaces the flat normals of that part alone.
 */
#include "mesh_builder.h"

#include <cmath>

namespace media {

Vec3 Normalized(Vec3 v) {
  double length = std::sqrt(Dot(v, v));
  // A zero vector comes back unchanged instead of dividing by zero, so a face without area yields
  // a zero normal.
  if (length == 0) return v;
  return v * (1.0 / length);
}

uint32_t Mesh::AddVertex(const Vertex& v) {
  vertices.push_back(v);
  return static_cast<uint32_t>(vertices.size() - 1);
}

void Mesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material) {
  indices.push_back(a);
  indices.push_back(b);
  indices.push_back(c);
  faceMaterials.push_back(material);
}

void Mesh::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t material, double u0, double v0, double u1, double v1) {
  // Only a, b and c decide the normal, so d must lie in their plane. With a (0,1,0), b (1,1,0), c
  // (1,0,0) the cross product is (0,0,-1), towards the viewer.
  Vec3 normal = Normalized(Cross(b - a, c - a));
  uint32_t ia = AddVertex({a, normal, u0, v0});
  uint32_t ib = AddVertex({b, normal, u1, v0});
  uint32_t ic = AddVertex({c, normal, u1, v1});
  uint32_t id = AddVertex({d, normal, u0, v1});
  AddTriangle(ia, ib, ic, material);
  AddTriangle(ia, ic, id, material);
}

void Mesh::AddPanelledQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, int cols, int rows, uint32_t material) {
  // Bilinear corners of panel (i, j): along a->b for columns, a->d for rows.
  auto at = [&](double s, double t) {
    Vec3 top = a + (b - a) * s;
    Vec3 bottom = d + (c - d) * s;
    return top + (bottom - top) * t;
  };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      // The right edge of panel i and the left edge of panel i + 1 come from the same division, so
      // neighbouring panels meet without cracks.
      double s0 = double(i) / cols, s1 = double(i + 1) / cols;
      double t0 = double(j) / rows, t1 = double(j + 1) / rows;
      AddQuad(at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1), material);
    }
  }
}

Vec3 FaceNormal(const Mesh& mesh, size_t face) {
  const Vec3& a = mesh.vertices[mesh.indices[face * 3]].position;
  const Vec3& b = mesh.vertices[mesh.indices[face * 3 + 1]].position;
  const Vec3& c = mesh.vertices[mesh.indices[face * 3 + 2]].position;
  return Cross(b - a, c - a);
}

void Mesh::SmoothNormals(size_t firstFace) {
  // Sized for the whole mesh so that vertex indices work directly. Faces before firstFace add
  // nothing, even to a vertex they share.
  std::vector<Vec3> sums(vertices.size());
  for (size_t f = firstFace; f < FaceCount(); ++f) {
    Vec3 n = FaceNormal(*this, f);  // length is twice the area: area weighting for free
    for (int k = 0; k < 3; ++k) sums[indices[f * 3 + k]] = sums[indices[f * 3 + k]] + n;
  }
  // A separate pass, because a sum is complete only after all the faces have been added.
  for (size_t f = firstFace; f < FaceCount(); ++f)
    for (int k = 0; k < 3; ++k) {
      uint32_t i = indices[f * 3 + k];
      vertices[i].normal = Normalized(sums[i]);
    }
}

}  // namespace media
