/*
 * Turns a mesh into .x text by appending each section to one string. XFileText fixes the section
 * order: positions and faces, then optional normals and texture coordinates, then the material
 * list. Num formats the real numbers, and Sep supplies the punctuation between records. The mesh's
 * index and material arrays must already agree in length, as nothing is checked here.
 */
#include "xfile_writer.h"

#include <cstdio>

namespace media {
namespace {

// Fixed notation with six decimals keeps the files stable; trailing zeros are dropped down to
// one decimal to keep them small ("-3.0", "0.25"), and a negative zero is written as 0.
std::string Num(double value) {
  // "0.250000" is trimmed to "0.25" and "-3.000000" to "-3.0". Tiny negatives such as -0.0000001
  // also round to "-0.0", which the later test turns into "0.0".
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  std::string s = text;
  while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  if (s == "-0.0") s = "0.0";
  return s;
}

// Separator after element i of n in an array of records: ",\n" between, ";\n" after the last.
const char* Sep(size_t i, size_t n) { return i + 1 < n ? ",\n" : ";\n"; }

// Serves positions and normals alike, since both are one vector per vertex.
void AppendVectors(std::string& out, const Mesh& mesh, bool normals) {
  size_t n = mesh.vertices.size();
  out += "  " + std::to_string(n) + ";\n";
  for (size_t i = 0; i < n; ++i) {
    const Vec3& v = normals ? mesh.vertices[i].normal : mesh.vertices[i].position;
    // Each component carries its own semicolon and Sep closes the record, so the last vector ends
    // in ";;", as in "0.0;1.0;0.0;;".
    out += "  " + Num(v.x) + ";" + Num(v.y) + ";" + Num(v.z) + ";" + Sep(i, n);
  }
}

void AppendFaces(std::string& out, const Mesh& mesh) {
  size_t n = mesh.FaceCount();
  out += "  " + std::to_string(n) + ";\n";
  for (size_t f = 0; f < n; ++f) {
    // The leading 3 is the corner count of the face. A middle face reads "3;0,1,2;," and the last
    // one ends in ";;".
    out += "  3;" + std::to_string(mesh.indices[f * 3]) + "," + std::to_string(mesh.indices[f * 3 + 1]) + "," +
           std::to_string(mesh.indices[f * 3 + 2]) + ";" + Sep(f, n);
  }
}

void AppendMaterial(std::string& out, const Material& m) {
  out += "  Material " + m.name + " {\n";
  // The doubled semicolon ends first the last component, then the colour itself; power is a plain
  // number and takes one.
  out +=
      "   " + Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" + Num(m.diffuse[3]) + ";;\n";
  out += "   " + Num(m.power) + ";\n";
  out += "   " + Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;\n";
  out += "   " + Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;\n";
  // An untextured material leaves the block out entirely instead of naming an empty file.
  if (!m.texture.empty()) out += "   TextureFilename {\n    \"" + m.texture + "\";\n   }\n";
  out += "  }\n";
}

}  // namespace

std::string XFileText(const Mesh& mesh) {
  std::string out = "xof 0303txt 0032\n\n";
  out += "Mesh " + mesh.name + " {\n";
  AppendVectors(out, mesh, false);
  AppendFaces(out, mesh);

  if (mesh.hasNormals) {
    out += "\n MeshNormals {\n";
    AppendVectors(out, mesh, true);
    // Normals are stored per vertex, so the position indices serve again unchanged.
    AppendFaces(out, mesh);  // normal i belongs to vertex i
    out += " }\n";
  }

  if (mesh.hasTextureCoords) {
    out += "\n MeshTextureCoords {\n";
    size_t n = mesh.vertices.size();
    out += "  " + std::to_string(n) + ";\n";
    for (size_t i = 0; i < n; ++i)
      out += "  " + Num(mesh.vertices[i].u) + ";" + Num(mesh.vertices[i].v) + ";" + Sep(i, n);
    out += " }\n";
  }

  out += "\n MeshMaterialList {\n";
  // The number of materials comes first, then one index per face, then the materials themselves.
  // The indices count into that last list, so its order must match mesh.materials.
  out += "  " + std::to_string(mesh.materials.size()) + ";\n";
  size_t n = mesh.FaceCount();
  out += "  " + std::to_string(n) + ";\n";
  for (size_t f = 0; f < n; ++f) out += "  " + std::to_string(mesh.faceMaterials[f]) + (f + 1 < n ? ",\n" : ";\n");
  for (const Material& m : mesh.materials) AppendMaterial(out, m);
  out += " }\n";
  out += "}\n";
  return out;
}

}  // namespace media
