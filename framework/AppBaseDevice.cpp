// AppBase: device creation, reset, size changes, mode switching and the settings dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "enumeration/SettingsDialog.h"
#include "framework/AppBase.h"
#include "framework/DeviceCursor.h"
#include "framework/FrameTimer.h"
#include "framework/MediaLookup.h"

namespace {

// Brings the Direct3D device up for the chosen settings and keeps it matched to the window. Window
// style and presentation parameters are prepared first, then the device is created or reset, and
// the derived application's hooks build its resources on top. Switching between window and
// fullscreen resets the existing device where adapter and device type stay the same, and otherwise
// shuts it down and creates another. The flags resourcesCreated and resourcesAcquired are raised
// only after their hook succeeds, and windowedMode has to agree with settings.windowed before the
// parameters are filled.
const char* DeviceTypeName(D3DDEVTYPE type) {
  switch (type) {
    case D3DDEVTYPE_HAL:
      return "HAL";
    case D3DDEVTYPE_REF:
      return "REF";
    case D3DDEVTYPE_SW:
      return "SW";
    default:
      return "";
  }
}

// The pure test comes first because a pure device also carries the hardware flag and would
// otherwise be reported as plain " (hw vp)". Device types other than HAL get the "simulated"
// wording, except for software processing, which reads the same for both.
const char* VertexProcessingSuffix(DWORD flags, bool hardwareDevice) {
  if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE))
    return hardwareDevice ? " (pure hw vp)" : " (simulated pure hw vp)";
  if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) return hardwareDevice ? " (hw vp)" : " (simulated hw vp)";
  if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) return hardwareDevice ? " (mixed vp)" : " (simulated mixed vp)";
  if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return " (sw vp)";
  return "";
}

LONG Width(const RECT& rect) { return rect.right - rect.left; }
LONG Height(const RECT& rect) { return rect.bottom - rect.top; }

}  // namespace

// Creates the device from the current settings and builds both groups of resources, returning S_OK
// only when all of it worked. After a failure a HAL device may be swapped for the reference device
// and the whole method run again.
HRESULT AppBase::InitializeDevice() {
  AdapterEntry* adapter = settings.CurrentAdapter();
  DeviceEntry* deviceEntry = settings.CurrentDevice();
  windowedMode = settings.windowed;
  // A half the initial choice never filled has nothing to create a device from.
  if (!adapter || !deviceEntry || !settings.CurrentCombo()) return E_FAIL;

  UpdateWindowStyle();
  FillPresentParameters();

  // This capability bit marks a reference device that cannot render; the user is warned, yet
  // creation goes ahead.
  if (deviceEntry->caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE)
    ShowErrorMessage(ReferenceDeviceIncomplete, Warning);

  const DWORD flags = BehaviorFlagsOf(settings.CurrentVertexProcessing());

  HRESULT hr = direct3D->CreateDevice(settings.CurrentAdapterOrdinal(), deviceEntry->deviceType, focusWindow, flags,
                                      &presentParams, &device);
  if (SUCCEEDED(hr)) {
    if (windowedMode) RestoreWindowPlacement();

    device->GetDeviceCaps(&deviceCaps);
    behaviorFlags = flags;

    const bool hardwareDevice = deviceEntry->deviceType == D3DDEVTYPE_HAL;
    std::snprintf(deviceDescription, sizeof deviceDescription, "%s%s", DeviceTypeName(deviceEntry->deviceType),
                  VertexProcessingSuffix(flags, hardwareDevice));
    if (hardwareDevice) {
      std::strncat(deviceDescription, ": ", sizeof deviceDescription - 1 - std::strlen(deviceDescription));
      char adapterDescription[512];
      CopyTextBounded(adapterDescription, adapter->identifier.Description, sizeof adapterDescription);
      // As much of the adapter's name as keeps the text within 89 characters.
      const size_t length = std::strlen(deviceDescription);
      // For example, "HAL (hw vp): " takes 13 characters and leaves room for 76 of the name; the
      // terminator lands at index 89 at the latest, the last of the 90.
      const size_t appended = std::min(std::strlen(adapterDescription), 89 - length);
      std::memcpy(deviceDescription + length, adapterDescription, appended);
      deviceDescription[length + appended] = '\0';
    }

    ReadBackBufferDesc();
    ApplyFullscreenCursor();

    hr = CreateDeviceResources();
    if (FAILED(hr)) {
      // resourcesCreated is still false here, so the hook is called directly to free what a
      // half-finished creation left; it must cope with resources that were never made.
      DestroyDeviceResources();
      ShutdownDevice();
    } else {
      resourcesCreated = true;
      hr = AcquireVolatileResources();
      if (FAILED(hr)) {
        // The volatile group follows the same pattern, but resourcesCreated is already set when
        // the shutdown runs.
        ReleaseVolatileResources();
        ShutdownDevice();
      } else {
        resourcesAcquired = true;
        return S_OK;
      }
    }
  }

  // A leak reported by the shutdown above has closed the application and released the Direct3D
  // object: there is nothing left to fall back with.
  if (!direct3D) return hr;

  // Fall back to the reference device, once, unless the failure was missing media.
  if (hr != MediaMissing && hr != HRESULT_FILE_NOT_FOUND && deviceEntry->deviceType == D3DDEVTYPE_HAL &&
      PickBestWindowedConfig(false, true)) {
    // With a reference device now picked, the nested call fails the HAL test above and cannot fall
    // back a second time.
    windowedMode = true;
    UpdateWindowStyle();
    RestoreWindowPlacement();
    ShowErrorMessage(hr, FallbackToReference);
    return InitializeDevice();
  }
  return hr;
}

// Takes the Windowed flag from settings.windowed but branches on windowedMode, so callers set both
// alike beforehand. In a window clientRect must be current, as it gives the back buffer its size.
void AppBase::FillPresentParameters() {
  presentParams.Windowed = settings.windowed;
  presentParams.BackBufferCount = 1;
  presentParams.MultiSampleType = settings.CurrentMultisampleType();
  presentParams.MultiSampleQuality = settings.CurrentMultisampleQuality();
  // Direct3D 9 accepts multisampling only with the discard swap effect.
  presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParams.EnableAutoDepthStencil = enumerator.wantDepthBuffer;
  presentParams.hDeviceWindow = window;
  if (enumerator.wantDepthBuffer) {
    presentParams.AutoDepthStencilFormat = settings.CurrentDepthFormat();
    presentParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  } else {
    presentParams.Flags = 0;
  }
  if (windowedMode) {
    presentParams.BackBufferWidth = (UINT)Width(clientRect);
    presentParams.BackBufferHeight = (UINT)Height(clientRect);
    presentParams.BackBufferFormat = settings.CurrentBackBufferFormat();
    // A windowed device must ask for a refresh rate of zero.
    presentParams.FullScreen_RefreshRateInHz = 0;
    presentParams.PresentationInterval = settings.CurrentPresentInterval();
  } else {
    const D3DDISPLAYMODE mode = settings.CurrentMode();
    presentParams.BackBufferWidth = mode.Width;
    presentParams.BackBufferHeight = mode.Height;
    presentParams.BackBufferFormat = settings.CurrentBackBufferFormat();
    presentParams.FullScreen_RefreshRateInHz = settings.fsMode.RefreshRate;
    presentParams.PresentationInterval = settings.CurrentPresentInterval();
  }
}

// Reset fails while default-pool resources are still held, so the volatile ones are released first
// and acquired again afterwards. Callers fill presentParams before the call; CreateDeviceResources
// is not run again.
HRESULT AppBase::ResetDevice() {
  if (resourcesAcquired) {
    // Lowered before the release, so that another attempt after a failed Reset does not release
    // twice.
    resourcesAcquired = false;
    ReleaseVolatileResources();
  }
  HRESULT hr = device->Reset(&presentParams);
  if (FAILED(hr)) return hr;

  ReadBackBufferDesc();
  ApplyFullscreenCursor();

  hr = AcquireVolatileResources();
  if (FAILED(hr)) {
    ReleaseVolatileResources();
    return hr;
  }
  resourcesAcquired = true;

  if (!animating) {
    stepOnce = true;
    FrameTimer(ClockResume);
    FrameTimer(ClockHalt);
  }
  return S_OK;
}

void AppBase::ReadBackBufferDesc() {
  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer) {
    backBuffer->GetDesc(&backBufferDesc);
    // GetBackBuffer added a reference; keeping it would make a later Reset fail.
    backBuffer->Release();
  }
}

void AppBase::ApplyFullscreenCursor() {
  if (showCursorInFullscreen && !windowedMode) {
    HCURSOR cursor = (HCURSOR)(ULONG_PTR)GetClassLongA(window, GCL_HCURSOR);
    SetDeviceCursorFromIcon(device, cursor, TRUE);
    device->ShowCursor(TRUE);
  }
  if (confineCursorInFullscreen) {
    if (!windowedMode) {
      RECT rect;
      GetWindowRect(window, &rect);
      ClipCursor(&rect);
    } else {
      // The confinement does not depend on the device, so it is lifted explicitly in windowed
      // mode.
      ClipCursor(nullptr);
    }
  }
}

// HWND_NOTOPMOST removes the topmost state that fullscreen may leave on the window.
void AppBase::RestoreWindowPlacement() {
  SetWindowPos(window, HWND_NOTOPMOST, windowRect.left, windowRect.top, Width(windowRect), Height(windowRect),
               SWP_SHOWWINDOW);
}

// Compares sizes, not positions: a moved window refreshes the two rectangles without a reset,
// while 400 x 300 becoming 640 x 480 resets the device. While suppressResize is set the rectangles
// stay as they were, which preserves the windowed placement during a fullscreen switch.
HRESULT AppBase::CheckClientSizeChange() {
  const RECT oldClientRect = clientRect;
  if (suppressResize) return S_OK;

  GetWindowRect(window, &windowRect);
  GetClientRect(window, &clientRect);
  if (Width(clientRect) == Width(oldClientRect) && Height(clientRect) == Height(oldClientRect)) return S_OK;

  SetPaused(true);
  presentParams.BackBufferWidth = (UINT)Width(clientRect);
  presentParams.BackBufferHeight = (UINT)Height(clientRect);
  HRESULT hr = S_OK;
  if (device) {
    hr = ResetDevice();
    if (FAILED(hr)) {
      if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = ResetFailed;
      ShowErrorMessage(hr, Fatal);
    }
  }
  SetPaused(false);
  return hr;
}

HRESULT AppBase::SwitchFullscreen() {
  // Both values are read before the mode flips, because the windowed and fullscreen choices may
  // name different adapters or device types.
  const UINT oldOrdinal = settings.CurrentAdapterOrdinal();
  const D3DDEVTYPE oldDeviceType = settings.CurrentDeviceType();

  SetPaused(true);
  // Style and mode changes can send WM_SIZE in the middle of the switch; this keeps
  // CheckClientSizeChange from starting a nested reset.
  suppressResize = true;

  windowedMode = !windowedMode;
  settings.windowed = windowedMode;
  UpdateWindowStyle();

  HRESULT hr;
  if (settings.CurrentAdapterOrdinal() == oldOrdinal && settings.CurrentDeviceType() == oldDeviceType) {
    FillPresentParameters();
    hr = ResetDevice();
  } else {
    ShutdownDevice();
    // A leak reported by the shutdown has closed the application.
    if (!direct3D) {
      suppressResize = false;
      return LeakedReferences;
    }
    hr = InitializeDevice();
  }

  if (SUCCEEDED(hr)) {
    suppressResize = false;
    if (windowedMode) RestoreWindowPlacement();
    SetPaused(false);
    return S_OK;
  }

  if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = ResetFailed;
  suppressResize = false;
  if (!windowedMode) {
    windowedMode = true;
    settings.windowed = true;
    UpdateWindowStyle();
    RestoreWindowPlacement();
  }
  return ShowErrorMessage(hr, Fatal);
}

HRESULT AppBase::UpdateWindowStyle() {
  if (windowedMode) {
    SetWindowLongA(window, GWL_STYLE, (LONG)windowedStyle);
    if (detachedMenu) {
      SetMenu(window, detachedMenu);
      detachedMenu = nullptr;
    }
  } else {
    SetWindowLongA(window, GWL_STYLE, (LONG)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
    // The guard matters when this runs twice in fullscreen, as SwitchFullscreen followed by
    // InitializeDevice does: a second GetMenu would return null and the saved menu would be lost.
    if (!detachedMenu) {
      detachedMenu = GetMenu(window);
      SetMenu(window, nullptr);
    }
  }
  return S_OK;
}

// Leaves fullscreen before showing the dialog, and cancelling then leaves the application
// windowed. Accepted settings rebuild the device even if nothing was changed.
HRESULT AppBase::RunSettingsDialog() {
  if (!windowedMode && FAILED(SwitchFullscreen())) {
    ShowErrorMessage(ResetFailed, Fatal);
    return E_FAIL;
  }

  SettingsDialog settingsDialog(&enumerator, settings);
  if (settingsDialog.RunModal(window) != IDOK) return S_OK;

  settingsDialog.CopyResult(&settings);
  windowedMode = settings.windowed;
  // Noted now because the fallback inside InitializeDevice can turn windowedMode back on.
  const bool choseFullscreen = !settings.windowed;

  ShutdownDevice();
  // A leak reported by the shutdown has closed the application.
  if (!direct3D) return LeakedReferences;
  HRESULT hr = InitializeDevice();
  if (FAILED(hr)) {
    if (hr != D3DERR_OUTOFVIDEOMEMORY) hr = ResetFailed;
    if (choseFullscreen) {
      windowedMode = true;
      settings.windowed = true;
      UpdateWindowStyle();
      RestoreWindowPlacement();
    }
    return ShowErrorMessage(hr, Fatal);
  }

  if (!animating) {
    stepOnce = true;
    FrameTimer(ClockResume);
    FrameTimer(ClockHalt);
  }
  return S_OK;
}
