// The device configuration: a windowed half, a fullscreen half and the flag selecting the
// current one. A plain value; its pointers point into the enumeration tree.
#pragma once

#include "platform/direct3d9.h"
#include "enumeration/EnumerationRecords.h"

struct DeviceSettings {
  bool windowed = false;

  AdapterEntry* winAdapter = nullptr;
  DeviceEntry* winDevice = nullptr;
  FormatCombo* winCombo = nullptr;
  D3DDISPLAYMODE winMode = {};
  D3DFORMAT winDepthFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE winMultisampleType = D3DMULTISAMPLE_NONE;
  DWORD winMultisampleQuality = 0;
  VertexProcessingType winVertexProcessing = SOFTWARE_VP;
  UINT winPresentInterval = 0;

  AdapterEntry* fsAdapter = nullptr;
  DeviceEntry* fsDevice = nullptr;
  FormatCombo* fsCombo = nullptr;
  D3DDISPLAYMODE fsMode = {};
  D3DFORMAT fsDepthFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE fsMultisampleType = D3DMULTISAMPLE_NONE;
  DWORD fsMultisampleQuality = 0;
  VertexProcessingType fsVertexProcessing = SOFTWARE_VP;
  UINT fsPresentInterval = 0;

  AdapterEntry* CurrentAdapter() const { return windowed ? winAdapter : fsAdapter; }
  DeviceEntry* CurrentDevice() const { return windowed ? winDevice : fsDevice; }
  FormatCombo* CurrentCombo() const { return windowed ? winCombo : fsCombo; }
  // The three below read the combination; a half never chosen reads as ordinal 0, no device
  // type and an unknown format.
  UINT CurrentAdapterOrdinal() const;
  D3DDEVTYPE CurrentDeviceType() const;
  D3DFORMAT CurrentBackBufferFormat() const;
  D3DDISPLAYMODE CurrentMode() const { return windowed ? winMode : fsMode; }
  D3DFORMAT CurrentDepthFormat() const { return windowed ? winDepthFormat : fsDepthFormat; }
  D3DMULTISAMPLE_TYPE CurrentMultisampleType() const { return windowed ? winMultisampleType : fsMultisampleType; }
  DWORD CurrentMultisampleQuality() const { return windowed ? winMultisampleQuality : fsMultisampleQuality; }
  VertexProcessingType CurrentVertexProcessing() const { return windowed ? winVertexProcessing : fsVertexProcessing; }
  UINT CurrentPresentInterval() const { return windowed ? winPresentInterval : fsPresentInterval; }

  void SetCurrentDepthFormat(D3DFORMAT format);
  void SetCurrentMultisampleType(D3DMULTISAMPLE_TYPE type);
  void SetCurrentMultisampleQuality(DWORD quality);
  void SetCurrentVertexProcessing(VertexProcessingType type);
  void SetCurrentPresentInterval(UINT interval);
};
