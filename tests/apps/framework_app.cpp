// A small application on the framework for end-to-end tests. It clears its window to a fixed
// colour every frame, with a red marker 8 pixels square in the back buffer's top left corner and
// a yellow one in the bottom right, and prints its state to standard output, one line per event:
//   device <windowed> <width>x<height> <deviceDescription>   after each device creation
//   reset <windowed> <width>x<height>                       after each reset
//   window <left> <top> <right> <bottom>                    the window rectangle, with both
//   toggled <windowed> <left> <top> <right> <bottom>        after each Alt+Enter
//   exit                                                    at the end of the run
#include <cstdio>

#include "framework/AppBase.h"

namespace {

class FrameworkApp : public AppBase {
 public:
  FrameworkApp() {
    windowTitle = "framework app";
    initialClientWidth = 320;
    initialClientHeight = 240;
  }

  HRESULT CreateDeviceResources() override {
    std::printf("device %d %ux%u %s\n", windowedMode ? 1 : 0, backBufferDesc.Width, backBufferDesc.Height,
                deviceDescription);
    PrintWindow();
    return S_OK;
  }

  HRESULT AcquireVolatileResources() override {
    if (resourcesCreated && acquiredOnce) {
      std::printf("reset %d %ux%u\n", windowedMode ? 1 : 0, backBufferDesc.Width, backBufferDesc.Height);
      PrintWindow();
    }
    acquiredOnce = true;
    return S_OK;
  }

  HRESULT DestroyDeviceResources() override {
    acquiredOnce = false;
    return S_OK;
  }

  LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = AppBase::HandleMessage(hWnd, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == CommandToggleFullscreen && window) {
      RECT rect = {};
      GetWindowRect(window, &rect);
      std::printf("toggled %d %d %d %d %d\n", windowedMode ? 1 : 0, (int)rect.left, (int)rect.top, (int)rect.right,
                  (int)rect.bottom);
      std::fflush(stdout);
    }
    return result;
  }

  HRESULT RenderFrame() override {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x60, 0xC0), 1.0f, 0);
    // Markers in two corners show where the whole back buffer lands on the screen.
    LONG w = static_cast<LONG>(backBufferDesc.Width), h = static_cast<LONG>(backBufferDesc.Height);
    D3DRECT topLeft = {0, 0, 8, 8}, bottomRight = {w - 8, h - 8, w, h};
    device->Clear(1, &topLeft, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xFF, 0, 0), 1.0f, 0);
    device->Clear(1, &bottomRight, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xFF, 0xFF, 0), 1.0f, 0);
    return S_OK;
  }

 private:
  void PrintWindow() {
    RECT rect = {};
    if (window) GetWindowRect(window, &rect);
    std::printf("window %d %d %d %d\n", (int)rect.left, (int)rect.top, (int)rect.right, (int)rect.bottom);
    std::fflush(stdout);
  }

  bool acquiredOnce = false;
};

}  // namespace

int main() {
  FrameworkApp app;
  InitCommonControls();
  int exitCode = 0;
  if (SUCCEEDED(app.Startup(GetModuleHandleA(nullptr)))) exitCode = app.RunLoop();
  std::printf("exit %d\n", exitCode);
  std::fflush(stdout);
  return exitCode;
}
