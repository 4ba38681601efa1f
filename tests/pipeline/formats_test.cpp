/*
 * Checks how float colours, depths and stencil values are turned into stored texels and back,
 * calling the conversion functions directly without a scene or a draw. Colours go through
 * EncodeTexel and DecodeTexel: fixed bit patterns pin the layout, and round trips bound the loss.
 * Depths are also compared as integer keys, where the key of an incoming depth must equal the one
 * read from a texel holding that depth, and batch conversion must agree with the single-value
 * path. The tests share no state and can run in any order.
 */
#include "platform/direct3d9/pipeline/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace scanblur {
namespace pipeline {
namespace {

// The bits field holds 8 bytes, so a case with a wider format would have only its first 8 bytes
// compared.
struct EncodeCase {
  const char* name;
  D3DFORMAT format;
  float rgba[4];
  uint64_t bits;  // the stored texel, little-endian
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, StoresTheExpectedBits) {
  const EncodeCase& c = GetParam();
  BYTE texel[16] = {};
  EncodeTexel(c.format, c.rgba, texel);
  // Zeroed first because the copy fills only the low bytes: a 16-bit format writes 2 of the 8, and
  // the rest must compare as zero.
  uint64_t stored = 0;
  std::memcpy(&stored, texel, BytesPerTexel(c.format) > 8 ? 8 : BytesPerTexel(c.format));
  EXPECT_EQ(stored, c.bits) << std::hex << stored;
}

// In the first case alpha 0.25 * 255 = 63.75 rounds to 0x40 and green 127.5 to 0x80, giving
// 0x40FF8000. The lambda turns each case's name into a test name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeTest,
    ::testing::Values(
        EncodeCase{"A8R8G8B8", D3DFMT_A8R8G8B8, {1.0f, 0.5f, 0.0f, 0.25f}, 0x40FF8000},
        // 0.5 * 255 = 127.5 rounds up; values outside [0, 1] clamp.
        EncodeCase{"X8R8G8B8WritesOnesInX", D3DFMT_X8R8G8B8, {2.0f, -1.0f, 0.5f, 0.0f}, 0xFFFF0080},
        EncodeCase{"A8B8G8R8", D3DFMT_A8B8G8R8, {1.0f, 0.0f, 0.0f, 1.0f}, 0xFF0000FF},
        EncodeCase{"R5G6B5", D3DFMT_R5G6B5, {1.0f, 1.0f, 0.0f, 0.0f}, 0xFFE0},
        EncodeCase{"A1R5G5B5AlphaRounds", D3DFMT_A1R5G5B5, {0.0f, 0.0f, 1.0f, 0.5f}, 0x801F},
        EncodeCase{"A4R4G4B4", D3DFMT_A4R4G4B4, {1.0f, 0.0f, 0.0f, 1.0f}, 0xFF00},
        EncodeCase{"A2R10G10B10", D3DFMT_A2R10G10B10, {1.0f, 0.0f, 0.0f, 1.0f}, 0xFFF00000},
        EncodeCase{"A2B10G10R10", D3DFMT_A2B10G10R10, {1.0f, 0.0f, 0.0f, 0.0f}, 0x000003FF},
        EncodeCase{"R8G8B8IsBgrInMemory", D3DFMT_R8G8B8, {1.0f, 0.0f, 0.0f, 0.0f}, 0xFF0000},
        EncodeCase{"A8L8", D3DFMT_A8L8, {1.0f, 0.0f, 0.0f, 0.0f}, 0x00FF},
        EncodeCase{"G16R16", D3DFMT_G16R16, {1.0f, 0.5f, 0.0f, 0.0f}, 0x8000FFFF},
        EncodeCase{"R16FOne", D3DFMT_R16F, {1.0f, 0.0f, 0.0f, 0.0f}, 0x3C00},
        EncodeCase{"NaNClampsToZero", D3DFMT_A8, {0.0f, 0.0f, 0.0f, __builtin_nanf("")}, 0x00}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

// Every supported colour format reads back what it stored, to within its precision.
TEST(Formats, RoundTripWithinPrecision) {
  const D3DFORMAT formats[] = {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8,
                               D3DFMT_A2R10G10B10,   D3DFMT_A2B10G10R10,   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                               D3DFMT_A16B16G16R16};
  // Alpha is 1 because the formats with one or two alpha bits can store that exactly, whereas 0.6
  // in one bit would come back as 1. The tolerance 1 / 30 is half a step of the coarsest colour
  // channel, 4 bits with steps of 1 / 15.
  const float in[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  for (D3DFORMAT format : formats) {
    BYTE texel[16] = {};
    float out[4];
    EncodeTexel(format, in, texel);
    DecodeTexel(format, texel, out);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], in[c], 1.0f / 30) << format << " channel " << c;
  }
}

TEST(Formats, MissingChannelsReadAsOne) {
  BYTE texel[16] = {};
  float rgba[4];
  // Green, blue and alpha go in as 0, so the ones read back must come from the decoder and not
  // from this input.
  const float red[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  EncodeTexel(D3DFMT_R32F, red, texel);
  DecodeTexel(D3DFMT_R32F, texel, rgba);
  EXPECT_EQ(rgba[0], 0.5f);
  EXPECT_EQ(rgba[1], 1.0f);
  EXPECT_EQ(rgba[3], 1.0f);
  // The texel still holds the float 0.5, 0x3F000000, so the unused X byte is 0x3F. Alpha must read
  // as 1 regardless of it.
  DecodeTexel(D3DFMT_X8R8G8B8, texel, rgba);
  EXPECT_EQ(rgba[3], 1.0f);
  // 51 / 255 = 0.2, and the luminance has to reach blue as well as red.
  BYTE l8 = 51;
  DecodeTexel(D3DFMT_L8, &l8, rgba);
  EXPECT_FLOAT_EQ(rgba[2], 0.2f);
  BYTE a8 = 255;
  // An alpha-only format differs from the red-only one above: its absent colour reads as 0 instead
  // of 1.
  DecodeTexel(D3DFMT_A8, &a8, rgba);
  EXPECT_EQ(rgba[0], 0.0f);
  EXPECT_EQ(rgba[3], 1.0f);
}

TEST(Formats, FloatTargetsKeepFullPrecision) {
  const float in[4] = {1.0e-8f, 3.14159265f, -2.0f, 65536.5f};
  BYTE texel[16];
  float out[4];
  EncodeTexel(D3DFMT_A32B32G32R32F, in, texel);
  DecodeTexel(D3DFMT_A32B32G32R32F, texel, out);
  // Comparing bytes demands identical bits, so any clamping or rounding of the tiny, negative or
  // large values would fail.
  EXPECT_EQ(std::memcmp(in, out, 16), 0);
}

TEST(Formats, HalfConversionRoundsToNearestEven) {
  struct Case {
    const char* name;
    float value;
    // A half has 10 fraction bits, so the step above 1 is 1 / 1024. Adding 1 / 2048 is an exact
    // tie and goes to the even 0x3C00; 1.5 / 2048 lies nearer the next value, 0x3C01.
    uint16_t half;
  } cases[] = {
      {"one", 1.0f, 0x3C00},
      {"negative two", -2.0f, 0xC000},
      {"largest finite", 65504.0f, 0x7BFF},
      {"overflow", 65536.0f, 0x7C00},
      {"smallest denormal", 5.9604645e-8f, 0x0001},
      {"halfway between 1 and next rounds even", 1.0f + 1.0f / 2048, 0x3C00},
      {"above halfway rounds up", 1.0f + 1.5f / 2048, 0x3C01},
      {"underflow", 1.0e-9f, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToHalf(c.value), c.half) << c.name;
    // Overflow and underflow are left out of the way back. The remaining patterns are finite
    // halves that a float holds exactly, so converting them again must return the same bits.
    if (c.half != 0x7C00 && c.half != 0) {
      EXPECT_EQ(FloatToHalf(HalfToFloat(c.half)), c.half) << c.name;
    }
  }
}

TEST(Formats, DepthAndStencilShareATexelWithoutDisturbingEachOther) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    DWORD stencil;
  } cases[] = {{"D24S8", D3DFMT_D24S8, 0xA5}, {"D15S1", D3DFMT_D15S1, 1}, {"D24X4S4", D3DFMT_D24X4S4, 0x9},
               {"D24FS8", D3DFMT_D24FS8, 0x7F}};
  for (const Case& c : cases) {
    BYTE texel[4] = {};
    // The order is the test: writing depth second must keep the stencil bits, and clearing the
    // stencil afterwards must keep the depth.
    EncodeStencil(c.format, c.stencil, texel);
    EncodeDepth(c.format, 0.75f, texel);
    EXPECT_EQ(DecodeStencil(c.format, texel), c.stencil) << c.name;
    // The tolerance is just above one step of the coarsest depth here, 1 / 32767 for 15 bits.
    EXPECT_NEAR(DecodeDepth(c.format, texel), 0.75f, 1.0f / 32000) << c.name;
    EncodeStencil(c.format, 0, texel);
    EXPECT_NEAR(DecodeDepth(c.format, texel), 0.75f, 1.0f / 32000) << c.name;
  }
}

TEST(Formats, DepthKeysOrderLikeDepths) {
  const D3DFORMAT formats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};
  for (D3DFORMAT format : formats) {
    uint32_t previous = QuantizeDepth(format, 0.0f);
    // The values ascend, so each key must exceed the last. Even 1.0e-4 clears zero in 16 bits:
    // 1.0e-4 * 65535 is about 6.6.
    for (float z : {1.0e-4f, 0.1f, 0.5f, 0.9f, 1.0f}) {
      uint32_t key = QuantizeDepth(format, z);
      EXPECT_GT(key, previous) << format << " at " << z;
      previous = key;
    }
    BYTE texel[4] = {};
    EncodeDepth(format, 0.5f, texel);
    // A stored depth and an incoming one can be compared as integers only if both routes give the
    // same key.
    EXPECT_EQ(ReadDepthKey(format, texel), QuantizeDepth(format, 0.5f)) << format;
  }
  EXPECT_EQ(QuantizeDepth(D3DFMT_D16, 1.0f), 0xFFFFu);
  EXPECT_EQ(QuantizeDepth(D3DFMT_D16, 2.0f), 0xFFFFu);
}

// Awkward values for the vector conversions: NaN, infinities, signed zero, values outside [0, 1]
// and a dense sweep that crosses every rounding boundary of an 8-bit channel.
std::vector<float> AwkwardValues() {
  std::vector<float> v = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 0.0f, 1.0f, 2.0f, -1.0f,
                          0.5f / 255.0f, 1.0f - 0.5f / 255.0f, 0.5f / 65535.0f, 1.0e-30f};
  // 4080 is 16 * 255, so i = 16k + 8 falls on the rounding boundary between the 8-bit values k and
  // k + 1. The small offset, varying with i % 7, moves most samples slightly off it. The ends
  // reach a little below 0 and above 1 to exercise clamping.
  for (int i = -20; i <= 4100; ++i) v.push_back(i / 4080.0f + 1.0e-7f * (i % 7));
  return v;
}

TEST(Formats, DepthKeysOfWholeBatchesMatchOneAtATime) {
  const std::vector<float> values = AwkwardValues();
  for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8}) {
    int bits = format == D3DFMT_D16 ? 16 : 24;
    // Uneven batch sizes exercise the vector loops and their scalar tails.
    for (size_t start = 0, count = 61; start < values.size(); start += count, count = count == 61 ? 64 : 61) {
      // The last batch takes whatever is left. No batch exceeds 64, the size of the keys array.
      int n = static_cast<int>(std::min(count, values.size() - start));
      uint32_t keys[64];
      QuantizeDepthLanes(bits, values.data() + start, n, keys);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(keys[i], QuantizeDepth(format, values[start + i])) << format << " at " << values[start + i];
    }
  }
}

TEST(Formats, ConvertRowRejectsUnsupportedFormats) {
  BYTE source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE target[8] = {};
  EXPECT_FALSE(ConvertRow(D3DFMT_DXT1, source, D3DFMT_A8R8G8B8, target, 1));
  EXPECT_FALSE(ConvertRow(D3DFMT_A8R8G8B8, source, D3DFMT_D16, target, 1));
  // A rejected conversion must leave the target row untouched.
  EXPECT_EQ(target[0], 0);
  ASSERT_TRUE(ConvertRow(D3DFMT_A8R8G8B8, source, D3DFMT_X8B8G8R8, target, 2));
  // 0x04030201 as A8R8G8B8 is r=3 g=2 b=1; in X8B8G8R8 it becomes 0xFF010203.
  EXPECT_EQ(target[0], 3);
  EXPECT_EQ(target[2], 1);
  // The source alpha is 4, but the unused byte of the target is filled with ones instead of
  // carrying it over.
  EXPECT_EQ(target[3], 0xFF);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
