/*
 * Drives one DeviceSettings through its windowed and fullscreen halves to show that the windowed
 * flag alone decides which half every Current accessor reads and every SetCurrent setter writes.
 * The first test fills the two halves with different values, switches the flag, then switches it
 * back to catch writes that reached the wrong half. The second leaves both halves unset and checks
 * the values that stand for nothing chosen.
 */
#include <gtest/gtest.h>

#include "enumeration/DeviceSettings.h"

namespace {

TEST(DeviceSettings, AccessorsAndSettersFollowTheWindowedFlag) {
  // The settings keep bare pointers to these two locals, so the combos must outlive every copy
  // made below. Each value differs between them, so a read from the wrong half fails.
  FormatCombo windowedCombo, fullscreenCombo;
  windowedCombo.ordinal = 0;
  windowedCombo.deviceType = D3DDEVTYPE_HAL;
  windowedCombo.backBufferFormat = D3DFMT_X8R8G8B8;
  fullscreenCombo.ordinal = 1;
  fullscreenCombo.deviceType = D3DDEVTYPE_REF;
  fullscreenCombo.backBufferFormat = D3DFMT_R5G6B5;

  DeviceSettings settings;
  settings.winCombo = &windowedCombo;
  settings.fsCombo = &fullscreenCombo;
  settings.winMode = {1280, 1024, 60, D3DFMT_X8R8G8B8};
  settings.fsMode = {640, 480, 75, D3DFMT_R5G6B5};

  struct Row {
    const char* name;
    bool windowed;
    FormatCombo* combo;
    UINT ordinal;
    D3DDEVTYPE type;
    D3DFORMAT backBuffer;
    UINT modeWidth;
  } rows[] = {
      {"windowed half", true, &windowedCombo, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1280},
      {"fullscreen half", false, &fullscreenCombo, 1, D3DDEVTYPE_REF, D3DFMT_R5G6B5, 640},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy per row is needed: with a shared object, the D24S8 set in the windowed row
    // would still be there when the fullscreen row expects that half to be D3DFMT_UNKNOWN.
    DeviceSettings s = settings;
    s.windowed = row.windowed;
    EXPECT_EQ(s.CurrentCombo(), row.combo);
    EXPECT_EQ(s.CurrentAdapterOrdinal(), row.ordinal);
    EXPECT_EQ(s.CurrentDeviceType(), row.type);
    EXPECT_EQ(s.CurrentBackBufferFormat(), row.backBuffer);
    EXPECT_EQ(s.CurrentMode().Width, row.modeWidth);

    s.SetCurrentDepthFormat(D3DFMT_D24S8);
    s.SetCurrentMultisampleType(D3DMULTISAMPLE_4_SAMPLES);
    s.SetCurrentMultisampleQuality(3);
    s.SetCurrentVertexProcessing(PURE_HARDWARE_VP);
    s.SetCurrentPresentInterval(D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(s.CurrentDepthFormat(), D3DFMT_D24S8);
    EXPECT_EQ(s.CurrentMultisampleType(), D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(s.CurrentMultisampleQuality(), 3u);
    EXPECT_EQ(s.CurrentVertexProcessing(), PURE_HARDWARE_VP);
    EXPECT_EQ(s.CurrentPresentInterval(), (UINT)D3DPRESENT_INTERVAL_ONE);

    // The other half is untouched.
    s.windowed = !row.windowed;
    EXPECT_EQ(s.CurrentDepthFormat(), D3DFMT_UNKNOWN);
    EXPECT_EQ(s.CurrentMultisampleType(), D3DMULTISAMPLE_NONE);
    EXPECT_EQ(s.CurrentMultisampleQuality(), 0u);
    EXPECT_EQ(s.CurrentVertexProcessing(), SOFTWARE_VP);
    EXPECT_EQ(s.CurrentPresentInterval(), 0u);
  }
}

TEST(DeviceSettings, HalfNeverChosenReadsAsEmpty) {
  DeviceSettings settings;
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "fullscreen");
    settings.windowed = windowed;
    EXPECT_EQ(settings.CurrentAdapter(), nullptr);
    EXPECT_EQ(settings.CurrentDevice(), nullptr);
    EXPECT_EQ(settings.CurrentCombo(), nullptr);
    // Ordinal 0 also names a real adapter, so only the null pointers above tell an unset half from
    // a chosen first adapter.
    EXPECT_EQ(settings.CurrentAdapterOrdinal(), 0u);
    EXPECT_EQ(settings.CurrentDeviceType(), (D3DDEVTYPE)0);
    EXPECT_EQ(settings.CurrentBackBufferFormat(), D3DFMT_UNKNOWN);
  }
}

}  // namespace
