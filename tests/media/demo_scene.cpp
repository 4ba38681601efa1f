/*
 * Loads the background and saucer meshes with their materials and PNG textures, and draws them
 * through the fixed-function pipeline. LoadModel fills a Model, which owns its mesh and textures
 * and releases them when destroyed. Load must have succeeded before Draw, which uses the mesh
 * pointers without testing them. Material, texture and mesh subset share one index throughout.
 */
#include "media/demo_scene.h"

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

IDirect3DTexture9* LoadPng(IDirect3DDevice9* device, const std::string& path) {
  int width = 0, height = 0, channels = 0;
  // The final 4 makes the decoder return four bytes per pixel whatever the file holds, which the
  // indexing below relies on.
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)) &&
      SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    for (int y = 0; y < height; ++y) {
      // Pitch is the row length in bytes and may exceed width * 4, so each row's start is computed
      // from it.
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) {
        const unsigned char* p = pixels + (y * width + x) * 4;
        // Reorders R, G, B, A bytes into one ARGB value: 10, 20, 30, FF in hex becomes 0xFF102030.
        row[x] = (DWORD(p[3]) << 24) | (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
      }
    }
    texture->UnlockRect(0);
  }
  stbi_image_free(pixels);
  return texture;
}

}  // namespace

Model::~Model() {
  for (IDirect3DTexture9* t : textures)
    if (t) t->Release();
  if (mesh) mesh->Release();
}

bool LoadModel(IDirect3DDevice9* device, const char* name, Model* model) {
  ID3DXBuffer* adjacency = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  ID3DXMesh* loaded = nullptr;
  std::string path = kMedia + name;
  if (FAILED(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, nullptr, &count,
                                &loaded)))
    return false;
  // The clone is attempted only if optimising succeeded. It becomes the model's mesh, and the
  // system-memory one is released below either way.
  bool ok = SUCCEEDED(loaded->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                              static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr,
                                              nullptr, nullptr)) &&
            SUCCEEDED(loaded->CloneMeshFVF(0, loaded->GetFVF(), device, &model->mesh));
  const D3DXMATERIAL* records = materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
  for (DWORD i = 0; ok && records && i < count; ++i) {
    model->materials.push_back(records[i].MatD3D);
    // A null is stored for a material without a texture, so both lists stay the same length. The
    // file names lie inside the materials buffer, so they must be used before it is released.
    model->textures.push_back(records[i].pTextureFilename ? LoadPng(device, kMedia + records[i].pTextureFilename)
                                                          : nullptr);
  }
  if (materials) materials->Release();
  adjacency->Release();
  loaded->Release();
  return ok;
}

bool DemoScene::Load(IDirect3DDevice9* device) {
  if (!LoadModel(device, "map.x", &map) || !LoadModel(device, "ufo.x", &ufo)) return false;
  // A map material without a texture fails the load as well. The saucer isn't checked, since it is
  // drawn untextured.
  for (IDirect3DTexture9* t : map.textures)
    if (!t) return false;
  return true;
}

void DemoScene::Draw(IDirect3DDevice9* device, const View& view, float time, bool withUfo) const {
  D3DXMATRIX rotateY, rotateX, world, viewMatrix, projection;
  D3DXMatrixRotationY(&rotateY, view.yaw);
  D3DXMatrixRotationX(&rotateX, view.pitch);
  // With row vectors the left matrix acts first, so the scene is turned by yaw and then tilted by
  // pitch.
  D3DXMatrixMultiply(&world, &rotateY, &rotateX);
  D3DXVECTOR3 eye(0, 0, -view.distance), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&viewMatrix, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, 1.0f, 1.0f, 100.0f);

  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0x000F0F0F);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->BeginScene();
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &viewMatrix);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  // The texture colour is taken unmodified, so lighting left on by an earlier Draw with the saucer
  // doesn't alter the background.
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
    // The saucer takes its colour from lighting instead of the texture; the next Draw sets this
    // argument back for the background.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->LightEnable(0, TRUE);
    D3DXMATRIX toRim, spin, toCentre, swing, model;
    D3DXMatrixTranslation(&toRim, 1, 0, 0);
    D3DXMatrixRotationY(&spin, time);
    D3DXMatrixTranslation(&toCentre, 1, 1, 0);
    // Read left to right: move out by 1 along x, spin about y, shift by (1, 1, 0), then apply the
    // scene's rotation. At time 0 the saucer's origin goes to (1, 0, 0) and then (2, 1, 0); half a
    // turn later it is at (0, 1, 0).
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
  // Unbinds the last background texture when no saucer was drawn, so the device doesn't keep
  // holding it after the scene.
  device->SetTexture(0, nullptr);
}

}  // namespace scanblur_test
