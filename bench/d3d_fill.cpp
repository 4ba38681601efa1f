// Fill rate of the pipeline alone: textured, lit, depth-tested triangles covering a 512x512
// X8R8G8B8 target four times per iteration. Argument: worker threads (0: REF).
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "bench/repetition_statistics.h"
#include "bench/worker_pools.h"
#include "pipeline/pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

// Field order and the 32-byte size must match the D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 layout
// given to Describe, because the array is passed as raw bytes with sizeof(MeshVertex) as its
// stride.
struct MeshVertex {
  float x, y, z, nx, ny, nz, u, v;
};

constexpr int kLayers = 4;
constexpr int kCells = 24;  // per side of each layer: 2 * 24 * 24 triangles

void Fill(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  Scene scene(512, 512, D3DFMT_X8R8G8B8);
  scene.AddDepth(D3DFMT_D24S8);
  // Nine levels make the full chain for a 256-texel side: 256, 128 and so on down to 1.
  Texture texture(D3DFMT_A8R8G8B8, 256, 256, 9);
  for (size_t l = 0; l < texture.levels.size(); ++l)
    for (UINT y = 0; y < texture.levels[l].height; ++y)
      for (UINT x = 0; x < texture.levels[l].width; ++x) {
        // Red alternates in squares of 8 texels: texel (8, 0) has an odd sum and gets 0.9, texel
        // (8, 8) an even one and gets 0.3.
        float rgba[4] = {((x / 8 + y / 8) & 1) ? 0.9f : 0.3f, x / 256.0f, y / 256.0f, 1};
        texture.levels[l].Write(x, y, rgba);
      }
  DWORD* rs = scene.renderStates;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_AMBIENT] = 0x00303030;
  scene.material.Diffuse = {1, 1, 1, 1};
  scene.material.Ambient = {1, 1, 1, 1};
  scene.lights[0] = DefaultLight();
  for (int s = 0; s < 1; ++s) {
    scene.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[s][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
  }
  // Perspective projection; layers from far to near so that every layer passes the depth test.
  D3DMATRIX& p = scene.projection;
  p = testing::Identity();
  // Near plane 1, far plane 100, row vectors: clip z is (100z - 100) / 99 and w is z. The layer at
  // z = 8 lands at depth 0.884, the one at 3.5 at 0.722.
  p._33 = 100.0f / 99.0f;
  p._34 = 1.0f;
  p._43 = -100.0f / 99.0f;
  p._44 = 0.0f;
  std::vector<MeshVertex> v;
  for (int layer = 0; layer < kLayers; ++layer) {
    float z = 8.0f - layer * 1.5f;
    // Scaling by z cancels the divide by w, so each layer spans -1.02 to 1.02 after projection and
    // covers the whole target. The pixel counter relies on that.
    float half = z * 1.02f;  // a little beyond the screen edges
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        float x0 = -half + 2 * half * i / kCells, x1 = -half + 2 * half * (i + 1) / kCells;
        float y0 = half - 2 * half * j / kCells, y1 = half - 2 * half * (j + 1) / kCells;
        float u0 = 4.0f * i / kCells, u1 = 4.0f * (i + 1) / kCells, v0 = 4.0f * j / kCells, v1 = 4.0f * (j + 1) / kCells;
        MeshVertex a = {x0, y0, z, 0.1f, 0.2f, -1, u0, v0}, b = {x1, y0, z, -0.1f, 0.2f, -1, u1, v0};
        MeshVertex c = {x1, y1, z, 0.1f, -0.2f, -1, u1, v1}, d = {x0, y1, z, -0.1f, -0.2f, -1, u0, v1};
        // Both triangles share the diagonal a-c and run clockwise on screen, which Direct3D's
        // default culling keeps.
        v.insert(v.end(), {a, b, c, a, c, d});
      }
  }
  Pipeline pipeline(PoolFor(threads));
  ClearDescription clear;
  clear.serial = threads == 0;
  clear.renderTargets[0] = scene.target.View();
  clear.depthStencil = scene.depth.View();
  clear.viewport = {0, 0, 512, 512, 0, 1};
  clear.flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  clear.color = 0xFF204060;
  for (auto _ : state) {
    // Depth must be reset in each iteration, or the nearest layer of the last one would hide the
    // three farther layers.
    pipeline.Clear(clear);
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                        static_cast<UINT>(v.size() * sizeof(MeshVertex)), sizeof(MeshVertex),
                                        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d.serial = threads == 0;
    d.textures[0] = &texture.view;
    scene.Light(1);
    pipeline.Draw(d);
  }
  state.counters["pixels/s"] = benchmark::Counter(kLayers * 512.0 * 512.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  int all = static_cast<int>(std::thread::hardware_concurrency());
  b->ArgName("threads")->Arg(0)->Arg(1)->Arg(2);
  // Adds the full machine only above 2, so 1 and 2 are not registered twice and an unknown count,
  // reported as 0, adds nothing.
  if (all > 2) b->Arg(all);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  MinimumOfRepetitions(b);
}

BENCHMARK(Fill)->Apply(ThreadArgs);

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
