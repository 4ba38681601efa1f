/*
 * Finds out what the machine's display adapters can do and keeps it as a tree of adapters, devices
 * and format combinations. ScanHardware gathers each adapter's display modes, ScanDeviceTypes
 * queries its device types, and ScanFormatCombos tries the format pairs and lets the Collect
 * methods fill each combination's lists. An entry joins its parent's list only after its own scan,
 * and is deleted if nothing usable was found, so a listed adapter has a device and a listed device
 * has a combination. The minimums, switches and accept callback are read during the scan and must
 * be set before it.
 */
#include "enumeration/DeviceEnumerator.h"

#include <algorithm>
#include <memory>
#include <new>

#include "enumeration/GrowArray.h"

namespace {

const D3DFORMAT adapterFormatsToTry[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10};
// The order here is the order of each adapter's deviceList, so a hardware device precedes the
// reference one.
const D3DDEVTYPE devTypeArray[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
const D3DFORMAT backBufferFormatArray[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                           D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
// Full screen is tried first, so it precedes the windowed combination of the same formats.
const bool isWindowedArray[] = {false, true};
const D3DFORMAT depthStencilFormatArray[] = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8,
                                             D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
// DEFAULT is 0 and the others are single bits, IMMEDIATE being the top one, so they can be tested
// against the PresentationIntervals mask.
const UINT piArray[] = {(UINT)D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                        D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR};

// The two kinds are read differently: GetAt on a pointer array gives the stored pointer itself,
// while on a value array it gives the address of the element, which has to be dereferenced. Either
// function returns null when memory runs out.
GrowArray* NewPointerArray() { return new (std::nothrow) GrowArray(1, 0); }
GrowArray* NewValueArray(int elementSize) { return new (std::nothrow) GrowArray(0, elementSize); }

}  // namespace

DeviceEnumerator::~DeviceEnumerator() { DeleteTree(); }

// Deletes the adapter entries before the list that points to them. The nulled members let the
// destructor or another scan call it again.
void DeviceEnumerator::DeleteTree() {
  if (adapterList) {
    for (UINT i = 0; i < adapterList->Count(); ++i) delete static_cast<AdapterEntry*>(adapterList->GetAt(i));
    delete adapterList;
    adapterList = nullptr;
  }
  delete adapterFormatsTried;
  adapterFormatsTried = nullptr;
}

HRESULT DeviceEnumerator::ScanHardware() {
  // Scratch list of the formats one adapter can display. It is reused for each adapter and freed
  // on every return path.
  std::unique_ptr<GrowArray> adapterFormatList(NewValueArray(sizeof(D3DFORMAT)));
  // This check and the next come before DeleteTree, so a scan that cannot start leaves the
  // previous tree in place. A later failure leaves a partial tree, which the next DeleteTree
  // removes.
  if (!d3d) return E_FAIL;
  if (!adapterFormatList) return E_OUTOFMEMORY;

  // A second scan replaces the tree of the first.
  DeleteTree();
  adapterList = NewPointerArray();
  if (!adapterList) return E_OUTOFMEMORY;
  adapterFormatsTried = NewValueArray(sizeof(D3DFORMAT));
  if (!adapterFormatsTried) return E_OUTOFMEMORY;
  for (D3DFORMAT format : adapterFormatsToTry) {
    HRESULT hr = adapterFormatsTried->Add(&format);
    if (FAILED(hr)) return hr;
  }

  const UINT adapterCount = d3d->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal) {
    AdapterEntry* adapter = new (std::nothrow) AdapterEntry;
    if (!adapter) return E_OUTOFMEMORY;
    adapter->modeList = NewValueArray(sizeof(D3DDISPLAYMODE));
    adapter->deviceList = NewPointerArray();
    if (!adapter->modeList || !adapter->deviceList) {
      // Until it is added to adapterList the entry belongs to this loop, so each early exit has to
      // delete it.
      delete adapter;
      return E_OUTOFMEMORY;
    }
    adapter->ordinal = ordinal;
    d3d->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);

    // Without this, formats of the previous adapter would be tried on this one.
    adapterFormatList->Clear();
    for (UINT f = 0; f < adapterFormatsTried->Count(); ++f) {
      D3DFORMAT format = *static_cast<D3DFORMAT*>(adapterFormatsTried->GetAt(f));
      // Direct3D 9 lists modes per format, so each candidate format needs its own count and loop.
      const UINT modeCount = d3d->GetAdapterModeCount(ordinal, format);
      for (UINT index = 0; index < modeCount; ++index) {
        D3DDISPLAYMODE mode = {};
        d3d->EnumAdapterModes(ordinal, format, index, &mode);
        if (mode.Width < modeMinWidth || mode.Height < modeMinHeight || RgbBitsOfFormat(mode.Format) < colorBitsMin)
          continue;
        adapter->modeList->Add(&mode);
        // A format is noted once, however many sizes and refresh rates it comes with, and only if
        // one of its modes met the minimums. An adapter with no acceptable mode therefore yields
        // no combinations and is dropped below.
        if (!adapterFormatList->Contains(&mode.Format)) adapterFormatList->Add(&mode.Format);
      }
    }

    // The guard keeps GetAt(0) off an empty list. The sort works in place on the array's own
    // storage, which holds the modes side by side.
    if (adapter->modeList->Count() > 0) {
      D3DDISPLAYMODE* modes = static_cast<D3DDISPLAYMODE*>(adapter->modeList->GetAt(0));
      std::sort(modes, modes + adapter->modeList->Count(),
                [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return CompareModes(a, b) < 0; });
    }

    HRESULT hr = ScanDeviceTypes(adapter, adapterFormatList.get());
    if (FAILED(hr)) {
      delete adapter;
      return hr;
    }
    // A record that could not be appended is left out, and deleted so it does not leak.
    if (adapter->deviceList->Count() == 0 || FAILED(adapterList->Add(adapter))) delete adapter;
  }
  return S_OK;
}

// Adds one entry for each device type the adapter supports. An unsupported type is skipped, while
// running out of memory ends the whole scan.
HRESULT DeviceEnumerator::ScanDeviceTypes(AdapterEntry* adapter, GrowArray* adapterFormats) {
  for (D3DDEVTYPE deviceType : devTypeArray) {
    DeviceEntry* device = new (std::nothrow) DeviceEntry;
    if (!device) return E_OUTOFMEMORY;
    device->comboList = NewPointerArray();
    if (!device->comboList) {
      delete device;
      return E_OUTOFMEMORY;
    }
    device->ordinal = adapter->ordinal;
    device->deviceType = deviceType;
    // Failure means that this type is not available on the adapter, which is an ordinary result
    // and no error.
    if (FAILED(d3d->GetDeviceCaps(adapter->ordinal, deviceType, &device->caps))) {
      delete device;
      continue;
    }
    HRESULT hr = ScanFormatCombos(device, adapterFormats);
    if (FAILED(hr)) {
      delete device;
      return hr;
    }
    // A successful Add hands the device over to the adapter's list; otherwise it is deleted here.
    if (device->comboList->Count() == 0 || FAILED(adapter->deviceList->Add(device))) delete device;
  }
  return S_OK;
}

// Tries each display format with six back buffer formats, full screen and windowed, so two display
// formats give at most 24 combinations. The only error it returns is E_OUTOFMEMORY; an unsuitable
// combination is just left out.
HRESULT DeviceEnumerator::ScanFormatCombos(DeviceEntry* device, GrowArray* adapterFormats) {
  for (UINT f = 0; f < adapterFormats->Count(); ++f) {
    const D3DFORMAT adapterFormat = *static_cast<D3DFORMAT*>(adapterFormats->GetAt(f));
    for (D3DFORMAT backBufferFormat : backBufferFormatArray) {
      if (AlphaBitsOfFormat(backBufferFormat) < alphaBitsMin) continue;
      for (bool windowed : isWindowedArray) {
        // With both windowedOnly and fullscreenOnly set, these two lines reject everything and the
        // scan finds no device.
        if (!windowed && windowedOnly) continue;
        if (windowed && fullscreenOnly) continue;
        if (FAILED(d3d->CheckDeviceType(device->ordinal, device->deviceType, adapterFormat, backBufferFormat,
                                        windowed)))
          continue;

        FormatCombo* combo = new (std::nothrow) FormatCombo;
        if (!combo) return E_OUTOFMEMORY;
        combo->depthFormats = NewValueArray(sizeof(D3DFORMAT));
        combo->multisampleTypes = NewValueArray(sizeof(D3DMULTISAMPLE_TYPE));
        combo->multisampleQualities = NewValueArray(sizeof(DWORD));
        combo->conflicts = NewValueArray(sizeof(DSMSConflict));
        combo->vertexProcessingTypes = NewValueArray(sizeof(VertexProcessingType));
        combo->presentIntervals = NewValueArray(sizeof(UINT));
        if (!combo->depthFormats || !combo->multisampleTypes || !combo->multisampleQualities ||
            !combo->conflicts || !combo->vertexProcessingTypes || !combo->presentIntervals) {
          delete combo;
          return E_OUTOFMEMORY;
        }
        combo->ordinal = device->ordinal;
        combo->deviceType = device->deviceType;
        combo->adapterFormat = adapterFormat;
        combo->backBufferFormat = backBufferFormat;
        combo->windowed = windowed;

        // When no depth buffer is wanted the list stays empty and the combination is kept; when
        // one is wanted, an empty list rules it out.
        if (wantDepthBuffer) {
          CollectDepthFormats(combo);
          if (combo->depthFormats->Count() == 0) {
            delete combo;
            continue;
          }
        }
        CollectMultisampleTypes(combo);
        if (combo->multisampleTypes->Count() == 0) {
          delete combo;
          continue;
        }
        // Needs the depth formats and multisample types collected above, since it tests their
        // pairs.
        CollectConflicts(combo);
        CollectVertexProcessing(device, combo);
        if (combo->vertexProcessingTypes->Count() == 0) {
          delete combo;
          continue;
        }
        // No check for an empty list follows, because the default interval is accepted for every
        // combination.
        CollectPresentIntervals(device, combo);
        if (FAILED(device->comboList->Add(combo))) delete combo;
      }
    }
  }
  return S_OK;
}

// A format has to pass two separate questions: whether the device supports it as a depth surface
// under this display format, and whether it can be paired with this back buffer format.
void DeviceEnumerator::CollectDepthFormats(FormatCombo* combo) {
  for (D3DFORMAT depthFormat : depthStencilFormatArray) {
    if (DepthBitsOfFormat(depthFormat) < depthBitsMin) continue;
    if (StencilBitsOfFormat(depthFormat) < stencilBitsMin) continue;
    if (FAILED(d3d->CheckDeviceFormat(combo->ordinal, combo->deviceType, combo->adapterFormat,
                                      D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat)))
      continue;
    if (FAILED(d3d->CheckDepthStencilMatch(combo->ordinal, combo->deviceType, combo->adapterFormat,
                                           combo->backBufferFormat, depthFormat)))
      continue;
    combo->depthFormats->Add(&depthFormat);
  }
}

void DeviceEnumerator::CollectMultisampleTypes(FormatCombo* combo) {
  // Counts in a DWORD because an enum has no increment. All values from 0 to 16 are tried,
  // including the non-maskable type at 1.
  for (DWORD value = D3DMULTISAMPLE_NONE; value <= D3DMULTISAMPLE_16_SAMPLES; ++value) {
    D3DMULTISAMPLE_TYPE type = (D3DMULTISAMPLE_TYPE)value;
    DWORD qualityLevels = 0;
    if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(combo->ordinal, combo->deviceType, combo->backBufferFormat,
                                                  combo->windowed, type, &qualityLevels))) {
      combo->multisampleTypes->Add(&type);
      // Parallel to multisampleTypes: entry i here belongs to type i there, so both must be added
      // together. The value is a count of levels, so the highest quality to ask for is one less.
      combo->multisampleQualities->Add(&qualityLevels);
    }
  }
}

// Records the pairs of depth format and multisample type that cannot be used together. Both stay
// in their lists, as each may still work with another partner. Two depth formats and three types
// mean six checks.
void DeviceEnumerator::CollectConflicts(FormatCombo* combo) {
  for (UINT d = 0; d < combo->depthFormats->Count(); ++d) {
    const D3DFORMAT depthFormat = *static_cast<D3DFORMAT*>(combo->depthFormats->GetAt(d));
    for (UINT m = 0; m < combo->multisampleTypes->Count(); ++m) {
      const D3DMULTISAMPLE_TYPE type = *static_cast<D3DMULTISAMPLE_TYPE*>(combo->multisampleTypes->GetAt(m));
      // The back buffer was checked for this type earlier, and here the same question is put for
      // the depth format. The number of quality levels is not needed, hence the null.
      if (FAILED(d3d->CheckDeviceMultiSampleType(combo->ordinal, combo->deviceType, depthFormat, combo->windowed,
                                                 type, nullptr))) {
        DSMSConflict conflict = {depthFormat, type};
        combo->conflicts->Add(&conflict);
      }
    }
  }
}

// Without a callback everything is accepted.
bool DeviceEnumerator::Accepts(const D3DCAPS9& caps, VertexProcessingType type, D3DFORMAT backBufferFormat) const {
  return acceptCallback == nullptr || acceptCallback(&caps, type, backBufferFormat);
}

// Fills the list from pure hardware down to software. A device with hardware transform but no pure
// mode, and with mixed processing not allowed, gets hardware then software, if the callback
// agrees. If the callback refuses them all, the list stays empty and ScanFormatCombos drops the
// combination.
void DeviceEnumerator::CollectVertexProcessing(DeviceEntry* device, FormatCombo* combo) {
  const D3DCAPS9& caps = device->caps;
  VertexProcessingType type;
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if ((caps.DevCaps & D3DDEVCAPS_PUREDEVICE) && Accepts(caps, PURE_HARDWARE_VP, combo->backBufferFormat)) {
      type = PURE_HARDWARE_VP;
      combo->vertexProcessingTypes->Add(&type);
    }
    if (Accepts(caps, HARDWARE_VP, combo->backBufferFormat)) {
      type = HARDWARE_VP;
      combo->vertexProcessingTypes->Add(&type);
    }
    if (allowMixedVertexProcessing && Accepts(caps, MIXED_VP, combo->backBufferFormat)) {
      type = MIXED_VP;
      combo->vertexProcessingTypes->Add(&type);
    }
  }
  // Outside the hardware test, because software processing needs no transform support from the
  // device.
  if (Accepts(caps, SOFTWARE_VP, combo->backBufferFormat)) {
    type = SOFTWARE_VP;
    combo->vertexProcessingTypes->Add(&type);
  }
}

void DeviceEnumerator::CollectPresentIntervals(DeviceEntry* device, FormatCombo* combo) {
  for (UINT interval : piArray) {
    // Direct3D 9 offers intervals of two or more refreshes only in full screen.
    if (combo->windowed && (interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
                            interval == D3DPRESENT_INTERVAL_FOUR))
      continue;
    // The default interval is 0, so the mask test alone would reject it. A windowed device whose
    // caps report IMMEDIATE, ONE and TWO gets IMMEDIATE, DEFAULT and ONE.
    if (interval == D3DPRESENT_INTERVAL_DEFAULT || (device->caps.PresentationIntervals & interval))
      combo->presentIntervals->Add(&interval);
  }
}
