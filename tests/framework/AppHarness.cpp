/*
 * Builds and tears down a whole application around fake Direct3D devices and a clock that the
 * tests control. The frame timer gets a table of functions that read one shared tick count, so its
 * time moves when a test changes that count. The Harness constructor resets process-wide state and
 * installs the device factory; BringUp then scans the hardware, creates the window, chooses
 * settings and initializes the device, stopping at the first failure. Hook calls and device
 * creations land in one log, in the order they happen.
 */
#include "framework/AppHarness.h"

LONGLONG ManualClock::ticks = 0;

namespace {

BOOL ManualFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = 1000000;
  return TRUE;
}
BOOL ManualCounter(LARGE_INTEGER* count) {
  count->QuadPart = ManualClock::ticks;
  return TRUE;
}
// Derived from the same ticks as the counter, so both time sources agree: 1000000 ticks read as
// 1000 ms.
DWORD ManualMilliseconds() { return (DWORD)(ManualClock::ticks / 1000); }

const char kTestWindowClass[] = "D3D Window";

const char* TypeName(D3DDEVTYPE type) {
  return type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_REF ? "REF" : "SW";
}

}  // namespace

void ManualClock::Install() {
  // Static, so the pointer handed to the timer stays valid after Install returns.
  static const FrameTimerClock clock = {ManualFrequency, ManualCounter, ManualMilliseconds};
  ticks = 1000000;  // one second after the counter's origin
  SetFrameTimerClockForTesting(&clock);
}

void ManualClock::Uninstall() { SetFrameTimerClockForTesting(nullptr); }

FakeAdapter HalAndRefAdapter() {
  FakeAdapter adapter = StandardAdapter();
  adapter.description = "Test Display Adapter";
  adapter.deviceTypes[D3DDEVTYPE_REF] = SoftwareCaps(D3DDEVTYPE_REF);
  return adapter;
}

Harness::Harness(std::vector<FakeAdapter> adapters) {
  scanblur::headless::Reset();
  // These are globals shared by the whole process; without the reset, values left by one test
  // would reach the next.
  pauseDepth = 0;
  fatalErrorShown = false;
  lastStatsTime = 0.0f;
  framesSinceStats = 0;
  ManualClock::Install();
  d3d.adapters = std::move(adapters);
  // The lambda keeps this harness's address, so the harness must stay where it was constructed for
  // as long as d3d may call it.
  d3d.createDevice = [this](UINT, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                            IDirect3DDevice9** out) -> HRESULT {
    log.push_back(std::string("CreateDevice ") + TypeName(type));
    auto failure = createFailures.find(type);
    // A forced failure is already in the log by now, but it adds no device and leaves *out
    // unwritten.
    if (failure != createFailures.end()) return failure->second;
    devices.push_back(std::make_unique<FakeDevice>(*params, &log));
    *out = devices.back().get();
    return S_OK;
  };
  app = std::make_unique<RecordingApp>(&log);
}

Harness::~Harness() {
  // The window goes first, because destroying it still sends messages to the application's window
  // procedure. BringUp may have failed before creating one, or the test may have destroyed it
  // already.
  if (app->window && IsWindow(app->window)) DestroyWindow(app->window);
  app.reset();
  // Drain what the run left in the queue (the quit message among it).
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  ManualClock::Uninstall();
  pauseDepth = 0;
  fatalErrorShown = false;
}

HRESULT Harness::BringUp(LONG clientWidth, LONG clientHeight) {
  app->direct3D = &d3d;
  app->enumerator.SetDirect3D(&d3d);
  app->enumerator.acceptCallback = AppBase::AcceptCombinationCallback;
  HRESULT hr = app->enumerator.ScanHardware();
  if (FAILED(hr)) return hr;

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = AppBase::AppWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTestWindowClass;
  RegisterClassA(&windowClass);
  app->windowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  RECT rect = {0, 0, clientWidth, clientHeight};
  // Grows the wanted client area to the outer window size, with TRUE allowing for the menu bar.
  // The left and top edges can become negative, so the size below is taken as a difference of
  // edges.
  AdjustWindowRect(&rect, app->windowedStyle, TRUE);
  HMENU menu = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, CommandSettingsDialog, "Config &display...\tF2");
  AppendMenuA(file, MF_STRING, CommandExit, "E&xit\tESC");
  AppendMenuA(menu, MF_POPUP, (UINT_PTR)file, "&File");
  app->window = CreateWindowExA(0, kTestWindowClass, app->windowTitle, app->windowedStyle, 40, 30,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, menu,
                                GetModuleHandleA(nullptr), nullptr);
  if (!app->window) return E_FAIL;
  app->focusWindow = app->window;
  app->windowedStyle = (DWORD)GetWindowLongA(app->window, GWL_STYLE);
  GetWindowRect(app->window, &app->windowRect);
  GetClientRect(app->window, &app->clientRect);

  hr = app->ChooseInitialSettings();
  if (FAILED(hr)) return hr;
  FrameTimer(ClockResume);
  hr = app->InitOnce();
  if (FAILED(hr)) return hr;
  hr = app->InitializeDevice();
  if (FAILED(hr)) return hr;
  app->SetPaused(false);
  return S_OK;
}

void Harness::PutFullscreenOnReference() {
  // Relies on the reference device being the second entry in the adapter's device list. Only the
  // fullscreen device and combination change; with no fullscreen combination the settings stay as
  // they were.
  DeviceEntry* reference = static_cast<DeviceEntry*>(app->settings.winAdapter->deviceList->GetAt(1));
  for (UINT i = 0; i < reference->comboList->Count(); ++i) {
    FormatCombo* combo = static_cast<FormatCombo*>(reference->comboList->GetAt(i));
    if (!combo->windowed) {
      app->settings.fsDevice = reference;
      app->settings.fsCombo = combo;
      return;
    }
  }
}

std::vector<std::string> Harness::TakeLog() {
  std::vector<std::string> taken;
  // Swapping empties the log in place, so the pointers to it held by the application and the
  // devices stay valid.
  taken.swap(log);
  return taken;
}

LRESULT Harness::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(app->window, message, wParam, lParam);
}
