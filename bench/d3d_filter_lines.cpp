// The demo's filter on the pipeline alone: 1024 one-line draws (512 columns, then 512 rows)
// into a 512x512 float target that the pixel program samples, against one full-screen quad
// with the same program. Arguments: worker threads (0: REF, serial on the calling thread).
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/repetition_statistics.h"
#include "bench/worker_pools.h"
#include "pipeline/pipeline_fixture.h"
#include "platform/direct3d9.h"
// Benchmarks do not link the test support objects; the virtual display comes in source form.
#include "support/test_display_host.cpp"

namespace scanblur {
namespace pipeline {
namespace {

using testing::FunctionProgram;
using testing::Scene;
using testing::Texture;

// Twenty bytes, laid out as D3DFVF_XYZ | D3DFVF_TEX1. The positions are already in clip space,
// since the vertex program below does not transform them.
struct SceneVertex {
  float x, y, z, u, v;
};

// What the effect's filter passes do: two point samples of the working image (here and one
// texel back along the pass), one of the weight map, and a multiply-add.
std::shared_ptr<FunctionProgram> FilterProgram(float du, float dv) {
  // The lambda holds du and dv by value because it lives on in the returned program after this
  // call has ended. One texel of a 512-wide image is a step of 1/512, and a zero step leaves that
  // axis alone.
  return std::make_shared<FunctionProgram>(
      ShaderStage::Pixel, std::vector<ShaderSemantic>{{D3DDECLUSAGE_TEXCOORD, 0, 0}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_COLOR, 0, 0}},
      [du, dv](ShaderBatch& b) {
        // One array of lanes per channel, the layout in which the sampler writes its results and
        // the batch holds its inputs and outputs.
        alignas(64) float here[4][kShaderLanes], back[4][kShaderLanes], weight[4][kShaderLanes];
        alignas(64) float bu[kShaderLanes], bv[kShaderLanes];
        for (int lane = 0; lane < b.count; ++lane) {
          bu[lane] = b.inputs[0][0][lane] - du;
          bv[lane] = b.inputs[0][1][lane] - dv;
        }
        // One request serves all three samples. Fields not set again carry over, so the second
        // sample still uses sampler 0, and the third has to put the unshifted coordinates back.
        SampleRequest r = {};
        r.kind = SampleKind::Tex2D;
        // An implicit level of detail comes from how the coordinates change between neighbouring
        // pixels, which is why the program is built with derivatives set to true.
        r.lodMode = LodMode::Implicit;
        r.count = b.count;
        r.sampler = 0;
        r.coord[0] = b.inputs[0][0];
        r.coord[1] = b.inputs[0][1];
        for (int c = 0; c < 4; ++c) r.out[c] = here[c];
        b.sampler->Sample(r);
        r.coord[0] = bu;
        r.coord[1] = bv;
        for (int c = 0; c < 4; ++c) r.out[c] = back[c];
        b.sampler->Sample(r);
        r.sampler = 1;
        r.coord[0] = b.inputs[0][0];
        r.coord[1] = b.inputs[0][1];
        for (int c = 0; c < 4; ++c) r.out[c] = weight[c];
        b.sampler->Sample(r);
        // Weight 0 keeps the pixel and weight 1 takes its predecessor: here 0.2, back 0.6 and
        // weight 0.5 give 0.2 + 0.5 * 0.4 = 0.4. Alpha is filtered like the colours.
        for (int c = 0; c < 4; ++c)
          for (int lane = 0; lane < b.count; ++lane)
            b.outputs[0][c][lane] = here[c][lane] + weight[c][lane] * (back[c][lane] - here[c][lane]);
      },
      /*derivatives=*/true);
}

std::shared_ptr<FunctionProgram> PassThrough() {
  return std::make_shared<FunctionProgram>(
      ShaderStage::Vertex,
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLUSAGE_TEXCOORD, 0, 1}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLUSAGE_TEXCOORD, 0, 1}}, [](ShaderBatch& b) {
        for (int lane = 0; lane < b.count; ++lane) {
          for (int c = 0; c < 3; ++c) b.outputs[0][c][lane] = b.inputs[0][c][lane];
          // The vertices carry only x, y and z. With w = 1 the perspective divide changes nothing.
          b.outputs[0][3][lane] = 1.0f;
          for (int c = 0; c < 4; ++c) b.outputs[1][c][lane] = b.inputs[1][c][lane];
        }
      });
}

// Everything a filter draw needs, with the target doubling as texture 0. The draws get raw
// pointers to these members, so the fixture has to outlive the pipeline that uses it.
struct FilterFixture {
  Scene scene{512, 512};
  Texture weights{D3DFMT_A32B32G32R32F, 128, 128};
  TextureView source;
  std::shared_ptr<FunctionProgram> columnPass = FilterProgram(1.0f / 512, 0.0f);
  std::shared_ptr<FunctionProgram> rowPass = FilterProgram(0.0f, 1.0f / 512);
  std::shared_ptr<FunctionProgram> vertexProgram = PassThrough();

  FilterFixture() {
    // A fixed seed gives each run the same weights, so timings can be compared.
    uint32_t state = 1;
    for (UINT y = 0; y < 128; ++y)
      for (UINT x = 0; x < 128; ++x) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 1 the
        // first state is 2745024, and its bits 16 to 30 give 41.
        state = state * 214013u + 2531011u;
        // Maps the 15 bits to 0.1 to 1.0. The eighth power then pushes most weights close to zero:
        // the first value, 41, gives w = 0.101 and v of about 1.1e-8, while w = 1 stays 1.
        float w = ((state >> 16) & 0x7FFF) / 32767.0f * 0.9f + 0.1f;
        float v = w * w * w * w * w * w * w * w;
        float rgba[4] = {v, v, v, v};
        weights.levels[0].Write(x, y, rgba);
      }
    for (UINT y = 0; y < 512; ++y)
      for (UINT x = 0; x < 512; ++x) {
        // Two ramps and a pattern that repeats every 32 pixels: pixel (3, 5) gets blue 6 / 31.
        float rgba[4] = {x / 512.0f, y / 512.0f, ((x ^ y) & 31) / 31.0f, 1.0f};
        scene.target.Write(x, y, rgba);
      }
    source.type = D3DRTYPE_TEXTURE;
    source.format = D3DFMT_A32B32G32R32F;
    source.levelCount = 1;
    // The view points at the target's own bytes, not at a copy, so a line samples what earlier
    // lines have written. The pointer is taken once: the target must not be resized, and a copied
    // fixture would still read the first one's target.
    source.levels[0][0] = {512, 512, 1, scene.target.Pitch(), 0, scene.target.bytes.data()};
    // Clamping matters at the first column and row, where the step back leaves the image: u =
    // -1/512 reads texel 0 again, so here and back are equal and the pixel keeps its value
    // whatever the weight.
    for (int s = 0; s < 2; ++s) {
      scene.samplerStates[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
      scene.samplerStates[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    }
    // The weight map is a repeating tile, so sampler 1 replaces the clamp set by the loop.
    scene.samplerStates[1][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    scene.samplerStates[1][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
  }

  DrawDescription& Describe(D3DPRIMITIVETYPE type, UINT count, const SceneVertex* v, UINT n, bool serial,
                            const ShaderProgram* pixel) {
    // The scene takes the vertex data's size in bytes, whereas n counts vertices.
    DrawDescription& d = scene.Describe(type, count, v, n * sizeof(SceneVertex), sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
    d.serial = serial;
    d.textures[0] = &source;
    d.textures[1] = &weights.view;
    d.vertexProgram = vertexProgram.get();
    d.pixelProgram = pixel;
    return d;
  }
};

// range 1: whether lines wait in runs (as the device's HAL has them) or are drawn one by one.
void FilterLines(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  FilterFixture f;
  // Declared after the fixture and so destroyed before it: the buffers and programs that a waiting
  // line refers to are still there when the pipeline goes.
  Pipeline pipeline(PoolFor(threads));
  pipeline.DeferLineRuns(state.range(1) != 0);
  bool serial = threads == 0;
  for (auto _ : state) {
    for (int i = 0; i < 512; ++i) {
      // Clip x from -1 in steps of 1/256 puts line i on pixel column i, and u = i / 512 picks the
      // same texel column. For i = 256 that is x = 0 and u = 0.5.
      float x = i / 256.0f - 1.0f, u = i / 512.0f;
      SceneVertex v[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      // The order of the lines is part of the filter: column i blends with column i - 1 as already
      // filtered, so one bright column can spread across all those after it. Any batching has to
      // give the result of drawing them one after another.
      pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, v, 2, serial, f.columnPass.get()));
    }
    for (int i = 0; i < 512; ++i) {
      // Clip y points up while rows count down, hence the subtraction: row 0 is at y = 1 and row
      // 256 at y = 0.
      float y = 1.0f - i / 256.0f, tv = i / 512.0f;
      SceneVertex v[2] = {{-1.0f, y, 0.1f, 0.0f, tv}, {1.0f, y, 0.1f, 1.0f, tv}};
      pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, v, 2, serial, f.rowPass.get()));
    }
    // Lines may still be waiting here. Flushing inside the timed loop charges their work to the
    // iteration that issued them.
    pipeline.Flush();
  }
  state.counters["draws/s"] = benchmark::Counter(1024.0 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(1024.0 * 512 * state.iterations(), benchmark::Counter::kIsRate);
}

// One 512-pixel line draw: a column (range 1 = 0) or a row (range 1 = 1) through the middle.
void OneLine(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  bool row = state.range(1) != 0;
  FilterFixture f;
  Pipeline pipeline(PoolFor(threads));
  // Clip coordinate 0 is pixel 256 of 512, and 0.5 is the matching texture coordinate.
  SceneVertex column[2] = {{0.0f, 1.0f, 0.1f, 0.5f, 0.0f}, {0.0f, -1.0f, 0.1f, 0.5f, 1.0f}};
  SceneVertex across[2] = {{-1.0f, 0.0f, 0.1f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.1f, 1.0f, 0.5f}};
  // Each iteration filters the same line again. Its predecessor, column or row 255, is not drawn,
  // so the line moves step by step towards that neighbour's values.
  for (auto _ : state)
    pipeline.Draw(f.Describe(D3DPT_LINELIST, 1, row ? across : column, 2, threads == 0, row ? f.rowPass.get() : f.columnPass.get()));
  state.counters["pixels/s"] = benchmark::Counter(512.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// Sets a bound for the line draws: as many pixels as one pass of 512 lines, with the set-up of a
// single draw. It compares cost, not pictures, since one quad does not impose the
// column-after-column order.
void FilterQuad(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  FilterFixture f;
  Pipeline pipeline(PoolFor(threads));
  bool serial = threads == 0;
  // The corners start at the bottom right and go clockwise, so both triangles of the fan face the
  // viewer.
  SceneVertex quad[4] = {{1, -1, 0.1f, 1, 1}, {-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
  for (auto _ : state) pipeline.Draw(f.Describe(D3DPT_TRIANGLEFAN, 2, quad, 4, serial, f.columnPass.get()));
  state.counters["pixels/s"] = benchmark::Counter(512.0 * 512 * state.iterations(), benchmark::Counter::kIsRate);
}

// The same frame through IDirect3DDevice9: 1024 scenes of one DrawPrimitiveUP line each, with
// the programs bound as shaders. HAL uses the device's pool (SCANBLUR_THREADS sets its size).
class DeviceFilter {
 public:
  // Each failed step returns with ok_ false and the remaining pointers null, a state the
  // destructor can handle. Callers must check ok() before they draw.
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
    // The null test comes first, so CreateDevice is not called on a missing Direct3D object.
    ok_ = d3d_ && SUCCEEDED(d3d_->CreateDevice(0, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_));
    if (!ok_) return;
    // A render target has to be in the default pool. The weight map is managed instead, so that it
    // can be locked and filled below.
    ok_ = SUCCEEDED(device_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                           &scene_, nullptr)) &&
          SUCCEEDED(device_->CreateTexture(128, 128, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &weights_, nullptr));
    if (!ok_) return;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(weights_->LockRect(0, &locked, nullptr, 0))) {
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
          // Pitch is in bytes and may exceed the 2048 bytes of a row's texels, so the row is found
          // on a BYTE pointer before the step of four floats per texel.
          float* texel = reinterpret_cast<float*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch) + 4 * x;
          // Weights run from 0 to 16/17 in a fixed pattern: texel (1, 1) gives 20 % 17 = 3, so
          // 3/17.
          texel[0] = texel[1] = texel[2] = texel[3] = ((x * 7 + y * 13) % 17) / 17.0f;
        }
      weights_->UnlockRect(0);
    }
    // Shader creation takes a token stream, so each program is registered and its tokens stand in
    // for it. They stay in members because the destructor needs the same data to unregister them.
    vertexTokens_ = RegisterShaderProgram(PassThrough());
    columnTokens_ = RegisterShaderProgram(FilterProgram(1.0f / 512, 0.0f));
    rowTokens_ = RegisterShaderProgram(FilterProgram(0.0f, 1.0f / 512));
    device_->CreateVertexShader(vertexTokens_.data(), &vertexShader_);
    device_->CreatePixelShader(columnTokens_.data(), &columnShader_);
    device_->CreatePixelShader(rowTokens_.data(), &rowShader_);
    ok_ = vertexShader_ && columnShader_ && rowShader_;
    IDirect3DSurface9* surface = nullptr;
    scene_->GetSurfaceLevel(0, &surface);
    device_->SetRenderTarget(0, surface);
    // GetSurfaceLevel added a reference for this caller. The device keeps its own on the bound
    // target, so this one can go.
    surface->Release();
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The texture is bound for sampling while its surface is the render target, which gives the
    // lines the same feedback as in FilterFixture.
    device_->SetTexture(0, scene_);
    device_->SetTexture(1, weights_);
    // Only sampler 0 needs setting: sampler 1 keeps Direct3D's default, WRAP, which suits the
    // weight map.
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device_->SetVertexShader(vertexShader_);
  }
  ~DeviceFilter() {
    // Runs after a failed set-up too, so the device may be null. Unbinding first makes the device
    // let go of the shaders and textures before they are released.
    if (device_) {
      device_->SetVertexShader(nullptr);
      device_->SetPixelShader(nullptr);
      device_->SetTexture(0, nullptr);
      device_->SetTexture(1, nullptr);
    }
    // Objects made by the device go before it, and the Direct3D object goes last.
    for (IUnknown* object : std::initializer_list<IUnknown*>{vertexShader_, columnShader_, rowShader_, scene_, weights_, device_, d3d_})
      if (object) object->Release();
    // Comes after the shaders are released, so no shader refers to a program being unregistered.
    // Empty tokens mean that set-up stopped before registration.
    for (auto* tokens : {&vertexTokens_, &columnTokens_, &rowTokens_})
      if (!tokens->empty()) UnregisterShaderProgram(tokens->data());
  }
  bool ok() const { return ok_; }

  // The rows' run is drawn when the next frame binds the column program (in steady state every
  // frame draws two runs).
  void Frame() {
    device_->SetPixelShader(columnShader_);
    for (int i = 0; i < 512; ++i) {
      float x = i / 256.0f - 1.0f, u = i / 512.0f;
      SceneVertex v[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      // A scene for each line, as the filter passes of the demo do, so the cost of 1024 BeginScene
      // and EndScene pairs is part of the frame.
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(SceneVertex));
      device_->EndScene();
    }
    device_->SetPixelShader(rowShader_);
    for (int i = 0; i < 512; ++i) {
      float y = 1.0f - i / 256.0f, tv = i / 512.0f;
      SceneVertex v[2] = {{-1.0f, y, 0.1f, 0.0f, tv}, {1.0f, y, 0.1f, 1.0f, tv}};
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(SceneVertex));
      device_->EndScene();
    }
  }

  // One quad over the whole target with the column program, as one draw in its own scene.
  void Quad() {
    device_->SetPixelShader(columnShader_);
    // Strip order: the first triangle is top left, top right, bottom left, which is clockwise.
    // Direct3D reverses the winding of the second by itself.
    SceneVertex v[4] = {{-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 0.1f, 1.0f, 0.0f},
                        {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
                        {1.0f, -1.0f, 0.1f, 1.0f, 1.0f}};
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SceneVertex));
    device_->EndScene();
  }

 private:
  // Declared first so that it is destroyed last: the window's host outlives the releases in the
  // destructor body.
  TestDisplayHost host_;
  HWND window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* scene_ = nullptr;
  IDirect3DTexture9* weights_ = nullptr;
  std::vector<DWORD> vertexTokens_, columnTokens_, rowTokens_;
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  IDirect3DPixelShader9* columnShader_ = nullptr;
  IDirect3DPixelShader9* rowShader_ = nullptr;
  bool ok_ = false;
};

// Draws one pass of the filter per iteration on a HAL or REF device.
void RunDevicePass(benchmark::State& state, void (DeviceFilter::*pass)()) {
  bool hal = state.range(0) == D3DDEVTYPE_HAL;
  DeviceFilter filter(hal ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF);
  if (!filter.ok()) {
    // Reports the failure and leaves before the timed loop, where a pass would use null objects.
    state.SkipWithError("device set-up failed");
    return;
  }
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
