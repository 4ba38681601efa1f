/*
 * Drives the device settings dialog with scripted actions and checks what its lists offer and
 * which settings come out. A script is queued before the modal call; while the dialog runs,
 * Inspect steps read its controls through window messages, and select and click steps act as a
 * user would. Some tests use RunDialog to show the dialog alone and get its result, others send
 * the app's menu command and follow the whole path through device re-creation. The harness must be
 * brought up first, since the dialog opens on the app's enumeration and current settings.
 */
#include <gtest/gtest.h>

#include "enumeration/SettingsDialog.h"
#include "framework/AppHarness.h"

namespace {

using scanblur::headless::DialogAction;
using scanblur::headless::ScriptDialog;
using Texts = std::vector<std::string>;

// Reads the texts in list order, so comparing with an expected list checks the order as well as
// the content. A count of zero or an error value of -1 gives an empty result.
Texts Items(HWND dialog, int id) {
  Texts items;
  const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[256] = {};
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
    items.push_back(text);
  }
  return items;
}

std::string Selected(HWND dialog, int id) {
  const LRESULT selected = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected. The marker text keeps that case apart from
  // an item with an empty text.
  if (selected < 0) return "(none)";
  char text[256] = {};
  SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, (WPARAM)selected, (LPARAM)text);
  return text;
}

// The paused window repaints under the dialog; those frames are not what these tests look at.
std::vector<std::string> WithoutPaints(std::vector<std::string> events) {
  // The other events keep their order, so whole sequences can still be compared.
  std::vector<std::string> kept;
  for (const std::string& e : events)
    if (e != "RenderFrame" && e != "present") kept.push_back(e);
  return kept;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Runs the dialog over the harness's enumeration and settings with the given script.
INT_PTR RunDialog(Harness& h, std::vector<DialogAction> script, DeviceSettings* result) {
  SettingsDialog dialog(&h.app->enumerator, h.app->settings);
  // Has to come before RunModal, which returns only once the dialog has been closed.
  ScriptDialog(std::move(script));
  INT_PTR answer = dialog.RunModal(h.app->window);
  // Copied whatever the answer was; a caller that cares about OK or cancel checks the return
  // value.
  dialog.CopyResult(result);
  return answer;
}

FakeAdapter TwoRateAdapter(const char* description) {
  // The modes are chosen to tell the lists apart. In X8R8G8B8, 800 by 600 has two rates, and 1024
  // by 768 has rate 0, shown as "Default Rate", besides 85 Hz. R5G6B5 has a single mode, so
  // changing the format shrinks both the size list and the rate list.
  FakeAdapter adapter = HalAndRefAdapter();
  adapter.description = description;
  adapter.desktop = {1024, 768, 0, D3DFMT_X8R8G8B8};
  adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
                   {800, 600, 75, D3DFMT_X8R8G8B8},  {1024, 768, 0, D3DFMT_X8R8G8B8},
                   {1024, 768, 85, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}};
  return adapter;
}

TEST(SettingsDialog, OpensOnTheCurrentSettings) {
  FakeAdapter second = TwoRateAdapter("Second Adapter");
  FakeAdapter first = TwoRateAdapter("First Adapter");
  first.deviceTypes.erase(D3DDEVTYPE_HAL);  // only REF here: the choice lands on the second
  Harness h({first, second});
  ASSERT_EQ(h.BringUp(), S_OK);
  // Opening on the second adapter makes the test stronger: a dialog that just selected the first
  // entry of each list would fail below.
  ASSERT_EQ(h.app->settings.CurrentAdapterOrdinal(), 1u);
  // The checks sit in a callback, so this flag proves that they ran at all.
  bool inspected = false;
  DeviceSettings result;
  INT_PTR answer = RunDialog(h,
                             {DialogAction::Inspect([&](HWND d) {
                               inspected = true;
                               EXPECT_EQ(Items(d, IdcAdapterCombo), (Texts{"First Adapter", "Second Adapter"}));
                               EXPECT_EQ(Selected(d, IdcAdapterCombo), "Second Adapter");
                               EXPECT_EQ(Items(d, IdcDeviceCombo), (Texts{"D3DDEVTYPE_HAL", "D3DDEVTYPE_REF"}));
                               EXPECT_EQ(Selected(d, IdcDeviceCombo), "D3DDEVTYPE_HAL");
                               EXPECT_TRUE(Checked(d, IdcWindowedRadio));
                               EXPECT_FALSE(Checked(d, IdcFullscreenRadio));
                               EXPECT_EQ(Items(d, IdcAdapterFormatCombo), (Texts{"D3DFMT_X8R8G8B8"}));
                               // In a window the desktop sets format, size and rate, so each of
                               // these lists holds one item and cannot be changed.
                               EXPECT_FALSE(Enabled(d, IdcAdapterFormatCombo));
                               EXPECT_EQ(Items(d, IdcResolutionCombo), (Texts{"1024 by 768"}));
                               EXPECT_FALSE(Enabled(d, IdcResolutionCombo));
                               EXPECT_EQ(Items(d, IdcRefreshRateCombo), (Texts{"Default Rate"}));
                               EXPECT_FALSE(Enabled(d, IdcRefreshRateCombo));
                               EXPECT_EQ(Items(d, IdcBackBufferFormatCombo),
                                         (Texts{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"}));
                               // Not the first item: the selection follows the current settings,
                               // where the back buffer equals the desktop format.
                               EXPECT_EQ(Selected(d, IdcBackBufferFormatCombo), "D3DFMT_X8R8G8B8");
                               // One disabled placeholder stands here as no depth buffer is
                               // wanted; the depth test further down turns wantDepthBuffer on and
                               // gets real formats.
                               EXPECT_EQ(Items(d, IdcDepthStencilCombo), (Texts{"(not used)"}));
                               EXPECT_FALSE(Enabled(d, IdcDepthStencilCombo));
                               EXPECT_EQ(Selected(d, IdcMultisampleCombo), "D3DMULTISAMPLE_NONE");
                               EXPECT_EQ(Items(d, IdcMultisampleQualityCombo), (Texts{"0"}));
                               EXPECT_EQ(Items(d, IdcVertexProcessingCombo),
                                         (Texts{"PURE_HARDWARE_VP", "HARDWARE_VP", "SOFTWARE_VP"}));
                               EXPECT_EQ(Selected(d, IdcVertexProcessingCombo), "PURE_HARDWARE_VP");
                               EXPECT_EQ(Items(d, IdcPresentIntervalCombo),
                                         (Texts{"D3DPRESENT_INTERVAL_IMMEDIATE", "D3DPRESENT_INTERVAL_DEFAULT",
                                                "D3DPRESENT_INTERVAL_ONE"}));
                               EXPECT_EQ(Selected(d, IdcPresentIntervalCombo), "D3DPRESENT_INTERVAL_IMMEDIATE");
                             }),
                              DialogAction::ClickButton(IDOK)},
                             &result);
  EXPECT_TRUE(inspected);
  EXPECT_EQ(answer, IDOK);
  // Nothing picked: the result is the settings the dialog opened on.
  EXPECT_EQ(result.winCombo, h.app->settings.winCombo);
  // Compares pointers, so the result must refer to the very same device entry and not merely to an
  // equal one.
  EXPECT_EQ(result.winDevice, h.app->settings.winDevice);
  EXPECT_TRUE(result.windowed);
}

TEST(SettingsDialog, ChangingTheAdapterKeepsWhatTheNewOneOffers) {
  FakeAdapter refOnly = TwoRateAdapter("Reference Only");
  refOnly.deviceTypes.erase(D3DDEVTYPE_HAL);
  // Adapter 0 offers both device types and adapter 1 only REF, so moving to adapter 1 forces a
  // change of device but not of back buffer.
  Harness h({TwoRateAdapter("Both"), refOnly});
  ASSERT_EQ(h.BringUp(), S_OK);
  DeviceSettings result;
  // A8R8G8B8 is not what the dialog opens on, so finding it after each change of adapter shows
  // that the pick was carried over and not chosen afresh.
  RunDialog(h,
            {DialogAction::SelectComboItem(IdcBackBufferFormatCombo, 0),  // A8R8G8B8
             DialogAction::SelectComboItem(IdcAdapterCombo, 1), DialogAction::Inspect([](HWND d) {
               // HAL is not offered here: the first device is taken; the back buffer stays.
               EXPECT_EQ(Items(d, IdcDeviceCombo), (Texts{"D3DDEVTYPE_REF"}));
               EXPECT_EQ(Selected(d, IdcDeviceCombo), "D3DDEVTYPE_REF");
               EXPECT_EQ(Selected(d, IdcBackBufferFormatCombo), "D3DFMT_A8R8G8B8");
             }),
             DialogAction::SelectComboItem(IdcAdapterCombo, 0), DialogAction::Inspect([](HWND d) {
               // Back on the first adapter the device type picked last, REF, is kept.
               EXPECT_EQ(Selected(d, IdcDeviceCombo), "D3DDEVTYPE_REF");
               EXPECT_EQ(Selected(d, IdcBackBufferFormatCombo), "D3DFMT_A8R8G8B8");
             }),
             DialogAction::ClickButton(IDOK)},
            &result);
  EXPECT_EQ(result.winAdapter->ordinal, 0u);
  // Adapter and combination must agree: going back has to find adapter 0's own REF combination and
  // not keep the one from adapter 1.
  EXPECT_EQ(result.winCombo->ordinal, 0u);
  EXPECT_EQ(result.winCombo->deviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(result.winCombo->backBufferFormat, D3DFMT_A8R8G8B8);
}

TEST(SettingsDialog, FullscreenFillsTheModeLists) {
  Harness h({TwoRateAdapter("Adapter")});
  ASSERT_EQ(h.BringUp(), S_OK);
  DeviceSettings result;
  RunDialog(h,
            {DialogAction::ClickButton(IdcFullscreenRadio), DialogAction::Inspect([&](HWND d) {
               EXPECT_TRUE(Checked(d, IdcFullscreenRadio));
               EXPECT_EQ(Items(d, IdcAdapterFormatCombo), (Texts{"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"}));
               EXPECT_EQ(Selected(d, IdcAdapterFormatCombo), "D3DFMT_X8R8G8B8");
               EXPECT_TRUE(Enabled(d, IdcAdapterFormatCombo));
               EXPECT_TRUE(Enabled(d, IdcResolutionCombo));
               EXPECT_TRUE(Enabled(d, IdcRefreshRateCombo));
               // Each size once, although 800 by 600 has two rates.
               EXPECT_EQ(Items(d, IdcResolutionCombo), (Texts{"640 by 480", "800 by 600", "1024 by 768"}));
               // The size of the desktop mode, taken over when the dialog goes fullscreen,
               // although it stands last in the list.
               EXPECT_EQ(Selected(d, IdcResolutionCombo), "1024 by 768");
               // Rates of the selected size only: 0 and 85 for 1024 by 768. The 60 and 75 Hz
               // entries belong to other sizes.
               EXPECT_EQ(Items(d, IdcRefreshRateCombo), (Texts{"Default Rate", "85 Hz"}));
               EXPECT_EQ(Items(d, IdcPresentIntervalCombo),
                         (Texts{"D3DPRESENT_INTERVAL_IMMEDIATE", "D3DPRESENT_INTERVAL_DEFAULT",
                                "D3DPRESENT_INTERVAL_ONE"}));
               // Fullscreen selects DEFAULT although IMMEDIATE comes first; in a window the same
               // list opens on IMMEDIATE.
               EXPECT_EQ(Selected(d, IdcPresentIntervalCombo), "D3DPRESENT_INTERVAL_DEFAULT");
             }),
             DialogAction::SelectComboItem(IdcResolutionCombo, 1), DialogAction::Inspect([&](HWND d) {
               EXPECT_EQ(Items(d, IdcRefreshRateCombo), (Texts{"60 Hz", "75 Hz"}));
             }),
             DialogAction::SelectComboItem(IdcRefreshRateCombo, 1),
             DialogAction::SelectComboItem(IdcAdapterFormatCombo, 1), DialogAction::Inspect([&](HWND d) {
               // The only R5G6B5 mode is 800 by 600 at 60 Hz, so the 75 Hz picked just before is
               // not offered here. The script therefore picks size and rate again once it is back
               // on X8R8G8B8.
               EXPECT_EQ(Items(d, IdcResolutionCombo), (Texts{"800 by 600"}));
               EXPECT_EQ(Items(d, IdcBackBufferFormatCombo), (Texts{"D3DFMT_R5G6B5"}));
             }),
             DialogAction::SelectComboItem(IdcAdapterFormatCombo, 0),
             DialogAction::SelectComboItem(IdcResolutionCombo, 1),
             DialogAction::SelectComboItem(IdcRefreshRateCombo, 1), DialogAction::ClickButton(IDOK)},
            &result);
  EXPECT_FALSE(result.windowed);
  // Item 1 of the sizes is 800 by 600 and item 1 of its rates is 75 Hz, so these values come from
  // the last picks in the script.
  EXPECT_EQ(result.fsMode.Width, 800u);
  EXPECT_EQ(result.fsMode.Height, 600u);
  EXPECT_EQ(result.fsMode.RefreshRate, 75u);
  EXPECT_EQ(result.fsMode.Format, D3DFMT_X8R8G8B8);
  ASSERT_NE(result.fsCombo, nullptr);
  // Windowed and fullscreen combinations are separate entries, so the switch must also replace the
  // combination and not only the flag.
  EXPECT_FALSE(result.fsCombo->windowed);
  // Back to a window: one disabled item each, from the desktop mode.
  RunDialog(h,
            {DialogAction::ClickButton(IdcFullscreenRadio), DialogAction::ClickButton(IdcWindowedRadio),
             DialogAction::Inspect([&](HWND d) {
               EXPECT_EQ(Items(d, IdcResolutionCombo), (Texts{"1024 by 768"}));
               EXPECT_FALSE(Enabled(d, IdcResolutionCombo));
               EXPECT_EQ(Items(d, IdcAdapterFormatCombo), (Texts{"D3DFMT_X8R8G8B8"}));
             }),
             DialogAction::ClickButton(IDOK)},
            &result);
  // The clicks on the two radio buttons cancel out, and the last one decides.
  EXPECT_TRUE(result.windowed);
}

TEST(SettingsDialog, WindowedOnlyDeviceDisablesFullscreen) {
  Harness h;
  h.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE type, D3DFORMAT a, D3DFORMAT b, bool windowed) {
    // HAL may do both kinds of display and REF only windows. The formats must be equal in either
    // case, so the device type alone makes the difference.
    return a == b && (windowed || type == D3DDEVTYPE_HAL);
  };
  ASSERT_EQ(h.BringUp(), S_OK);
  DeviceSettings result;
  RunDialog(h,
            {DialogAction::Inspect([](HWND d) { EXPECT_TRUE(Enabled(d, IdcFullscreenRadio)); }),
             DialogAction::SelectComboItem(IdcDeviceCombo, 1), DialogAction::Inspect([](HWND d) {
               EXPECT_EQ(Selected(d, IdcDeviceCombo), "D3DDEVTYPE_REF");
               EXPECT_TRUE(Enabled(d, IdcWindowedRadio));
               // The radio button follows the selected device: it was enabled for HAL and goes off
               // with the change to REF, while the windowed one stays usable.
               EXPECT_FALSE(Enabled(d, IdcFullscreenRadio));
             }),
             DialogAction::ClickButton(IDOK)},
            &result);
  EXPECT_EQ(result.winDevice->deviceType, D3DDEVTYPE_REF);
  // The combination has to follow the device; one left over from HAL would not fit the new device
  // type.
  EXPECT_EQ(result.winCombo->deviceType, D3DDEVTYPE_REF);
}

TEST(SettingsDialog, DepthFormatsMultisampleConflictsAndQualities) {
  Harness h;
  // These wishes and the fake's rules are set before BringUp, because the enumeration runs there.
  h.app->enumerator.wantDepthBuffer = true;
  h.app->enumerator.depthBitsMin = 16;
  h.d3d.depthFormatOk = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT f) { return f == D3DFMT_D16 || f == D3DFMT_D24S8; };
  h.d3d.multisampleLevels = [](D3DDEVTYPE, D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE ms) {
    // The return value is the number of quality levels, and -1 refuses the sample type. The
    // surface may be a back buffer or a depth format, so refusing D16 alone makes a type that
    // works by itself but conflicts with one depth format.
    if (ms == D3DMULTISAMPLE_NONE) return 1;
    if (ms == D3DMULTISAMPLE_2_SAMPLES) return 0;                              // no quality levels
    if (ms == D3DMULTISAMPLE_4_SAMPLES) return surface == D3DFMT_D16 ? -1 : 3;  // not with D16
    return -1;
  };
  ASSERT_EQ(h.BringUp(), S_OK);
  DeviceSettings result;
  RunDialog(h,
            {DialogAction::Inspect([](HWND d) {
               EXPECT_TRUE(Enabled(d, IdcDepthStencilCombo));
               EXPECT_EQ(Items(d, IdcDepthStencilCombo), (Texts{"D3DFMT_D16", "D3DFMT_D24S8"}));
               EXPECT_EQ(Selected(d, IdcDepthStencilCombo), "D3DFMT_D16");
               // 4 samples are missing because D16 is selected and does not go with them. Picking
               // D24S8 in the next step brings them in.
               EXPECT_EQ(Items(d, IdcMultisampleCombo), (Texts{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES"}));
             }),
             DialogAction::SelectComboItem(IdcDepthStencilCombo, 1), DialogAction::Inspect([](HWND d) {
               EXPECT_EQ(Items(d, IdcMultisampleCombo),
                         (Texts{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES", "D3DMULTISAMPLE_4_SAMPLES"}));
             }),
             DialogAction::SelectComboItem(IdcMultisampleCombo, 2), DialogAction::Inspect([](HWND d) {
               // Three levels give the qualities 0 to 2.
               EXPECT_EQ(Items(d, IdcMultisampleQualityCombo), (Texts{"0", "1", "2"}));
             }),
             DialogAction::SelectComboItem(IdcMultisampleQualityCombo, 2),
             DialogAction::SelectComboItem(IdcMultisampleCombo, 1), DialogAction::Inspect([](HWND d) {
               // 2 samples are supported but report zero levels, so there is no quality to list or
               // select.
               EXPECT_TRUE(Items(d, IdcMultisampleQualityCombo).empty());
               EXPECT_EQ(Selected(d, IdcMultisampleQualityCombo), "(none)");
             }),
             DialogAction::ClickButton(IDOK)},
            &result);
  EXPECT_EQ(result.winDepthFormat, D3DFMT_D24S8);
  EXPECT_EQ(result.winMultisampleType, D3DMULTISAMPLE_2_SAMPLES);
  EXPECT_EQ(result.winMultisampleQuality, 2u) << "an empty quality list leaves the quality as it was";
}

TEST(SettingsDialog, CancelChangesNothingOkRecreates) {
  struct Row {
    const char* name;
    std::vector<DialogAction> script;
    // The log without paints; empty means that the device was left alone. The order matters:
    // volatile resources go before device resources and both before the device, and after the new
    // device exists they come back in the opposite order.
    std::vector<std::string> expected;
    const char* description;
  } rows[] = {
      {"cancel after picking another device",
       {DialogAction::SelectComboItem(IdcDeviceCombo, 1), DialogAction::ClickButton(IDCANCEL)},
       {},
       "HAL (pure hw vp): Test Display Adapter"},
      {"script ends: the dialog is cancelled", {DialogAction::SelectComboItem(IdcDeviceCombo, 1)}, {},
       "HAL (pure hw vp): Test Display Adapter"},
      {"OK with nothing changed still re-creates",
       {DialogAction::ClickButton(IDOK)},
       {"ReleaseVolatileResources", "DestroyDeviceResources", "device released", "UpdateWindowStyle",
        "CreateDevice HAL", "CreateDeviceResources", "AcquireVolatileResources"},
       "HAL (pure hw vp): Test Display Adapter"},
      {"OK on the reference device",
       {DialogAction::SelectComboItem(IdcDeviceCombo, 1), DialogAction::ClickButton(IDOK)},
       {"ReleaseVolatileResources", "DestroyDeviceResources", "device released", "UpdateWindowStyle",
        "CreateDevice REF", "CreateDeviceResources", "AcquireVolatileResources"},
       "REF (sw vp)"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    // Taken before the command, to compare with after a cancel.
    const DeviceSettings before = h.app->settings;
    // Empties the log of what start-up wrote, so the next reading holds only what the dialog
    // caused.
    h.TakeLog();
    ScriptDialog(row.script);
    // Goes through the app's own command handling, unlike RunDialog, so applying the result is
    // tested too.
    h.Send(WM_COMMAND, CommandSettingsDialog);
    EXPECT_EQ(WithoutPaints(h.TakeLog()), row.expected);
    EXPECT_STREQ(h.app->deviceDescription, row.description);
    EXPECT_TRUE(h.app->running);
    // Each pause made for the dialog must be undone on both the cancel and the OK path, or the app
    // would stay paused.
    EXPECT_EQ(pauseDepth, 0);
    if (row.expected.empty()) {
      // The same entry as before, although the script had picked REF in the dialog: picks reach
      // the app only through OK.
      EXPECT_EQ(h.app->settings.winCombo, before.winCombo);
      EXPECT_EQ(h.app->settings.winDevice, before.winDevice);
    }
  }
}

TEST(SettingsDialog, FromFullscreenSwitchesToAWindowFirst) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  // Fatal on purpose: if the app were still windowed, the checks below would pass without testing
  // the switch.
  ASSERT_FALSE(h.app->windowedMode);
  // Starts false, so it also catches an Inspect step that never ran.
  bool sawWindowed = false;
  ScriptDialog({DialogAction::Inspect([&](HWND d) { sawWindowed = Checked(d, IdcWindowedRadio); }),
                DialogAction::ClickButton(IDCANCEL)});
  h.Send(WM_COMMAND, CommandSettingsDialog);
  EXPECT_TRUE(sawWindowed);
  // Cancelling does not bring fullscreen back: the app stays in its window, with the menu in place
  // again.
  EXPECT_TRUE(h.app->windowedMode);
  EXPECT_NE(GetMenu(h.app->window), nullptr);
}

TEST(SettingsDialog, FailedRecreationIsFatalAndReturnsToAWindow) {
  Harness h({StandardAdapter()});
  ASSERT_EQ(h.BringUp(), S_OK);
  // Drops boxes recorded so far, so the count below covers this failure alone.
  TakeMessageBoxes();
  // Set after BringUp, so the first device is created normally and only the re-creation fails.
  h.createFailures[D3DDEVTYPE_HAL] = D3DERR_NOTAVAILABLE;
  // Choosing fullscreen makes the return to a window visible; from a windowed choice the checks
  // below would prove nothing.
  ScriptDialog({DialogAction::ClickButton(IdcFullscreenRadio), DialogAction::ClickButton(IDOK)});
  h.Send(WM_COMMAND, CommandSettingsDialog);
  std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
  // Exactly one box: the failure must not be reported again on the way out.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not reset the Direct3D device.\n\nThis sample will now exit.");
  EXPECT_TRUE(h.app->windowedMode);
  EXPECT_TRUE(h.app->settings.windowed);
  // The error is fatal, so by the time the command returns the window is gone, and the settings
  // already say windowed.
  EXPECT_EQ(h.app->window, nullptr);
}

}  // namespace
