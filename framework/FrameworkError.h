// The framework's own status codes and the ways ShowErrorMessage presents a failure.
#pragma once

#include "platform/win32.h"

enum FrameworkError : HRESULT {
  Direct3DUnavailable = (HRESULT)0x82000001,
  NoUsableDevice = (HRESULT)0x82000003,
  DesktopFormatUnusable = (HRESULT)0x82000004,
  NoHardwareDevice = (HRESULT)0x82000005,
  HardwareTooWeak = (HRESULT)0x82000006,
  NoWindowedRendering = (HRESULT)0x82000007,
  NoWindowedRenderingInDesktopFormat = (HRESULT)0x82000008,
  HardwareTooWeakInDesktopFormat = (HRESULT)0x82000009,
  LeakedReferences = (HRESULT)0x8200000a,
  MediaMissing = (HRESULT)0x8200000b,
  ResetFailed = (HRESULT)0x8200000c,
  ReferenceDeviceIncomplete = (HRESULT)0x8200000d,
};

enum MessageSeverity : int32_t {
  Warning = 0,
  Fatal = 1,                // the window is closed after the box
  FallbackToReference = 2,  // the switch to the reference device is explained
};
