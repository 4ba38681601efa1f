// The demo's scene draws, through the real FilterDemoApp on the headless backend after one whole
// frame has set the state the later frames start from:
//   MapDraw: clear of the float image and its depth, then "map.x" drawn as the frame draws it
//            (SELECTARG1(TEXTURE), linear filtering, depth test and write);
//   SaucerDraw: "ufo.x" alone (lit vertex colour under the default light) over that map, drawn
//               once: the saucer's own depths from the draw before pass again (LESSEQUAL), so
//               every draw tests and writes the pixels the frame's draw does.
// Argument: HAL worker threads. The device's worker pool is sized once per process, so each
// thread count runs the demo in a child process of its own; the parent asks it for one draw per
// iteration and takes the time the child measured around it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/repetition_statistics.h"
#include "demo/FilterDemoApp.h"

namespace {

enum Command : char { kMap = 'm', kSaucer = 'u' };

struct SceneDraws {
  FilterDemoApp& app;
  IDirect3DDevice9* device;

  void ClearAndMap() {
    D3DVIEWPORT9 imageViewport = {0, 0, 512, 512, 0.0f, 1.0f};
    device->SetRenderTarget(0, app.sceneSurface);
    device->SetDepthStencilSurface(app.sceneDepth);
    device->SetViewport(&imageViewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTransform(D3DTS_WORLD, &app.world);
    device->SetTransform(D3DTS_VIEW, &app.view);
    device->SetTransform(D3DTS_PROJECTION, &app.projection);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    app.DrawBackground();
  }
  void Saucer() { app.DrawSaucer(); }
};

// The child: starts the demo, then answers each command with the seconds its draw took (a
// negative time when the demo did not start).
[[noreturn]] void ServeDraws(int threads, int commands, int answers) {
  setenv("SCANBLUR_HEADLESS", "1", 1);
  setenv("SCANBLUR_THREADS", std::to_string(threads).c_str(), 1);
  double failed = -1.0;
  if (chdir(SCANBLUR_SOURCE_DIR "/media") != 0) {
    (void)!write(answers, &failed, sizeof failed);
    _exit(1);
  }
  FilterDemoApp app;
  if (FAILED(app.Startup(GetModuleHandleA(nullptr)))) {
    (void)!write(answers, &failed, sizeof failed);
    _exit(1);
  }
  app.RenderFrame();
  SceneDraws draws{app, app.device};
  app.device->BeginScene();
  draws.ClearAndMap();
  app.device->EndScene();
  char command;
  while (read(commands, &command, 1) == 1) {
    app.device->BeginScene();
    auto start = std::chrono::steady_clock::now();
    if (command == kMap) draws.ClearAndMap();
    else draws.Saucer();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    app.device->EndScene();
    if (write(answers, &seconds, sizeof seconds) != sizeof seconds) break;
  }
  SendMessageA(app.window, WM_CLOSE, 0, 0);
  _exit(0);
}

void MeasureInChild(benchmark::State& state, Command command) {
  const int threads = static_cast<int>(state.range(0));
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    ServeDraws(threads, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  auto ask = [&](double* seconds) {
    char c = command;
    return write(toChild[1], &c, 1) == 1 && read(fromChild[0], seconds, sizeof *seconds) == sizeof *seconds &&
           *seconds >= 0.0;
  };
  double seconds = 0.0;
  bool ok = child > 0 && ask(&seconds);  // a first draw outside the measurement
  if (!ok) state.SkipWithError("the demo did not start");
  for (auto _ : state) {
    if (!ok || !ask(&seconds)) {
      state.SkipWithError("the demo stopped");
      break;
    }
    state.SetIterationTime(seconds);
  }
  close(toChild[1]);
  close(fromChild[0]);
  if (child > 0) waitpid(child, nullptr, 0);
}

void MapDraw(benchmark::State& state) { MeasureInChild(state, kMap); }
void SaucerDraw(benchmark::State& state) { MeasureInChild(state, kSaucer); }

void ThreadArgs(benchmark::internal::Benchmark* b) {
  int all = static_cast<int>(std::thread::hardware_concurrency());
  b->ArgName("threads")->Arg(1)->Arg(2);
  if (all > 2) b->Arg(all);
  b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
  scanblur::MinimumOfRepetitions(b);
}

BENCHMARK(MapDraw)->Apply(ThreadArgs);
BENCHMARK(SaucerDraw)->Apply(ThreadArgs);

}  // namespace
