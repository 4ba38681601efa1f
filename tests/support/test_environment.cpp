// Every test program runs headless and with two rasteriser workers unless its environment says
// otherwise, so test programs running side by side do not oversubscribe the cores.
#include <stdlib.h>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SCANBLUR_HEADLESS", "1", 0);
    setenv("SCANBLUR_THREADS", "2", 0);
  }
} environment;

}  // namespace
