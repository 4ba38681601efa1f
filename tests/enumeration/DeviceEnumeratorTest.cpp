/*
 * Runs the enumerator against a fake Direct3D and checks the tree it builds: adapters, then
 * devices, then format combinations with their lists of depth formats, multisample types, vertex
 * processing types and present intervals. A test describes the machine through the fake's adapters
 * and predicates, sets the enumerator's limits, runs the scan, and reads the tree afterwards. Many
 * tests narrow the fake's accepted format pairs so that few combinations remain and the first can
 * be examined alone. A recurring rule is that a node left without usable children is dropped,
 * while the scan itself still succeeds.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "enumeration/DeviceEnumerator.h"
#include "enumeration/EnumeratorTestHelpers.h"
#include "support/FakeDirect3D.h"

namespace {

// Compares field by field because D3DDISPLAYMODE is a plain C struct without an equality operator.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

// Pairs one fake with one enumerator. Members are destroyed in reverse order, so the enumerator
// goes first, while the fake it was given a pointer to still exists. Adapters, predicates and
// limits have to be set before Run.
struct Scan {
  FakeDirect3D d3d;
  DeviceEnumerator enumerator;
  HRESULT Run() {
    enumerator.SetDirect3D(&d3d);
    return enumerator.ScanHardware();
  }
};

// A missing Direct3D object is an error and leaves the list null. That differs from a machine with
// nothing usable, where the scan returns S_OK with an empty list.
TEST(DeviceEnumerator, WithoutDirect3DFails) {
  DeviceEnumerator enumerator;
  EXPECT_EQ(enumerator.ScanHardware(), E_FAIL);
  EXPECT_EQ(enumerator.adapterList, nullptr);
}

// Later tests lean on these defaults: a depth minimum of 15 is what lets D15S1 through, a colour
// minimum of 5 admits the 16-bit display formats, and with no depth buffer wanted a combination
// needs no depth format to survive.
TEST(DeviceEnumerator, ConstructionDefaults) {
  DeviceEnumerator enumerator;
  EXPECT_EQ(enumerator.modeMinWidth, 640u);
  EXPECT_EQ(enumerator.modeMinHeight, 480u);
  EXPECT_EQ(enumerator.colorBitsMin, 5u);
  EXPECT_EQ(enumerator.alphaBitsMin, 0u);
  EXPECT_EQ(enumerator.depthBitsMin, 15u);
  EXPECT_EQ(enumerator.stencilBitsMin, 0u);
  EXPECT_FALSE(enumerator.wantDepthBuffer);
  EXPECT_FALSE(enumerator.allowMixedVertexProcessing);
  EXPECT_FALSE(enumerator.windowedOnly);
  EXPECT_FALSE(enumerator.fullscreenOnly);
}

TEST(DeviceEnumerator, AdapterFormatsTriedInFixedOrder) {
  Scan scan;
  ASSERT_EQ(scan.Run(), S_OK);
  // The vector comparison is order sensitive. The order matters beyond this list because it also
  // decides which combinations come first in a device's list.
  std::vector<D3DFORMAT> expected = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10};
  EXPECT_EQ(Values<D3DFORMAT>(scan.enumerator.adapterFormatsTried), expected);
}

// For modes of one size the sort key is the format's numeric value, then the refresh rate.
// X8R8G8B8 is 22, R5G6B5 23, X1R5G5B5 24 and A2R10G10B10 35, so X8R8G8B8 at 85 Hz still precedes
// R5G6B5 at 60 Hz. The size limits are inclusive: 640x480 stays, 640x400 goes.
TEST(DeviceEnumerator, ModeListFiltersAndSorts) {
  const D3DDISPLAYMODE m640x480 = {640, 480, 60, D3DFMT_X8R8G8B8};
  const D3DDISPLAYMODE m640x400 = {640, 400, 60, D3DFMT_X8R8G8B8};
  const D3DDISPLAYMODE m512x384 = {512, 384, 60, D3DFMT_X8R8G8B8};
  const D3DDISPLAYMODE m800at85 = {800, 600, 85, D3DFMT_X8R8G8B8};
  const D3DDISPLAYMODE m800at60 = {800, 600, 60, D3DFMT_X8R8G8B8};
  const D3DDISPLAYMODE m800r565at60 = {800, 600, 60, D3DFMT_R5G6B5};
  const D3DDISPLAYMODE m800x555at60 = {800, 600, 60, D3DFMT_X1R5G5B5};
  const D3DDISPLAYMODE m800a2at60 = {800, 600, 60, D3DFMT_A2R10G10B10};
  const D3DDISPLAYMODE m800p8 = {800, 600, 60, D3DFMT_P8};
  const D3DDISPLAYMODE m800a8 = {800, 600, 60, D3DFMT_A8R8G8B8};
  struct Row {
    const char* name;
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DDISPLAYMODE> expected;
  } rows[] = {
      {"exactly the minimum is accepted", {m640x480}, {m640x480}},
      {"too low or too narrow is ignored", {m640x400, m512x384, m640x480}, {m640x480}},
      {"refresh rates both kept, lower first", {m800at85, m800at60}, {m800at60, m800at85}},
      {"equal sizes ordered by format value before refresh",
       {m800a2at60, m800x555at60, m800at85, m800r565at60, m800at60},
       {m800at60, m800at85, m800r565at60, m800x555at60, m800a2at60}},
      {"formats never tried never enter", {m800p8, m800a8, m640x480}, {m640x480}},
  };
  // Each row gets a fresh fake and enumerator, so no mode or limit carries over to the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    FakeAdapter adapter = StandardAdapter();
    adapter.modes = row.modes;
    scan.d3d.adapters = {adapter};
    // Every display format gets a combination, so the adapter survives.
    scan.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, bool) { return true; };
    ASSERT_EQ(scan.Run(), S_OK);
    ASSERT_EQ(scan.enumerator.adapterList->Count(), 1u);
    std::vector<D3DDISPLAYMODE> got = Values<D3DDISPLAYMODE>(AdapterAt(scan.enumerator, 0)->modeList);
    // The sizes must match before the loop, which indexes the expected list by positions in the
    // actual one.
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameMode(got[i], row.expected[i])) << "mode " << i;
  }
}

// R5G6B5 has six green bits but only five red and blue, so a minimum of 6 rejects it: the weakest
// channel decides, not the best one. Under the default of 5 both modes would stay.
TEST(DeviceEnumerator, ColourBitsMinimumFiltersModes) {
  Scan scan;
  FakeAdapter adapter = StandardAdapter();
  adapter.modes = {{800, 600, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8}};
  scan.d3d.adapters = {adapter};
  scan.enumerator.colorBitsMin = 6;
  ASSERT_EQ(scan.Run(), S_OK);
  std::vector<D3DDISPLAYMODE> got = Values<D3DDISPLAYMODE>(AdapterAt(scan.enumerator, 0)->modeList);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Format, D3DFMT_X8R8G8B8);
}

// Finding nothing usable is a valid result: S_OK and a list that exists but is empty. The last two
// rows have an adapter that is dropped for lack of modes or of devices, so callers must check the
// count and not just the return code.
TEST(DeviceEnumerator, EmptyMachinesAreNoFailure) {
  struct Row {
    const char* name;
    std::vector<FakeAdapter> adapters;
  } rows[] = {
      {"no adapter", {}},
      {"every mode below 640x480", {[] {
         FakeAdapter a = StandardAdapter();
         a.modes = {{512, 384, 60, D3DFMT_X8R8G8B8}, {640, 400, 70, D3DFMT_X8R8G8B8}};
         return a;
       }()}},
      {"no device type answers caps", {[] {
         FakeAdapter a = StandardAdapter();
         a.deviceTypes.clear();
         return a;
       }()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    scan.d3d.adapters = row.adapters;
    ASSERT_EQ(scan.Run(), S_OK);
    ASSERT_NE(scan.enumerator.adapterList, nullptr);
    EXPECT_EQ(scan.enumerator.adapterList->Count(), 0u);
  }
}

// Position in the list and Direct3D ordinal are different things. The first adapter has only a
// 320x240 mode and is dropped, so the second sits at position 0 but keeps ordinal 1. Device and
// combination carry the same number, because Direct3D calls identify an adapter by its ordinal;
// renumbering would address the wrong one.
TEST(DeviceEnumerator, DroppedAdapterKeepsLaterOrdinals) {
  Scan scan;
  FakeAdapter small = StandardAdapter();
  small.modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
  FakeAdapter second = StandardAdapter();
  second.description = "Second";
  scan.d3d.adapters = {small, second};
  ASSERT_EQ(scan.Run(), S_OK);
  ASSERT_EQ(scan.enumerator.adapterList->Count(), 1u);
  AdapterEntry* adapter = AdapterAt(scan.enumerator, 0);
  EXPECT_EQ(adapter->ordinal, 1u);
  EXPECT_STREQ(adapter->identifier.Description, "Second");
  EXPECT_EQ(DeviceAt(adapter, 0)->ordinal, 1u);
  EXPECT_EQ(ComboAt(DeviceAt(adapter, 0), 0)->ordinal, 1u);
}

TEST(DeviceEnumerator, DeviceTypesInOrderHalSwRefAndFailingCapsLeaveOneOut) {
  struct Row {
    const char* name;
    std::vector<D3DDEVTYPE> offered;
    std::vector<D3DDEVTYPE> expected;
  } rows[] = {
      {"all three", {D3DDEVTYPE_REF, D3DDEVTYPE_SW, D3DDEVTYPE_HAL}, {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF}},
      {"SW caps fail", {D3DDEVTYPE_REF, D3DDEVTYPE_HAL}, {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}},
      {"only REF", {D3DDEVTYPE_REF}, {D3DDEVTYPE_REF}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    FakeAdapter adapter = StandardAdapter();
    // The standard device types are removed first, so that just the offered ones answer the caps
    // query.
    adapter.deviceTypes.clear();
    for (D3DDEVTYPE type : row.offered) adapter.deviceTypes[type] = HardwareCaps(type);
    scan.d3d.adapters = {adapter};
    ASSERT_EQ(scan.Run(), S_OK);
    std::vector<D3DDEVTYPE> got;
    for (DeviceEntry* device : Pointers<DeviceEntry>(AdapterAt(scan.enumerator, 0)->deviceList))
      got.push_back(device->deviceType);
    EXPECT_EQ(got, row.expected);
    // Three queries in each row show that a failing type does not end the search: with only REF
    // offered, HAL and SW are still asked first.
    EXPECT_EQ(scan.d3d.CallCount("GetDeviceCaps"), 3);
  }
}

// Three nested orders are pinned here: display format, back buffer format, then fullscreen before
// windowed. X8R8G8B8 pairs with two back buffers and R5G6B5 with one, so there are (2 + 1) x 2 = 6
// combinations.
TEST(DeviceEnumerator, ComboOrderIsAdapterFormatThenBackBufferThenFullscreenFirst) {
  Scan scan;
  FakeAdapter adapter = StandardAdapter();
  // R5G6B5 is met first in the sorted list, but X8R8G8B8 is tried first, so it leads.
  adapter.modes = {{640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8}};
  scan.d3d.adapters = {adapter};
  ASSERT_EQ(scan.Run(), S_OK);
  DeviceEntry* hal = DeviceAt(AdapterAt(scan.enumerator, 0), 0);
  struct Expected {
    D3DFORMAT adapterFormat, backBuffer;
    bool windowed;
  } expected[] = {
      {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
      {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
      {D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},     {D3DFMT_R5G6B5, D3DFMT_R5G6B5, true},
  };
  // Fatal on mismatch, because the loop below reads six entries by index.
  ASSERT_EQ(hal->comboList->Count(), 6u);
  for (UINT i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    FormatCombo* combo = ComboAt(hal, i);
    EXPECT_EQ(combo->adapterFormat, expected[i].adapterFormat);
    EXPECT_EQ(combo->backBufferFormat, expected[i].backBuffer);
    EXPECT_EQ(combo->windowed, expected[i].windowed);
    EXPECT_EQ(combo->deviceType, D3DDEVTYPE_HAL);
  }
}

// Each flag removes the other kind of combination, and with neither set fullscreen comes first.
// The values in the expected lists are the combinations' windowed members.
TEST(DeviceEnumerator, WindowedOnlyAndFullscreenOnly) {
  struct Row {
    const char* name;
    bool windowedOnly, fullscreenOnly;
    std::vector<bool> expected;
  } rows[] = {
      {"both", false, false, {false, true}},
      {"windowed only", true, false, {true}},
      {"fullscreen only", false, true, {false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    scan.d3d.adapters = {StandardAdapter()};
    // Accepting only equal formats leaves one back buffer for the single display format, so a row
    // yields at most one fullscreen and one windowed entry.
    scan.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool) { return a == b; };
    scan.enumerator.windowedOnly = row.windowedOnly;
    scan.enumerator.fullscreenOnly = row.fullscreenOnly;
    ASSERT_EQ(scan.Run(), S_OK);
    std::vector<bool> got;
    for (FormatCombo* combo : Pointers<FormatCombo>(DeviceAt(AdapterAt(scan.enumerator, 0), 0)->comboList))
      got.push_back(combo->windowed);
    EXPECT_EQ(got, row.expected);
  }
}

// The alpha limit is applied before Direct3D is asked, which the call count proves: two formats
// times two window modes is 4. A1R5G5B5, with one alpha bit, never reaches CheckDeviceType.
// A2R10G10B10 is asked about but refused by the fake, so only A8R8G8B8 appears in the result.
TEST(DeviceEnumerator, AlphaMinimumSkipsBackBuffersWithoutAnyCall) {
  Scan scan;
  scan.d3d.adapters = {StandardAdapter()};  // one display format
  scan.enumerator.alphaBitsMin = 2;
  ASSERT_EQ(scan.Run(), S_OK);
  // Only A8R8G8B8 and A2R10G10B10 have two alpha bits; each is checked windowed and fullscreen.
  EXPECT_EQ(scan.d3d.CallCount("CheckDeviceType"), 4);
  for (FormatCombo* combo : Pointers<FormatCombo>(DeviceAt(AdapterAt(scan.enumerator, 0), 0)->comboList))
    EXPECT_EQ(combo->backBufferFormat, D3DFMT_A8R8G8B8);
}

// Depth and stencil minimums filter the candidates before CheckDeviceFormat is called, so the
// number of checks shows what passed the bit test. With 24 depth bits, D16 and D15S1 are never
// asked about and 4 checks remain. A format that Direct3D refuses still costs its check: the last
// row makes 6 checks but keeps 5 formats.
TEST(DeviceEnumerator, DepthFormatsByBitsAndChecks) {
  using F = std::vector<D3DFORMAT>;
  struct Row {
    const char* name;
    bool want;
    UINT depthBitsMin, stencilBitsMin;
    std::function<bool(D3DDEVTYPE, D3DFORMAT, D3DFORMAT)> formatOk;
    F expected;
    int formatChecks;
  } rows[] = {
      {"not wanted: none and no checks", false, 15, 0, nullptr, {}, 0},
      {"default minimum: all six in order", true, 15, 0, nullptr,
       {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}, 6},
      {"one stencil bit", true, 15, 1, nullptr, {D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D24X4S4}, 3},
      {"24 depth bits", true, 24, 0, nullptr, {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}, 4},
      {"failing format check leaves it out", true, 15, 0,
       [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT f) { return f != D3DFMT_D24X8; },
       {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    scan.d3d.adapters = {StandardAdapter()};
    // One display format, equal formats and windowed only leave a single combination; otherwise
    // the format checks would be multiplied by the number of combinations.
    scan.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) { return a == b && w; };
    scan.d3d.depthFormatOk = row.formatOk;
    scan.enumerator.wantDepthBuffer = row.want;
    scan.enumerator.depthBitsMin = row.depthBitsMin;
    scan.enumerator.stencilBitsMin = row.stencilBitsMin;
    ASSERT_EQ(scan.Run(), S_OK);
    ASSERT_EQ(scan.enumerator.adapterList->Count(), 1u);
    FormatCombo* combo = ComboAt(DeviceAt(AdapterAt(scan.enumerator, 0), 0), 0);
    EXPECT_EQ(Values<D3DFORMAT>(combo->depthFormats), row.expected);
    EXPECT_EQ(scan.d3d.CallCount("CheckDeviceFormat"), row.formatChecks);
    // Conflicts pair a depth format with a multisample type, so without depth formats there can be
    // none.
    if (!row.want) {
      EXPECT_EQ(combo->conflicts->Count(), 0u);
    }
  }
}

// When a depth buffer is wanted, a combination with no matching depth format is useless and is
// removed. Of the four combinations, the fullscreen and windowed ones with an A8R8G8B8 back buffer
// go, and the two with X8R8G8B8 stay.
TEST(DeviceEnumerator, CombinationWithoutDepthFormatIsDropped) {
  Scan scan;
  scan.d3d.adapters = {StandardAdapter()};
  scan.d3d.depthMatchOk = [](D3DDEVTYPE, D3DFORMAT backBuffer, D3DFORMAT) { return backBuffer != D3DFMT_A8R8G8B8; };
  scan.enumerator.wantDepthBuffer = true;
  ASSERT_EQ(scan.Run(), S_OK);
  for (FormatCombo* combo : Pointers<FormatCombo>(DeviceAt(AdapterAt(scan.enumerator, 0), 0)->comboList))
    EXPECT_EQ(combo->backBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(DeviceAt(AdapterAt(scan.enumerator, 0), 0)->comboList->Count(), 2u);
}

// Types and qualities are parallel lists, so an entry in one belongs to the entry at the same
// index in the other. The first scan admits only D24S8, which supports each listed type, and so
// has no conflicts. The second adds D16, which refuses 4 samples although the back buffer supports
// them, and that pair must be recorded instead of the type or the depth format being removed.
TEST(DeviceEnumerator, MultisampleTypesQualitiesAndConflicts) {
  Scan scan;
  scan.d3d.adapters = {StandardAdapter()};
  scan.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) { return a == b && w; };
  // A negative result stands for an unsupported type; otherwise the number is the count of quality
  // levels. Zero is a success, so 16 samples stays in the list with quality 0.
  scan.d3d.multisampleLevels = [](D3DDEVTYPE, D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE ms) {
    if (ms == D3DMULTISAMPLE_NONE) return 1;
    if (ms == D3DMULTISAMPLE_NONMASKABLE) return 4;
    if (ms == D3DMULTISAMPLE_4_SAMPLES) return surface == D3DFMT_D16 ? -1 : 2;  // D16 cannot do 4x
    if (ms == D3DMULTISAMPLE_16_SAMPLES) return 0;
    return -1;
  };
  scan.enumerator.wantDepthBuffer = true;
  scan.enumerator.depthBitsMin = 16;
  scan.enumerator.stencilBitsMin = 8;  // D24S8 only
  ASSERT_EQ(scan.Run(), S_OK);
  FormatCombo* combo = ComboAt(DeviceAt(AdapterAt(scan.enumerator, 0), 0), 0);
  std::vector<D3DMULTISAMPLE_TYPE> types = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE,
                                            D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_16_SAMPLES};
  EXPECT_EQ(Values<D3DMULTISAMPLE_TYPE>(combo->multisampleTypes), types);
  EXPECT_EQ(Values<DWORD>(combo->multisampleQualities), (std::vector<DWORD>{1, 4, 2, 0}));
  EXPECT_EQ(combo->conflicts->Count(), 0u);

  Scan withD16;
  withD16.d3d.adapters = {StandardAdapter()};
  // The same predicates are reused, so the two scans differ only in which depth formats they
  // admit.
  withD16.d3d.deviceTypeOk = scan.d3d.deviceTypeOk;
  withD16.d3d.multisampleLevels = scan.d3d.multisampleLevels;
  withD16.enumerator.wantDepthBuffer = true;
  withD16.enumerator.depthBitsMin = 16;
  withD16.d3d.depthFormatOk = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT f) { return f == D3DFMT_D16 || f == D3DFMT_D24S8; };
  ASSERT_EQ(withD16.Run(), S_OK);
  combo = ComboAt(DeviceAt(AdapterAt(withD16.enumerator, 0), 0), 0);
  std::vector<DSMSConflict> conflicts = Values<DSMSConflict>(combo->conflicts);
  // Only types the back buffer supports are compared with the depth formats. Types refused for
  // both surfaces, such as 2 samples, therefore give no conflict, and exactly one remains.
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].depthFormat, D3DFMT_D16);
  EXPECT_EQ(conflicts[0].multisampleType, D3DMULTISAMPLE_4_SAMPLES);
}

// Here even D3DMULTISAMPLE_NONE is refused in fullscreen, which leaves those combinations with an
// empty type list, and they are dropped. The windowed ones keep their types.
TEST(DeviceEnumerator, CombinationWithoutMultisampleTypeIsDropped) {
  Scan scan;
  scan.d3d.adapters = {StandardAdapter()};
  scan.d3d.multisampleLevels = [](D3DDEVTYPE, D3DFORMAT, bool windowed, D3DMULTISAMPLE_TYPE) {
    return windowed ? 1 : -1;
  };
  ASSERT_EQ(scan.Run(), S_OK);
  for (FormatCombo* combo : Pointers<FormatCombo>(DeviceAt(AdapterAt(scan.enumerator, 0), 0)->comboList))
    EXPECT_TRUE(combo->windowed);
}

// Stands in for an application's accept callback. Its members are static so that the address of
// Accept can be handed over without an object, which means the state outlives a test: clear asked
// and set rejected before each scan that uses it.
struct CallbackLog {
  static std::vector<VertexProcessingType> asked;
  static std::vector<VertexProcessingType> rejected;
  static bool Accept(const D3DCAPS9*, VertexProcessingType type, D3DFORMAT) {
    // Recorded before the decision, so rejected types show up in asked as well.
    asked.push_back(type);
    for (VertexProcessingType r : rejected)
      if (r == type) return false;
    return true;
  }
};
std::vector<VertexProcessingType> CallbackLog::asked;
std::vector<VertexProcessingType> CallbackLog::rejected;

// The offered order is pure hardware, hardware, mixed, software. Pure needs both caps bits, so the
// pure bit alone gives software only, and mixed needs hardware T&L as well as the enumerator's
// permission. The callback is asked once for each type the caps allow, and a rejection removes
// just that type.
TEST(DeviceEnumerator, VertexProcessingTypesFromCapsAndCallback) {
  using V = std::vector<VertexProcessingType>;
  const DWORD tl = D3DDEVCAPS_HWTRANSFORMANDLIGHT, pure = D3DDEVCAPS_PUREDEVICE;
  struct Row {
    const char* name;
    DWORD devCaps;
    bool allowMixed, useCallback;
    V rejected, expectedAsked, expected;
  } rows[] = {
      {"no hardware T&L: software only", 0, true, true, {}, {SOFTWARE_VP}, {SOFTWARE_VP}},
      {"pure bit without T&L is ignored", pure, true, true, {}, {SOFTWARE_VP}, {SOFTWARE_VP}},
      {"T&L and pure device", tl | pure, false, true, {},
       {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}, {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
      {"mixed allowed sits before software", tl | pure, true, true, {},
       {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP},
       {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP}},
      {"T&L without pure", tl, false, true, {}, {HARDWARE_VP, SOFTWARE_VP}, {HARDWARE_VP, SOFTWARE_VP}},
      {"callback rejects hardware", tl | pure, false, true, {PURE_HARDWARE_VP, HARDWARE_VP},
       {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}, {SOFTWARE_VP}},
      {"no callback accepts all", tl | pure, false, false, {}, {}, {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    FakeAdapter adapter = StandardAdapter();
    adapter.deviceTypes[D3DDEVTYPE_HAL].DevCaps = row.devCaps;
    scan.d3d.adapters = {adapter};
    // A single combination keeps the log of asked types to one pass; more combinations would
    // repeat the sequence.
    scan.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) { return a == b && w; };
    scan.enumerator.allowMixedVertexProcessing = row.allowMixed;
    CallbackLog::asked.clear();
    CallbackLog::rejected = row.rejected;
    // Without a callback the types are accepted unasked, so the log must stay empty in that row.
    if (row.useCallback) scan.enumerator.acceptCallback = &CallbackLog::Accept;
    ASSERT_EQ(scan.Run(), S_OK);
    FormatCombo* combo = ComboAt(DeviceAt(AdapterAt(scan.enumerator, 0), 0), 0);
    EXPECT_EQ(Values<VertexProcessingType>(combo->vertexProcessingTypes), row.expected);
    EXPECT_EQ(CallbackLog::asked, row.expectedAsked);
  }
}

// Follows the dropping rule through the whole tree: software is the only type left without
// hardware T&L, so rejecting it empties the combination's list, which removes the combinations,
// then the device, then the adapter. The scan still returns S_OK.
TEST(DeviceEnumerator, RejectingSoftwareOnDeviceWithoutHardwareTnLDropsEverything) {
  Scan scan;
  FakeAdapter adapter = StandardAdapter();
  adapter.deviceTypes[D3DDEVTYPE_HAL] = SoftwareCaps(D3DDEVTYPE_HAL);
  scan.d3d.adapters = {adapter};
  CallbackLog::asked.clear();
  CallbackLog::rejected = {SOFTWARE_VP};
  scan.enumerator.acceptCallback = &CallbackLog::Accept;
  ASSERT_EQ(scan.Run(), S_OK);
  EXPECT_EQ(scan.enumerator.adapterList->Count(), 0u);
}

// The expected numbers are the interval constants: 0 is the default, and 1, 2, 4 and 8 stand for
// one to four refreshes. The default is listed even when the caps name nothing, after immediate
// and before the others. Windowed combinations leave out two, three and four even if the caps have
// them.
TEST(DeviceEnumerator, PresentIntervalsByCapsAndWindowing) {
  using P = std::vector<UINT>;
  const UINT imm = D3DPRESENT_INTERVAL_IMMEDIATE;
  const UINT all = imm | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE |
                   D3DPRESENT_INTERVAL_FOUR;
  struct Row {
    const char* name;
    DWORD capsIntervals;
    bool windowed;
    P expected;
  } rows[] = {
      {"no caps: default only, windowed", 0, true, {0}},
      {"no caps: default only, fullscreen", 0, false, {0}},
      {"all caps, fullscreen", all, false, {imm, 0, 1, 2, 4, 8}},
      {"all caps, windowed: no two, three, four", all, true, {imm, 0, 1}},
      {"one only", D3DPRESENT_INTERVAL_ONE, false, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scan scan;
    FakeAdapter adapter = StandardAdapter();
    adapter.deviceTypes[D3DDEVTYPE_HAL].PresentationIntervals = row.capsIntervals;
    scan.d3d.adapters = {adapter};
    const bool windowed = row.windowed;
    // Requiring the row's window mode leaves one combination, so the entry at index 0 is sure to
    // be of the kind under test.
    scan.d3d.deviceTypeOk = [windowed](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool w) {
      return a == b && w == windowed;
    };
    ASSERT_EQ(scan.Run(), S_OK);
    FormatCombo* combo = ComboAt(DeviceAt(AdapterAt(scan.enumerator, 0), 0), 0);
    EXPECT_EQ(Values<UINT>(combo->presentIntervals), row.expected);
  }
}

// A scan replaces earlier results and does not append to them. After one adapter is removed the
// list holds 1, not 3, and the tried formats remain 4, not 8. Pointers into the old tree should
// not be kept across a scan.
TEST(DeviceEnumerator, SecondScanReplacesTheTree) {
  Scan scan;
  scan.d3d.adapters = {StandardAdapter(), StandardAdapter()};
  ASSERT_EQ(scan.Run(), S_OK);
  EXPECT_EQ(scan.enumerator.adapterList->Count(), 2u);
  scan.d3d.adapters.pop_back();
  ASSERT_EQ(scan.enumerator.ScanHardware(), S_OK);
  EXPECT_EQ(scan.enumerator.adapterList->Count(), 1u);
  EXPECT_EQ(scan.enumerator.adapterFormatsTried->Count(), 4u);
}

}  // namespace

namespace {

// Budget for LimitedAllocate. With 3, the first three requests succeed and each later one fails
// until the budget is set again.
int allocationsLeft = 0;
void* LimitedAllocate(size_t bytes) {
  if (allocationsLeft <= 0) return nullptr;
  --allocationsLeft;
  return std::malloc(bytes);
}

TEST(DeviceEnumerator, AllocationFailuresDuringTheScan) {
  // Only the list of adapter formats to try reports its failure; every other failed append
  // simply leaves an element out. The scan must survive a failure at any point.
  for (int allowed = 0; allowed < 40; ++allowed) {
    SCOPED_TRACE(allowed);
    Scan scan;
    scan.d3d.adapters = {StandardAdapter(), StandardAdapter()};
    // Depth buffers are requested so that the depth list is filled too and its emptiness means
    // something in the checks below.
    scan.enumerator.wantDepthBuffer = true;
    allocationsLeft = allowed;
    SetGrowArrayAllocatorForTesting(&LimitedAllocate);
    HRESULT hr = scan.Run();
    // The normal allocator returns before the first expectation, so neither the checks nor later
    // tests run on the exhausted budget. Keep anything that can leave the function early out of
    // the stretch between the two calls.
    SetGrowArrayAllocatorForTesting(nullptr);
    EXPECT_EQ(hr, allowed == 0 ? E_OUTOFMEMORY : S_OK);
    // With no allocation the scan stops at its list of formats, so there is no tree to inspect.
    if (allowed == 0) continue;
    // What survives must still be usable. If the only append to one of these three lists fails,
    // the combination has to be dropped and not kept with an empty list. Conflicts and present
    // intervals are not checked, so they may lack entries here.
    for (AdapterEntry* adapter : Pointers<AdapterEntry>(scan.enumerator.adapterList))
      for (DeviceEntry* device : Pointers<DeviceEntry>(adapter->deviceList))
        for (FormatCombo* combo : Pointers<FormatCombo>(device->comboList)) {
          EXPECT_GT(combo->depthFormats->Count(), 0u);
          EXPECT_GT(combo->multisampleTypes->Count(), 0u);
          EXPECT_GT(combo->vertexProcessingTypes->Count(), 0u);
        }
  }
}

}  // namespace
