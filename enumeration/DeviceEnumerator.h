// Asks Direct3D once what the machine can do and keeps the answer as a tree of adapters,
// device types and format combinations, filtered by the application's requirements.
#pragma once

#include "platform/direct3d9.h"
#include "enumeration/EnumerationRecords.h"
#include "enumeration/FormatBits.h"


// True accepts the vertex processing type for a combination with this back-buffer format.
typedef bool (*AcceptCombinationFunction)(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                          D3DFORMAT backBufferFormat);

class DeviceEnumerator {
 public:
  DeviceEnumerator() = default;
  ~DeviceEnumerator();
  DeviceEnumerator(const DeviceEnumerator&) = delete;
  DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;

  void SetDirect3D(IDirect3D9* direct3D) { d3d = direct3D; }
  HRESULT ScanHardware();

  IDirect3D9* d3d = nullptr;  // not owned
  GrowArray* adapterList = nullptr;  // AdapterEntry*, owned
  AcceptCombinationFunction acceptCallback = nullptr;
  UINT modeMinWidth = 640;
  UINT modeMinHeight = 480;
  UINT colorBitsMin = 5;
  UINT alphaBitsMin = 0;
  UINT depthBitsMin = 15;
  UINT stencilBitsMin = 0;
  bool wantDepthBuffer = false;
  bool allowMixedVertexProcessing = false;
  bool windowedOnly = false;
  bool fullscreenOnly = false;
  GrowArray* adapterFormatsTried = nullptr;  // D3DFORMAT, owned

 private:
  HRESULT ScanDeviceTypes(AdapterEntry* adapter, GrowArray* adapterFormats);
  HRESULT ScanFormatCombos(DeviceEntry* device, GrowArray* adapterFormats);
  void CollectDepthFormats(FormatCombo* combo);
  void CollectMultisampleTypes(FormatCombo* combo);
  void CollectConflicts(FormatCombo* combo);
  void CollectVertexProcessing(DeviceEntry* device, FormatCombo* combo);
  void CollectPresentIntervals(DeviceEntry* device, FormatCombo* combo);
  bool Accepts(const D3DCAPS9& caps, VertexProcessingType type, D3DFORMAT backBufferFormat) const;
  void DeleteTree();
};
