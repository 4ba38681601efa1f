// The demo's scene for tests: the two models loaded the way its mesh object loads them, and the
// scene pass that draws them with the camera of its keys.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9.h"

namespace scanblur_test {

// One loaded model: the mesh, its materials and its textures (null where none).
struct Model {
  ID3DXMesh* mesh = nullptr;
  std::vector<D3DMATERIAL9> materials;
  std::vector<IDirect3DTexture9*> textures;

  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model();
};

// Loads media/<name>: into system memory with adjacency, optimised in place (compacted, sorted
// by attribute, reordered for the vertex cache), cloned into the default pool; the textures the
// materials name come from the media folder.
bool LoadModel(IDirect3DDevice9* device, const char* name, Model* model);

// The camera as the keys leave it.
struct View {
  const char* name;
  float yaw, pitch, distance;
};
constexpr View kStartView = {"start", 1.59461987f, -0.412715346f, 5.0f};

struct DemoScene {
  Model map, ufo;

  bool Load(IDirect3DDevice9* device);
  // One scene (BeginScene to EndScene) into the current target: the background unlit and
  // textured, then, if asked, the saucer lit by the default light without texture, swung to
  // its place at `time` seconds. The caller clears first.
  void Draw(IDirect3DDevice9* device, const View& view, float time, bool withUfo) const;
};

}  // namespace scanblur_test
