// The demo frame's passes after the scene, each on the pipeline alone with the programs that
// media/hlsl.fx compiles to: one filter line (ColumnPass or RowPass), the visible pass (Show,
// LINEAR from the float image into an X8R8G8B8 target), the two fixed-function XYZRHW insets,
// and the clears of the off-screen image and of the back buffer. Argument: worker threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/demo_effect_passes.h"
#include "bench/repetition_statistics.h"
#include "bench/worker_pools.h"
#include "pipeline/pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Surface;
using testing::Texture;

// Matches D3DFVF_XYZ | D3DFVF_TEX1, with positions in clip space because the vertex program only
// adds w = 1.
struct SceneVertex {
  float x, y, z, u, v;
};

struct Passes {
  Texture image{D3DFMT_A32B32G32R32F, 512, 512};
  Texture weights{D3DFMT_A32B32G32R32F, 128, 128};
  bench::DemoEffect effect;

  Passes() {
    uint32_t state = 1;
    for (UINT y = 0; y < 128; ++y)
      for (UINT x = 0; x < 128; ++x) {
        state = state * 214013u + 2531011u;
        float w = ((state >> 16) & 0x7FFF) / 32767.0f;
        float rgba[4] = {w, w, w, w};
        weights.levels[0].Write(x, y, rgba);
      }
    for (UINT y = 0; y < 512; ++y)
      for (UINT x = 0; x < 512; ++x) {
        float rgba[4] = {x / 512.0f, y / 512.0f, ((x ^ y) & 31) / 31.0f, 1.0f};
        image.levels[0].Write(x, y, rgba);
      }
  }
  bool ok() const { return effect.ok; }

  // A draw of the effect's pass (0 columns, 1 rows, 2 the visible pass) with its sampler states;
  // source is what "SrcMap" reads. The draws of one pass share a state version, as the device's do.
  DrawDescription& Describe(Scene& scene, D3DPRIMITIVETYPE type, UINT count, const SceneVertex* v, UINT n, int pass,
                            const TextureView* source) {
    scene.renderStates[D3DRS_ZENABLE] = FALSE;
    DrawDescription& d = scene.Describe(type, count, v, n * sizeof(SceneVertex), sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
    d.stateVersion = 1 + static_cast<uint64_t>(pass);
    const bench::DemoPass& p = effect.passes[pass];
    p.Describe(d, scene.samplerStates);
    for (const bench::DemoPass::Sampler& s : p.samplers) d.textures[s.reg] = s.texture == "SrcMap" ? source : &weights.view;
    return d;
  }
};

// One 512-pixel filter line in the middle of the image, the image being the target it samples.
void FilterLine(benchmark::State& state) {
  Passes p;
  if (!p.ok()) return state.SkipWithError(("hlsl.fx: " + p.effect.messages).c_str());
  bool row = state.range(1) != 0;
  Scene scene(512, 512);
  scene.target = p.image.levels[0];
  TextureView source = p.image.view;
  source.levels[0][0].bits = scene.target.bytes.data();
  Pipeline pipeline(PoolFor(static_cast<int>(state.range(0))));
  SceneVertex column[2] = {{0.0f, 1.0f, 0.1f, 0.5f, 0.0f}, {0.0f, -1.0f, 0.1f, 0.5f, 1.0f}};
  SceneVertex across[2] = {{-1.0f, 0.0f, 0.1f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.1f, 1.0f, 0.5f}};
  auto draw = [&] { pipeline.Draw(p.Describe(scene, D3DPT_LINELIST, 1, row ? across : column, 2, row ? 1 : 0, &source)); };
  draw();  // untimed: the first draw compiles the pixel program
  for (auto _ : state) draw();
  state.counters["pixels/s"] = benchmark::Counter(512.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(FilterLine)->Apply(scanblur::MinimumOfRepetitions)
    ->ArgNames({"threads", "row"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The image shown through Show into the back buffer.
void VisiblePass(benchmark::State& state) {
  Passes p;
  if (!p.ok()) return state.SkipWithError(("hlsl.fx: " + p.effect.messages).c_str());
  Scene scene(512, 512, D3DFMT_X8R8G8B8);
  Pipeline pipeline(PoolFor(static_cast<int>(state.range(0))));
  SceneVertex quad[4] = {{1, -1, 0.1f, 1, 1}, {-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
  auto draw = [&] { pipeline.Draw(p.Describe(scene, D3DPT_TRIANGLEFAN, 2, quad, 4, 2, &p.image.view)); };
  draw();  // untimed: the first draw compiles the pixel program
  for (auto _ : state) draw();
  state.counters["pixels/s"] = benchmark::Counter(512.0 * 512 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(VisiblePass)->Apply(scanblur::MinimumOfRepetitions)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Screen-space vertices of 24 bytes for D3DFVF_XYZRHW | D3DFVF_TEX1. With rhw = 1 there is no
// perspective correction to apply.
struct ScreenVertex {
  float x, y, z, rhw, u, v;
};

// The two 128 x 128 insets: the image and the weight map, fixed function, screen coordinates.
void Insets(benchmark::State& state) {
  // Only the two textures are used, so it does not matter here whether the programs compiled.
  Passes p;
  Scene scene(512, 512, D3DFMT_X8R8G8B8);
  scene.AddDepth(D3DFMT_D16);
  // Stage 0 passes the texture colour through unchanged and stage 1 ends the cascade, so no vertex
  // colour or lighting takes part.
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  scene.stageStates[1][D3DTSS_COLOROP] = D3DTOP_DISABLE;
  scene.samplerStates[0][D3DSAMP_MINFILTER] = scene.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = scene.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
  Pipeline pipeline(PoolFor(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      // The insets are stacked at the left edge: rows 0 to 128 for k = 0, 128 to 256 for k = 1.
      // The 512-texel image is reduced four times in each direction, while the 128-texel weight
      // map keeps its size.
      float top = 128.0f * k, bottom = 128.0f * (k + 1);
      ScreenVertex inset[4] = {{0.0f, top, 0.0f, 1.0f, 0.0f, 0.0f},
                               {128.0f, top, 0.0f, 1.0f, 1.0f, 0.0f},
                               {128.0f, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
                               {0.0f, bottom, 0.0f, 1.0f, 0.0f, 1.0f}};
      // The size argument is in bytes: sizeof inset is 4 * 24 = 96.
      DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, inset, sizeof inset, sizeof(ScreenVertex),
                                          D3DFVF_XYZRHW | D3DFVF_TEX1);
      d.textures[0] = k == 0 ? &p.image.view : &p.weights.view;
      pipeline.Draw(d);
    }
  }
  state.counters["pixels/s"] = benchmark::Counter(2.0 * 128 * 128 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(Insets)->Apply(scanblur::MinimumOfRepetitions)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame's clears: the float image with its D16 depth, then the back buffer with its own.
void Clears(benchmark::State& state) {
  // Each target has its own depth surface, so the second clear does not touch memory the first has
  // just written.
  Surface image(D3DFMT_A32B32G32R32F, 512, 512), imageDepth(D3DFMT_D16, 512, 512);
  Surface back(D3DFMT_X8R8G8B8, 512, 512), backDepth(D3DFMT_D16, 512, 512);
  Pipeline pipeline(PoolFor(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      // A new description for each pass, so nothing set for the float image carries over to the
      // back buffer.
      ClearDescription clear;
      clear.renderTargets[0] = pass == 0 ? image.View() : back.View();
      clear.depthStencil = pass == 0 ? imageDepth.View() : backDepth.View();
      clear.viewport = {0, 0, 512, 512, 0.0f, 1.0f};
      clear.flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
      // Colours are ARGB: opaque black for the float image, whose alpha is stored, and a blue for
      // the back buffer, whose X8 format has no alpha to keep.
      clear.color = pass == 0 ? 0xFF000000 : 0x00404080;
      clear.z = 1.0f;
      pipeline.Clear(clear);
    }
  }
}
BENCHMARK(Clears)->Apply(scanblur::MinimumOfRepetitions)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
