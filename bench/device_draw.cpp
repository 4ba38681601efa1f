// The cost of small draws through the device: one 512-pixel line into a 512 x 512 float target,
// textured from another float texture, on HAL (the worker pool; SCANBLUR_THREADS sets its size)
// and REF; and the cost of the state calls around it.
#include <benchmark/benchmark.h>

#include "platform/direct3d9.h"
// Benchmarks do not link the test support objects; the virtual display comes in source form.
#include "support/test_display_host.cpp"

namespace {

struct LineVertex {
  float x, y, z, rhw, u, v;
};

class LineScene {
 public:
  explicit LineScene(D3DDEVTYPE type) {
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
    d3d_->CreateDevice(0, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_);
    device_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &target_,
                           nullptr);
    device_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &source_,
                           nullptr);
    IDirect3DSurface9* surface = nullptr;
    target_->GetSurfaceLevel(0, &surface);
    device_->SetRenderTarget(0, surface);
    surface->Release();
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device_->SetTexture(0, source_);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  ~LineScene() {
    device_->SetTexture(0, nullptr);
    target_->Release();
    source_->Release();
    device_->Release();
    d3d_->Release();
  }

  // Line y as a two-triangle strip one pixel high.
  void DrawLine(int y) {
    float top = y - 0.5f, bottom = y + 0.5f, v = (y + 0.5f) / 512.0f;
    LineVertex quad[4] = {
        {-0.5f, top, 0, 1, 0, v}, {511.5f, top, 0, 1, 1, v}, {-0.5f, bottom, 0, 1, 0, v}, {511.5f, bottom, 0, 1, 1, v}};
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LineVertex));
    device_->EndScene();
  }

  // Row y as one line draw (x from 0 to length): HAL keeps such lines in a run.
  void DrawLineList(int y, float length) {
    float at = static_cast<float>(y), v = (y + 0.5f) / 512.0f;
    LineVertex line[2] = {{0.0f, at, 0, 1, 0, v}, {length, at, 0, 1, length / 512.0f, v}};
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex));
    device_->EndScene();
  }
  // Reading the target back completes the lines HAL holds.
  void ReadBack() {
    IDirect3DSurface9* surface = nullptr;
    target_->GetSurfaceLevel(0, &surface);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) surface->UnlockRect();
    surface->Release();
  }

  IDirect3DDevice9* device() { return device_; }

 private:
  scanblur::TestDisplayHost host_;
  HWND window_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DTexture9* source_ = nullptr;
};

void BM_LineDraw(benchmark::State& state) {
  LineScene scene(static_cast<D3DDEVTYPE>(state.range(0)));
  int y = 0;
  for (auto _ : state) {
    scene.DrawLine(y);
    y = (y + 1) & 511;
  }
  state.SetItemsProcessed(state.iterations() * 512);
  state.SetLabel(state.range(0) == D3DDEVTYPE_HAL ? "HAL" : "REF");
}
BENCHMARK(BM_LineDraw)->Arg(D3DDEVTYPE_HAL)->Arg(D3DDEVTYPE_REF)->Unit(benchmark::kMicrosecond);

// One-line draws (range 1: pixels long), the target read back after every 512: with short
// lines, what a line costs the calling thread while it waits in a run.
void BM_LineListDraw(benchmark::State& state) {
  LineScene scene(static_cast<D3DDEVTYPE>(state.range(0)));
  const float length = static_cast<float>(state.range(1));
  int y = 0;
  for (auto _ : state) {
    scene.DrawLineList(y, length);
    y = (y + 1) & 511;
    if (y == 0) scene.ReadBack();
  }
  scene.ReadBack();
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel(state.range(0) == D3DDEVTYPE_HAL ? "HAL" : "REF");
}
BENCHMARK(BM_LineListDraw)
    ->ArgNames({"type", "pixels"})
    ->Args({D3DDEVTYPE_HAL, 512})
    ->Args({D3DDEVTYPE_REF, 512})
    ->Args({D3DDEVTYPE_HAL, 4})
    ->Unit(benchmark::kMicrosecond);

// A line draw after the state changes an effect pass makes: the dirty path of the draw.
void BM_StateChangeThenLineDraw(benchmark::State& state) {
  LineScene scene(D3DDEVTYPE_HAL);
  IDirect3DDevice9* device = scene.device();
  int y = 0;
  for (auto _ : state) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    scene.DrawLine(y);
    y = (y + 1) & 511;
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_StateChangeThenLineDraw)->Unit(benchmark::kMicrosecond);

void BM_SetRenderState(benchmark::State& state) {
  LineScene scene(D3DDEVTYPE_HAL);
  IDirect3DDevice9* device = scene.device();
  DWORD value = 0;
  for (auto _ : state) {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, value++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetRenderState);

}  // namespace
