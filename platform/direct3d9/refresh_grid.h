// When a paced present shows its frame. The display refreshes on a fixed grid of periods from
// the first present; a frame shows at the first refresh at or after its call that is later than
// the refresh the previous frame took. Sleeping to grid points, not to the last present plus a
// period, keeps the rate exact: the sleep's overshoot and a late frame shift nothing after them.
#pragma once

#include <chrono>

namespace scanblur {
namespace d3d9 {

struct RefreshGrid {
  using Clock = std::chrono::steady_clock;

  // The refresh at which a frame presented at now shows, and takes it. The first frame shows
  // at once and starts the grid.
  Clock::time_point Take(Clock::time_point now, Clock::duration period) {
    if (!started) {
      started = true;
      origin = last = now;
      return now;
    }
    Clock::time_point next = now;
    if (now > origin) next = origin + ((now - origin + period - Clock::duration(1)) / period) * period;
    if (next <= last) next = last + period;
    last = next;
    return next;
  }
  void Restart() { started = false; }

  bool started = false;
  Clock::time_point origin, last;
};

}  // namespace d3d9
}  // namespace scanblur
