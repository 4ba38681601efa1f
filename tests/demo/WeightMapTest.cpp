/*
 * Checks that weight map texels come from a repeatable random sequence: the generator's values,
 * their mapping to a weight, and the fill callback that joins the two. The position in the
 * sequence is shared by the whole process, so tests that depend on it reset it first.
 */
#include <gtest/gtest.h>

#include "demo/FilterDemoApp.h"

namespace {

TEST(WeightMap, GeneratorIsTheLinearCongruentialSequenceFromOne) {
  ResetRandomValuesForTesting();
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected) EXPECT_EQ(NextRandomValue(), value);
}

TEST(WeightMap, WeightRange) {
  struct Case {
    const char* name;
    int random;
    float expected;
  } cases[] = {
      {"zero gives 0.1 to the eighth", 0, 1.0e-8f},
      {"top gives one", 32767, 1.0f},
  };
  // The tolerance scales with the expected value, since a fixed 1e-6 would accept zero in place of
  // 1e-8.
  for (const Case& c : cases) EXPECT_NEAR(WeightTexelValue(c.random), c.expected, c.expected * 1e-6f) << c.name;
  for (int r = 0; r <= 32767; r += 97) {
    float w = WeightTexelValue(r);
    EXPECT_GE(w, 0.99e-8f);
    EXPECT_LE(w, 1.0f);
  }
}

TEST(WeightMap, FirstMapRepeatsAndTheNextContinuesTheSequence) {
  D3DXVECTOR2 coord(0.5f, 0.5f), size(1.0f / 128, 1.0f / 128);
  auto fillMap = [&](std::vector<float>& values) {
    for (int i = 0; i < 128 * 128; ++i) {
      D3DXVECTOR4 texel;
      FilterDemoApp::FillWeightTexel(&texel, &coord, &size, nullptr);
      ASSERT_EQ(texel.x, texel.y);
      ASSERT_EQ(texel.x, texel.z);
      ASSERT_EQ(texel.x, texel.w);
      values.push_back(texel.x);
    }
  };
  std::vector<float> first, again, next;
  ResetRandomValuesForTesting();
  fillMap(first);
  fillMap(next);
  ResetRandomValuesForTesting();
  fillMap(again);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, next);
  // 41 is the first value after a reset, so no draw is lost before the first texel.
  EXPECT_EQ(first[0], WeightTexelValue(41));
}

}  // namespace
