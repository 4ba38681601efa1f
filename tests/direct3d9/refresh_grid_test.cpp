// When paced presents show: on a fixed grid of refreshes from the first, one frame a refresh.
#include "platform/direct3d9/refresh_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace scanblur {
namespace {

using d3d9::RefreshGrid;
using Clock = RefreshGrid::Clock;
using std::chrono::microseconds;

// Take gets the time of the call and the refresh period and returns when the frame shows. The
// first call sets the origin of the grid.
TEST(RefreshGridTest, FramesShowOnTheGridOfTheFirst) {
  const Clock::duration period = microseconds(1000);
  struct Case {
    const char* name;
    std::vector<int> calls;  // microseconds after the first present
    // Pairs with calls by index. In {0, 1500, 2100} the call at 1500 gets refresh 2000; the one at
    // 2100 gets 3000.
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"a fast frame waits for the next refresh", {0, 300}, {0, 1000}},
      {"a sleep that overshot does not move later refreshes", {0, 300, 1040, 1900}, {0, 1000, 2000, 3000}},
      {"a frame that missed its refresh takes the one after", {0, 1500, 2100}, {0, 2000, 3000}},
      {"a call on a refresh shows on it", {0, 2000}, {0, 2000}},
      {"one frame a refresh, however soon the next call comes", {0, 100, 200, 300}, {0, 1000, 2000, 3000}},
      {"after a slow frame the grid holds", {0, 3700, 3800}, {0, 4000, 5000}},
  };
  for (const Case& c : cases) {
    // Every case needs a new grid, because the origin and the last refresh taken carry over
    // between calls. Times are computed from start, so nothing sleeps.
    RefreshGrid grid;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < c.calls.size(); ++i) {
      Clock::time_point shown = grid.Take(start + microseconds(c.calls[i]), period);
      EXPECT_EQ(microseconds(c.shown[i]), std::chrono::duration_cast<microseconds>(shown - start))
          << c.name << ", frame " << i;
    }
  }
}

TEST(RefreshGridTest, RestartShowsTheNextFrameAtOnce) {
  RefreshGrid grid;
  const Clock::time_point start = Clock::now();
  grid.Take(start, microseconds(1000));
  grid.Take(start + microseconds(10), microseconds(1000));
  grid.Restart();
  // The old grid would have answered 2000. After Restart the call at 1200 shows at once and
  // becomes the new origin, so the next refresh is 2200.
  EXPECT_EQ(start + microseconds(1200), grid.Take(start + microseconds(1200), microseconds(1000)));
  EXPECT_EQ(start + microseconds(2200), grid.Take(start + microseconds(1300), microseconds(1000)));
}

}  // namespace
}  // namespace scanblur
