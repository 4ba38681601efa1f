/*
 * Loads small text models through MeshObject and checks the materials, textures, draw calls and
 * reference counts that result. For each test the fixture writes a bitmap and a three-quad model
 * into its own temporary folder. Textures are made by a reference device, while drawing goes to a
 * fake device whose log and counters the tests read. An object must be loaded, then given its
 * volatile resources, before it can draw; the tests follow that order, break it on purpose, and
 * undo it by release and deletion.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "mesh/fake_device.h"
#include "render/MeshObject.h"
#include "support/test_display_host.h"

namespace {

// A 1x1 24-bit BMP: a texture file any image loader accepts.
void WriteBitmap(const std::string& path) {
  static const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                                      1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A failed assertion returns from this helper only; the calling test runs on, already marked as
  // failed.
  ASSERT_NE(file, nullptr);
  std::fwrite(bmp, 1, sizeof bmp, file);
  std::fclose(file);
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Three quads with diffuse alpha 0.5, 1.0 and 1.5; the second has a texture that exists, the
// third one that does not.
std::string ModelText(const std::string& presentTexture) {
  // Each quad has four vertices of its own and quad i uses material i, so indices into materials
  // and textures follow the order here. The name goes between the quotes unchanged, be it a full
  // path or a bare name.
  return "xof 0303txt 0032\n"
         "Mesh Model { 12; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;, 3;0;0;, 3;1;0;, 2;1;0;, 4;0;0;, 5;0;0;, 5;1;0;, 4;1;0;;\n"
         "  3; 4;0,1,2,3;, 4;4,5,6,7;, 4;8,9,10,11;;\n"
         "  MeshMaterialList { 3; 3; 0, 1, 2;;\n"
         "    Material { 1;0;0;0.5;; 0; 0;0;0;; 0;0;0;; }\n"
         "    Material { 0;1;0;1.0;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"" + presentTexture + "\"; } }\n"
         "    Material { 0;0;1;1.5;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"no_such_texture_anywhere.bmp\"; } } } }\n";
}

class MeshObjectTest : public ::testing::Test {
 protected:
  // When an assertion fails here, the test body is skipped but TearDown still runs, so the
  // pointers it releases start out null.
  void SetUp() override {
    // Texture files load into the reference device's textures; drawing goes to the recording one.
    HWND window = host.AddWindow(16, 16);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &real), D3D_OK);
    device.textureSource = real;
    // mkdtemp writes the generated name over the X characters, so it needs a writable array, not a
    // string literal.
    char pattern[] = "/tmp/meshobject-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    texture = folder + "/green.bmp";
    model = folder + "/model.x";
    WriteBitmap(texture);
    WriteText(model, ModelText(texture));
  }
  // Objects local to a test body are already destroyed at this point, so their textures go before
  // the device that made them. rmdir removes only an empty folder, so a test that adds files has
  // to remove them itself.
  void TearDown() override {
    if (real) real->Release();
    if (d3d) d3d->Release();
    std::remove(texture.c_str());
    std::remove(model.c_str());
    rmdir(folder.c_str());
  }
  // Renders once and returns, in order, only the material and texture calls; rfind with position 0
  // tests for a prefix. The full log stays in place, so the Draw calls of the same render can be
  // read afterwards.
  std::vector<std::string> Passes(MeshObject& object, bool opaque, bool translucent) {
    device.log.clear();
    EXPECT_EQ(object.Render(&device, opaque, translucent), S_OK);
    std::vector<std::string> calls;
    for (const std::string& line : device.log)
      if (line.rfind("SetMaterial", 0) == 0 || line.rfind("SetTexture", 0) == 0) calls.push_back(line);
    return calls;
  }
  scanblur::TestDisplayHost host;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* real = nullptr;
  fake::Device device;
  std::string folder, texture, model;
};

TEST_F(MeshObjectTest, LoadsMaterialsAndTexturesAndSplitsThePasses) {
  MeshObject object("model");
  ASSERT_EQ(object.LoadFromFile(&device, model.c_str()), S_OK);
  ASSERT_EQ(object.materialCount, 3u);
  EXPECT_EQ(object.materials[0].Diffuse.a, 0.5f);
  EXPECT_EQ(object.textures[0], nullptr);  // no texture named
  EXPECT_NE(object.textures[1], nullptr);
  EXPECT_EQ(object.textures[2], nullptr);  // named but nowhere to be found
  EXPECT_EQ(object.Render(&device, true, true), E_FAIL);  // not yet drawable
  ASSERT_EQ(object.AcquireVolatileResources(&device), S_OK);
  // Direct3D wants default-pool resources released before a device reset, which is why this copy
  // is separate from systemMesh.
  EXPECT_EQ(device.pools.back(), D3DPOOL_DEFAULT);

  // The quad with alpha 1.5 belongs to both passes: opaque takes 1.0 and 1.5, translucent takes
  // 0.5 and 1.5. With both flags set it is drawn twice, the opaque pass coming first. A null
  // texture is set explicitly, otherwise the previous subset's texture would stay bound.
  struct Case {
    const char* name;
    bool opaque, translucent;
    std::vector<std::string> calls;
  } cases[] = {
      {"opaque: alpha 1.0 and 1.5", true, false,
       {"SetMaterial diffuse alpha 1", "SetTexture 0 set", "SetMaterial diffuse alpha 1.5", "SetTexture 0 null"}},
      {"translucent: alpha 0.5 and 1.5", false, true,
       {"SetMaterial diffuse alpha 0.5", "SetTexture 0 null", "SetMaterial diffuse alpha 1.5", "SetTexture 0 null"}},
      {"both", true, true,
       {"SetMaterial diffuse alpha 1", "SetTexture 0 set", "SetMaterial diffuse alpha 1.5", "SetTexture 0 null",
        "SetMaterial diffuse alpha 0.5", "SetTexture 0 null", "SetMaterial diffuse alpha 1.5", "SetTexture 0 null"}},
      {"neither", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Passes(object, c.opaque, c.translucent), c.calls);
  }
  // Each drawn subset is one quad: two triangles.
  Passes(object, true, false);
  EXPECT_EQ(device.Calls("Draw").size(), 2u);
  for (const std::string& draw : device.Calls("Draw")) EXPECT_NE(draw.find(", 2 triangles"), std::string::npos);

  // A reset: the device copy goes and comes back; the rest stays.
  EXPECT_EQ(object.ReleaseVolatileResources(), S_OK);
  EXPECT_EQ(object.deviceMesh, nullptr);
  // No file is loaded again before the next acquire, so the system copy must outlive the release.
  EXPECT_NE(object.systemMesh, nullptr);
  EXPECT_EQ(object.AcquireVolatileResources(&device), S_OK);
}

// Texture names resolve from the current folder and the media folder, whatever folder the model
// itself was loaded from.
TEST_F(MeshObjectTest, TextureNamesAreSearchedLikeModelNames) {
  const std::string samples = folder + "/samples", media = samples + "/media", work = folder + "/work",
                    models = folder + "/models";
  for (const std::string& dir : {samples, media, work, models}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
  WriteBitmap(media + "/in_media.bmp");
  WriteBitmap(work + "/in_work.bmp");
  WriteBitmap(models + "/beside_model.bmp");
  char cwd[4096];
  const std::string previous = getcwd(cwd, sizeof cwd);
  ASSERT_EQ(chdir(work.c_str()), 0);
  setenv("SCANBLUR_SAMPLES_PATH", samples.c_str(), 1);
  // There is no folder some/folder, so the second name is found by its last part alone. The file
  // of the last name lies only beside the model, which is not a place that is searched.
  struct Case {
    const char* texture;
    bool loaded;
  } cases[] = {
      {"in_media.bmp", true},
      {"some/folder/in_media.bmp", true},
      {"in_work.bmp", true},
      {"beside_model.bmp", false},
  };
  const std::string modelFile = models + "/named.x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    WriteText(modelFile, ModelText(c.texture));
    MeshObject object("model");
    ASSERT_EQ(object.LoadFromFile(&device, modelFile.c_str()), S_OK);
    ASSERT_EQ(object.materialCount, 3u);
    EXPECT_EQ(object.textures[1] != nullptr, c.loaded);
  }
  unsetenv("SCANBLUR_SAMPLES_PATH");
  ASSERT_EQ(chdir(previous.c_str()), 0);
  for (const std::string& file : {media + "/in_media.bmp", work + "/in_work.bmp", models + "/beside_model.bmp", modelFile})
    std::remove(file.c_str());
  // media goes before samples because a folder must be empty to be removed.
  for (const std::string& dir : {media, samples, work, models}) rmdir(dir.c_str());
}

TEST_F(MeshObjectTest, DeletingADrawableObjectReleasesEverything) {
  MeshObject* object = new MeshObject("model");
  ASSERT_EQ(object->LoadFromFile(&device, model.c_str()), S_OK);
  ASSERT_EQ(object->AcquireVolatileResources(&device), S_OK);
  EXPECT_GT(device.liveBuffers, 0);
  IDirect3DTexture9* texture = object->textures[1];
  ASSERT_NE(texture, nullptr);
  // The extra reference keeps the texture alive past the delete, so that its count can still be
  // read.
  texture->AddRef();
  delete object;
  EXPECT_EQ(device.liveBuffers, 0);
  EXPECT_EQ(texture->Release(), 0u);  // ours was the last reference
  EXPECT_EQ(device.references, 1u);
}

TEST_F(MeshObjectTest, FailuresAndRepeatedRelease) {
  MeshObject object("missing");
  // 0x80070002 is the HRESULT form of the Win32 file-not-found error; the cast turns the unsigned
  // literal into a signed HRESULT.
  EXPECT_EQ(object.LoadFromFile(&device, (folder + "/no_such_model.x").c_str()), HRESULT(0x80070002));
  EXPECT_EQ(object.systemMesh, nullptr);
  EXPECT_EQ(object.materials, nullptr);
  EXPECT_EQ(object.AcquireVolatileResources(&device), E_FAIL);
  EXPECT_EQ(object.Render(&device, true, true), E_FAIL);
  EXPECT_EQ(object.DestroyDeviceResources(), S_OK);
  EXPECT_EQ(object.DestroyDeviceResources(), S_OK);
  // The face names vertex 7 while the mesh has only vertices 0 to 2. The load must fail and leave
  // no buffer alive.
  WriteText(folder + "/broken.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }");
  EXPECT_TRUE(FAILED(object.LoadFromFile(&device, (folder + "/broken.x").c_str())));
  std::remove((folder + "/broken.x").c_str());
  EXPECT_EQ(device.liveBuffers, 0);
}

TEST_F(MeshObjectTest, LongTextureNamesAreCutTo259Characters) {
  // An absolute path of exactly 259 characters names the texture; the model gives it with more
  // characters after it, which the cut removes.
  std::string longTexture = folder + "/" + std::string(259 - folder.size() - 1 - 4, 'd') + ".bmp";
  // With a 22-character folder such as /tmp/meshobject-abcdef the name gets 232 letters d: 22 + 1
  // + 232 + 4 = 259. With the terminating null that makes 260, the Win32 MAX_PATH.
  ASSERT_EQ(longTexture.size(), 259u);
  WriteBitmap(longTexture);
  WriteText(model, ModelText(longTexture + "_and_more_that_is_cut_away"));
  MeshObject object("long");
  ASSERT_EQ(object.LoadFromFile(&device, model.c_str()), S_OK);
  EXPECT_NE(object.textures[1], nullptr);
  std::remove(longTexture.c_str());
  object.DestroyDeviceResources();
  // One character short of the cut, the name no longer matches the file.
  WriteText(model, ModelText(longTexture.substr(0, 258)));
  ASSERT_EQ(object.LoadFromFile(&device, model.c_str()), S_OK);
  EXPECT_EQ(object.textures[1], nullptr);
}

TEST_F(MeshObjectTest, ConvertVertexFormatRecomputesNormals) {
  MeshObject object("model");
  ASSERT_EQ(object.LoadFromFile(&device, model.c_str()), S_OK);
  ASSERT_EQ(object.AcquireVolatileResources(&device), S_OK);
  ASSERT_EQ(object.ConvertVertexFormat(&device, D3DFVF_XYZ | D3DFVF_NORMAL), S_OK);
  for (ID3DXMesh* mesh : {object.systemMesh, object.deviceMesh}) {
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    float* vertices = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)), D3D_OK);
    // Six floats make a vertex, position then normal, so index 5 is the normal's z of vertex 0.
    // The model file holds no normals. Its first quad runs from (0,0,0) to (1,0,0) to (1,1,0), and
    // (1,0,0) x (1,1,0) = (0,0,1).
    EXPECT_FLOAT_EQ(vertices[5], 1.0f);
    mesh->UnlockVertexBuffer();
  }
}

}  // namespace
