// The base of every application on the framework: owns the Direct3D object, the device, the
// main window and the chosen configuration, and drives the derived application through hooks.
#pragma once

#include "platform/win32.h"
#include "platform/direct3d9.h"
#include "platform/d3dx9.h"
#include "enumeration/DeviceEnumerator.h"
#include "enumeration/DeviceSettings.h"
#include "framework/FrameworkError.h"

class AppBase {
 public:
  AppBase();

  // Slots 0 and 1.
  virtual HRESULT UpdateWindowStyle();
  virtual void RefreshStatsText();
  // Hooks, slots 2 to 10: empty defaults that succeed.
  virtual HRESULT AcceptDeviceCaps(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT backBufferFormat);
  virtual HRESULT InitOnce();
  virtual HRESULT CreateDeviceResources();
  virtual HRESULT AcquireVolatileResources();
  virtual HRESULT UpdateFrame();
  virtual HRESULT RenderFrame();
  virtual HRESULT ReleaseVolatileResources();
  virtual HRESULT DestroyDeviceResources();
  virtual HRESULT CleanupOnce();
  // Slots 11 to 15.
  virtual HRESULT Startup(HINSTANCE instance);
  // Returns the quit message's code, or 1 when a failed frame stopped the loop.
  virtual INT RunLoop();
  virtual LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  virtual void SetPaused(bool pause);
  virtual ~AppBase();

  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  // One frame: lost-device handling, update, render, statistics, present.
  HRESULT RenderEnvironmentFrame();
  // Releases the resources through the hooks, then the device.
  void ShutdownDevice();

  // Device life (AppBaseDevice.cpp).
  HRESULT InitializeDevice();
  void FillPresentParameters();
  HRESULT ResetDevice();
  HRESULT CheckClientSizeChange();
  HRESULT SwitchFullscreen();
  HRESULT RunSettingsDialog();

  // The initial choice of configuration (AppBaseChoice.cpp).
  HRESULT ChooseInitialSettings();
  bool PickBestWindowedConfig(bool halOnly, bool refOnly);
  bool PickBestFullscreenConfig(bool halOnly, bool refOnly);

  // Shows the message for `code` and returns `code` (AppBaseErrors.cpp).
  HRESULT ShowErrorMessage(HRESULT code, MessageSeverity severity);

  static LRESULT CALLBACK AppWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  static bool AcceptCombinationCallback(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                        D3DFORMAT backBufferFormat);

  DeviceEnumerator enumerator;
  DeviceSettings settings;
  bool windowedMode = true;
  bool running = false;
  bool deviceIsLost = false;
  bool iconic = false;
  bool zoomed = false;
  bool suppressResize = false;
  bool resourcesCreated = false;
  bool resourcesAcquired = false;
  bool animating = true;
  bool stepOnce = false;
  D3DPRESENT_PARAMETERS presentParams = {};
  HWND window = nullptr;
  HWND focusWindow = nullptr;
  HMENU detachedMenu = nullptr;
  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DCAPS9 deviceCaps = {};
  D3DSURFACE_DESC backBufferDesc = {};
  DWORD behaviorFlags = 0;
  DWORD windowedStyle = 0;
  RECT windowRect = {};
  RECT clientRect = {};
  float appTime = 0.0f;
  float frameDelta = 0.0f;
  float framesPerSecond = 0.0f;
  char deviceDescription[90] = {};
  char statsText[90] = {};
  const char* windowTitle = "D3D9 Application";
  LONG initialClientWidth = 400;
  LONG initialClientHeight = 300;
  bool showCursorInFullscreen = false;
  bool confineCursorInFullscreen = false;
  bool preferFullscreen = false;

 private:
  // Steps shared by device creation and reset.
  void ReadBackBufferDesc();
  void ApplyFullscreenCursor();
  void RestoreWindowPlacement();
};

// Device behaviour flags for a vertex processing type.
DWORD BehaviorFlagsOf(VertexProcessingType vertexProcessing);

// Process-wide state.
extern AppBase* currentApp;
extern int32_t pauseDepth;
extern bool fatalErrorShown;
extern float lastStatsTime;
extern int32_t framesSinceStats;

// Command identifiers of menu 141 and accelerator table 113.
enum AppCommand : WORD {
  CommandSettingsDialog = 40002,
  CommandToggleFullscreen = 40003,
  CommandExit = 40006,
};
