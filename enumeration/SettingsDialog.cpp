/*
 * Lets the user edit a working copy of the device settings through a chain of dependent combo
 * boxes. Selecting an item in code posts a selection-change message, and the handler for that box
 * stores the choice and refills the boxes that depend on it, so one pick runs down from adapter to
 * device, window mode, formats and multisampling. Handlers leave early when a box they read has no
 * selection. Windows reaches the object through a global pointer, and the enumeration tree must
 * outlive the dialog because item data and settings point into it.
 */
#include "enumeration/SettingsDialog.h"

#include <cstdio>
#include <cstring>

#include "enumeration/GrowArray.h"
#include "enumeration/ValueNames.h"
#include "framework/MediaLookup.h"

// The dialog procedure is static and has no object of its own, so it finds the instance here. The
// dialog constructed last takes the pointer over.
SettingsDialog* currentDialog = nullptr;

namespace {

// Item data carries formats, rates and levels as pointer-sized integers.
template <typename T>
const void* AsData(T value) {
  // Going through ULONG_PTR makes the integer pointer-sized before the pointer cast. The same
  // value gives the same pointer each time, which the search by item data depends on.
  return (const void*)(ULONG_PTR)value;
}
template <typename T>
T FromData(void* data) {
  return (T)(ULONG_PTR)data;
}

// Width goes in the low 16 bits and height in the high 16: 1024 by 768 becomes 0x03000400. The
// DWORD cast keeps the signed result of MAKELONG from being sign-extended in a 64-bit pointer.
const void* ResolutionData(UINT width, UINT height) { return AsData((DWORD)MAKELONG(width, height)); }

void ResolutionText(char (&text)[50], UINT width, UINT height) {
  std::snprintf(text, sizeof text, "%d by %d", (int)width, (int)height);
  text[sizeof text - 1] = '\0';
}

void RefreshRateText(char (&text)[50], UINT rate) {
  if (rate == 0)
    std::snprintf(text, sizeof text, "Default Rate");
  else
    std::snprintf(text, sizeof text, "%d Hz", (int)rate);
  text[sizeof text - 1] = '\0';
}

}  // namespace

SettingsDialog::SettingsDialog(DeviceEnumerator* enumerator, const DeviceSettings& settings)
    : enumerator(enumerator), workingSettings(settings) {
  currentDialog = this;
}

SettingsDialog::~SettingsDialog() {
  // Clears the pointer only if it is still this object's, so destroying an older dialog does not
  // detach a newer one.
  if (currentDialog == this) currentDialog = nullptr;
}

INT_PTR SettingsDialog::RunModal(HWND parent) {
  // Blocks until EndDialog, whose code becomes the result. The init parameter stays 0 because the
  // procedure uses currentDialog instead.
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kSettingsDialogResource), parent, DialogEntry, 0);
}

INT_PTR CALLBACK SettingsDialog::DialogEntry(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!currentDialog) return FALSE;
  return currentDialog->HandleDialogMessage(hDlg, message, wParam, lParam);
}

INT_PTR SettingsDialog::HandleDialogMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Must come before any list operation, since they address their controls through this window.
    dialogWindow = hDlg;
    GrowArray* adapters = enumerator->adapterList;
    for (UINT i = 0; adapters && i < adapters->Count(); ++i) {
      AdapterEntry* adapter = static_cast<AdapterEntry*>(adapters->GetAt(i));
      char description[512];
      CopyTextBounded(description, adapter->identifier.Description, sizeof description);
      ListAppend(IdcAdapterCombo, adapter, description);
      if (adapter->ordinal == workingSettings.CurrentAdapterOrdinal()) ListSelectByData(IdcAdapterCombo, adapter);
    }
    // Does nothing if the loop already selected the current adapter. With no adapters the box
    // stays empty, no message is posted and the other boxes are not filled.
    ListSelectDefault(IdcAdapterCombo);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;

  // Combo boxes also notify about focus, opening and closing; reacting to those would rebuild the
  // dependent lists without a new choice.
  const bool selectionChanged = HIWORD(wParam) == CBN_SELCHANGE;
  switch (LOWORD(wParam)) {
    case IdcAdapterCombo:
      if (selectionChanged) HandleAdapterPick();
      break;
    case IdcDeviceCombo:
      if (selectionChanged) HandleDevicePick();
      break;
    case IdcWindowedRadio:
    case IdcFullscreenRadio:
      HandleModeKindPick();
      break;
    case IdcAdapterFormatCombo:
      if (selectionChanged) HandleAdapterFormatPick();
      break;
    case IdcResolutionCombo:
      if (selectionChanged) HandleResolutionPick();
      break;
    case IdcRefreshRateCombo:
      if (selectionChanged) HandleRefreshPick();
      break;
    case IdcBackBufferFormatCombo:
      if (selectionChanged) HandleBackBufferPick();
      break;
    case IdcDepthStencilCombo:
      if (selectionChanged) HandleDepthFormatPick();
      break;
    case IdcMultisampleCombo:
      if (selectionChanged) HandleMultisamplePick();
      break;
    case IdcMultisampleQualityCombo:
      if (selectionChanged) HandleQualityPick();
      break;
    case IdcVertexProcessingCombo:
      if (selectionChanged) HandleVertexProcessingPick();
      break;
    case IdcPresentIntervalCombo:
      if (selectionChanged) HandlePresentIntervalPick();
      break;
    case IDOK:
      EndDialog(hDlg, IDOK);
      break;
    case IDCANCEL:
      // The handlers have been writing into workingSettings all along and nothing is rolled back
      // here, so the result code is what tells the caller whether to use them.
      EndDialog(hDlg, IDCANCEL);
      break;
  }
  return TRUE;
}

// Stores the adapter in the current half and rebuilds the device list from it. The rest follows
// when the message posted by the device selection arrives.
void SettingsDialog::HandleAdapterPick() {
  if (!ListHasSelection(IdcAdapterCombo)) return;
  AdapterEntry* adapter = static_cast<AdapterEntry*>(ListSelectedData(IdcAdapterCombo));
  (workingSettings.windowed ? workingSettings.winAdapter : workingSettings.fsAdapter) = adapter;

  ListReset(IdcDeviceCombo);
  for (UINT i = 0; i < adapter->deviceList->Count(); ++i) {
    DeviceEntry* device = static_cast<DeviceEntry*>(adapter->deviceList->GetAt(i));
    ListAppend(IdcDeviceCombo, device, DeviceTypeText(device->deviceType));
    // The current combination is still the one chosen earlier, so its device type is kept if the
    // new adapter offers it too. A half without a combination reads as type 0, matches nothing and
    // falls back to the first item.
    if (device->deviceType == workingSettings.CurrentDeviceType()) ListSelectByData(IdcDeviceCombo, device);
  }
  ListSelectDefault(IdcDeviceCombo);
}

void SettingsDialog::HandleDevicePick() {
  if (!ListHasSelection(IdcDeviceCombo)) return;
  DeviceEntry* device = static_cast<DeviceEntry*>(ListSelectedData(IdcDeviceCombo));
  (workingSettings.windowed ? workingSettings.winDevice : workingSettings.fsDevice) = device;

  // One combination of a kind is enough to make that kind selectable.
  bool windowedAvailable = false, fullscreenAvailable = false;
  for (UINT i = 0; i < device->comboList->Count(); ++i) {
    const FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(i));
    if (combo->windowed)
      windowedAvailable = true;
    else
      fullscreenAvailable = true;
  }
  EnableControl(IdcWindowedRadio, windowedAvailable);
  EnableControl(IdcFullscreenRadio, fullscreenAvailable);
  CheckRadioButton(dialogWindow, IdcWindowedRadio, IdcFullscreenRadio,
                   workingSettings.windowed && windowedAvailable ? IdcWindowedRadio : IdcFullscreenRadio);
  // CheckRadioButton changes the buttons without sending a click notification, so the handler is
  // called directly.
  HandleModeKindPick();
}

// Makes the radio buttons' state the current half and copies adapter and device into it, as the
// half being switched to may hold older ones. Then it refills the format, resolution and refresh
// boxes.
void SettingsDialog::HandleModeKindPick() {
  if (!ListHasSelection(IdcAdapterCombo) || !ListHasSelection(IdcDeviceCombo)) return;
  AdapterEntry* adapter = static_cast<AdapterEntry*>(ListSelectedData(IdcAdapterCombo));
  DeviceEntry* device = static_cast<DeviceEntry*>(ListSelectedData(IdcDeviceCombo));

  if (WindowedChecked()) {
    workingSettings.windowed = true;
    workingSettings.winAdapter = adapter;
    workingSettings.winDevice = device;
    // The windowed mode is not a choice here, so each of the next three boxes gets this mode's
    // value as its single item and is disabled.
    const D3DDISPLAYMODE& mode = workingSettings.winMode;

    ListReset(IdcAdapterFormatCombo);
    ListAppend(IdcAdapterFormatCombo, AsData(mode.Format), FormatText(mode.Format, true));
    // Selecting the single item still matters: its posted message leads to
    // HandleAdapterFormatPick, which fills the back-buffer list. Disabling the box does not stop
    // that message.
    ListSelectIndex(IdcAdapterFormatCombo, 0);
    EnableControl(IdcAdapterFormatCombo, false);

    char text[50];
    ListReset(IdcResolutionCombo);
    ResolutionText(text, mode.Width, mode.Height);
    ListAppend(IdcResolutionCombo, ResolutionData(mode.Width, mode.Height), text);
    ListSelectIndex(IdcResolutionCombo, 0);
    EnableControl(IdcResolutionCombo, false);

    ListReset(IdcRefreshRateCombo);
    RefreshRateText(text, mode.RefreshRate);
    ListAppend(IdcRefreshRateCombo, AsData(mode.RefreshRate), text);
    ListSelectIndex(IdcRefreshRateCombo, 0);
    EnableControl(IdcRefreshRateCombo, false);
  } else {
    workingSettings.windowed = false;
    workingSettings.fsAdapter = adapter;
    workingSettings.fsDevice = device;

    ListReset(IdcAdapterFormatCombo);
    for (UINT i = 0; i < device->comboList->Count(); ++i) {
      const FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(i));
      const char* text = FormatText(combo->adapterFormat, true);
      // Several combinations can share an adapter format and differ in back buffer, so a text
      // already listed is skipped.
      if (ListHasText(IdcAdapterFormatCombo, text)) continue;
      ListAppend(IdcAdapterFormatCombo, AsData(combo->adapterFormat), text);
      if (combo->adapterFormat == workingSettings.fsMode.Format)
        ListSelectByData(IdcAdapterFormatCombo, AsData(combo->adapterFormat));
    }
    ListSelectDefault(IdcAdapterFormatCombo);
    EnableControl(IdcAdapterFormatCombo, true);
    EnableControl(IdcResolutionCombo, true);
    EnableControl(IdcRefreshRateCombo, true);
  }
}

// In fullscreen this stores the format and lists the resolutions available in it. In both modes it
// then lists the back-buffer formats that go with the current adapter format.
void SettingsDialog::HandleAdapterFormatPick() {
  if (!WindowedChecked()) {
    if (!ListHasSelection(IdcAdapterCombo) || !ListHasSelection(IdcAdapterFormatCombo)) return;
    AdapterEntry* adapter = static_cast<AdapterEntry*>(ListSelectedData(IdcAdapterCombo));
    const D3DFORMAT adapterFormat = FromData<D3DFORMAT>(ListSelectedData(IdcAdapterFormatCombo));
    D3DDISPLAYMODE& fsMode = workingSettings.fsMode;
    fsMode.Format = adapterFormat;

    ListReset(IdcResolutionCombo);
    for (UINT i = 0; i < adapter->modeList->Count(); ++i) {
      const D3DDISPLAYMODE mode = *static_cast<D3DDISPLAYMODE*>(adapter->modeList->GetAt(i));
      if (mode.Format != adapterFormat) continue;
      char text[50];
      ResolutionText(text, mode.Width, mode.Height);
      // A size occurs once per refresh rate in the mode list: 800 by 600 at 60 and 75 Hz gives one
      // line here and two in the refresh box.
      if (ListHasText(IdcResolutionCombo, text)) continue;
      ListAppend(IdcResolutionCombo, ResolutionData(mode.Width, mode.Height), text);
      // fsMode still holds the earlier width and height, because HandleResolutionPick writes the
      // new ones later. That keeps the user's resolution across a format change when the new
      // format has it.
      if (mode.Width == fsMode.Width && mode.Height == fsMode.Height)
        ListSelectByData(IdcResolutionCombo, ResolutionData(mode.Width, mode.Height));
    }
    ListSelectDefault(IdcResolutionCombo);
  }

  if (!ListHasSelection(IdcDeviceCombo)) return;
  DeviceEntry* device = static_cast<DeviceEntry*>(ListSelectedData(IdcDeviceCombo));
  // Read after the fullscreen branch has stored its new format, so the filter below uses the
  // format just picked.
  const D3DFORMAT currentAdapterFormat = workingSettings.CurrentMode().Format;
  ListReset(IdcBackBufferFormatCombo);
  for (UINT i = 0; i < device->comboList->Count(); ++i) {
    const FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(i));
    if (combo->windowed != workingSettings.windowed || combo->adapterFormat != currentAdapterFormat) continue;
    const char* text = FormatText(combo->backBufferFormat, true);
    if (ListHasText(IdcBackBufferFormatCombo, text)) continue;
    ListAppend(IdcBackBufferFormatCombo, AsData(combo->backBufferFormat), text);
    if (combo->backBufferFormat == workingSettings.CurrentBackBufferFormat())
      ListSelectByData(IdcBackBufferFormatCombo, AsData(combo->backBufferFormat));
  }
  ListSelectDefault(IdcBackBufferFormatCombo);
}

void SettingsDialog::HandleResolutionPick() {
  // Filling the boxes for windowed mode posts a message for this one too. Without this exit the
  // windowed size would overwrite the fullscreen mode.
  if (workingSettings.windowed) return;
  if (!ListHasSelection(IdcAdapterCombo) || !ListHasSelection(IdcResolutionCombo) ||
      !ListHasSelection(IdcAdapterFormatCombo))
    return;
  AdapterEntry* adapter = static_cast<AdapterEntry*>(ListSelectedData(IdcAdapterCombo));
  const DWORD resolution = FromData<DWORD>(ListSelectedData(IdcResolutionCombo));
  D3DDISPLAYMODE& fsMode = workingSettings.fsMode;
  // Undoes the packing of ResolutionData: 0x03000400 gives width 0x0400 = 1024 and height 0x0300 =
  // 768.
  fsMode.Width = LOWORD(resolution);
  fsMode.Height = HIWORD(resolution);
  const D3DFORMAT adapterFormat = FromData<D3DFORMAT>(ListSelectedData(IdcAdapterFormatCombo));

  ListReset(IdcRefreshRateCombo);
  for (UINT i = 0; i < adapter->modeList->Count(); ++i) {
    const D3DDISPLAYMODE mode = *static_cast<D3DDISPLAYMODE*>(adapter->modeList->GetAt(i));
    if (mode.Format != adapterFormat || mode.Width != fsMode.Width || mode.Height != fsMode.Height) continue;
    char text[50];
    RefreshRateText(text, mode.RefreshRate);
    if (ListHasText(IdcRefreshRateCombo, text)) continue;
    ListAppend(IdcRefreshRateCombo, AsData(mode.RefreshRate), text);
    // Keeps the earlier refresh rate if the new resolution supports it; otherwise the first item
    // is taken below.
    if (mode.RefreshRate == fsMode.RefreshRate) ListSelectByData(IdcRefreshRateCombo, AsData(mode.RefreshRate));
  }
  ListSelectDefault(IdcRefreshRateCombo);
}

void SettingsDialog::HandleRefreshPick() {
  // As with the resolution, the message from the windowed fill must not reach fsMode.
  if (workingSettings.windowed || !ListHasSelection(IdcRefreshRateCombo)) return;
  workingSettings.fsMode.RefreshRate = FromData<UINT>(ListSelectedData(IdcRefreshRateCombo));
}

// Finds the combination matching window mode, adapter format and back-buffer format, makes it
// current, and fills the depth, vertex processing and present interval boxes from its lists.
void SettingsDialog::HandleBackBufferPick() {
  if (!ListHasSelection(IdcDeviceCombo) || !ListHasSelection(IdcAdapterFormatCombo) ||
      !ListHasSelection(IdcBackBufferFormatCombo))
    return;
  DeviceEntry* device = static_cast<DeviceEntry*>(ListSelectedData(IdcDeviceCombo));
  const D3DFORMAT adapterFormat = FromData<D3DFORMAT>(ListSelectedData(IdcAdapterFormatCombo));
  const D3DFORMAT backBufferFormat = FromData<D3DFORMAT>(ListSelectedData(IdcBackBufferFormatCombo));

  FormatCombo* found = nullptr;
  for (UINT i = 0; i < device->comboList->Count() && !found; ++i) {
    FormatCombo* combo = static_cast<FormatCombo*>(device->comboList->GetAt(i));
    if (combo->windowed == workingSettings.windowed && combo->adapterFormat == adapterFormat &&
        combo->backBufferFormat == backBufferFormat)
      found = combo;
  }
  // Without a match the previous combination and the dependent boxes stay as they were.
  if (!found) return;
  (workingSettings.windowed ? workingSettings.winCombo : workingSettings.fsCombo) = found;

  // The combination is stored before this fill because HandleDepthFormatPick, triggered by the
  // selection made here, reads its multisample lists from the current combination.
  ListReset(IdcDepthStencilCombo);
  if (enumerator->wantDepthBuffer) {
    for (UINT i = 0; i < found->depthFormats->Count(); ++i) {
      const D3DFORMAT format = *static_cast<D3DFORMAT*>(found->depthFormats->GetAt(i));
      ListAppend(IdcDepthStencilCombo, AsData(format), FormatText(format, true));
      if (format == workingSettings.CurrentDepthFormat()) ListSelectByData(IdcDepthStencilCombo, AsData(format));
    }
    ListSelectDefault(IdcDepthStencilCombo);
  } else {
    EnableControl(IdcDepthStencilCombo, false);
    ListAppend(IdcDepthStencilCombo, nullptr, "(not used)");
    // The placeholder is selected like a real format so that its message still gets the
    // multisample list filled.
    ListSelectIndex(IdcDepthStencilCombo, 0);
  }

  ListReset(IdcVertexProcessingCombo);
  for (UINT i = 0; i < found->vertexProcessingTypes->Count(); ++i) {
    const VertexProcessingType type = *static_cast<VertexProcessingType*>(found->vertexProcessingTypes->GetAt(i));
    ListAppend(IdcVertexProcessingCombo, AsData(type), VertexProcessingText(type));
    if (type == workingSettings.CurrentVertexProcessing()) ListSelectByData(IdcVertexProcessingCombo, AsData(type));
  }
  // If the previous type is not offered, the first item wins, so the order of the combination's
  // list can decide the default.
  ListSelectDefault(IdcVertexProcessingCombo);

  ListReset(IdcPresentIntervalCombo);
  for (UINT i = 0; i < found->presentIntervals->Count(); ++i) {
    const UINT interval = *static_cast<UINT*>(found->presentIntervals->GetAt(i));
    ListAppend(IdcPresentIntervalCombo, AsData(interval), PresentIntervalText(interval));
    if (interval == workingSettings.CurrentPresentInterval())
      ListSelectByData(IdcPresentIntervalCombo, AsData(interval));
  }
  ListSelectDefault(IdcPresentIntervalCombo);
}

void SettingsDialog::HandleDepthFormatPick() {
  if (!ListHasSelection(IdcDepthStencilCombo)) return;
  const D3DFORMAT depthFormat = FromData<D3DFORMAT>(ListSelectedData(IdcDepthStencilCombo));
  // Without a depth buffer the item data is the placeholder's null, and the stored depth format is
  // left alone.
  if (enumerator->wantDepthBuffer) workingSettings.SetCurrentDepthFormat(depthFormat);

  const FormatCombo* combo = workingSettings.CurrentCombo();
  if (!combo) return;
  ListReset(IdcMultisampleCombo);
  for (UINT i = 0; i < combo->multisampleTypes->Count(); ++i) {
    const D3DMULTISAMPLE_TYPE type = *static_cast<D3DMULTISAMPLE_TYPE*>(combo->multisampleTypes->GetAt(i));
    // The array compares raw bytes, so the pair must be laid out like the stored records. If D24S8
    // with four samples is listed as a conflict, four samples is left out for D24S8 yet still
    // offered with D16.
    const DSMSConflict pair = {depthFormat, type};
    if (combo->conflicts->Contains(&pair)) continue;
    ListAppend(IdcMultisampleCombo, AsData(type), MultisampleText(type));
    if (type == workingSettings.CurrentMultisampleType()) ListSelectByData(IdcMultisampleCombo, AsData(type));
  }
  ListSelectDefault(IdcMultisampleCombo);
}

// Stores the multisample type and offers its quality levels, found by using the type's position as
// the index into the parallel quality array.
void SettingsDialog::HandleMultisamplePick() {
  if (!ListHasSelection(IdcMultisampleCombo)) return;
  const D3DMULTISAMPLE_TYPE type = FromData<D3DMULTISAMPLE_TYPE>(ListSelectedData(IdcMultisampleCombo));
  workingSettings.SetCurrentMultisampleType(type);

  DWORD levels = 0;
  if (const FormatCombo* combo = workingSettings.CurrentCombo()) {
    for (UINT i = 0; i < combo->multisampleTypes->Count(); ++i) {
      if (*static_cast<D3DMULTISAMPLE_TYPE*>(combo->multisampleTypes->GetAt(i)) == type) {
        levels = *static_cast<DWORD*>(combo->multisampleQualities->GetAt(i));
        break;
      }
    }
  }
  ListReset(IdcMultisampleQualityCombo);
  // The stored number is a count, so 3 offers levels 0, 1 and 2. An earlier quality of 2 is kept
  // then, but with a count of 2 the selection falls back to the first item.
  for (DWORD level = 0; level < levels; ++level) {
    char text[50];
    std::snprintf(text, sizeof text, "%d", (int)level);
    ListAppend(IdcMultisampleQualityCombo, AsData(level), text);
    if (level == workingSettings.CurrentMultisampleQuality())
      ListSelectByData(IdcMultisampleQualityCombo, AsData(level));
  }
  ListSelectDefault(IdcMultisampleQualityCombo);
}

void SettingsDialog::HandleQualityPick() {
  if (!ListHasSelection(IdcMultisampleQualityCombo)) return;
  workingSettings.SetCurrentMultisampleQuality(FromData<DWORD>(ListSelectedData(IdcMultisampleQualityCombo)));
}

void SettingsDialog::HandleVertexProcessingPick() {
  if (!ListHasSelection(IdcVertexProcessingCombo)) return;
  workingSettings.SetCurrentVertexProcessing(
      FromData<VertexProcessingType>(ListSelectedData(IdcVertexProcessingCombo)));
}

void SettingsDialog::HandlePresentIntervalPick() {
  if (!ListHasSelection(IdcPresentIntervalCombo)) return;
  workingSettings.SetCurrentPresentInterval(FromData<UINT>(ListSelectedData(IdcPresentIntervalCombo)));
}

// List operations over the dialog's combo boxes.

void SettingsDialog::ListAppend(int id, const void* data, const char* text) {
  // The data is attached at the returned index rather than at the end, which stays right even if
  // the box sorts its strings.
  LRESULT index = SendDlgItemMessageA(dialogWindow, id, CB_ADDSTRING, 0, (LPARAM)text);
  SendDlgItemMessageA(dialogWindow, id, CB_SETITEMDATA, (WPARAM)index, (LPARAM)data);
}

// Selects the first item whose data is equal; with no match the selection is unchanged and no
// message is posted.
void SettingsDialog::ListSelectByData(int id, const void* data) {
  const UINT count = ListCount(id);
  for (UINT i = 0; i < count; ++i) {
    if ((const void*)SendDlgItemMessageA(dialogWindow, id, CB_GETITEMDATA, i, 0) == data) {
      ListSelectIndex(id, (int)i);
      return;
    }
  }
}

void SettingsDialog::ListSelectIndex(int id, int index) {
  SendDlgItemMessageA(dialogWindow, id, CB_SETCURSEL, (WPARAM)index, 0);
  // CB_SETCURSEL sends no notification of its own, so one is made here. It is posted, not sent, so
  // the dependent handler runs after the current one has finished filling its boxes.
  PostMessageA(dialogWindow, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(dialogWindow, id));
}

void* SettingsDialog::ListSelectedData(int id) {
  LRESULT selected = SendDlgItemMessageA(dialogWindow, id, CB_GETCURSEL, 0, 0);
  // Null is also a legitimate item value, such as refresh rate 0 or quality level 0, so callers
  // test ListHasSelection first.
  if (selected < 0) return nullptr;
  return (void*)SendDlgItemMessageA(dialogWindow, id, CB_GETITEMDATA, (WPARAM)selected, 0);
}

bool SettingsDialog::ListHasSelection(int id) {
  return SendDlgItemMessageA(dialogWindow, id, CB_GETCURSEL, 0, 0) >= 0;
}

UINT SettingsDialog::ListCount(int id) {
  LRESULT count = SendDlgItemMessageA(dialogWindow, id, CB_GETCOUNT, 0, 0);
  // An error reply is negative and counts as an empty box, which keeps the loops over items from
  // running.
  return count < 0 ? 0 : (UINT)count;
}

// Clears the selection along with the items, which is what lets ListSelectDefault tell whether the
// refill has selected something.
void SettingsDialog::ListReset(int id) { SendDlgItemMessageA(dialogWindow, id, CB_RESETCONTENT, 0, 0); }

bool SettingsDialog::ListHasText(int id, const char* text) {
  const UINT count = ListCount(id);
  for (UINT i = 0; i < count; ++i) {
    LRESULT length = SendDlgItemMessageA(dialogWindow, id, CB_GETLBTEXTLEN, i, 0);
    // The length excludes the terminator, so 199 characters is the longest text that fits the
    // buffer; longer items are skipped as not matching.
    if (length < 0 || length >= 200) continue;
    char itemText[200];
    SendDlgItemMessageA(dialogWindow, id, CB_GETLBTEXT, i, (LPARAM)itemText);
    if (std::strcmp(itemText, text) == 0) return true;
  }
  return false;
}

// Runs after each fill that may have restored an earlier choice, and leaves such a choice in
// place.
void SettingsDialog::ListSelectDefault(int id) {
  if (!ListHasSelection(id) && ListCount(id) > 0) ListSelectIndex(id, 0);
}

// Asks the control rather than workingSettings.windowed, which HandleModeKindPick updates from
// this answer.
bool SettingsDialog::WindowedChecked() { return IsDlgButtonChecked(dialogWindow, IdcWindowedRadio) == BST_CHECKED; }

void SettingsDialog::EnableControl(int id, bool enable) { EnableWindow(GetDlgItem(dialogWindow, id), enable); }
