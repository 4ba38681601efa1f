/*
 * Answers Direct3D 9 queries from the adapters and callbacks a test has filled in, with no real
 * display involved. An adapter number is an index into adapters, and an empty callback selects a
 * built-in rule. Apart from QueryInterface and GetAdapterMonitor, the interface methods defined
 * here log their name before looking at their arguments, so CallCount includes calls that fail.
 * Mode counting and mode enumeration share one filter, which keeps their indices in agreement.
 */
#include "support/FakeDirect3D.h"

#include <algorithm>
#include <cstring>

// The structure starts zeroed, so a capability not set here reads as unsupported.
D3DCAPS9 HardwareCaps(D3DDEVTYPE type) {
  D3DCAPS9 caps = {};
  caps.DeviceType = type;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  return caps;
}

// DevCaps stays zero, which is what sets this apart from HardwareCaps.
D3DCAPS9 SoftwareCaps(D3DDEVTYPE type) {
  D3DCAPS9 caps = {};
  caps.DeviceType = type;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  return caps;
}

// With HAL as the sole entry in deviceTypes, GetDeviceCaps and CheckDeviceType answer
// D3DERR_NOTAVAILABLE for other types until a test adds them.
FakeAdapter StandardAdapter() {
  FakeAdapter adapter;
  adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
  adapter.deviceTypes[D3DDEVTYPE_HAL] = HardwareCaps(D3DDEVTYPE_HAL);
  return adapter;
}

int FakeDirect3D::CallCount(const std::string& name) const {
  return (int)std::count(calls.begin(), calls.end(), name);
}

HRESULT FakeDirect3D::QueryInterface(REFIID, void** object) {
  // COM expects the output pointer to be null when the interface is refused.
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

UINT FakeDirect3D::GetAdapterCount() {
  calls.push_back("GetAdapterCount");
  return (UINT)adapters.size();
}

HRESULT FakeDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  calls.push_back("GetAdapterIdentifier");
  if (adapter >= adapters.size() || !identifier) return D3DERR_INVALIDCALL;
  // Clearing first matters for the copies below: strncpy stops one byte short of each array, and
  // that last zero byte terminates a long description.
  std::memset(identifier, 0, sizeof *identifier);
  std::strncpy(identifier->Description, adapters[adapter].description.c_str(), sizeof identifier->Description - 1);
  std::strncpy(identifier->Driver, "fake", sizeof identifier->Driver - 1);
  return S_OK;
}

// Keeps the adapter's own order. An unknown adapter yields an empty list, so its mode count is 0
// and each EnumAdapterModes index is rejected.
std::vector<D3DDISPLAYMODE> FakeDirect3D::ModesOf(UINT adapter, D3DFORMAT format) const {
  std::vector<D3DDISPLAYMODE> found;
  if (adapter >= adapters.size()) return found;
  for (const D3DDISPLAYMODE& mode : adapters[adapter].modes)
    if (mode.Format == format) found.push_back(mode);
  return found;
}

UINT FakeDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  calls.push_back("GetAdapterModeCount");
  return (UINT)ModesOf(adapter, format).size();
}

HRESULT FakeDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
  calls.push_back("EnumAdapterModes");
  std::vector<D3DDISPLAYMODE> modes = ModesOf(adapter, format);
  // The index counts only modes of the requested format. If the adapter lists X8R8G8B8, R5G6B5,
  // X8R8G8B8, index 1 for X8R8G8B8 is the third entry and index 2 is invalid.
  if (mode >= modes.size() || !displayMode) return D3DERR_INVALIDCALL;
  *displayMode = modes[mode];
  return S_OK;
}

HRESULT FakeDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  calls.push_back("GetAdapterDisplayMode");
  if (adapter >= adapters.size() || !mode) return D3DERR_INVALIDCALL;
  *mode = adapters[adapter].desktop;
  return S_OK;
}

HRESULT FakeDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed) {
  calls.push_back("CheckDeviceType");
  // An unknown adapter is reported here as not available, whereas GetDeviceCaps calls it an
  // invalid call.
  if (adapter >= adapters.size() || !adapters[adapter].deviceTypes.count(deviceType)) return D3DERR_NOTAVAILABLE;
  bool ok;
  // A callback replaces the default rule entirely. By default A8R8G8B8 passes on X8R8G8B8, but
  // X8R8G8B8 on X1R5G5B5 does not.
  if (deviceTypeOk)
    ok = deviceTypeOk(adapter, deviceType, adapterFormat, backBufferFormat, windowed != FALSE);
  else
    ok = backBufferFormat == adapterFormat ||
         (adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8) ||
         (adapterFormat == D3DFMT_X1R5G5B5 && backBufferFormat == D3DFMT_A1R5G5B5);
  return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceFormat(UINT, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD, D3DRESOURCETYPE,
                                        D3DFORMAT checkFormat) {
  calls.push_back("CheckDeviceFormat");
  // Usage and resource type do not reach the callback, so it also decides queries that are not
  // about depth formats.
  bool ok = depthFormatOk ? depthFormatOk(deviceType, adapterFormat, checkFormat) : true;
  return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceMultiSampleType(UINT, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                                 D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) {
  calls.push_back("CheckDeviceMultiSampleType");
  // A negative count means unsupported; zero still succeeds. Without a callback,
  // D3DMULTISAMPLE_NONE gives 1 and other types give -1.
  int levels = multisampleLevels ? multisampleLevels(deviceType, surfaceFormat, windowed != FALSE, multiSampleType)
                                 : (multiSampleType == D3DMULTISAMPLE_NONE ? 1 : -1);
  if (levels < 0) return D3DERR_NOTAVAILABLE;
  // The quality pointer is optional, and it is left untouched when the type is unsupported.
  if (qualityLevels) *qualityLevels = (DWORD)levels;
  return S_OK;
}

HRESULT FakeDirect3D::CheckDepthStencilMatch(UINT, D3DDEVTYPE deviceType, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                             D3DFORMAT depthStencilFormat) {
  calls.push_back("CheckDepthStencilMatch");
  // The callback sees the render target and depth formats but not the adapter format.
  bool ok = depthMatchOk ? depthMatchOk(deviceType, renderTargetFormat, depthStencilFormat) : true;
  return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) {
  calls.push_back("CheckDeviceFormatConversion");
  return D3DERR_NOTAVAILABLE;
}

HRESULT FakeDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
  calls.push_back("GetDeviceCaps");
  if (adapter >= adapters.size() || !caps) return D3DERR_INVALIDCALL;
  // find is used because operator[] would add the missing type and make later queries succeed.
  auto found = adapters[adapter].deviceTypes.find(deviceType);
  if (found == adapters[adapter].deviceTypes.end()) return D3DERR_NOTAVAILABLE;
  *caps = found->second;
  // Set on the caller's copy, so the same stored caps can serve several adapters.
  caps->AdapterOrdinal = adapter;
  return S_OK;
}

HMONITOR FakeDirect3D::GetAdapterMonitor(UINT) { return nullptr; }

HRESULT FakeDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                   D3DPRESENT_PARAMETERS* presentationParameters,
                                   IDirect3DDevice9** returnedDeviceInterface) {
  calls.push_back("CreateDevice");
  // Cleared before the callback runs, so a refusal without a callback leaves the caller a null
  // device.
  if (returnedDeviceInterface) *returnedDeviceInterface = nullptr;
  if (!createDevice) return D3DERR_NOTAVAILABLE;
  // Arguments are passed on unchecked, including the adapter number; validating them is up to the
  // callback.
  return createDevice(adapter, deviceType, focusWindow, behaviorFlags, presentationParameters,
                      returnedDeviceInterface);
}
