// The "Direct3D Settings" dialog: a cascade of drop-down lists over the enumeration tree that
// edits a copy of the device settings.
#pragma once

#include "platform/win32.h"
#include "platform/direct3d9.h"
#include "enumeration/DeviceEnumerator.h"
#include "enumeration/DeviceSettings.h"

// Control identifiers of dialog 144.
enum SettingsControl : int {
  // The numbers have to match the control identifiers in the dialog resource, because messages and
  // list calls find a control by nothing else.
  IdcAdapterCombo = 1002,
  IdcDeviceCombo = 1000,
  IdcWindowedRadio = 1016,
  IdcFullscreenRadio = 1018,
  IdcAdapterFormatCombo = 1003,
  IdcResolutionCombo = 1004,
  IdcRefreshRateCombo = 1006,
  IdcBackBufferFormatCombo = 1007,
  IdcDepthStencilCombo = 1008,
  IdcMultisampleCombo = 1005,
  IdcMultisampleQualityCombo = 1011,
  IdcVertexProcessingCombo = 1009,
  IdcPresentIntervalCombo = 1010,
};
const WORD kSettingsDialogResource = 144;

// Serves one modal run: construct it with the current settings, call RunModal, and fetch the
// edited copy with CopyResult if the answer is IDOK. The caller's settings stay as they were until
// then, so cancelling needs no undo.
class SettingsDialog {
 public:
  SettingsDialog(DeviceEnumerator* enumerator, const DeviceSettings& settings);
  ~SettingsDialog();
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  // IDOK or IDCANCEL.
  INT_PTR RunModal(HWND parent);
  void CopyResult(DeviceSettings* settings) const { *settings = workingSettings; }

  // Static because Windows calls a dialog procedure through a plain function pointer that carries
  // no object; currentDialog names the object meant.
  static INT_PTR CALLBACK DialogEntry(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleDialogMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

  HWND dialogWindow = nullptr;
  DeviceEnumerator* enumerator;
  DeviceSettings workingSettings;

 private:
  void HandleAdapterPick();
  void HandleDevicePick();
  void HandleModeKindPick();
  void HandleAdapterFormatPick();
  void HandleResolutionPick();
  void HandleRefreshPick();
  void HandleBackBufferPick();
  void HandleDepthFormatPick();
  void HandleMultisamplePick();
  void HandleQualityPick();
  void HandleVertexProcessingPick();
  void HandlePresentIntervalPick();

  // Item data travels as an untyped pointer, so whoever reads it back through ListSelectedData has
  // to cast it to the type that was appended to that same list.
  void ListAppend(int id, const void* data, const char* text);
  void ListSelectByData(int id, const void* data);
  void ListSelectIndex(int id, int index);
  void* ListSelectedData(int id);
  bool ListHasSelection(int id);
  UINT ListCount(int id);
  void ListReset(int id);
  bool ListHasText(int id, const char* text);
  void ListSelectDefault(int id);
  bool WindowedChecked();
  void EnableControl(int id, bool enable);
};

// The dialog that receives the dialog procedure's messages.
extern SettingsDialog* currentDialog;
