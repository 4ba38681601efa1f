// The headless runner's command line, the radius above all: it reaches a float-to-int conversion.
#include <gtest/gtest.h>

#include <vector>

#include "demo/HeadlessOptions.h"

namespace {

// Runs ParseHeadlessOptions on hand-built argument vectors and checks its result and the fields it
// fills. This table feeds it radii on both sides of the int limits, with non-finite and malformed
// text; the second test parses a full command line, then short bad ones. Every parse gets a fresh
// HeadlessOptions, so no value carries over from an earlier one.
TEST(HeadlessOptions, RadiusMustBeAFiniteNumberWithAnIntWholePart) {
  const struct {
    const char* text;
    bool accepted;
    float radius;
  } cases[] = {
      {"15", true, 15.0f},       {"-3.5", true, -3.5f},       {"2147483647.5", true, 2147483648.0f},
      {"-2147483648.9", true, -2147483648.0f},
      {"nan", false, 0},         {"inf", false, 0},           {"-inf", false, 0},
      {"1e30", false, 0},        {"-1e30", false, 0},         {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"", false, 0},              {"abc", false, 0},
      {"3x", false, 0},
  };
  // 2147483647.5 and 2147483648 both become 2147483648.0f, yet only the first is accepted, so the
  // range decision cannot rest on the value already rounded to float.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<const char*> argv = {"scanblur-headless", "--radius", c.text};
    HeadlessOptions options;
    EXPECT_EQ(ParseHeadlessOptions(static_cast<int>(argv.size()), const_cast<char**>(argv.data()), &options), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(options.radius, c.radius);
    }
  }
}

TEST(HeadlessOptions, EveryOption) {
  std::vector<const char*> argv = {"scanblur-headless", "--frames", "7", "--png", "out.png", "--ref", "--radius", "4", "--pace", "60"};
  HeadlessOptions options;
  ASSERT_TRUE(ParseHeadlessOptions(static_cast<int>(argv.size()), const_cast<char**>(argv.data()), &options));
  EXPECT_EQ(options.frames, 7);
  EXPECT_EQ(options.png, "out.png");
  EXPECT_TRUE(options.reference);
  EXPECT_EQ(options.radius, 4.0f);
  EXPECT_EQ(options.pace, 60);
  // Pace 0 and 1001 are refused, as are trailing letters and an empty value.
  for (std::vector<const char*> bad : {std::vector<const char*>{"x", "--frames", "0"}, {"x", "--radius"}, {"x", "--what"},
                                       {"x", "--pace", "0"}, {"x", "--pace", "1001"}, {"x", "--pace", "60Hz"},
                                       {"x", "--pace", ""}}) {
    HeadlessOptions ignored;
    // bad[1] names the option that was wrongly accepted.
    EXPECT_FALSE(ParseHeadlessOptions(static_cast<int>(bad.size()), const_cast<char**>(bad.data()), &ignored)) << bad[1];
  }
}

}  // namespace
