// The demo's background alone: clear of the float image and its depth, then "map.x" drawn as
// the frame draws it (SELECTARG1(TEXTURE), linear filtering, depth test and write), through
// the real FilterDemoApp on the headless backend after one whole frame has set the state the
// later frames start from. HAL uses SCANBLUR_THREADS workers (default: one per core).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "demo/FilterDemoApp.h"

namespace {

void MapDraw(benchmark::State& state) {
  setenv("SCANBLUR_HEADLESS", "1", 1);
  if (chdir(SCANBLUR_SOURCE_DIR "/media") != 0) {
    state.SkipWithError("no media folder");
    return;
  }
  FilterDemoApp app;
  if (FAILED(app.Startup(GetModuleHandleA(nullptr)))) {
    state.SkipWithError("the demo did not start");
    return;
  }
  app.RenderFrame();
  IDirect3DDevice9* device = app.device;
  D3DVIEWPORT9 imageViewport = {0, 0, 512, 512, 0.0f, 1.0f};
  for (auto _ : state) {
    device->BeginScene();
    device->SetRenderTarget(0, app.sceneSurface);
    device->SetDepthStencilSurface(app.sceneDepth);
    device->SetViewport(&imageViewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTransform(D3DTS_WORLD, &app.world);
    device->SetTransform(D3DTS_VIEW, &app.view);
    device->SetTransform(D3DTS_PROJECTION, &app.projection);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    app.mapMesh->Render(device, true, true);
    device->EndScene();
  }
  state.counters["maps/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  SendMessageA(app.window, WM_CLOSE, 0, 0);
}

BENCHMARK(MapDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
