/*
 * Checks the texts given for Direct3D device types, multisample types, vertex processing kinds,
 * present intervals and formats. A table pairs each call's result with the text expected, covering
 * known values as well as ones that must give the fallback text of their group. A second test
 * looks at the pointers themselves, since callers can rely on format texts staying in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "enumeration/ValueNames.h"

namespace {

// The result is held as a std::string, so the comparison with expected looks at the characters and
// not at the addresses.
struct TextCase {
  const char* name;
  std::string actual;
  const char* expected;
};

TEST(ValueNames, Texts) {
  // The unknown rows sit just outside or between valid values. Present intervals one to four are
  // the separate bits 1, 2, 4 and 8, so 3 matches none of them. Format 82 gives the same fallback
  // with or without the prefix, while D3DFMT_UNKNOWN, value 0, is a known format with its own
  // name. The DXT1 value holds its four letters as bytes, lowest first: 0x44 is D, 0x58 is X, 0x54
  // is T and 0x31 is 1.
  const TextCase cases[] = {
      {"hal", DeviceTypeText(D3DDEVTYPE_HAL), "D3DDEVTYPE_HAL"},
      {"ref", DeviceTypeText(D3DDEVTYPE_REF), "D3DDEVTYPE_REF"},
      {"sw", DeviceTypeText(D3DDEVTYPE_SW), "D3DDEVTYPE_SW"},
      {"devtype 0", DeviceTypeText((D3DDEVTYPE)0), "Unknown devType"},
      {"devtype 4", DeviceTypeText((D3DDEVTYPE)4), "Unknown devType"},
      {"ms none", MultisampleText(D3DMULTISAMPLE_NONE), "D3DMULTISAMPLE_NONE"},
      {"ms nonmaskable", MultisampleText(D3DMULTISAMPLE_NONMASKABLE), "D3DMULTISAMPLE_NONMASKABLE"},
      {"ms 2", MultisampleText(D3DMULTISAMPLE_2_SAMPLES), "D3DMULTISAMPLE_2_SAMPLES"},
      {"ms 16", MultisampleText(D3DMULTISAMPLE_16_SAMPLES), "D3DMULTISAMPLE_16_SAMPLES"},
      {"ms 17", MultisampleText((D3DMULTISAMPLE_TYPE)17), "Unknown Multisample Type"},
      {"vp sw", VertexProcessingText(0), "SOFTWARE_VP"},
      {"vp mixed", VertexProcessingText(1), "MIXED_VP"},
      {"vp hardware", VertexProcessingText(2), "HARDWARE_VP"},
      {"vp pure", VertexProcessingText(3), "PURE_HARDWARE_VP"},
      {"vp 4", VertexProcessingText(4), "Unknown VertexProcessingType"},
      {"vp -1", VertexProcessingText(-1), "Unknown VertexProcessingType"},
      {"pi default", PresentIntervalText(0), "D3DPRESENT_INTERVAL_DEFAULT"},
      {"pi one", PresentIntervalText(1), "D3DPRESENT_INTERVAL_ONE"},
      {"pi two", PresentIntervalText(2), "D3DPRESENT_INTERVAL_TWO"},
      {"pi three", PresentIntervalText(4), "D3DPRESENT_INTERVAL_THREE"},
      {"pi four", PresentIntervalText(8), "D3DPRESENT_INTERVAL_FOUR"},
      {"pi immediate", PresentIntervalText(0x80000000u), "D3DPRESENT_INTERVAL_IMMEDIATE"},
      {"pi 3", PresentIntervalText(3), "Unknown PresentInterval"},
      {"fmt x8r8g8b8 prefixed", FormatText(D3DFMT_X8R8G8B8, true), "D3DFMT_X8R8G8B8"},
      {"fmt x8r8g8b8 bare", FormatText(D3DFMT_X8R8G8B8, false), "X8R8G8B8"},
      {"fmt d24s8 prefixed", FormatText((D3DFORMAT)75, true), "D3DFMT_D24S8"},
      {"fmt d24s8 bare", FormatText((D3DFORMAT)75, false), "D24S8"},
      {"fmt dxt1", FormatText((D3DFORMAT)0x31545844, true), "D3DFMT_DXT1"},
      {"fmt met1", FormatText((D3DFORMAT)0x3154454D, false), "MULTI2_ARGB8"},
      {"fmt unknown value 0", FormatText(D3DFMT_UNKNOWN, true), "D3DFMT_UNKNOWN"},
      {"fmt 82 prefixed", FormatText((D3DFORMAT)82, true), "Unknown format"},
      {"fmt 82 bare", FormatText((D3DFORMAT)82, false), "Unknown format"},
      {"fmt a32b32g32r32f", FormatText(D3DFMT_A32B32G32R32F, false), "A32B32G32R32F"},
      // By value: the formats the enumeration and the statistics line meet most.
      {"fmt 21", FormatText((D3DFORMAT)21, false), "A8R8G8B8"},
      {"fmt 23", FormatText((D3DFORMAT)23, false), "R5G6B5"},
      {"fmt 24", FormatText((D3DFORMAT)24, false), "X1R5G5B5"},
      {"fmt 35", FormatText((D3DFORMAT)35, false), "A2R10G10B10"},
      {"fmt 71", FormatText((D3DFORMAT)71, false), "D32"},
      {"fmt 73", FormatText((D3DFORMAT)73, false), "D15S1"},
      {"fmt 77", FormatText((D3DFORMAT)77, false), "D24X8"},
      {"fmt 79", FormatText((D3DFORMAT)79, false), "D24X4S4"},
      {"fmt 80", FormatText((D3DFORMAT)80, false), "D16"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ValueNames, TextsAreStable) {
  // These are char pointers, so EXPECT_EQ compares addresses: two calls must return the same
  // stored text, not equal copies.
  EXPECT_EQ(FormatText(D3DFMT_D16, true), FormatText(D3DFMT_D16, true));
  // The prefix D3DFMT_ is 7 characters long, so the bare name has to be the tail of the prefixed
  // text, not a string of its own.
  EXPECT_EQ(FormatText(D3DFMT_D16, false), FormatText(D3DFMT_D16, true) + 7);
}

}  // namespace
