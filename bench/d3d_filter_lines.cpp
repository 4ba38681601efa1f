// The demo's filter on the pipeline alone: 1024 one-line draws (512 columns, then 512 rows)
// into a 512x512 float target that the pixel programs sample, with the passes media/hlsl.fx
// compiles to (the demo's constants and sampler states), against one full-screen quad with the
// column pass. Arguments: worker threads (0: REF, serial on the calling thread).
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/demo_effect_passes.h"
#include "bench/repetition_statistics.h"
#include "bench/worker_pools.h"
#include "demo/FilterDemoApp.h"
#include "pipeline/pipeline_fixture.h"
#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
// Benchmarks do not link the test support objects; the virtual display comes in source form.
#include "support/test_display_host.cpp"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

// Twenty bytes, laid out as D3DFVF_XYZ | D3DFVF_TEX1. The positions are already in clip space,
// since the vertex program below does not transform them.
struct SceneVertex {
  float x, y, z, u, v;
};

struct FilterFixture {
  Scene scene{512, 512};
  Texture weights{D3DFMT_A32B32G32R32F, 128, 128};
  TextureView source;
  bench::DemoEffect effect;

  FilterFixture() {
    for (UINT y = 0; y < 128; ++y)
      for (UINT x = 0; x < 128; ++x) {
        float v = WeightTexelValue(NextRandomValue());
        float rgba[4] = {v, v, v, v};
        weights.levels[0].Write(x, y, rgba);
      }
    for (UINT y = 0; y < 512; ++y)
      for (UINT x = 0; x < 512; ++x) {
        float rgba[4] = {x / 512.0f, y / 512.0f, ((x ^ y) & 31) / 31.0f, 1.0f};
        scene.target.Write(x, y, rgba);
      }
    source.type = D3DRTYPE_TEXTURE;
    source.format = D3DFMT_A32B32G32R32F;
    source.levelCount = 1;
    source.levels[0][0] = {512, 512, 1, scene.target.Pitch(), 0, scene.target.bytes.data()};
    scene.renderStates[D3DRS_ZENABLE] = FALSE;
  }

  // A draw of the effect's pass (0 columns, 1 rows) with its textures bound; the draws of one
  // pass share a state version, as the device's do.
  DrawDescription& Describe(D3DPRIMITIVETYPE type, UINT count, const SceneVertex* v, UINT n, bool serial, int pass) {
    DrawDescription& d = scene.Describe(type, count, v, n * sizeof(SceneVertex), sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
    d.serial = serial;
    d.stateVersion = 1 + static_cast<uint64_t>(pass);
    const bench::DemoPass& p = effect.passes[pass];
    p.Describe(d, scene.samplerStates);
    for (const bench::DemoPass::Sampler& s : p.samplers) d.textures[s.reg] = s.texture == "SrcMap" ? &source : &weights.view;
    return d;
  }
};

// range 1: whether lines wait in runs (as the device's HAL has them) or are drawn one by one.
void FilterLines(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  FilterFixture f;
  if (!f.effect.ok) return state.SkipWithError(("hlsl.fx: " + f.effect.messages).c_str());
  Pipeline pipeline(PoolFor(threads));
  pipeline.DeferLineRuns(state.range(1) != 0);
  bool serial = threads == 0;
  auto frame = [&] {
    for (int i = 0; i < 512; ++i) {
      float x = i / 256.0f - 1.0f, u = i / 512.0f;
      SceneVertex v[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, v, 2, serial, 0));
    }
    for (int i = 0; i < 512; ++i) {
      float y = 1.0f - i / 256.0f, tv = i / 512.0f;
      SceneVertex v[2] = {{-1.0f, y, 0.1f, 0.0f, tv}, {1.0f, y, 0.1f, 1.0f, tv}};
      pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, v, 2, serial, 1));
    }
    pipeline.Flush();
  };
  frame();  // untimed: the first draws compile the pixel programs
  for (auto _ : state) frame();
  state.counters["draws/s"] = benchmark::Counter(1024.0 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(1024.0 * 512 * state.iterations(), benchmark::Counter::kIsRate);
}

// One 512-pixel line draw: a column (range 1 = 0) or a row (range 1 = 1) through the middle.
void OneLine(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  bool row = state.range(1) != 0;
  FilterFixture f;
  if (!f.effect.ok) return state.SkipWithError(("hlsl.fx: " + f.effect.messages).c_str());
  Pipeline pipeline(PoolFor(threads));
  SceneVertex column[2] = {{0.0f, 1.0f, 0.1f, 0.5f, 0.0f}, {0.0f, -1.0f, 0.1f, 0.5f, 1.0f}};
  SceneVertex across[2] = {{-1.0f, 0.0f, 0.1f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.1f, 1.0f, 0.5f}};
  for (auto _ : state)
    pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, row ? across : column, 2, threads == 0, row ? 1 : 0));
  state.counters["pixels/s"] = benchmark::Counter(512.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void FilterQuad(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  FilterFixture f;
  if (!f.effect.ok) return state.SkipWithError(("hlsl.fx: " + f.effect.messages).c_str());
  Pipeline pipeline(PoolFor(threads));
  bool serial = threads == 0;
  SceneVertex quad[4] = {{1, -1, 0.1f, 1, 1}, {-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
  for (auto _ : state) pipeline.Draw(f.Describe(D3DPT_TRIANGLEFAN, 2, quad, 4, serial, 0));
  state.counters["pixels/s"] = benchmark::Counter(512.0 * 512 * state.iterations(), benchmark::Counter::kIsRate);
}

// The same frame through IDirect3DDevice9 as the demo draws it: the effect from media/hlsl.fx
// with the demo's values, its column pass and row pass as 1024 scenes of one DrawPrimitiveUP
// line each. HAL uses the device's pool (SCANBLUR_THREADS sets its size).
class DeviceFilter {
 public:
  explicit DeviceFilter(D3DDEVTYPE type) {
    window_ = host_.AddWindow(512, 512);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 512;
    p.BackBufferHeight = 512;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window_;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ok_ = d3d_ && SUCCEEDED(d3d_->CreateDevice(0, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_));
    if (!ok_) return;
    ok_ = SUCCEEDED(device_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                           &scene_, nullptr)) &&
          SUCCEEDED(device_->CreateTexture(128, 128, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &weights_, nullptr)) &&
          SUCCEEDED(D3DXFillTexture(weights_, FilterDemoApp::FillWeightTexel, nullptr)) &&
          SUCCEEDED(D3DXCreateEffectFromFileA(device_, SCANBLUR_SOURCE_DIR "/media/hlsl.fx", nullptr, nullptr, 0, nullptr,
                                              &effect_, nullptr));
    if (!ok_) return;
    D3DLOCKED_RECT locked;
    IDirect3DSurface9* surface = nullptr;
    scene_->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
          float* texel = reinterpret_cast<float*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch) + 4 * x;
          texel[0] = x / 512.0f, texel[1] = y / 512.0f, texel[2] = ((x ^ y) & 31) / 31.0f, texel[3] = 1.0f;
        }
      surface->UnlockRect();
    }
    device_->SetRenderTarget(0, surface);
    surface->Release();
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    technique_ = effect_->GetTechniqueByName("TShader");
    srcMap_ = effect_->GetParameterByName(nullptr, "SrcMap");
    weightMap_ = effect_->GetParameterByName(nullptr, "WeightMap");
    effect_->SetFloat("MAP_WIDTH", 512.0f);
    effect_->SetFloat("MAP_HEIGHT", 512.0f);
    effect_->SetFloat("SIZE", 16.0f);
    effect_->SetFloat("INV_SIZE2", 1.0f / 256.0f);
    ok_ = technique_ && srcMap_ && weightMap_ && SUCCEEDED(effect_->SetTechnique(technique_));
  }
  ~DeviceFilter() {
    for (IUnknown* object : std::initializer_list<IUnknown*>{effect_, scene_, weights_, device_, d3d_})
      if (object) object->Release();
  }
  bool ok() const { return ok_; }

  // The demo's steps from the effect's Begin to its End.
  void Frame() {
    Begin();
    effect_->Pass(0);
    for (int i = 0; i < 512; ++i) {
      float x = i / 256.0f - 1.0f, u = i / 512.0f;
      SceneVertex v[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(SceneVertex));
      device_->EndScene();
    }
    effect_->Pass(1);
    for (int i = 0; i < 512; ++i) {
      float y = 1.0f - i / 256.0f, tv = i / 512.0f;
      SceneVertex v[2] = {{-1.0f, y, 0.1f, 0.0f, tv}, {1.0f, y, 0.1f, 1.0f, tv}};
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(SceneVertex));
      device_->EndScene();
    }
    effect_->End();
  }

  // One quad over the whole target with the column pass, as one draw in its own scene.
  void Quad() {
    Begin();
    effect_->Pass(0);
    SceneVertex v[4] = {{-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 0.1f, 1.0f, 0.0f},
                        {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
                        {1.0f, -1.0f, 0.1f, 1.0f, 1.0f}};
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SceneVertex));
    device_->EndScene();
    effect_->End();
  }

 private:
  void Begin() {
    effect_->Begin(nullptr, 0);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    effect_->SetTexture(srcMap_, scene_);
    effect_->SetTexture(weightMap_, weights_);
  }

  TestDisplayHost host_;
  HWND window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* scene_ = nullptr;
  IDirect3DTexture9* weights_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  D3DXHANDLE technique_ = nullptr, srcMap_ = nullptr, weightMap_ = nullptr;
  bool ok_ = false;
};

// Draws one pass of the filter per iteration on a HAL or REF device.
void RunDevicePass(benchmark::State& state, void (DeviceFilter::*pass)()) {
  bool hal = state.range(0) == D3DDEVTYPE_HAL;
  DeviceFilter filter(hal ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF);
  if (!filter.ok()) {
    state.SkipWithError("device set-up failed");
    return;
  }
  (filter.*pass)();  // untimed: the first draws compile the pixel programs
  for (auto _ : state) (filter.*pass)();
  state.SetLabel(hal ? "HAL, " + std::to_string(DefaultThreadCount()) + " threads" : "REF");
}

void DeviceFilterLines(benchmark::State& state) {
  RunDevicePass(state, &DeviceFilter::Frame);
  state.counters["draws/s"] = benchmark::Counter(1024.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(DeviceFilterLines)->Apply(scanblur::MinimumOfRepetitions)->ArgName("type")->Arg(D3DDEVTYPE_HAL)->Arg(D3DDEVTYPE_REF)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same program over the target as one quad, to set the lines against.
void DeviceFilterQuad(benchmark::State& state) { RunDevicePass(state, &DeviceFilter::Quad); }
BENCHMARK(DeviceFilterQuad)->Apply(scanblur::MinimumOfRepetitions)->ArgName("type")->Arg(D3DDEVTYPE_HAL)->Arg(D3DDEVTYPE_REF)->Unit(benchmark::kMillisecond)->UseRealTime();

// UseRealTime matters because workers do part of the drawing: CPU time of the calling thread alone
// would leave their share out.
void ThreadArgs(benchmark::internal::Benchmark* b) {
  int all = static_cast<int>(std::thread::hardware_concurrency());
  b->ArgName("threads")->Arg(0)->Arg(1)->Arg(2);
  if (all > 2) b->Arg(all);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void LineThreadArgs(benchmark::internal::Benchmark* b) {
  int all = static_cast<int>(std::thread::hardware_concurrency());
  b->ArgNames({"threads", "runs"});
  // The serial case is listed with runs only, to avoid a second serial entry on larger machines:
  // with eight hardware threads, runs = 1 gets 0, 1, 2 and 8 threads, and runs = 0 gets 1, 2 and
  // 8.
  for (int runs : {1, 0})
    for (int threads : {0, 1, 2, all > 2 ? all : 0})
      if (threads > 0 || all <= 2 || runs == 1) b->Args({threads, runs});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(FilterLines)->Apply(scanblur::MinimumOfRepetitions)->Apply(LineThreadArgs);
BENCHMARK(FilterQuad)->Apply(scanblur::MinimumOfRepetitions)->Apply(ThreadArgs);
// Three thread counts times two directions give six cases, in microseconds since each iteration is
// one line.
BENCHMARK(OneLine)->Apply(scanblur::MinimumOfRepetitions)
    ->ArgNames({"threads", "row"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
