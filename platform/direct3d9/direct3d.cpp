// IDirect3D9: one adapter, the display the host reports, and the questions about what our
// devices support on it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/direct3d9/caps.h"
#include "platform/direct3d9/device.h"
#include "platform/direct3d9/display_host.h"
#include "platform/direct3d9/format_support.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace d3d9 {

namespace {

// A device type we offer: HAL and REF. SW needs a registered rasteriser, which there is none of.
HRESULT CheckDeviceTypeValue(D3DDEVTYPE type) {
  if (type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF) return D3D_OK;
  // These are real device types that we do not offer, so they get a different error from values
  // outside the enumeration.
  if (type == D3DDEVTYPE_SW || type == D3DDEVTYPE_NULLREF) return D3DERR_NOTAVAILABLE;
  return D3DERR_INVALIDCALL;
}

// Answers questions from the format predicates and the host's current data, keeping nothing but
// the host pointer and a reference count. Adapter 0 is the one valid adapter. The mode methods and
// the full-screen check share ModesOf, so they agree on which modes exist, and the device queries
// share CheckDeviceTypeValue. CreateDevice passes this object and the host on to Device::Create.
class Direct3D final : public IDirect3D9 {
 public:
  // The host is borrowed: it is not deleted here and must outlive this object.
  explicit Direct3D(DisplayHost* host) : host_(host) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
      *object = static_cast<IDirect3D9*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // Keeps an extra Release from wrapping the unsigned count round to its maximum.
    if (references_ == 0) return 0;
    // The count is copied because references_ no longer exists once the object has deleted itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    // Fields that are not assigned below, such as the vendor and device numbers, therefore read as
    // zero.
    std::memset(identifier, 0, sizeof(*identifier));
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "scanblur.so");
    // The host's text goes through %s so that a percent sign in it is not taken as a format, and
    // snprintf cuts it to fit the field.
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s", host_->AdapterDescription());
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY1");
    // Four 16-bit parts, highest first: 9, 1, 0, 0, which reads as version 9.1.0.0.
    identifier->DriverVersion.QuadPart = (9LL << 48) | (1LL << 32);
    identifier->DeviceIdentifier = {0x5363616e, 0x626c, 0x7572, {0x43, 0x50, 0x55, 0x20, 0x72, 0x61, 0x73, 0x74}};
    identifier->WHQLLevel = 0;
    return D3D_OK;
  }

  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter != 0) return 0;
    // A format that cannot be displayed gives an empty list and so a count of 0, not an error.
    return static_cast<UINT>(ModesOf(format).size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    // The list is rebuilt from the host on each call. Its fixed order is what makes an index mean
    // the same mode from one call to the next, as long as the host's modes do not change.
    std::vector<D3DDISPLAYMODE> modes = ModesOf(format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = host_->CurrentMode();
    return D3D_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr;
    if (!IsDisplayFormat(adapterFormat) || !IsBackBufferFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
    if (DisplayFormatOf(backBufferFormat) != adapterFormat) return D3DERR_NOTAVAILABLE;
    // A window shares the desktop, so the adapter format must be the current one, and
    // D3DFMT_A2R10G10B10 is refused even then. Full screen needs at least one mode in that format
    // instead.
    if (windowed) {
      if (adapterFormat != host_->CurrentMode().Format || adapterFormat == D3DFMT_A2R10G10B10)
        return D3DERR_NOTAVAILABLE;
    } else if (ModesOf(adapterFormat).empty()) {
      return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                        D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
    // Usage bits outside the list, such as D3DUSAGE_QUERY_FILTER, make the answer not available,
    // whatever the format.
    if (usage & ~known) return D3DERR_NOTAVAILABLE;
    switch (resourceType) {
      case D3DRTYPE_SURFACE:
        // A surface cannot be both depth-stencil and render target, so asking for both fails
        // before the format matters.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
          return (usage & D3DUSAGE_RENDERTARGET) || !IsDepthStencilFormat(checkFormat) ? D3DERR_NOTAVAILABLE : D3D_OK;
        if (usage & D3DUSAGE_RENDERTARGET) return IsRenderTargetFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return IsTextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
      case D3DRTYPE_TEXTURE:
      case D3DRTYPE_CUBETEXTURE:
      case D3DRTYPE_VOLUMETEXTURE:
        if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) && resourceType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
        if (!IsTextureFormat(checkFormat)) return D3DERR_NOTAVAILABLE;
        // A render-target texture must be in both format lists, since it is sampled as well as
        // drawn to.
        if ((usage & D3DUSAGE_RENDERTARGET) && !IsRenderTargetFormat(checkFormat)) return D3DERR_NOTAVAILABLE;
        // D3DOK_NOAUTOGEN is a success code: the texture can be created but its mipmaps are not
        // generated. SUCCEEDED accepts it, while a comparison with D3D_OK does not.
        return (usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
      case D3DRTYPE_VERTEXBUFFER:
        return checkFormat == D3DFMT_VERTEXDATA && !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
      case D3DRTYPE_INDEXBUFFER:
        return (checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32) &&
                       !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
      default:
        return D3DERR_INVALIDCALL;
    }
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL,
                                     D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override {
    // Cleared before the checks so that each failing return leaves a count of 0.
    if (qualityLevels) *qualityLevels = 0;
    // A value past 16 samples is an invalid call, while a valid but unsupported one, such as 4
    // samples, is reported further down as not available.
    if (adapter != 0 || multiSampleType > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr;
    if (!IsRenderTargetFormat(surfaceFormat) && !IsDepthStencilFormat(surfaceFormat)) return D3DERR_INVALIDCALL;
    if (multiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;  // no multisampling
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr;
    // The adapter format is checked for being a display format but is not compared with the other
    // two.
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    // Any depth format works with any colour target: they are separate arrays in memory.
    if (!IsRenderTargetFormat(renderTargetFormat) || !IsDepthStencilFormat(depthStencilFormat))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr;
    // The two sides differ: the source may be in any render target format, the target must be a
    // back buffer format.
    return IsRenderTargetFormat(sourceFormat) && IsBackBufferFormat(targetFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDeviceTypeValue(deviceType);
    if (FAILED(hr)) return hr == D3DERR_NOTAVAILABLE ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
    FillDeviceCaps(deviceType, adapter, caps);
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    // The handle is a fixed non-null marker for adapter 0, not taken from a real monitor.
    return adapter == 0 ? reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(1)) : nullptr;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* presentationParameters,
                       IDirect3DDevice9** returnedDeviceInterface) override {
    // Cleared first so that a refused adapter leaves null. A null output pointer is not refused
    // here but passed on to Device::Create.
    if (returnedDeviceInterface) *returnedDeviceInterface = nullptr;
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return Device::Create(this, host_, deviceType, focusWindow, behaviorFlags, presentationParameters,
                          returnedDeviceInterface);
  }

 private:
  // Private, so outside code cannot delete the object directly and has to go through Release.
  ~Direct3D() override = default;

  // The host's modes in one format, ordered by size and then refresh rate, without repeats.
  std::vector<D3DDISPLAYMODE> ModesOf(D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    if (!IsDisplayFormat(format)) return modes;
    for (const D3DDISPLAYMODE& mode : host_->Modes())
      if (mode.Format == format) modes.push_back(mode);
    // The format is left out because the modes kept here share it. Sorting and removing repeats
    // must use the same key: std::unique drops neighbours only, so equal modes have to be adjacent
    // first. 800x600 at 75, 640x480 at 60, 800x600 at 60 and 640x480 at 60 become 640x480 at 60,
    // 800x600 at 60, 800x600 at 75.
    auto key = [](const D3DDISPLAYMODE& m) { return std::make_tuple(m.Width, m.Height, m.RefreshRate); };
    std::sort(modes.begin(), modes.end(),
              [&](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return key(a) < key(b); });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [&](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return key(a) == key(b); }),
                modes.end());
    return modes;
  }

  DisplayHost* host_;
  // Starts at 1 for the reference that Direct3DCreate9 gives its caller, who ends it with Release.
  ULONG references_ = 1;
};

}  // namespace
}  // namespace d3d9
}  // namespace scanblur

// Null is the sole sign of failure, whether the SDK version differs, there is no display host or
// memory runs out. The nothrow form of new keeps an allocation failure from leaving this function
// as an exception.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  if (!host) return nullptr;
  return new (std::nothrow) scanblur::d3d9::Direct3D(host);
}
