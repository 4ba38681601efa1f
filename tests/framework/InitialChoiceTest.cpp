/*
 * Checks which adapter, device, format and display mode the application picks for its windowed and
 * fullscreen settings before any device exists. Chooser builds an application over fake adapters
 * and scans them; a test may then install a format check, scan again, call the pick functions and
 * read the settings. The format check, deviceTypeOk, decides which combinations enter the
 * enumerated tree, and thereby what the picks can choose from. Many cases are tables of rows, each
 * with a fresh Chooser so that no earlier choice carries over.
 */
#include <gtest/gtest.h>

#include "framework/AppBase.h"
#include "support/FakeDirect3D.h"

namespace {

// An AppBase over a fake Direct3D object, enumerated but without window or device.
struct Chooser {
  // The application holds a pointer to this object. The destructor body deletes the application
  // before members are destroyed, so the pointer stays valid throughout its life.
  FakeDirect3D d3d;
  AppBase* app = nullptr;

  explicit Chooser(std::vector<FakeAdapter> adapters, bool wantDepth = false) {
    d3d.adapters = std::move(adapters);
    // The pause count is a global, cleared at both ends so that neither an earlier test nor this
    // one leaves a pause behind.
    pauseDepth = 0;
    app = new AppBase;
    app->direct3D = &d3d;
    app->enumerator.wantDepthBuffer = wantDepth;
    app->enumerator.SetDirect3D(&d3d);
    // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(app->enumerator.ScanHardware(), S_OK);
  }
  ~Chooser() {
    delete app;
    pauseDepth = 0;
  }
};

// Builds an adapter whose device types share one mode list. The caps come from HardwareCaps even
// for a reference device, so a test using it varies the type and not the capabilities.
FakeAdapter AdapterWith(D3DDISPLAYMODE desktop, std::vector<D3DDISPLAYMODE> modes,
                        std::vector<D3DDEVTYPE> types = {D3DDEVTYPE_HAL}) {
  FakeAdapter adapter;
  adapter.desktop = desktop;
  adapter.modes = std::move(modes);
  for (D3DDEVTYPE type : types) adapter.deviceTypes[type] = HardwareCaps(type);
  return adapter;
}

const D3DDISPLAYMODE kDesktop = {1024, 768, 60, D3DFMT_X8R8G8B8};

TEST(InitialChoice, WindowedBackBufferFormat) {
  using Check = std::function<bool(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, bool)>;
  struct Row {
    const char* name;
    D3DDISPLAYMODE desktop;
    Check deviceTypeOk;
    D3DFORMAT expectedBackBuffer;
  } rows[] = {
      {"A8R8G8B8 met first, X8R8G8B8 taken", kDesktop, nullptr, D3DFMT_X8R8G8B8},
      {"16-bit desktop", {1024, 768, 60, D3DFMT_R5G6B5}, nullptr, D3DFMT_R5G6B5},
      {"neither matches the adapter format: first found stays", kDesktop,
       [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool) {
         // Accepts two back buffer formats for the X8R8G8B8 desktop, neither equal to it. No exact
         // match exists, and the expected A8R8G8B8 shows that the later A2R10G10B10 does not
         // replace it.
         return a == D3DFMT_X8R8G8B8 && (b == D3DFMT_A8R8G8B8 || b == D3DFMT_A2R10G10B10);
       },
       D3DFMT_A8R8G8B8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both formats are in the mode list for every row, so the desktop format is what separates the
    // first two cases.
    FakeAdapter adapter = AdapterWith(row.desktop, {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}});
    Chooser chooser({adapter});
    chooser.d3d.deviceTypeOk = row.deviceTypeOk;
    if (row.deviceTypeOk) {
      // The constructor scanned before this check was installed. Without a second scan the tree
      // would still hold combinations that the check rejects.
      ASSERT_EQ(chooser.app->enumerator.ScanHardware(), S_OK);
    }
    ASSERT_TRUE(chooser.app->PickBestWindowedConfig(false, false));
    const DeviceSettings& s = chooser.app->settings;
    EXPECT_TRUE(s.windowed);
    ASSERT_NE(s.winCombo, nullptr);
    EXPECT_TRUE(s.winCombo->windowed);
    EXPECT_EQ(s.winCombo->adapterFormat, row.desktop.Format);
    EXPECT_EQ(s.winCombo->backBufferFormat, row.expectedBackBuffer);
    // A windowed application runs in the desktop's mode, so the stored mode must be the desktop's
    // own.
    EXPECT_EQ(s.winMode.Format, row.desktop.Format);
    EXPECT_EQ(s.winMode.Width, row.desktop.Width);
  }
}

TEST(InitialChoice, HardwareOnALaterAdapterReplacesReference) {
  // The first adapter has just a reference device and the second just hardware. Both share desktop
  // and modes, so the device type is the sole reason to move on to ordinal 1.
  Chooser chooser({AdapterWith(kDesktop, {kDesktop}, {D3DDEVTYPE_REF}), AdapterWith(kDesktop, {kDesktop})});
  ASSERT_TRUE(chooser.app->PickBestWindowedConfig(false, false));
  EXPECT_EQ(chooser.app->settings.winDevice->deviceType, D3DDEVTYPE_HAL);
  EXPECT_EQ(chooser.app->settings.winAdapter->ordinal, 1u);
  EXPECT_EQ(chooser.app->settings.CurrentAdapterOrdinal(), 1u);
}

// Two hardware adapters: the walk stops only at a hardware combination whose back buffer is its
// adapter format, so a later adapter's exact match replaces an earlier inexact one.
TEST(InitialChoice, WalkStopsAtTheFirstExactHardwareMatch) {
  const D3DFORMAT x8 = D3DFMT_X8R8G8B8;
  struct Row {
    const char* name;
    bool firstExact, secondExact;
    UINT expectedOrdinal;
    D3DFORMAT expectedBackBuffer;
  } rows[] = {
      {"exact on the second adapter only", false, true, 1, x8},
      {"exact on both: the first is kept", true, true, 0, x8},
      {"exact on neither: the first found stays", false, false, 0, D3DFMT_A8R8G8B8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chooser chooser({AdapterWith(kDesktop, {kDesktop}), AdapterWith(kDesktop, {kDesktop})});
    const bool exact[2] = {row.firstExact, row.secondExact};
    // Each adapter accepts A8R8G8B8, and also X8R8G8B8 when its row marks it exact. In the first
    // row adapter 0 offers only the inexact format, so the walk goes on to adapter 1 and ends with
    // ordinal 1 and X8R8G8B8. The array is captured by copy and indexed by ordinal, which fits the
    // two adapters made here.
    chooser.d3d.deviceTypeOk = [exact, x8](UINT ordinal, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool) {
      return a == x8 && (b == D3DFMT_A8R8G8B8 || (exact[ordinal] && b == x8));
    };
    ASSERT_EQ(chooser.app->enumerator.ScanHardware(), S_OK);
    // A reference to the live settings, so it shows the result of both picks below without being
    // fetched again.
    const DeviceSettings& s = chooser.app->settings;
    ASSERT_TRUE(chooser.app->PickBestWindowedConfig(false, false));
    EXPECT_EQ(s.winAdapter->ordinal, row.expectedOrdinal);
    EXPECT_EQ(s.winCombo->backBufferFormat, row.expectedBackBuffer);
    // The same table must hold for fullscreen, as the check ignores its windowed argument.
    ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
    EXPECT_EQ(s.fsAdapter->ordinal, row.expectedOrdinal);
    EXPECT_EQ(s.fsCombo->backBufferFormat, row.expectedBackBuffer);
  }
}

TEST(InitialChoice, WindowedHalfTakesTheFirstEntries) {
  // The second argument asks for a depth buffer, which makes the picks fill in the depth formats
  // checked below.
  Chooser chooser({AdapterWith(kDesktop, {kDesktop})}, true);
  DeviceSettings& s = chooser.app->settings;
  ASSERT_TRUE(chooser.app->PickBestWindowedConfig(false, false));
  EXPECT_EQ(s.winDepthFormat, D3DFMT_D16);
  EXPECT_EQ(s.winMultisampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(s.winMultisampleQuality, 0u);
  EXPECT_EQ(s.winVertexProcessing, PURE_HARDWARE_VP);
  EXPECT_EQ(s.winPresentInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
  // Same tree, fullscreen: the interval is DEFAULT although IMMEDIATE is listed first.
  ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
  EXPECT_EQ(s.fsDepthFormat, D3DFMT_D16);
  EXPECT_EQ(s.fsMultisampleQuality, 0u);
  // Confirms that IMMEDIATE really is the first entry; otherwise the DEFAULT expected next could
  // be mistaken for a first-entry choice.
  EXPECT_EQ(*static_cast<UINT*>(s.fsCombo->presentIntervals->GetAt(0)), (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(s.fsPresentInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
}

TEST(InitialChoice, DepthFieldsUntouchedWithoutDepthBuffer) {
  Chooser chooser({AdapterWith(kDesktop, {kDesktop})}, false);
  DeviceSettings& s = chooser.app->settings;
  // Marker values that differ from each other and from the D16 chosen when a depth buffer is
  // wanted, so a write to either field would show.
  s.winDepthFormat = D3DFMT_D32;
  s.fsDepthFormat = D3DFMT_D24X8;
  ASSERT_TRUE(chooser.app->PickBestWindowedConfig(false, false));
  ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
  EXPECT_EQ(s.winDepthFormat, D3DFMT_D32);
  EXPECT_EQ(s.fsDepthFormat, D3DFMT_D24X8);
}

// Each row leaves one adapter format usable in fullscreen and checks the mode chosen from that
// format's list. The desktop's size and rate win when listed. Otherwise the width must match: for
// a 1024x768 desktop at 85 Hz, a list with 1024x768 at 60 and 75 Hz yields 75 Hz. With no mode of
// that width, 640x480 is taken as the smallest.
TEST(InitialChoice, FullscreenDisplayMode) {
  const D3DFORMAT x8 = D3DFMT_X8R8G8B8, r5 = D3DFMT_R5G6B5;
  struct Row {
    const char* name;
    D3DDISPLAYMODE desktop;
    std::vector<D3DDISPLAYMODE> modes;
    D3DFORMAT fullscreenFormat;  // the only adapter format with fullscreen combinations
    D3DDISPLAYMODE expected;
  } rows[] = {
      {"desktop mode listed",
       {1024, 768, 85, x8},
       {{640, 480, 60, x8}, {1024, 768, 60, x8}, {1024, 768, 85, x8}, {1280, 1024, 60, x8}},
       x8,
       {1024, 768, 85, x8}},
      {"desktop size and rate listed in another format",
       {1024, 768, 60, x8},
       {{1024, 768, 60, r5}, {1024, 768, 75, r5}},
       r5,
       {1024, 768, 60, r5}},
      {"other format: tallest then fastest of the desktop width",
       {1024, 768, 85, x8},
       {{640, 480, 60, r5}, {800, 600, 60, r5}, {1024, 768, 60, r5}, {1024, 768, 75, r5}, {1280, 1024, 60, r5}},
       r5,
       {1024, 768, 75, r5}},
      {"a mode of the desktop height but another width is not taken",
       {1024, 768, 85, x8},
       {{800, 600, 60, r5}, {1024, 600, 60, r5}, {1280, 768, 60, r5}},
       r5,
       {1024, 600, 60, r5}},
      {"no mode of the desktop width: the smallest",
       {1024, 768, 85, x8},
       {{640, 480, 60, r5}, {800, 600, 60, r5}, {1280, 1024, 60, r5}},
       r5,
       {640, 480, 60, r5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chooser chooser({AdapterWith(row.desktop, row.modes)});
    const D3DFORMAT fs = row.fullscreenFormat;
    // Rejecting windowed combinations and other formats leaves just one kind of combination, so
    // the format is fixed and the rows test the mode choice alone.
    chooser.d3d.deviceTypeOk = [fs](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool windowed) {
      return !windowed && a == fs && b == fs;
    };
    ASSERT_EQ(chooser.app->enumerator.ScanHardware(), S_OK);
    ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
    const DeviceSettings& s = chooser.app->settings;
    EXPECT_FALSE(s.windowed);
    EXPECT_EQ(s.fsMode.Width, row.expected.Width);
    EXPECT_EQ(s.fsMode.Height, row.expected.Height);
    EXPECT_EQ(s.fsMode.RefreshRate, row.expected.RefreshRate);
    EXPECT_EQ(s.fsMode.Format, row.expected.Format);
  }
}

TEST(InitialChoice, FullscreenPrefersTheDesktopFormat) {
  // R5G6B5 combinations come first in the tree (first-seen adapter format), X8R8G8B8 is the desktop's.
  FakeAdapter adapter = AdapterWith(kDesktop, {{640, 480, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
  Chooser chooser({adapter});
  // R5G6B5 gets an exact back buffer match, while X8R8G8B8 gets only the inexact A8R8G8B8. The
  // desktop format must still win, so matching the desktop outranks both an exact back buffer and
  // an earlier place in the tree.
  chooser.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool windowed) {
    return !windowed && (a == D3DFMT_R5G6B5 ? b == D3DFMT_R5G6B5 : b == D3DFMT_A8R8G8B8);
  };
  ASSERT_EQ(chooser.app->enumerator.ScanHardware(), S_OK);
  ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
  EXPECT_EQ(chooser.app->settings.fsCombo->adapterFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(chooser.app->settings.fsCombo->backBufferFormat, D3DFMT_A8R8G8B8);
}

// The preference matters only when both halves can be filled; with one half available, that half
// is used whatever preferFullscreen says. When neither is found the call returns NoUsableDevice,
// and windowed is expected to be false.
TEST(InitialChoice, ChooseInitialSettingsPicksTheHalf) {
  using Check = std::function<bool(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, bool)>;
  const Check both = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool) { return a == b; };
  const Check fullscreenOnly = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) { return a == b && !w; };
  const Check windowedOnly = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) { return a == b && w; };
  const Check none = [](UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, bool) { return false; };
  struct Row {
    const char* name;
    Check deviceTypeOk;
    bool preferFullscreen;
    HRESULT expected;
    bool expectWindowed;
  } rows[] = {
      {"both found: windowed", both, false, S_OK, true},
      {"both found, fullscreen preferred", both, true, S_OK, false},
      {"only fullscreen", fullscreenOnly, false, S_OK, false},
      {"only windowed, fullscreen preferred", windowedOnly, true, S_OK, true},
      {"neither", none, false, NoUsableDevice, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chooser chooser({AdapterWith(kDesktop, {kDesktop})});
    chooser.d3d.deviceTypeOk = row.deviceTypeOk;
    // The scan itself must succeed even when the check rejects every combination; the missing
    // device is reported later, by ChooseInitialSettings.
    ASSERT_EQ(chooser.app->enumerator.ScanHardware(), S_OK);
    chooser.app->preferFullscreen = row.preferFullscreen;
    EXPECT_EQ(chooser.app->ChooseInitialSettings(), row.expected);
    EXPECT_EQ(chooser.app->settings.windowed, row.expectWindowed);
  }
}

TEST(InitialChoice, FailedPickChangesNothing) {
  Chooser chooser({AdapterWith(kDesktop, {kDesktop})});  // HAL only, no reference device
  // A successful fullscreen pick comes first, so the settings hold real choices that a failed pick
  // could disturb. It also leaves windowed false, which would reveal a failed windowed pick that
  // set the flag early.
  ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(false, false));
  const DeviceSettings before = chooser.app->settings;
  // Asking for a reference device on an adapter that has only hardware finds nothing, so both
  // picks must return false.
  EXPECT_FALSE(chooser.app->PickBestWindowedConfig(false, true));
  EXPECT_FALSE(chooser.app->PickBestFullscreenConfig(false, true));
  const DeviceSettings& after = chooser.app->settings;
  EXPECT_EQ(after.windowed, before.windowed);
  // Combinations are compared by address: the same entry of the tree must still be selected.
  EXPECT_EQ(after.winCombo, before.winCombo);
  EXPECT_EQ(after.fsCombo, before.fsCombo);
  EXPECT_EQ(after.fsMode.Width, before.fsMode.Width);
}

TEST(InitialChoice, DeviceTypeFilters) {
  struct Row {
    const char* name;
    bool halOnly, refOnly;
    D3DDEVTYPE expected;
  } rows[] = {
      {"any: hardware wins", false, false, D3DDEVTYPE_HAL},
      {"reference only", false, true, D3DDEVTYPE_REF},
      {"hardware only", true, false, D3DDEVTYPE_HAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One adapter offers both device types, so the filters must choose between devices of the same
    // adapter. The flags are passed in the order hardware only, reference only.
    Chooser chooser({AdapterWith(kDesktop, {kDesktop}, {D3DDEVTYPE_REF, D3DDEVTYPE_HAL})});
    ASSERT_TRUE(chooser.app->PickBestWindowedConfig(row.halOnly, row.refOnly));
    EXPECT_EQ(chooser.app->settings.winDevice->deviceType, row.expected);
    ASSERT_TRUE(chooser.app->PickBestFullscreenConfig(row.halOnly, row.refOnly));
    EXPECT_EQ(chooser.app->settings.fsDevice->deviceType, row.expected);
  }
}

}  // namespace
