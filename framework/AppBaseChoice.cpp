// AppBase: the initial choice of a windowed and a fullscreen configuration.
#include "enumeration/GrowArray.h"
#include "framework/AppBase.h"

namespace {

bool PassesTypeFilter(const DeviceEntry* device, bool halOnly, bool refOnly) {
  if (halOnly && device->deviceType != D3DDEVTYPE_HAL) return false;
  if (refOnly && device->deviceType != D3DDEVTYPE_REF) return false;
  return true;
}

// The list hands out untyped pointers, so T has to be the type it was filled with, and there must
// be at least one entry; neither is checked here.
template <typename T>
T FirstValue(GrowArray* list) {
  return *static_cast<T*>(list->GetAt(0));
}

}  // namespace

// Walks adapters, devices and combinations and keeps the best match so far. Returns false and
// leaves the settings alone if none fits; on success it fills the windowed half and sets
// settings.windowed.
bool AppBase::PickBestWindowedConfig(bool halOnly, bool refOnly) {
  D3DDISPLAYMODE primaryDesktopDisplayMode = {};
  direct3D->GetAdapterDisplayMode(0, &primaryDesktopDisplayMode);

  AdapterEntry* bestAdapter = nullptr;
  DeviceEntry* bestDevice = nullptr;
  FormatCombo* bestCombo = nullptr;
  bool stop = false;

  GrowArray* adapters = enumerator.adapterList;
  const UINT adapterCount = adapters ? adapters->Count() : 0;
  for (UINT a = 0; a < adapterCount && !stop; ++a) {
    AdapterEntry* adapter = static_cast<AdapterEntry*>(adapters->GetAt(a));
    for (UINT d = 0; d < adapter->deviceList->Count() && !stop; ++d) {
      DeviceEntry* device = static_cast<DeviceEntry*>(adapter->deviceList->GetAt(d));
      if (!PassesTypeFilter(device, halOnly, refOnly)) continue;
      for (UINT c = 0; c < device->comboList->Count(); ++c) {
        FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(c));
        if (!combo->windowed) continue;
        if (combo->adapterFormat != primaryDesktopDisplayMode.Format) continue;
        const bool hal = combo->deviceType == D3DDEVTYPE_HAL;
        const bool exact = hal && combo->backBufferFormat == combo->adapterFormat;
        // The first candidate is taken, a HAL one replaces a non-HAL one, and an exact one (HAL,
        // back buffer in the adapter format) ends the search. For example REF, then HAL with
        // A8R8G8B8 on X8R8G8B8, then HAL with X8R8G8B8 on X8R8G8B8: each replaces the one before.
        // A second inexact HAL entry would not.
        if (!bestCombo || (bestCombo->deviceType != D3DDEVTYPE_HAL && hal) || exact) {
          bestAdapter = adapter;
          bestDevice = device;
          bestCombo = combo;
          if (exact) {
            // The break leaves only the combination loop; stop ends the two outer ones.
            stop = true;
            break;
          }
        }
      }
    }
  }
  if (!bestCombo) return false;

  settings.windowed = true;
  settings.winAdapter = bestAdapter;
  settings.winDevice = bestDevice;
  settings.winCombo = bestCombo;
  settings.winMode = primaryDesktopDisplayMode;
  if (enumerator.wantDepthBuffer) settings.winDepthFormat = FirstValue<D3DFORMAT>(bestCombo->depthFormats);
  // First entries serve as the defaults, so the order in which the lists were filled decides them.
  settings.winMultisampleType = FirstValue<D3DMULTISAMPLE_TYPE>(bestCombo->multisampleTypes);
  settings.winMultisampleQuality = 0;
  settings.winVertexProcessing = FirstValue<VertexProcessingType>(bestCombo->vertexProcessingTypes);
  settings.winPresentInterval = FirstValue<UINT>(bestCombo->presentIntervals);
  return true;
}

bool AppBase::PickBestFullscreenConfig(bool halOnly, bool refOnly) {
  D3DDISPLAYMODE adapterDesktopDisplayMode = {};
  D3DDISPLAYMODE bestAdapterDesktopDisplayMode = {};
  AdapterEntry* bestAdapter = nullptr;
  DeviceEntry* bestDevice = nullptr;
  FormatCombo* bestCombo = nullptr;
  bool stop = false;

  GrowArray* adapters = enumerator.adapterList;
  const UINT adapterCount = adapters ? adapters->Count() : 0;
  for (UINT a = 0; a < adapterCount && !stop; ++a) {
    AdapterEntry* adapter = static_cast<AdapterEntry*>(adapters->GetAt(a));
    direct3D->GetAdapterDisplayMode(adapter->ordinal, &adapterDesktopDisplayMode);
    for (UINT d = 0; d < adapter->deviceList->Count() && !stop; ++d) {
      DeviceEntry* device = static_cast<DeviceEntry*>(adapter->deviceList->GetAt(d));
      if (!PassesTypeFilter(device, halOnly, refOnly)) continue;
      for (UINT c = 0; c < device->comboList->Count(); ++c) {
        FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(c));
        if (combo->windowed) continue;
        const bool hal = combo->deviceType == D3DDEVTYPE_HAL;
        const bool onDesktopFormat = combo->adapterFormat == adapterDesktopDisplayMode.Format;
        const bool exact = hal && onDesktopFormat && combo->backBufferFormat == combo->adapterFormat;
        // One rank more than in the windowed search: a HAL entry on this adapter's desktop format
        // also replaces a choice whose adapter format differs from it.
        if (!bestCombo || (bestCombo->deviceType != D3DDEVTYPE_HAL && hal) ||
            (hal && bestCombo->adapterFormat != adapterDesktopDisplayMode.Format && onDesktopFormat) || exact) {
          bestAdapter = adapter;
          bestDevice = device;
          bestCombo = combo;
          // The desktop mode is kept with its adapter, as the loop overwrites the other variable
          // for the next adapter and the mode search below needs the chosen one's.
          bestAdapterDesktopDisplayMode = adapterDesktopDisplayMode;
          if (exact) {
            stop = true;
            break;
          }
        }
      }
    }
  }
  if (!bestCombo) return false;

  // Looks for the desktop's own mode in the chosen format. Say the desktop is 1920x1080 at 60 Hz
  // and the list runs 640x480, 1920x1080 at 50, 1920x1080 at 60: the first is a stopgap, the
  // second wins by width, the third matches fully and ends the loop. Without a full match the last
  // mode of equal width stands, or failing that the first one in the format.
  D3DDISPLAYMODE bestDisplayMode = {};
  for (UINT m = 0; m < bestAdapter->modeList->Count(); ++m) {
    const D3DDISPLAYMODE mode = *static_cast<D3DDISPLAYMODE*>(bestAdapter->modeList->GetAt(m));
    if (mode.Format != bestCombo->adapterFormat) continue;
    if (mode.Width == bestAdapterDesktopDisplayMode.Width && mode.Height == bestAdapterDesktopDisplayMode.Height &&
        mode.RefreshRate == bestAdapterDesktopDisplayMode.RefreshRate) {
      bestDisplayMode = mode;
      break;
    }
    if (mode.Width == bestAdapterDesktopDisplayMode.Width)
      bestDisplayMode = mode;
    else if (bestDisplayMode.Width == 0)
      bestDisplayMode = mode;
  }

  settings.windowed = false;
  settings.fsAdapter = bestAdapter;
  settings.fsDevice = bestDevice;
  settings.fsCombo = bestCombo;
  settings.fsMode = bestDisplayMode;
  if (enumerator.wantDepthBuffer) settings.fsDepthFormat = FirstValue<D3DFORMAT>(bestCombo->depthFormats);
  settings.fsMultisampleType = FirstValue<D3DMULTISAMPLE_TYPE>(bestCombo->multisampleTypes);
  settings.fsMultisampleQuality = 0;
  settings.fsVertexProcessing = FirstValue<VertexProcessingType>(bestCombo->vertexProcessingTypes);
  settings.fsPresentInterval = D3DPRESENT_INTERVAL_DEFAULT;
  return true;
}

// The order matters: both searches write settings.windowed, so the windowed one, run last, wins
// when both succeed unless preferFullscreen is set. Both halves are filled where possible, which
// lets SwitchFullscreen change over later without a new search.
HRESULT AppBase::ChooseInitialSettings() {
  const bool foundFullscreen = PickBestFullscreenConfig(false, false);
  const bool foundWindowed = PickBestWindowedConfig(false, false);
  if (preferFullscreen && foundFullscreen) settings.windowed = false;
  if (!foundWindowed && foundFullscreen) settings.windowed = false;
  return (foundFullscreen || foundWindowed) ? S_OK : NoUsableDevice;
}
