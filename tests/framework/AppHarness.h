// An AppBase whose hooks record their calls, over a fake Direct3D object and fake devices, in a
// real (headless) window. The harness brings the application up the way Startup does, with the
// fake in place of the platform's Direct3D object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/AppBase.h"
#include "framework/FakeDevice.h"
#include "framework/FrameTimer.h"
#include "platform/win32/headless.h"
#include "support/FakeDirect3D.h"

class RecordingApp : public AppBase {
 public:
  explicit RecordingApp(std::vector<std::string>* log) : log(log) {}

  // Results the hooks return, taken from the front; S_OK when none is left.
  std::map<std::string, std::vector<HRESULT>> results;

  HRESULT UpdateWindowStyle() override {
    Note("UpdateWindowStyle");
    return AppBase::UpdateWindowStyle();
  }
  void RefreshStatsText() override {
    Note("RefreshStatsText");
    AppBase::RefreshStatsText();
  }
  HRESULT AcceptDeviceCaps(const D3DCAPS9*, DWORD flags, D3DFORMAT) override {
    ++acceptCalls;
    return rejectedFlags.count(flags) ? E_FAIL : S_OK;
  }
  HRESULT InitOnce() override { return Hook("InitOnce"); }
  HRESULT CreateDeviceResources() override { return Hook("CreateDeviceResources"); }
  HRESULT AcquireVolatileResources() override { return Hook("AcquireVolatileResources"); }
  HRESULT UpdateFrame() override { return Hook("UpdateFrame"); }
  HRESULT RenderFrame() override {
    if (onRenderFrame) onRenderFrame();
    return Hook("RenderFrame");
  }
  HRESULT ReleaseVolatileResources() override { return Hook("ReleaseVolatileResources"); }
  HRESULT DestroyDeviceResources() override { return Hook("DestroyDeviceResources"); }
  HRESULT CleanupOnce() override { return Hook("CleanupOnce"); }

  std::function<void()> onRenderFrame;
  int acceptCalls = 0;
  std::map<DWORD, bool> rejectedFlags;

 private:
  void Note(const char* name) { log->push_back(name); }
  HRESULT Hook(const char* name) {
    Note(name);
    std::vector<HRESULT>& queue = results[name];
    if (queue.empty()) return S_OK;
    HRESULT hr = queue.front();
    queue.erase(queue.begin());
    return hr;
  }
  std::vector<std::string>* log;
};

// A clock the test moves by hand (seconds on a 1 MHz counter).
struct ManualClock {
  static LONGLONG ticks;
  static void Install();
  static void Uninstall();
  static void Set(double seconds) { ticks = (LONGLONG)(seconds * 1e6); }
  static void Advance(double seconds) { ticks += (LONGLONG)(seconds * 1e6); }
};

// Adapter with HAL and REF and the standard modes; REF without hardware transform and lighting.
FakeAdapter HalAndRefAdapter();

struct Harness {
  std::vector<std::string> log;
  FakeDirect3D d3d;
  std::vector<std::unique_ptr<FakeDevice>> devices;
  std::map<D3DDEVTYPE, HRESULT> createFailures;  // CreateDevice fails for these types
  std::unique_ptr<RecordingApp> app;

  explicit Harness(std::vector<FakeAdapter> adapters = {HalAndRefAdapter()});
  ~Harness();

  // Startup's steps 2 to 10 with the fake Direct3D object and a window with a menu.
  HRESULT BringUp(LONG clientWidth = 320, LONG clientHeight = 240);
  FakeDevice* Device() { return devices.empty() ? nullptr : devices.back().get(); }
  // The fullscreen half on the reference device (of the windowed half's adapter): a mode switch
  // then re-creates the device.
  void PutFullscreenOnReference();
  // Events since the last call, without the enumeration's caps questions.
  std::vector<std::string> TakeLog();
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
};

// Message boxes shown since the last call.
using RecordedMessageBox = scanblur::headless::MessageBoxRecord;
inline std::vector<RecordedMessageBox> TakeMessageBoxes() {
  std::vector<RecordedMessageBox> boxes = scanblur::headless::MessageBoxes();
  scanblur::headless::ClearMessageBoxes();
  return boxes;
}
