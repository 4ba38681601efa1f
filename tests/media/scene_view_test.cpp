// The two models through the real mesh loader and device, drawn as the demo draws its scene:
// the background fills the view from every angle the keys can turn to, and the saucer shows
// lit in front of it. The views are saved as PNG files in the build folder for a look.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9.h"
#include "support/rendering_device.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace scanblur_test {
namespace {

const std::string kMedia = std::string(SCANBLUR_SOURCE_DIR) + "/media/";
constexpr DWORD kClearColour = 0xFFFF00FF;  // magenta: no surface of the models has it

// One loaded model: the mesh, its materials and its textures (null where none).
struct Model {
  ID3DXMesh* mesh = nullptr;
  std::vector<D3DMATERIAL9> materials;
  std::vector<IDirect3DTexture9*> textures;

  ~Model() {
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    if (mesh) mesh->Release();
  }
};

IDirect3DTexture9* LoadPng(IDirect3DDevice9* device, const std::string& path) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)) &&
      SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    for (int y = 0; y < height; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) {
        const unsigned char* p = pixels + (y * width + x) * 4;
        row[x] = (DWORD(p[3]) << 24) | (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
      }
    }
    texture->UnlockRect(0);
  }
  stbi_image_free(pixels);
  return texture;
}

// Loads a model the way the demo's mesh object does: into system memory with adjacency,
// optimised in place (compacted, sorted by attribute, reordered for the vertex cache), then
// cloned into the default pool for drawing.
bool LoadModel(IDirect3DDevice9* device, const char* name, Model* model) {
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  ID3DXMesh* loaded = nullptr;
  std::string path = kMedia + name;
  if (FAILED(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, nullptr, &count,
                                &loaded)))
    return false;
  bool ok = SUCCEEDED(loaded->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                              static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr,
                                              nullptr, nullptr)) &&
            SUCCEEDED(loaded->CloneMeshFVF(0, loaded->GetFVF(), device, &model->mesh));
  const D3DXMATERIAL* records = materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
  for (DWORD i = 0; ok && records && i < count; ++i) {
    model->materials.push_back(records[i].MatD3D);
    model->textures.push_back(records[i].pTextureFilename ? LoadPng(device, kMedia + records[i].pTextureFilename)
                                                          : nullptr);
  }
  if (materials) materials->Release();
  adjacency->Release();
  loaded->Release();
  return ok;
}

struct View {
  const char* name;
  float yaw, pitch, distance;
};

struct SceneView : ::testing::Test {
  RenderingDevice real;
  IDirect3DDevice9* device = nullptr;
  Model map, ufo;

  void SetUp() override {
    ASSERT_EQ(real.status(), S_OK);
    device = real.get();
    ASSERT_TRUE(LoadModel(device, "map.x", &map));
    ASSERT_TRUE(LoadModel(device, "ufo.x", &ufo));
    for (size_t i = 0; i < map.textures.size(); ++i) ASSERT_NE(map.textures[i], nullptr) << "map texture " << i;
  }

  // The demo's scene pass: camera and transforms of its keys, the background unlit and
  // textured, the saucer lit by the default light without texture.
  Picture Draw(const View& view, float time, bool withUfo) {
    D3DXMATRIX rotateY, rotateX, world, viewMatrix, projection;
    D3DXMatrixRotationY(&rotateY, view.yaw);
    D3DXMatrixRotationX(&rotateX, view.pitch);
    D3DXMatrixMultiply(&world, &rotateY, &rotateX);
    D3DXVECTOR3 eye(0, 0, -view.distance), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&viewMatrix, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, 1.0f, 1.0f, 100.0f);

    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0x000F0F0F);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &viewMatrix);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    for (DWORD i = 0; i < map.materials.size(); ++i) {
      device->SetMaterial(&map.materials[i]);
      device->SetTexture(0, map.textures[i]);
      map.mesh->DrawSubset(i);
    }
    if (withUfo) {
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      device->SetRenderState(D3DRS_LIGHTING, TRUE);
      device->SetRenderState(D3DRS_AMBIENT, 0);
      device->LightEnable(0, TRUE);
      D3DXMATRIX toRim, spin, toCentre, swing, model;
      D3DXMatrixTranslation(&toRim, 1, 0, 0);
      D3DXMatrixRotationY(&spin, time);
      D3DXMatrixTranslation(&toCentre, 1, 1, 0);
      D3DXMatrixMultiply(&swing, &toRim, &spin);
      D3DXMatrixMultiply(&swing, &swing, &toCentre);
      D3DXMatrixMultiply(&model, &swing, &world);
      device->SetTransform(D3DTS_WORLD, &model);
      for (DWORD i = 0; i < ufo.materials.size(); ++i) {
        device->SetMaterial(&ufo.materials[i]);
        device->SetTexture(0, nullptr);
        ufo.mesh->DrawSubset(i);
      }
    }
    device->EndScene();
    device->SetTexture(0, nullptr);
    return real.ReadBackBuffer();
  }
};

TEST_F(SceneView, BackgroundFillsTheViewFromEveryAngle) {
  const View views[] = {
      {"start", 1.59461987f, -0.412715346f, 5.0f},
      {"turned half round", 4.73f, -0.41f, 5.0f},
      {"looking straight down", 0.3f, -1.57f, 5.0f},
      {"from under the ground", 0.8f, 1.1f, 5.0f},
      {"upside down", 2.0f, 3.14f, 5.0f},
      {"eye moved far out", 1.59f, -0.41f, 25.0f},
      {"eye almost at the centre", 5.5f, 0.2f, 0.3f},
      {"eye behind the centre", 1.59f, -0.41f, -4.0f},
  };
  int index = 0;
  for (const View& view : views) {
    Picture picture = Draw(view, 0.0f, true);
    ASSERT_EQ(picture.width, 512u) << view.name;
    int holes = 0;
    for (DWORD p : picture.pixels) holes += (p & 0xFFFFFF) == (kClearColour & 0xFFFFFF);
    EXPECT_EQ(holes, 0) << view.name;
    WritePng(std::string(SCANBLUR_BINARY_DIR) + "/tests/media-view-" + std::to_string(index++) + ".png", picture);
  }
}

// In the start view the saucer covers some thousand pixels, and the default light (along +z,
// from the eye's side) lights the side it shows.
TEST_F(SceneView, SaucerShowsLitInFrontOfTheBackground) {
  const View start = {"start", 1.59461987f, -0.412715346f, 5.0f};
  for (float time : {0.0f, 1.5f, 3.1f, 4.7f}) {
    Picture without = Draw(start, time, false), with = Draw(start, time, true);
    int covered = 0;
    long brightness = 0;
    for (size_t i = 0; i < with.pixels.size(); ++i) {
      if (with.pixels[i] == without.pixels[i]) continue;
      ++covered;
      DWORD p = with.pixels[i];
      brightness += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    }
    EXPECT_GT(covered, 500) << "time " << time;
    EXPECT_LT(covered, 20000) << "time " << time;
    if (covered) {
      EXPECT_GT(brightness / covered, 3 * 80) << "time " << time << ": the saucer is dark";
    }
  }
}

}  // namespace
}  // namespace scanblur_test
