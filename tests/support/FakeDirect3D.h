// An IDirect3D9 whose adapters, modes, caps and answers a test sets up, and which records the
// queries it receives. Release never deletes: the test owns the object.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/direct3d9.h"

struct FakeAdapter {
  std::string description = "Fake Adapter";
  D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;           // every mode, any format, any order
  std::map<D3DDEVTYPE, D3DCAPS9> deviceTypes;  // types whose GetDeviceCaps succeeds
};

// Caps of a hardware device: transform and lighting, pure device, intervals IMMEDIATE and ONE.
D3DCAPS9 HardwareCaps(D3DDEVTYPE type = D3DDEVTYPE_HAL);
// Caps without hardware transform and lighting.
D3DCAPS9 SoftwareCaps(D3DDEVTYPE type = D3DDEVTYPE_REF);
// An adapter with the modes 640x480, 800x600, 1024x768 at 60 Hz in X8R8G8B8 and a HAL device.
FakeAdapter StandardAdapter();

class FakeDirect3D : public IDirect3D9 {
 public:
  std::vector<FakeAdapter> adapters;

  // Answers; each has a default described beside it.
  // Default: the back buffer is the adapter format, or its alpha variant (A8R8G8B8 on X8R8G8B8,
  // A1R5G5B5 on X1R5G5B5).
  std::function<bool(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBuffer, bool windowed)>
      deviceTypeOk;
  // Default: every depth/stencil format is supported and matches.
  std::function<bool(D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT depthFormat)> depthFormatOk;
  std::function<bool(D3DDEVTYPE type, D3DFORMAT backBuffer, D3DFORMAT depthFormat)> depthMatchOk;
  // Default: only D3DMULTISAMPLE_NONE, with one quality level. The result is the level count;
  // negative means unsupported. `surface` is the back-buffer or the depth/stencil format.
  std::function<int(D3DDEVTYPE type, D3DFORMAT surface, bool windowed, D3DMULTISAMPLE_TYPE ms)> multisampleLevels;
  // Default: D3DERR_NOTAVAILABLE.
  std::function<HRESULT(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                        IDirect3DDevice9** device)>
      createDevice;

  std::vector<std::string> calls;  // names of the methods called, in order
  int CallCount(const std::string& name) const;

  ULONG references = 1;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return references ? --references : 0; }

  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(UINT adapter) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* presentationParameters,
                       IDirect3DDevice9** returnedDeviceInterface) override;

 private:
  std::vector<D3DDISPLAYMODE> ModesOf(UINT adapter, D3DFORMAT format) const;
};
