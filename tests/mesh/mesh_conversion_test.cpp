// Mesh records to mesh arrays, without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3dx9/mesh_data.h"
#include "mesh/mesh_test_support.h"

namespace {

// Header of the .x text format: version 3.3, text encoding, 32-bit floats. The record texts below
// leave it out, so it has to go in front of each one before it is opened.
const char kHeader[] = "xof 0303txt 0032\n";

// Converts the first top-level record of the text.
HRESULT Convert(const std::string& body, d3dx_mesh::MeshData* mesh) {
  IDirectXFileEnumObject* enumObject = nullptr;
  HRESULT hr = mesh_test::OpenText(kHeader + body, &enumObject);
  // Nothing is open at this point, so there is nothing to release.
  if (FAILED(hr)) return hr;
  IDirectXFileData* record = nullptr;
  hr = enumObject->GetNextDataObject(&record);
  if (SUCCEEDED(hr)) {
    // The conversion's result replaces the reader's, so the caller sees one code whichever step
    // failed. The record is released on either outcome.
    hr = d3dx_mesh::ConvertMeshRecord(record, mesh);
    record->Release();
  }
  enumObject->Release();
  return hr;
}

// The vertex part of a Mesh record: a unit square with corner 0 at the origin, then 1 at (1,0), 2
// at (1,1) and 3 at (0,1). The closing ";;" ends the vertex list, so a face list can be appended
// directly.
const char kSquare[] = "4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;\n";

// A face of n corners becomes n - 2 triangles that all start at its first corner. The face
// 0,1,2,3,1 gives (0,1,2), (0,2,3) and (0,3,1); a face of one or two corners gives none.
TEST(MeshConversion, PolygonsBecomeFans) {
  struct Case {
    const char* name;
    std::string faces;
    std::vector<uint32_t> indices;
  } cases[] = {
      {"triangle", "1; 3;0,1,2;;", {0, 1, 2}},
      {"quad", "1; 4;0,1,2,3;;", {0, 1, 2, 0, 2, 3}},
      {"pentagon of repeated corners", "1; 5;0,1,2,3,1;;", {0, 1, 2, 0, 2, 3, 0, 3, 1}},
      {"line and point are dropped", "3; 2;0,1;, 1;2;, 3;1,2,3;;", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3dx_mesh::MeshData mesh;
    ASSERT_EQ(Convert(std::string("Mesh {") + kSquare + c.faces + "}", &mesh), S_OK);
    EXPECT_EQ(mesh.indices, c.indices);
    // Vertices that no triangle uses are kept: the last case never names vertex 0, yet all four
    // remain.
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.fvf, DWORD(D3DFVF_XYZ));
    // Attributes are counted per triangle, not per face of the text: the quad has six indices and
    // so two attributes.
    EXPECT_EQ(mesh.attributes.size() * 3, c.indices.size());
    ASSERT_EQ(mesh.materials.size(), 1u);  // the default material
    EXPECT_FALSE(mesh.materials[0].hasTexture);
  }
}

// A vertex holds a single normal, so a position that two faces use with different normals has to
// become two vertices. The faces share corners 0 and 2, which makes 4 + 2 = 6 vertices in the
// second case.
TEST(MeshConversion, APositionWithSeveralNormalsIsSplit) {
  struct Case {
    const char* name;
    const char* faceNormals;
    uint32_t vertices;
  } cases[] = {
      {"one normal everywhere", "2; 3;0,0,0;, 3;0,0,0;;", 4},
      {"a normal per face", "2; 3;0,0,0;, 3;1,1,1;;", 6},  // corners 0 and 2 are shared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3dx_mesh::MeshData mesh;
    // Normal 0 points along -z and normal 1 along +z; faceNormals then picks one of them for each
    // face corner.
    std::string text = std::string("Mesh {") + kSquare + "2; 3;0,1,2;, 3;0,2,3;;\n MeshNormals { 2; 0;0;-1;, 0;0;1;;" +
                       c.faceNormals + "}}";
    ASSERT_EQ(Convert(text, &mesh), S_OK);
    EXPECT_EQ(mesh.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(mesh.vertexCount, c.vertices);
    // Every corner keeps its position and gets the normal its face gave it.
    for (size_t corner = 0; corner < mesh.indices.size(); ++corner) {
      // Six floats per vertex: the position, then the normal, whose z is v[5].
      const float* v = &mesh.vertices[mesh.indices[corner] * 6];
      static const float positions[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      // The corner of the square each index came from. Split vertices may be numbered in any
      // order, so the test looks through the index at the values.
      static const uint32_t source[6] = {0, 1, 2, 0, 2, 3};
      EXPECT_EQ(v[0], positions[source[corner]][0]);
      EXPECT_EQ(v[1], positions[source[corner]][1]);
      // Corners 3 to 5 belong to the second triangle, which uses normal 1 only in the case that
      // splits.
      bool secondFace = corner >= 3 && c.vertices == 6;
      EXPECT_EQ(v[5], secondFace ? 1.0f : -1.0f);
    }
  }
}

// Puts every optional part into one mesh, with one material given by reference and one inline. The
// mesh is the second top-level record here, so Convert, which takes the first, cannot be used.
TEST(MeshConversion, CoordinatesColoursAndMaterials) {
  d3dx_mesh::MeshData mesh;
  std::string text = std::string("Material Shared { 0;1;0;0.5;; 5; 1;1;1;; 0;0;0;; TextureFilename { \"shared.png\"; } }\n") +
                     "Mesh {" + kSquare + "3; 3;0,1,2;, 3;0,2,3;, 3;1,2,3;;\n" +
                     "MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n" +
                     "MeshVertexColors { 2; 1; 1;0;0;1;;, 3; 0;0;1;0;;; }\n" +
                     "MeshMaterialList { 2; 2; 1, 0;; { Shared } Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } } }";
  IDirectXFileEnumObject* enumObject = nullptr;
  ASSERT_EQ(mesh_test::OpenText(kHeader + text, &enumObject), S_OK);
  IDirectXFileData* record = nullptr;
  ASSERT_EQ(enumObject->GetNextDataObject(&record), S_OK);  // the material
  // Given back before the mesh is converted, so the reference to Shared has to resolve without the
  // caller holding the material.
  record->Release();
  ASSERT_EQ(enumObject->GetNextDataObject(&record), S_OK);
  ASSERT_EQ(d3dx_mesh::ConvertMeshRecord(record, &mesh), S_OK);
  record->Release();
  enumObject->Release();

  EXPECT_EQ(mesh.fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  // Six floats per vertex: three of position, one slot holding the packed colour, two texture
  // coordinates.
  ASSERT_EQ(mesh.vertices.size(), 4u * 6);
  uint32_t colors[4];
  // The slot holds the bits of a colour, not a number, so they are copied out instead of being
  // converted from float.
  for (int v = 0; v < 4; ++v) std::memcpy(&colors[v], &mesh.vertices[v * 6 + 3], 4);
  EXPECT_EQ(colors[0], 0xFFFFFFFFu);  // no colour given: white
  EXPECT_EQ(colors[1], 0xFFFF0000u);
  // Packed as alpha, red, green, blue: blue 1 with alpha 0 leaves only the lowest byte set.
  EXPECT_EQ(colors[3], 0x000000FFu);
  EXPECT_EQ(mesh.vertices[2 * 6 + 4], 1.0f);
  EXPECT_EQ(mesh.vertices[2 * 6 + 5], 1.0f);
  // Two face indexes for three faces: the last one carries on.
  EXPECT_EQ(mesh.attributes, (std::vector<uint32_t>{1, 0, 0}));
  ASSERT_EQ(mesh.materials.size(), 2u);
  // Materials keep the order of the list: the referenced one comes first, the inline one second.
  EXPECT_EQ(mesh.materials[0].material.Diffuse.a, 0.5f);
  EXPECT_EQ(mesh.materials[0].material.Power, 5.0f);
  EXPECT_TRUE(mesh.materials[0].hasTexture);
  EXPECT_EQ(mesh.materials[0].textureFile, "shared.png");
  EXPECT_EQ(mesh.materials[1].material.Diffuse.r, 1.0f);
  EXPECT_FALSE(mesh.materials[1].hasTexture);
}

// Each text contradicts itself, for instance by naming index 4 when the square's vertices end at
// 3. In the last case the text brings its own Material template, which asks for just one float, so
// the missing numbers are left for the conversion to notice.
TEST(MeshConversion, InconsistentRecordsFail) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"face index past the vertices", std::string("Mesh {") + kSquare + "1; 3;0,1,4;;}"},
      {"normal faces fewer than faces", std::string("Mesh {") + kSquare + "2; 3;0,1,2;, 3;0,2,3;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }"},
      {"normal face of another size", std::string("Mesh {") + kSquare + "1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }"},
      {"normal index past the normals", std::string("Mesh {") + kSquare + "1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }"},
      {"material index past the materials", std::string("Mesh {") + kSquare + "1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; } }"},
      {"colour of a vertex that is not there", std::string("Mesh {") + kSquare + "1; 3;0,1,2;; MeshVertexColors { 1; 9; 1;1;1;1;;; } }"},
      {"a huge material count with no materials", std::string("Mesh {") + kSquare + "1; 3;0,1,2;; MeshMaterialList { 4000000000; 1; 0;; } }"},
      {"a material with too few numbers",
       std::string("template Material { <3D82AB4D-62DA-11CF-AB39-0020AF71E433> FLOAT red; [...] }\n") + "Mesh {" +
           kSquare + "1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; Material { 1; } } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3dx_mesh::MeshData mesh;
    // Only the code is checked; what the mesh holds after a failure is left open.
    EXPECT_EQ(Convert(c.text, &mesh), D3DXERR_INVALIDDATA);
  }
}

// Entry 3 * face + edge names the face across that edge, or 0xFFFFFFFF where there is none. With
// the representatives the triangles read (0,1,2) and (0,2,5): edge 2-0 of the first is edge 0-2 of
// the second, so entry 2 is 1 and entry 3 is 0.
TEST(MeshConversion, AdjacencyJoinsFacesAcrossSharedEdges) {
  // Two triangles on the square's diagonal, the second with its own copies of the corners.
  uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
  uint32_t reps[6] = {0, 1, 2, 0, 2, 5};
  uint32_t adjacency[6];
  d3dx_mesh::ComputeAdjacency(indices, 2, reps, adjacency);
  EXPECT_EQ(std::vector<uint32_t>(adjacency, adjacency + 6),
            (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  // Without representatives vertices match by index alone, and the two triangles have no index in
  // common.
  d3dx_mesh::ComputeAdjacency(indices, 2, nullptr, adjacency);
  for (uint32_t a : adjacency) EXPECT_EQ(a, 0xFFFFFFFFu);
}

}  // namespace

namespace {

// References in a material list that lead nowhere useful are passed over, never followed round.
TEST(MeshConversion, ReferencesThatAreNotMaterials) {
  struct Case {
    const char* name;
    const char* children;
    size_t materials;
  } cases[] = {
      {"a reference to the mesh itself", "{ Self } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }", 1},
      {"a reference to nothing", "{ Nowhere } { <01020304-0506-0708-090A-0B0C0D0E0F10> }", 1},
      {"a material referring to its own list", "Material Loop { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; { List } }", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3dx_mesh::MeshData mesh;
    // The mesh and its material list are named so that the children can refer back to them.
    std::string text = std::string("Mesh Self {") + kSquare + "1; 3;0,1,2;; MeshMaterialList List { 1; 1; 0;; " +
                       c.children + " } }";
    ASSERT_EQ(Convert(text, &mesh), S_OK);
    // A skipped reference adds no material. In the second case no usable child is left, and one
    // material still comes out.
    EXPECT_EQ(mesh.materials.size(), c.materials);
  }
}

}  // namespace
