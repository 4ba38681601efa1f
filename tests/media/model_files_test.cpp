// The models read back through the .x reader with the structure the mesh loader needs, and the
// saucer's faces are wound so that they survive back-face culling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/xfile.h"

namespace {

// Parses the model files through the IDirectXFile interfaces and checks their structure without a
// device. ReadModel walks the first top-level object and its children and condenses them into
// counts and plain arrays, which the tests then compare with what a lit or a textured mesh needs.
// The saucer test also computes the winding of each face from those arrays.
const std::string kMedia = std::string(SCANBLUR_SOURCE_DIR) + "/media/";

// Takes over the caller's reference without adding one. Null pointers are skipped, so it can be
// called straight after a creation that may have failed.
template <typename T>
void ReleaseLater(std::vector<IUnknown*>& owned, T* object) {
  if (object) owned.push_back(object);
}

// Counts are in elements, not bytes, and stay 0 when a part is absent. `positions` and
// `normalVectors` hold three floats per element, so element i starts at i * 3.
struct ModelSummary {
  DWORD vertices = 0, faces = 0, normals = 0, texcoords = 0, materials = 0, textured = 0;
  std::vector<float> positions, normalVectors;
  std::vector<DWORD> faceIndices;  // three per face (every face is a triangle)
  bool onlyTriangles = true;
};

// Opens a model and reads its one top-level mesh and the children the loader uses.
ModelSummary ReadModel(const std::string& name) {
  ModelSummary s;
  std::vector<IUnknown*> owned;
  IDirectXFile* file = nullptr;
  EXPECT_EQ(DirectXFileCreate(&file), S_OK);
  ReleaseLater(owned, file);
  // The templates must be registered before the file is opened, since they tell the parser how the
  // objects are laid out.
  EXPECT_EQ(file->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
  IDirectXFileEnumObject* enumObject = nullptr;
  std::string path = kMedia + name;
  EXPECT_EQ(file->CreateEnumObject((void*)path.c_str(), DXFILELOAD_FROMFILE, &enumObject), S_OK) << name;
  ReleaseLater(owned, enumObject);
  IDirectXFileData* mesh = nullptr;
  // Only the first top-level object is read. If there is none, the summary stays empty and the
  // tests' lower limits on the face count fail.
  if (enumObject && enumObject->GetNextDataObject(&mesh) == S_OK) {
    ReleaseLater(owned, mesh);
    const GUID* type = nullptr;
    mesh->GetType(&type);
    EXPECT_TRUE(type && *type == TID_D3DRMMesh) << name;
    DWORD size = 0;
    void* data = nullptr;
    if (mesh->GetData("vertices", &size, &data) == S_OK) {
      // GetData hands out a pointer into the data object, so the floats are copied before that
      // object is released. The size is in bytes: 1200 bytes are 300 floats, or 100 vertices of 12
      // bytes.
      s.positions.assign(static_cast<float*>(data), static_cast<float*>(data) + size / sizeof(float));
      s.vertices = size / 12;
    }
    if (mesh->GetData("faces", &size, &data) == S_OK) {
      // Each face is stored as its corner count followed by that many indices. The values 3, 0, 1,
      // 2, 3, 0, 2, 3 are two faces and append 0, 1, 2, 0, 2, 3 to faceIndices.
      const DWORD* f = static_cast<const DWORD*>(data);
      const DWORD* end = f + size / sizeof(DWORD);
      while (f < end) {
        DWORD n = *f++;
        if (n != 3) s.onlyTriangles = false;
        // The test against `end` keeps a corner count that is too large from reading past the
        // data.
        for (DWORD k = 0; k < n && f < end; ++k) s.faceIndices.push_back(*f++);
        ++s.faces;
      }
    }
    IDirectXFileObject* child = nullptr;
    while (mesh->GetNextObject(&child) == S_OK) {
      ReleaseLater(owned, child);
      IDirectXFileData* childData = nullptr;
      // A child that is not a data object, such as a reference to one, does not offer this
      // interface and is passed over.
      if (child->QueryInterface(IID_IDirectXFileData, (void**)&childData) != S_OK) continue;
      ReleaseLater(owned, childData);
      childData->GetType(&type);
      if (*type == TID_D3DRMMeshNormals && childData->GetData("normals", &size, &data) == S_OK) {
        s.normalVectors.assign(static_cast<float*>(data), static_cast<float*>(data) + size / sizeof(float));
        s.normals = size / 12;
      } else if (*type == TID_D3DRMMeshTextureCoords && childData->GetData("textureCoords", &size, &data) == S_OK) {
        // A texture coordinate is two floats, 8 bytes.
        s.texcoords = size / 8;
      } else if (*type == TID_D3DRMMeshMaterialList) {
        IDirectXFileObject* material = nullptr;
        while (childData->GetNextObject(&material) == S_OK) {
          ReleaseLater(owned, material);
          IDirectXFileData* materialData = nullptr;
          if (material->QueryInterface(IID_IDirectXFileData, (void**)&materialData) != S_OK) continue;
          ReleaseLater(owned, materialData);
          ++s.materials;
          IDirectXFileObject* texture = nullptr;
          // Any first child counts as a texture, whatever its type. At most one is fetched per
          // material, so `textured` never exceeds `materials`.
          if (materialData->GetNextObject(&texture) == S_OK) {
            ReleaseLater(owned, texture);
            ++s.textured;
          }
        }
      }
    }
  }
  // Released in reverse order of acquisition, so children go before the objects they came from.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
  return s;
}

TEST(ModelFiles, SaucerIsALitUntexturedMeshAboutSixTenthsAcross) {
  ModelSummary ufo = ReadModel("ufo.x");
  EXPECT_TRUE(ufo.onlyTriangles);
  EXPECT_GE(ufo.faces, 1000u);
  EXPECT_LE(ufo.faces, 10000u);
  // One normal per vertex is what allows the winding check below to look up normals with the
  // vertex indices.
  EXPECT_EQ(ufo.normals, ufo.vertices);
  EXPECT_EQ(ufo.texcoords, 0u);
  EXPECT_GE(ufo.materials, 3u);
  EXPECT_EQ(ufo.textured, 0u);
  // The start values lie far outside the model, so the first vertex replaces both.
  float minX = 1e9f, maxX = -1e9f;
  for (size_t i = 0; i < ufo.positions.size(); i += 3) {
    minX = std::min(minX, ufo.positions[i]);
    maxX = std::max(maxX, ufo.positions[i]);
  }
  EXPECT_NEAR(maxX - minX, 0.6f, 0.05f);

  // Each face's winding (clockwise from the front) must agree with its vertex normals, or
  // culling would remove the visible side.
  ASSERT_EQ(ufo.faceIndices.size(), ufo.faces * 3u);
  int against = 0;
  for (size_t f = 0; f < ufo.faces; ++f) {
    const float* p[3];
    const float* n[3];
    for (int k = 0; k < 3; ++k) {
      DWORD i = ufo.faceIndices[f * 3 + k];
      ASSERT_LT(i, ufo.vertices);
      p[k] = &ufo.positions[i * 3];
      n[k] = &ufo.normalVectors[i * 3];
    }
    float e1[3], e2[3];
    for (int c = 0; c < 3; ++c) e1[c] = p[1][c] - p[0][c], e2[c] = p[2][c] - p[0][c];
    // In Direct3D's left-handed space this product points towards a viewer who sees the corners
    // clockwise. Corners (0,0,0), (0,1,0), (1,0,0) give (0,0,-1), towards an eye that looks along
    // +z.
    float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // Adding up all three vertex normals compares the face with their average direction, so one
    // slanted normal on a curved part does not decide alone.
    float dot = 0;
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) dot += cross[c] * n[k][c];
    // Zero counts as a failure too, which also catches faces without area.
    if (dot <= 0) ++against;
  }
  EXPECT_EQ(against, 0);
}

// Every vertex needs a coordinate pair and every material a texture, so equal counts are required
// in both checks.
TEST(ModelFiles, BackgroundIsATexturedMesh) {
  ModelSummary map = ReadModel("map.x");
  EXPECT_TRUE(map.onlyTriangles);
  EXPECT_GE(map.faces, 1000u);
  EXPECT_LE(map.faces, 10000u);
  EXPECT_EQ(map.texcoords, map.vertices);
  EXPECT_GE(map.materials, 3u);
  EXPECT_EQ(map.textured, map.materials);
}

}  // namespace
