// The demo's whole default frame (512 by 512 client, radius 15): the scene, the 1024 one-line
// filter scenes, the visible pass, the insets and the text, then Present, through the real
// FilterDemoApp on the headless backend. HAL uses SCANBLUR_THREADS threads (unset: the
// default count); run it with SCANBLUR_THREADS=1, 2 and unset to compare. The REF variant runs the
// reference device.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/repetition_statistics.h"
#include "demo/FilterDemoApp.h"

namespace {

class BenchmarkDemo : public FilterDemoApp {
 public:
  explicit BenchmarkDemo(bool referenceOnly) : referenceOnly(referenceOnly) {}
  HRESULT AcceptDeviceCaps(const D3DCAPS9* caps, DWORD flags, D3DFORMAT format) override {
    if (referenceOnly && caps->DeviceType != D3DDEVTYPE_REF) return E_FAIL;
    return FilterDemoApp::AcceptDeviceCaps(caps, flags, format);
  }
  bool referenceOnly;
};

void DemoFrame(benchmark::State& state, bool reference) {
  setenv("SCANBLUR_HEADLESS", "1", 1);
  if (chdir(SCANBLUR_SOURCE_DIR "/media") != 0) {
    state.SkipWithError("no media folder");
    return;
  }
  BenchmarkDemo app(reference);
  if (FAILED(app.Startup(GetModuleHandleA(nullptr)))) {
    state.SkipWithError("the demo did not start");
    return;
  }
  for (auto _ : state) {
    app.RenderFrame();
    app.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  SendMessageA(app.window, WM_CLOSE, 0, 0);
}

void BM_DemoFrameHal(benchmark::State& state) { DemoFrame(state, false); }
void BM_DemoFrameRef(benchmark::State& state) { DemoFrame(state, true); }

BENCHMARK(BM_DemoFrameHal)->Apply(scanblur::MinimumOfRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DemoFrameRef)->Apply(scanblur::MinimumOfRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
