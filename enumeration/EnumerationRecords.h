// The records of the enumeration tree: adapters, device types on them, and the format
// combinations each device type renders with. Ownership runs strictly downward.
#pragma once

#include "platform/direct3d9.h"
#include "enumeration/GrowArray.h"


enum VertexProcessingType {
  SOFTWARE_VP = 0,
  MIXED_VP = 1,
  HARDWARE_VP = 2,
  PURE_HARDWARE_VP = 3,
};

// A depth/stencil format and a multisample type that cannot be used together.
struct DSMSConflict {
  D3DFORMAT depthFormat;
  D3DMULTISAMPLE_TYPE multisampleType;
};

// One display format / back-buffer format / windowed choice a device type renders with,
// with the lists of what goes with it.
struct FormatCombo {
  UINT ordinal = 0;
  D3DDEVTYPE deviceType = (D3DDEVTYPE)0;
  D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
  bool windowed = false;
  GrowArray* depthFormats = nullptr;          // D3DFORMAT
  GrowArray* multisampleTypes = nullptr;      // D3DMULTISAMPLE_TYPE
  GrowArray* multisampleQualities = nullptr;  // DWORD, one per multisample type
  GrowArray* conflicts = nullptr;             // DSMSConflict
  GrowArray* vertexProcessingTypes = nullptr; // VertexProcessingType, best first
  GrowArray* presentIntervals = nullptr;      // UINT

  ~FormatCombo();
};

// A device type usable on one adapter.
struct DeviceEntry {
  UINT ordinal = 0;
  D3DDEVTYPE deviceType = (D3DDEVTYPE)0;
  D3DCAPS9 caps = {};
  GrowArray* comboList = nullptr;  // FormatCombo*, owned

  ~DeviceEntry();
};

// One display adapter with its accepted modes and usable device types.
struct AdapterEntry {
  UINT ordinal = 0;
  D3DADAPTER_IDENTIFIER9 identifier = {};
  GrowArray* modeList = nullptr;    // D3DDISPLAYMODE, sorted by CompareModes
  GrowArray* deviceList = nullptr;  // DeviceEntry*, owned; HAL, SW, REF

  ~AdapterEntry();
};
