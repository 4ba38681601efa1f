// Triangle meshes as the generator builds them: positions, normals, texture coordinates, one
// material per face. Coordinates are left-handed (x right, y up, z away from the viewer); a
// face is front-facing when its corners run clockwise as seen from the front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalized(Vec3 v);

struct Material {
  std::string name;
  float diffuse[4];
  float power;
  float specular[3];
  float emissive[3];
  std::string texture;  // bare file name, or empty for none
};

struct Vertex {
  Vec3 position;
  Vec3 normal;
  double u = 0, v = 0;
};

struct Mesh {
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // three per face
  std::vector<uint32_t> faceMaterials;
  std::vector<Material> materials;
  bool hasNormals = true;
  bool hasTextureCoords = false;

  uint32_t AddVertex(const Vertex& v);
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material);
  size_t FaceCount() const { return faceMaterials.size(); }

  // A flat quad with its own four vertices; corners clockwise from the front, starting at the
  // corner that takes texture coordinate (u0, v0): a (u0, v0), b (u1, v0), c (u1, v1), d (u0, v1).
  void AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t material, double u0 = 0, double v0 = 0, double u1 = 1,
               double v1 = 1);

  // A quad split into cols x rows panels, each panel mapping the texture once (the texture
  // is sampled with clamped addressing, so repetition has to come from the geometry).
  void AddPanelledQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, int cols, int rows, uint32_t material);

  // Sets each vertex normal of faces [firstFace, FaceCount()) to the area-weighted mean of the
  // normals of the faces that share it.
  void SmoothNormals(size_t firstFace);
};

Vec3 FaceNormal(const Mesh& mesh, size_t face);

}  // namespace media
