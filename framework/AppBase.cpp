// AppBase: construction, start-up, the message and frame loop, pausing and device shutdown.
#include "framework/AppBase.h"

#include "framework/FrameTimer.h"

// The window procedure and the acceptance callback receive no object, so they reach the
// application through this pointer.
AppBase* currentApp = nullptr;
// Counts the pauses not yet undone; frames are drawn only at 0.
int32_t pauseDepth = 0;
bool fatalErrorShown = false;

namespace {

const WORD kIconResource = 101;
const WORD kMenuResource = 141;
const WORD kAcceleratorResource = 113;
const char kWindowClassName[] = "D3D Window";

}  // namespace

AppBase::AppBase() {
  currentApp = this;
  // Takes the depth from 0 to 1, so no frame runs until the SetPaused(false) that ends a
  // successful Startup.
  AppBase::SetPaused(true);
}

AppBase::~AppBase() {
  // The test keeps an older object's destruction from unhooking a newer one.
  if (currentApp == this) currentApp = nullptr;
}

// The default hooks succeed without doing anything, so a derived class overrides just the ones it
// needs; this one accepts every combination.
HRESULT AppBase::AcceptDeviceCaps(const D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
HRESULT AppBase::InitOnce() { return S_OK; }
HRESULT AppBase::CreateDeviceResources() { return S_OK; }
HRESULT AppBase::AcquireVolatileResources() { return S_OK; }
HRESULT AppBase::UpdateFrame() { return S_OK; }
HRESULT AppBase::RenderFrame() { return S_OK; }
HRESULT AppBase::ReleaseVolatileResources() { return S_OK; }
HRESULT AppBase::DestroyDeviceResources() { return S_OK; }
HRESULT AppBase::CleanupOnce() { return S_OK; }

HRESULT AppBase::Startup(HINSTANCE instance) {
  direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) return ShowErrorMessage(Direct3DUnavailable, Fatal);

  // Every later failure releases the Direct3D object before the fatal message. A fatal message
  // shown inside a step may already have closed the window and released the object with it.
  auto fail = [this](HRESULT code) {
    if (direct3D) {
      direct3D->Release();
      direct3D = nullptr;
    }
    return ShowErrorMessage(code, Fatal);
  };

  enumerator.SetDirect3D(direct3D);
  // Set before the scan, which filters the combinations through it.
  enumerator.acceptCallback = AcceptCombinationCallback;
  HRESULT hr = enumerator.ScanHardware();
  if (FAILED(hr)) return fail(hr);

  if (!window) {
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassA(&windowClass);

    windowedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT rect = {0, 0, initialClientWidth, initialClientHeight};
    // TRUE makes room for the menu bar. The rectangle grows outward from the wanted client area,
    // so its left and top can turn negative and the window size is taken from differences.
    AdjustWindowRect(&rect, windowedStyle, TRUE);

    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(kMenuResource));
    window = CreateWindowExA(0, kWindowClassName, windowTitle, windowedStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, menu, instance, nullptr);
    // Without a window there is nothing to create a device for.
    if (!window) {
      // A window destroys its own menu, but a menu that never got a window has to be destroyed
      // here.
      if (menu) DestroyMenu(menu);
      return fail(E_FAIL);
    }
  }

  if (!focusWindow) focusWindow = window;

  windowedStyle = (DWORD)GetWindowLongA(window, GWL_STYLE);
  GetWindowRect(window, &windowRect);
  GetClientRect(window, &clientRect);

  hr = ChooseInitialSettings();
  if (FAILED(hr)) return fail(hr);

  FrameTimer(ClockResume);

  // Runs after the settings are chosen and before the device exists, so an override can still
  // change them, as CountedDemo does with the present interval.
  hr = InitOnce();
  if (FAILED(hr)) return fail(hr);

  hr = InitializeDevice();
  if (FAILED(hr)) return fail(hr);

  SetPaused(false);
  return S_OK;
}

// Polls for messages while running and draws when none is waiting; while paused it blocks in
// GetMessageA and uses no processor time.
INT AppBase::RunLoop() {
  HACCEL accelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kAcceleratorResource));

  MSG msg = {};
  msg.message = WM_NULL;
  // Leaves the message in the queue. If WM_QUIT is already waiting, msg holds it and the loop body
  // never runs.
  PeekMessageA(&msg, nullptr, 0U, 0U, PM_NOREMOVE);
  bool frameFailed = false;

  while (msg.message != WM_QUIT) {
    bool gotMessage;
    if (running)
      gotMessage = PeekMessageA(&msg, nullptr, 0U, 0U, PM_REMOVE) != 0;
    else
      gotMessage = GetMessageA(&msg, nullptr, 0U, 0U) != 0;

    if (gotMessage) {
      // A key press translated into a command must not be dispatched as a key as well.
      if (!accelerators || !window || TranslateAcceleratorA(window, accelerators, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      if (deviceIsLost) Sleep(100);
      // GetMessageA returns 0 for WM_QUIT, so a paused loop also gets here; testing running keeps
      // it from drawing on the way out.
      if (running && FAILED(RenderEnvironmentFrame())) {
        frameFailed = true;
        SendMessageA(window, WM_CLOSE, 0, 0);
      }
    }
  }

  if (accelerators) DestroyAcceleratorTable(accelerators);
  // A loop stopped by a failed frame ends with an error, whatever the quit message says.
  return frameFailed ? 1 : (INT)msg.wParam;
}

HRESULT AppBase::RenderEnvironmentFrame() {
  if (deviceIsLost) {
    HRESULT hr = device->TestCooperativeLevel();
    if (FAILED(hr)) {
      // Still lost and not ready for a reset: reporting success keeps the loop alive to try again.
      if (hr == D3DERR_DEVICELOST) return S_OK;
      if (hr == D3DERR_DEVICENOTRESET) {
        if (windowedMode) {
          // The desktop format may have changed while the device was lost, and the windowed back
          // buffer follows it.
          direct3D->GetAdapterDisplayMode(settings.CurrentAdapter()->ordinal, &settings.winMode);
          presentParams.BackBufferFormat = settings.winMode.Format;
        }
        return ResetDevice();
      }
      return hr;
    }
    deviceIsLost = false;
  }

  const float runTime = FrameTimer(ReadRunTime);
  const float delta = FrameTimer(ReadFrameDelta);
  // The clock has not advanced, so an animated scene would not change. With animation stopped the
  // frame is still drawn.
  if (delta == 0.0f && animating) return S_OK;

  // stepOnce allows a single update while animation is stopped; it stays set if that update fails.
  if (animating || stepOnce) {
    appTime = runTime;
    frameDelta = delta;
    HRESULT hr = UpdateFrame();
    if (FAILED(hr)) return hr;
    stepOnce = false;
  }

  HRESULT hr = RenderFrame();
  if (FAILED(hr)) return hr;

  RefreshStatsText();

  // Loss is no failure here: the flag sends the next call through the recovery branch above.
  if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) deviceIsLost = true;
  return S_OK;
}

// Pauses nest. Two pauses take the depth from 0 to 2; the first halts the clock, the second leaves
// it alone, and only the second release, back at 0, resumes it.
void AppBase::SetPaused(bool pause) {
  pauseDepth += pause ? 1 : -1;
  running = pauseDepth == 0;
  if (pause && pauseDepth == 1 && animating) FrameTimer(ClockHalt);
  if (pauseDepth == 0 && animating) FrameTimer(ClockResume);
}

// Volatile resources go before the lasting ones, and the device last. Each flag is cleared before
// its hook runs, so a nested call does not release the same resources twice.
void AppBase::ShutdownDevice() {
  if (!device) return;
  if (resourcesAcquired) {
    resourcesAcquired = false;
    ReleaseVolatileResources();
  }
  if (resourcesCreated) {
    resourcesCreated = false;
    DestroyDeviceResources();
  }
  // Cleared before the release is reported: the fatal message closes the window, which shuts
  // the device down again from inside this call.
  IDirect3DDevice9* released = device;
  device = nullptr;
  // Release returns the references left; above 0, something still holds the device.
  if (released->Release() > 0) ShowErrorMessage(LeakedReferences, Fatal);
}

DWORD BehaviorFlagsOf(VertexProcessingType vertexProcessing) {
  switch (vertexProcessing) {
    case SOFTWARE_VP:
      return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    case MIXED_VP:
      return D3DCREATE_MIXED_VERTEXPROCESSING;
    case HARDWARE_VP:
      return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    case PURE_HARDWARE_VP:
      return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    default:
      return 0;
  }
}

bool AppBase::AcceptCombinationCallback(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                        D3DFORMAT backBufferFormat) {
  // Any success code accepts the combination.
  return SUCCEEDED(currentApp->AcceptDeviceCaps(caps, BehaviorFlagsOf(vertexProcessing), backBufferFormat));
}

LRESULT CALLBACK AppBase::AppWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A window that outlives its application gets default handling.
  if (!currentApp) return DefWindowProcA(hWnd, message, wParam, lParam);
  // CreateWindowExA sends messages here before it returns, while the window member is still null,
  // so handlers of those must use the handle passed in.
  return currentApp->HandleMessage(hWnd, message, wParam, lParam);
}
