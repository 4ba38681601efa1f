// ID3DXMesh and the loaders over a recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "mesh/fake_device.h"
#include "mesh/mesh_test_support.h"

namespace {

// Two separate unit quads, at x from 0 to 1 and from 2 to 3. The far quad is listed first and has
// material 1, so faces start out in the opposite order to their materials and sorting has to move
// them.
const char kTwoMaterialQuads[] =
    "xof 0303txt 0032\n"
    "Mesh Quads { 8; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;, 3;0;0;, 3;1;0;, 2;1;0;;\n"
    "  2; 4;4,5,6,7;, 4;0,1,2,3;;\n"
    "  MeshMaterialList { 2; 2; 1, 0;;\n"
    "    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"first.png\"; } }\n"
    "    Material { 0;0;1;0.5;; 0; 0;0;0;; 0;0;0;; } } }\n";

// Owns what a load hands out. Declare it after the device: locals are destroyed in reverse order,
// and the mesh has to return its device reference while the device still exists.
struct Loaded {
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD materialCount = 0;
  ~Loaded() {
    // Members stay null after a failed load, so each is checked before its release.
    if (mesh) mesh->Release();
    if (adjacency) adjacency->Release();
    if (materials) materials->Release();
  }
};

HRESULT Load(const std::string& text, DWORD options, fake::Device* device, Loaded* out) {
  // Starts as a non-null marker that is never followed. The loader has to overwrite it with null,
  // on failure as well as on success, for the check below to hold.
  ID3DXBuffer* effects = reinterpret_cast<ID3DXBuffer*>(1);
  HRESULT hr = D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), options, device,
                                         &out->adjacency, &out->materials, &effects, &out->materialCount, &out->mesh);
  EXPECT_EQ(effects, nullptr);
  return hr;
}

// Reads 16-bit and 32-bit index buffers into one 32-bit form, so tests need not care which the
// mesh uses. The copy stays valid after the unlock.
std::vector<uint32_t> Indices(ID3DXMesh* mesh) {
  void* data = nullptr;
  EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
  std::vector<uint32_t> indices(mesh->GetNumFaces() * 3);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = (mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<uint32_t*>(data)[i] : static_cast<uint16_t*>(data)[i];
  mesh->UnlockIndexBuffer();
  return indices;
}

// Each triangle as its three positions, rotated to start at the smallest: compares meshes
// whatever order faces and vertices are in.
std::multiset<std::vector<float>> Triangles(ID3DXMesh* mesh) {
  std::vector<uint32_t> indices = Indices(mesh);
  uint8_t* vertices = nullptr;
  EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)), D3D_OK);
  std::multiset<std::vector<float>> triangles;
  for (size_t f = 0; f < indices.size(); f += 3) {
    std::vector<std::vector<float>> corners;
    for (int c = 0; c < 3; ++c) {
      // The step comes from the mesh, and the position is at the start of each vertex, so meshes
      // with further vertex fields can be read too.
      const float* p = reinterpret_cast<const float*>(vertices + indices[f + c] * mesh->GetNumBytesPerVertex());
      corners.push_back({p[0], p[1], p[2]});
    }
    // Rotating keeps the winding, which sorting would lose: (1,0,0), (1,1,0), (0,0,0) becomes
    // (0,0,0), (1,0,0), (1,1,0), and a flipped triangle still compares as different.
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    std::vector<float> flat;
    for (auto& corner : corners) flat.insert(flat.end(), corner.begin(), corner.end());
    triangles.insert(flat);
  }
  mesh->UnlockVertexBuffer();
  return triangles;
}

TEST(MeshLoad, MaterialsAndBuffersOfALoadedMesh) {
  // Lives outside the inner block so that its counts can be read once everything made from it has
  // been released.
  fake::Device device;
  {
    Loaded loaded;
    ASSERT_EQ(Load(kTwoMaterialQuads, D3DXMESH_SYSTEMMEM, &device, &loaded), D3D_OK);
    EXPECT_EQ(loaded.mesh->GetNumFaces(), 4u);
    EXPECT_EQ(loaded.mesh->GetNumVertices(), 8u);
    EXPECT_EQ(loaded.mesh->GetFVF(), DWORD(D3DFVF_XYZ));
    EXPECT_EQ(loaded.mesh->GetNumBytesPerVertex(), 12u);
    EXPECT_EQ(loaded.mesh->GetOptions(), DWORD(D3DXMESH_SYSTEMMEM));
    // One entry per buffer created: the vertex buffer and the index buffer, both in system memory.
    EXPECT_EQ(device.pools, (std::vector<D3DPOOL>{D3DPOOL_SYSTEMMEM, D3DPOOL_SYSTEMMEM}));
    ASSERT_EQ(loaded.materialCount, 2u);
    ASSERT_NE(loaded.materials, nullptr);
    auto* materials = static_cast<D3DXMATERIAL*>(loaded.materials->GetBufferPointer());
    ASSERT_NE(materials[0].pTextureFilename, nullptr);
    EXPECT_STREQ(materials[0].pTextureFilename, "first.png");
    EXPECT_EQ(materials[1].pTextureFilename, nullptr);
    EXPECT_EQ(materials[1].MatD3D.Diffuse.a, 0.5f);
    // Each quad's two triangles are neighbours; the quads do not touch.
    ASSERT_EQ(loaded.adjacency->GetBufferSize(), 4u * 3 * 4);
    auto* adjacency = static_cast<DWORD*>(loaded.adjacency->GetBufferPointer());
    // Of the 4 * 3 = 12 edges, each quad's diagonal is seen from both of its triangles. That makes
    // four entries with a neighbour and eight without.
    EXPECT_EQ(std::count(adjacency, adjacency + 12, 0xFFFFFFFFu), 8);
    DWORD* attributes = nullptr;
    ASSERT_EQ(loaded.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes), D3D_OK);
    // Each quad splits into two triangles that both take its material, and the quad listed first
    // has material 1.
    EXPECT_EQ(std::vector<DWORD>(attributes, attributes + 4), (std::vector<DWORD>{1, 1, 0, 0}));
    loaded.mesh->UnlockAttributeBuffer();

    ID3DXMesh* copy = nullptr;
    ASSERT_EQ(loaded.mesh->CloneMeshFVF(0, loaded.mesh->GetFVF(), &device, &copy), D3D_OK);
    // The clone was asked for with options 0, which means the default pool, whatever pool its
    // source is in.
    EXPECT_EQ(device.pools.back(), D3DPOOL_DEFAULT);
    EXPECT_EQ(Triangles(copy), Triangles(loaded.mesh));
    copy->Release();
  }
  EXPECT_EQ(device.liveBuffers, 0);
  EXPECT_EQ(device.references, 1u);  // the meshes gave their device references back
}

// Sorting has to keep the same triangles while grouping them by material. The attribute table then
// gives each subset's range, and DrawSubset has to turn that range into a single indexed draw.
TEST(MeshLoad, OptimizeSortsSubsetsAndDrawSubsetDrawsTheirRanges) {
  fake::Device device;
  Loaded loaded;
  ASSERT_EQ(Load(kTwoMaterialQuads, D3DXMESH_SYSTEMMEM, &device, &loaded), D3D_OK);
  auto before = Triangles(loaded.mesh);
  // Three neighbours and one remap entry for each of the four faces.
  DWORD adjacencyOut[12], faceRemap[4];
  ID3DXBuffer* vertexRemap = nullptr;
  ASSERT_EQ(loaded.mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                         static_cast<DWORD*>(loaded.adjacency->GetBufferPointer()), adjacencyOut,
                                         faceRemap, &vertexRemap),
            D3D_OK);
  // Compared by position, since both faces and vertices may have been renumbered.
  EXPECT_EQ(Triangles(loaded.mesh), before);
  // Faces of material 0 first: the second quad's.
  EXPECT_EQ(std::set<DWORD>(faceRemap, faceRemap + 2), (std::set<DWORD>{2, 3}));
  ASSERT_NE(vertexRemap, nullptr);
  // One DWORD per vertex. All eight vertices are in use, so compacting removes none.
  EXPECT_EQ(vertexRemap->GetBufferSize(), 8u * 4);
  vertexRemap->Release();
  D3DXATTRIBUTERANGE table[4];
  DWORD entries = 0;
  // A null table asks only for the number of entries; the second call fills the table.
  ASSERT_EQ(loaded.mesh->GetAttributeTable(nullptr, &entries), D3D_OK);
  ASSERT_EQ(entries, 2u);
  loaded.mesh->GetAttributeTable(table, &entries);
  EXPECT_EQ(table[0].AttribId, 0u);
  EXPECT_EQ(table[0].FaceStart, 0u);
  EXPECT_EQ(table[0].FaceCount, 2u);
  EXPECT_EQ(table[1].AttribId, 1u);
  EXPECT_EQ(table[1].FaceStart, 2u);
  // The quads have no vertex in common, so the two ranges add up to all eight.
  EXPECT_EQ(table[0].VertexCount + table[1].VertexCount, 8u);

  // Drops the calls made while loading and optimizing, so the checks below see only those of the
  // draws.
  device.log.clear();
  ASSERT_EQ(loaded.mesh->DrawSubset(1), D3D_OK);
  ASSERT_EQ(loaded.mesh->DrawSubset(7), D3D_OK);  // no such subset: nothing drawn
  char expected[128];
  // Primitive type 4 is a triangle list. Subset 1 starts at face 2, so its indices start at 2 * 3
  // = 6. The vertex range is taken from the table, as the optimizer is free to choose the vertex
  // order.
  std::snprintf(expected, sizeof expected, "Draw 4 base 0 vertices %u+%u indices from 6, 2 triangles",
                table[1].VertexStart, table[1].VertexCount);
  EXPECT_EQ(device.Calls("Draw"), std::vector<std::string>{expected});
  // 0x2 is D3DFVF_XYZ, and three floats of position make the stride of 12.
  EXPECT_EQ(device.Calls("SetFVF")[0], "SetFVF 0x2");
  EXPECT_EQ(device.Calls("SetStreamSource")[0], "SetStreamSource 0 +0 stride 12");
}

TEST(MeshLoad, ComputeNormalsOnAClonedFormat) {
  fake::Device device;
  Loaded loaded;
  ASSERT_EQ(Load(kTwoMaterialQuads, D3DXMESH_SYSTEMMEM, &device, &loaded), D3D_OK);
  ID3DXMesh* withNormals = nullptr;
  // The loaded mesh holds positions only. Cloning to a wider format makes room for normals, which
  // D3DXComputeNormals then fills.
  ASSERT_EQ(loaded.mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL, &device, &withNormals), D3D_OK);
  ASSERT_EQ(D3DXComputeNormals(withNormals, nullptr), D3D_OK);
  float* vertices = nullptr;
  ASSERT_EQ(withNormals->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices)), D3D_OK);
  // Seen from +z (a left-handed eye looking down -z) the quads wind clockwise: they face +z.
  for (int v = 0; v < 8; ++v) {
    // With six floats per vertex, the normal is at offsets 3 to 5.
    EXPECT_FLOAT_EQ(vertices[v * 6 + 3], 0.0f);
    EXPECT_FLOAT_EQ(vertices[v * 6 + 5], 1.0f);
  }
  withNormals->UnlockVertexBuffer();
  EXPECT_EQ(D3DXComputeNormals(loaded.mesh, nullptr), D3DERR_INVALIDCALL);  // no normals to fill
  withNormals->Release();
}

// Matrices multiply row vectors, so the last row is the translation. The inner frame adds 5 to y
// and the outer one 10 to x, which takes (1,0,0) to (11,5,0). The mesh outside the frames stays
// where it is.
TEST(MeshLoad, FramesMoveTheirMeshesAndMeshesMerge) {
  std::string text =
      "xof 0303txt 0032\n"
      "Frame Outer { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }\n"
      "  Frame Inner { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }\n"
      "    Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } } }\n"
      "Mesh { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } } }\n";
  fake::Device device;
  Loaded loaded;
  ASSERT_EQ(Load(text, D3DXMESH_SYSTEMMEM, &device, &loaded), D3D_OK);
  EXPECT_EQ(loaded.mesh->GetNumFaces(), 2u);
  EXPECT_EQ(loaded.materialCount, 2u);  // the default one of the first mesh, then the red one
  EXPECT_EQ(Triangles(loaded.mesh), (std::multiset<std::vector<float>>{{10, 5, 0, 11, 5, 0, 10, 6, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 0}}));
  DWORD* attributes = nullptr;
  loaded.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
  EXPECT_EQ(attributes[0], 0u);
  // The second mesh calls its material 0, but in the merged list it comes after the first mesh's
  // default one, so its face has to be renumbered to 1.
  EXPECT_EQ(attributes[1], 1u);
  loaded.mesh->UnlockAttributeBuffer();
}

// A failed load has to return an error, leave every output null and keep no buffer alive. The
// truncated text ends at 120 characters, in the middle of the second face's indices.
TEST(MeshLoad, FailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not a .x file", "hello"},
      {"no mesh in the file", "xof 0303txt 0032\nFrame {}"},
      {"truncated", std::string(kTwoMaterialQuads).substr(0, 120)},
      {"index out of range", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }"},
      {"mesh without faces", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 0;; }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case, so a buffer left by one cannot be blamed on another.
    fake::Device device;
    Loaded loaded;
    EXPECT_TRUE(FAILED(Load(c.text, D3DXMESH_SYSTEMMEM, &device, &loaded)));
    EXPECT_EQ(loaded.mesh, nullptr);
    EXPECT_EQ(loaded.materials, nullptr);
    EXPECT_EQ(loaded.adjacency, nullptr);
    EXPECT_EQ(device.liveBuffers, 0);
  }
  fake::Device device;
  ID3DXMesh* mesh = nullptr;
  // The expected code is the HRESULT form of the Win32 error for a file that was not found.
  EXPECT_EQ(D3DXLoadMeshFromXA("no/such/file.x", D3DXMESH_SYSTEMMEM, &device, nullptr, nullptr, nullptr, nullptr, &mesh),
            HRESULT(0x80070002));
  // The text is the one that loads in the tests above, so this failure comes from buffer creation
  // and not from parsing.
  device.failBuffers = true;
  Loaded loaded;
  EXPECT_EQ(Load(kTwoMaterialQuads, D3DXMESH_SYSTEMMEM, &device, &loaded), D3DERR_INVALIDCALL);
  EXPECT_EQ(device.liveBuffers, 0);
}

TEST(MeshLoad, ManyVerticesGetWideIndices) {
  // A strip of 70 000 vertices: past what 16-bit indices reach.
  std::string text = "xof 0303txt 0032\nMesh { 70000;";
  // Vertices zigzag between y = 0 and y = 1: 0 is (0,0), 1 is (0,1), 2 is (1,0). Any three in a
  // row make a proper triangle.
  for (int v = 0; v < 70000; ++v) text += std::to_string(v / 2) + ";" + std::to_string(v % 2) + ";0;,";
  text.back() = ';';
  text += " 69998;";
  // Face f uses vertices f, f + 1 and f + 2, so 70000 vertices give 69998 faces and the last index
  // is 69999.
  for (int f = 0; f < 69998; ++f) text += "3;" + std::to_string(f) + "," + std::to_string(f + 1) + "," + std::to_string(f + 2) + ";,";
  text.back() = ';';
  text += "}";
  fake::Device device;
  Loaded loaded;
  ASSERT_EQ(Load(text, D3DXMESH_SYSTEMMEM, &device, &loaded), D3D_OK);
  // The caller asked only for system memory; the loader has to add the 32-bit option itself.
  EXPECT_TRUE(loaded.mesh->GetOptions() & D3DXMESH_32BIT);
  EXPECT_EQ(Indices(loaded.mesh).back(), 69999u);
  ID3DXMesh* narrow = nullptr;
  // Options without D3DXMESH_32BIT ask for 16-bit indices, which cannot number 70000 vertices. The
  // clone has to be refused, not made with cut-off indices.
  EXPECT_EQ(loaded.mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, &device, &narrow), D3DERR_INVALIDCALL);
}

TEST(MeshLoad, SharedFilesLoadAndTheCubesAgree) {
  if (!mesh_test::HaveSharedFiles()) GTEST_SKIP() << "no shared test data";
  struct Case {
    const char* file;
    DWORD faces;
  } cases[] = {
      {"test_cube_text.x", 12},  {"test_cube_binary.x", 12}, {"test_cube_compressed.x", 12},
      {"kwxport_test_cubewithvcolors.x", 12}, {"test.x", 12},
  };
  // Shared by all the files, so the buffer count at the end covers every load in this test.
  fake::Device device;
  std::multiset<std::vector<float>> cube;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ID3DXMesh* mesh = nullptr;
    DWORD materials = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA(mesh_test::SharedFile(c.file).c_str(), D3DXMESH_SYSTEMMEM, &device, nullptr, nullptr,
                                 nullptr, &materials, &mesh),
              D3D_OK);
    EXPECT_EQ(mesh->GetNumFaces(), c.faces);
    EXPECT_GE(materials, 1u);
    // True only for names that begin with "test_cube_". The first of these sets the reference and
    // the others must match it float for float, whether stored as text, binary or compressed.
    if (std::string(c.file).rfind("test_cube_", 0) == 0) {
      if (cube.empty()) cube = Triangles(mesh);
      EXPECT_EQ(Triangles(mesh), cube);
    }
    mesh->Release();
  }
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXA(mesh_test::SharedFile("fromtruespace_bin32.x").c_str(), D3DXMESH_SYSTEMMEM, &device,
                               nullptr, nullptr, nullptr, nullptr, &mesh),
            D3D_OK);
  EXPECT_GT(mesh->GetNumFaces(), 1000u);
  mesh->Release();
  // Skin weights past the vertices are not read by the mesh loader; the rest of the file is sound.
  HRESULT hr = D3DXLoadMeshFromXA(mesh_test::SharedFile("malformed_skinweights_oob.x").c_str(), D3DXMESH_SYSTEMMEM,
                                  &device, nullptr, nullptr, nullptr, nullptr, &mesh);
  // Either outcome is accepted for this file; what counts is that no buffer outlives it.
  if (SUCCEEDED(hr)) mesh->Release();
  EXPECT_EQ(device.liveBuffers, 0);
}

}  // namespace

namespace {

TEST(MeshLoad, GenerateAdjacencyJoinsPositionsWithinEpsilon) {
  // Two triangles over one diagonal, the second's copies of the shared corners moved by 1e-4.
  const char text[] =
      "xof 0303txt 0032\nMesh { 6; 0;0;0;, 1;0;0;, 1;1;0;, 0.0001;0;0;, 1;1.0001;0;, 0;1;0;;\n"
      " 2; 3;0,2,1;, 3;3,5,4;; }";
  fake::Device device;
  ID3DXMesh* mesh = nullptr;
  // The size leaves out the terminating zero of the array.
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(text, sizeof text - 1, D3DXMESH_SYSTEMMEM, &device, nullptr, nullptr, nullptr,
                                      nullptr, &mesh),
            D3D_OK);
  struct Case {
    const char* name;
    float epsilon;
    // The moved corners are 0.0001 from their partners, so an epsilon of 0.001 joins them while 0
    // and 0.00001 do not. One shared edge counts twice, once from each face.
    int joined;  // adjacency entries that name a face
  } cases[] = {{"exact positions only", 0.0f, 0}, {"within a thousandth", 0.001f, 2}, {"too tight", 0.00001f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD adjacency[6];
    ASSERT_EQ(mesh->GenerateAdjacency(c.epsilon, adjacency), D3D_OK);
    EXPECT_EQ(6 - std::count(adjacency, adjacency + 6, 0xFFFFFFFFu), c.joined);
  }
  DWORD adjacency[6];
  // A negative distance is refused, while zero is valid and means equal positions.
  EXPECT_EQ(mesh->GenerateAdjacency(-1.0f, adjacency), D3DERR_INVALIDCALL);
  mesh->Release();
}

}  // namespace
