// Properties of the scan filter's arithmetic, on the CPU reference that the device test also
// compares against.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "scan_filter_reference.h"

namespace scanblur_test {
namespace {

constexpr int kImage = 512;
constexpr int kWeights = 128;

FloatImage NoiseImage() {
  FloatImage image(kImage, kImage);
  uint32_t state = 12345;
  for (Texel& t : image.texels)
    for (float& c : t) {
      state = state * 1664525u + 1013904223u;
      c = (state >> 8) / float(1 << 24);
    }
  return image;
}

bool BitwiseEqual(const FloatImage& a, const FloatImage& b) {
  return a.texels.size() == b.texels.size() &&
         std::memcmp(a.texels.data(), b.texels.data(), a.texels.size() * sizeof(Texel)) == 0;
}

TEST(ScanFilter, RadiusBelowOneLeavesTheImageUnchanged) {
  struct Case {
    const char* name;
    float size;
  } cases[] = {
      {"radius 0 (SIZE 1)", 1.0f},
      {"radius -1.5 (SIZE 0, INV_SIZE2 infinite)", 0.0f},
      {"radius -3 (SIZE -2)", -2.0f},
  };
  const FloatImage weights = DemoWeightMap();
  const FloatImage original = NoiseImage();
  for (const Case& c : cases) {
    FloatImage image = original;
    RunScanFilter(image, weights, ParamsForSize(c.size));
    EXPECT_TRUE(BitwiseEqual(image, original)) << c.name;
  }
}

TEST(ScanFilter, ConstantImageStaysConstant) {
  const FloatImage weights = DemoWeightMap();
  for (float size : {2.0f, 16.0f, 101.0f}) {
    FloatImage image(kImage, kImage, {0.3f, 0.6f, 0.9f, 1.0f});
    RunScanFilter(image, weights, ParamsForSize(size));
    for (const Texel& t : image.texels) ASSERT_EQ(t, (Texel{0.3f, 0.6f, 0.9f, 1.0f})) << "SIZE " << size;
  }
}

// With the smallest weights everywhere, a single bright texel spreads right and down with a
// mean reach of SIZE - 1 texels in each direction, and its total is kept.
TEST(ScanFilter, ReachOfAnImpulseFollowsTheRadius) {
  FloatImage weights(kWeights, kWeights, {1e-8f, 1e-8f, 1e-8f, 1e-8f});
  const int source = 64;
  double previousReach = -1;
  for (float size : {2.0f, 4.0f, 8.0f, 16.0f, 32.0f}) {
    FloatImage image(kImage, kImage);
    image.at(source, source) = {1, 1, 1, 1};
    RunScanFilter(image, weights, ParamsForSize(size));
    double total = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < kImage; ++y)
      for (int x = 0; x < kImage; ++x) {
        double v = image.at(x, y)[0];
        EXPECT_GE(v, 0.0);
        total += v;
        sumX += v * (x - source);
        sumY += v * (y - source);
      }
    EXPECT_NEAR(total, 1.0, 1e-4) << "SIZE " << size;
    EXPECT_NEAR(sumX / total, size - 1, 0.01 * size) << "SIZE " << size;
    EXPECT_NEAR(sumY / total, size - 1, 0.01 * size) << "SIZE " << size;
    EXPECT_GT(sumX / total, previousReach);
    previousReach = sumX / total;
    EXPECT_EQ(image.at(source - 1, source)[0], 0.0f) << "nothing spreads left";
    EXPECT_EQ(image.at(source, source - 1)[0], 0.0f) << "nothing spreads up";
  }
}

// A weight of 1 keeps its 4 x 4 pixels exactly and restarts the smear from them, which
// changes the pixels after the block too.
TEST(ScanFilter, WeightMapSteersTheBlur) {
  FloatImage uniform(kWeights, kWeights, {1e-8f, 1e-8f, 1e-8f, 1e-8f});
  FloatImage steered = uniform;
  steered.at(20, 30) = {1, 1, 1, 1};  // pixels x 80..83, y 120..123
  const FloatImage original = NoiseImage();
  FloatImage a = original, b = original;
  RunScanFilter(a, uniform, ParamsForSize(16));
  RunScanFilter(b, steered, ParamsForSize(16));
  for (int y = 120; y < 124; ++y)
    for (int x = 80; x < 84; ++x) {
      EXPECT_EQ(b.at(x, y), original.at(x, y)) << x << "," << y;
      EXPECT_NE(a.at(x, y), original.at(x, y)) << x << "," << y;
    }
  EXPECT_NE(a.at(90, 122), b.at(90, 122)) << "right of the block";
  EXPECT_NE(a.at(82, 130), b.at(82, 130)) << "below the block";
  EXPECT_EQ(a.at(70, 100), b.at(70, 100)) << "above and left of the block";

  // The program's own map, mostly small values, still makes a visible difference.
  FloatImage c = original;
  RunScanFilter(c, DemoWeightMap(), ParamsForSize(16));
  double difference = 0;
  for (size_t i = 0; i < c.texels.size(); ++i) difference += std::fabs(c.texels[i][0] - a.texels[i][0]);
  EXPECT_GT(difference / c.texels.size(), 0.01);
}

}  // namespace
}  // namespace scanblur_test
