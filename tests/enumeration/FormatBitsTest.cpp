/*
 * Checks two table-driven helpers: the per-channel bit widths looked up from a D3DFORMAT, and the
 * three-way ordering of display modes. Each format goes through all four width functions, so a
 * colour format must also report no depth and a depth format no colour. Each pair of modes is
 * compared in both directions.
 */
#include <gtest/gtest.h>

#include "enumeration/FormatBits.h"

namespace {

TEST(FormatBits, ChannelWidthsOfEveryFormatTheEnumerationMeets) {
  struct Row {
    const char* name;
    D3DFORMAT format;
    // The rgb width is that of the narrowest colour channel: R5G6B5 gives 5 and R3G3B2 gives 2. A
    // zero does not prove that a channel is absent, since formats without an entry read as zero
    // too; D16_LOCKABLE reports depth 0.
    UINT rgb, alpha, depth, stencil;
  } rows[] = {
      {"R8G8B8", D3DFMT_R8G8B8, 8, 0, 0, 0},
      {"A8R8G8B8", D3DFMT_A8R8G8B8, 8, 8, 0, 0},
      {"X8R8G8B8", D3DFMT_X8R8G8B8, 8, 0, 0, 0},
      {"R5G6B5 narrowest channel", D3DFMT_R5G6B5, 5, 0, 0, 0},
      {"X1R5G5B5", D3DFMT_X1R5G5B5, 5, 0, 0, 0},
      {"A1R5G5B5", D3DFMT_A1R5G5B5, 5, 1, 0, 0},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, 4, 4, 0, 0},
      {"R3G3B2", D3DFMT_R3G3B2, 2, 0, 0, 0},
      {"A8R3G3B2", D3DFMT_A8R3G3B2, 2, 8, 0, 0},
      {"X4R4G4B4", D3DFMT_X4R4G4B4, 4, 0, 0, 0},
      {"A2B10G10R10", D3DFMT_A2B10G10R10, 10, 2, 0, 0},
      {"A2R10G10B10", D3DFMT_A2R10G10B10, 10, 2, 0, 0},
      {"A8 has no colour", D3DFMT_A8, 0, 0, 0, 0},
      {"A8B8G8R8 not tabled", D3DFMT_A8B8G8R8, 0, 0, 0, 0},
      {"X8B8G8R8 not tabled", D3DFMT_X8B8G8R8, 0, 0, 0, 0},
      {"G16R16 not tabled", D3DFMT_G16R16, 0, 0, 0, 0},
      {"P8 palette", D3DFMT_P8, 0, 0, 0, 0},
      {"D32", D3DFMT_D32, 0, 0, 32, 0},
      {"D15S1", D3DFMT_D15S1, 0, 0, 15, 1},
      {"D24S8", D3DFMT_D24S8, 0, 0, 24, 8},
      {"D24X8", D3DFMT_D24X8, 0, 0, 24, 0},
      {"D24X4S4", D3DFMT_D24X4S4, 0, 0, 24, 4},
      {"D16", D3DFMT_D16, 0, 0, 16, 0},
      {"D16_LOCKABLE not tabled", D3DFMT_D16_LOCKABLE, 0, 0, 0, 0},
      {"unknown", (D3DFORMAT)12345, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RgbBitsOfFormat(row.format), row.rgb);
    EXPECT_EQ(AlphaBitsOfFormat(row.format), row.alpha);
    EXPECT_EQ(DepthBitsOfFormat(row.format), row.depth);
    EXPECT_EQ(StencilBitsOfFormat(row.format), row.stencil);
  }
}

TEST(FormatBits, CompareModesOrdersByWidthHeightFormatRefresh) {
  struct Row {
    const char* name;
    // Initialisers run width, height, refresh, format, but the comparison looks at format before
    // refresh. So 800x600 at 85 Hz in X8R8G8B8 (22) sorts before 60 Hz in R5G6B5 (23). Format
    // 0x80000000 is negative when read as signed and sorts first, while the same bits as a width
    // are huge and sort last.
    D3DDISPLAYMODE a, b;
    int expected;
  } rows[] = {
      {"equal", {800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, 0},
      {"narrower first even when taller", {640, 2000, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, -1},
      {"wider later", {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 85, D3DFMT_X8R8G8B8}, 1},
      {"height decides at equal width", {800, 480, 85, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, -1},
      {"format before refresh", {800, 600, 85, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}, -1},
      {"refresh last", {800, 600, 75, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_R5G6B5}, 1},
      {"format compared signed", {800, 600, 60, (D3DFORMAT)0x80000000u}, {800, 600, 60, D3DFMT_X8R8G8B8}, -1},
      {"widths compared unsigned", {0x80000000u, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CompareModes(row.a, row.b), row.expected);
    // Swapping the arguments must flip the sign, and equal modes must stay 0, or a sort using this
    // comparison would have no consistent order.
    EXPECT_EQ(CompareModes(row.b, row.a), -row.expected);
  }
}

}  // namespace
