// Presenting a 512 by 512 X8R8G8B8 frame to a window of the desktop backend, per frame: into a
// client area of the same size, and scaled into a larger one. Needs a display (e.g. Xvfb); without
// one the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/direct3d9/display_host.h"
#include "platform/win32.h"

namespace {

HWND MakeWindow(int clientWidth, int clientHeight) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Present Bench";
    RegisterClassA(&wc);
    registered = true;
  }
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowA("Present Bench", "present", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  // Let the window manager map it.
  MSG msg;
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  return window;
}

void Present(benchmark::State& state, int clientWidth, int clientHeight) {
  const char* display = getenv("DISPLAY");
  const char* headless = getenv("SCANBLUR_HEADLESS");
  if (!display || !*display || (headless && strcmp(headless, "1") == 0)) {
    state.SkipWithError("no display: run under an X server (for example Xvfb) to measure presenting");
    return;
  }
  HWND window = MakeWindow(clientWidth, clientHeight);
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  const UINT size = 512;
  std::vector<DWORD> pixels(size * size);
  for (UINT i = 0; i < pixels.size(); ++i) pixels[i] = (i * 2654435761u) & 0x00FFFFFF;
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  MSG msg;
  for (auto _ : state) {
    pixels[0] ^= 1;
    host->PresentFrame(window, pixels.data(), size, size, size * 4);
    // The program's loop goes on between frames: events are taken, nothing waits.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(window);
}

void BM_Present512ToSameSize(benchmark::State& state) { Present(state, 512, 512); }
void BM_Present512ScaledTo1024x768(benchmark::State& state) { Present(state, 1024, 768); }

BENCHMARK(BM_Present512ToSameSize)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Present512ScaledTo1024x768)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
