// The demo's default frame (512 by 512 client, radius 15) in its sections, through the real
// FilterDemoApp on the headless backend: each iteration draws one frame section by section,
// making the device calls of AppBase::RenderEnvironmentFrame and FilterDemoApp::RenderFrame in
// their order with a clock read between sections, and one whole frame as the framework's loop
// draws it (a message peek, then RenderEnvironmentFrame). The time is the whole frame's; the
// counters are the sections' milliseconds a frame, their sum, and "unaccounted", the whole
// frame less that sum. Before measuring, the sectioned frame must present the very picture the
// demo's own frame presents. HAL uses SCANBLUR_THREADS workers (default: one per core).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/repetition_statistics.h"
#include "demo/FilterDemoApp.h"
#include "framework/FrameTimer.h"
#include "platform/direct3d9/object.h"
#include "platform/direct3d9/pipeline/worker_pool.h"
#include "platform/win32/headless.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SceneVertex {
  float x, y, z, u, v;
};

struct ScreenVertex {
  float x, y, z, rhw, u, v;
};

enum Section {
  kLoopAndUpdate,  // message peek, frame timer, UpdateFrame
  kImageClear,     // BeginScene, targets saved and set, the image and its depth cleared
  kMap,            // transforms, the background
  kSaucer,         // the flying model, EndScene
  kFilterBegin,    // filter states, effect Begin, the textures, Pass(0)
  kColumnLines,    // 512 column scenes, Pass(1) (which completes their run)
  kRowLines,       // 512 row scenes, their run completed
  kFilterEnd,      // effect End, targets restored
  kBackClear,      // BeginScene, the back buffer and its depth cleared
  kVisiblePass,    // the effect's third pass over the back buffer
  kInsets,         // fixed-function states, the two insets
  kText,           // the three text lines, EndScene
  kStats,          // RefreshStatsText
  kPresent,
  kSections
};

const char* const kSectionNames[kSections] = {"loop+update", "image clear", "map",         "saucer", "filter begin",
                                              "column lines", "row lines",  "filter end",  "back clear",
                                              "visible pass", "insets",     "text",        "stats",  "present"};

// The frame's device calls in the order the demo makes them, with the clock read at the end of
// every section. update: whether the frame first runs the loop's update (the picture check
// keeps the time it was given).
class SectionedFrame {
 public:
  explicit SectionedFrame(FilterDemoApp& app) : app_(app), device_(app.device) {}

  void Draw(bool update, double seconds[kSections]) {
    Clock::time_point last = Clock::now();
    auto done = [&](Section section) {
      Clock::time_point now = Clock::now();
      seconds[section] += std::chrono::duration<double>(now - last).count();
      last = now;
    };
    if (update) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE);
      app_.appTime = FrameTimer(ReadRunTime);
      app_.frameDelta = FrameTimer(ReadFrameDelta);
      app_.UpdateFrame();
    }
    done(kLoopAndUpdate);

    device_->BeginScene();
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    D3DVIEWPORT9 savedViewport;
    device_->GetRenderTarget(0, &savedTarget);
    device_->GetDepthStencilSurface(&savedDepth);
    device_->GetViewport(&savedViewport);
    D3DVIEWPORT9 imageViewport = {0, 0, 512, 512, 0.0f, 1.0f};
    device_->SetRenderTarget(0, app_.sceneSurface);
    device_->SetDepthStencilSurface(app_.sceneDepth);
    device_->SetViewport(&imageViewport);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    done(kImageClear);

    device_->SetTransform(D3DTS_WORLD, &app_.world);
    device_->SetTransform(D3DTS_VIEW, &app_.view);
    device_->SetTransform(D3DTS_PROJECTION, &app_.projection);
    app_.DrawBackground();
    done(kMap);

    app_.DrawSaucer();
    device_->EndScene();
    done(kSaucer);

    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    app_.effect->SetTechnique(app_.technique);
    app_.effect->Begin(nullptr, 0);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    app_.effect->SetTexture(app_.srcMapParam, app_.sceneTexture);
    app_.effect->SetTexture(app_.weightMapParam, app_.weightTexture);
    app_.effect->Pass(0);
    done(kFilterBegin);

    for (int i = 0; i < 512; ++i) {
      float x = (float)i / 256.0f - 1.0f, u = (float)i / 512.0f;
      SceneVertex line[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device_->EndScene();
    }
    app_.effect->Pass(1);
    done(kColumnLines);

    for (int i = 0; i < 512; ++i) {
      float y = 1.0f - (float)i / 256.0f, v = (float)i / 512.0f;
      SceneVertex line[2] = {{-1.0f, y, 0.1f, 0.0f, v}, {1.0f, y, 0.1f, 1.0f, v}};
      device_->BeginScene();
      device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device_->EndScene();
    }
    static_cast<scanblur::d3d9::DeviceRoot*>(device_)->CompleteDeferredDraws();
    done(kRowLines);

    app_.effect->End();
    device_->SetRenderTarget(0, savedTarget);
    device_->SetDepthStencilSurface(savedDepth);
    device_->SetViewport(&savedViewport);
    if (savedTarget) savedTarget->Release();
    if (savedDepth) savedDepth->Release();
    done(kFilterEnd);

    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00404080, 1.0f, 0);
    done(kBackClear);

    app_.effect->SetTechnique(app_.technique);
    app_.effect->Begin(nullptr, 0);
    app_.effect->Pass(2);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    app_.effect->SetTexture(app_.srcMapParam, app_.sceneTexture);
    SceneVertex quad[4] = {{1.0f, -1.0f, 0.1f, 1.0f, 1.0f},
                           {-1.0f, -1.0f, 0.1f, 0.0f, 1.0f},
                           {-1.0f, 1.0f, 0.1f, 0.0f, 0.0f},
                           {1.0f, 1.0f, 0.1f, 1.0f, 0.0f}};
    device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SceneVertex));
    app_.effect->End();
    done(kVisiblePass);

    device_->SetRenderState(D3DRS_ZENABLE, TRUE);
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetVertexShader(nullptr);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device_->SetPixelShader(nullptr);
    for (int k = 0; k < 2; ++k) {
      float top = 128.0f * (float)k, bottom = 128.0f * (float)(k + 1);
      ScreenVertex inset[4] = {{0.0f, top, 0.0f, 1.0f, 0.0f, 0.0f},
                               {128.0f, top, 0.0f, 1.0f, 1.0f, 0.0f},
                               {128.0f, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
                               {0.0f, bottom, 0.0f, 1.0f, 0.0f, 1.0f}};
      device_->SetTexture(0, k == 0 ? app_.sceneTexture : app_.weightTexture);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, inset, sizeof(ScreenVertex));
    }
    done(kInsets);

    app_.DrawOverlayText();
    device_->EndScene();
    done(kText);

    if (update) app_.RefreshStatsText();
    done(kStats);

    device_->Present(nullptr, nullptr, nullptr, nullptr);
    done(kPresent);
  }

 private:
  FilterDemoApp& app_;
  IDirect3DDevice9* device_;
};

std::vector<DWORD> PresentedPixels() {
  scanblur::headless::Frame frame;
  if (!scanblur::headless::LastFrame(&frame)) return {};
  return frame.pixels;
}

// Whether the sections draw the demo's frame: both at the same time, the statistics text left
// as it is.
bool SectionsDrawTheFrame(FilterDemoApp& app, SectionedFrame& sections) {
  double ignored[kSections] = {};
  sections.Draw(false, ignored);
  std::vector<DWORD> sectioned = PresentedPixels();
  app.RenderFrame();
  app.device->Present(nullptr, nullptr, nullptr, nullptr);
  return !sectioned.empty() && sectioned == PresentedPixels();
}

void FrameSections(benchmark::State& state) {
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
  SectionedFrame sections(app);
  app.RenderEnvironmentFrame();  // the state later frames start from
  if (!SectionsDrawTheFrame(app, sections)) {
    state.SkipWithError("the sections do not draw the demo's frame");
    SendMessageA(app.window, WM_CLOSE, 0, 0);
    return;
  }
  double seconds[kSections] = {};
  double whole = 0.0;
  for (auto _ : state) {
    sections.Draw(true, seconds);
    MSG msg;
    Clock::time_point start = Clock::now();
    PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE);
    app.RenderEnvironmentFrame();
    double frame = std::chrono::duration<double>(Clock::now() - start).count();
    whole += frame;
    state.SetIterationTime(frame);
  }
  double sum = 0.0;
  for (int s = 0; s < kSections; ++s) {
    sum += seconds[s];
    state.counters[kSectionNames[s]] = benchmark::Counter(seconds[s] * 1e3, benchmark::Counter::kAvgIterations);
  }
  state.counters["sections"] = benchmark::Counter(sum * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["unaccounted"] = benchmark::Counter((whole - sum) * 1e3, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(scanblur::pipeline::DefaultThreadCount()) + " threads");
  SendMessageA(app.window, WM_CLOSE, 0, 0);
}

BENCHMARK(FrameSections)->Apply(scanblur::MinimumOfRepetitions)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace
