// Every test program runs headless and with two rasteriser workers unless its environment says
// otherwise, so test programs running side by side do not oversubscribe the cores.
// SCANBLUR_TEST_LANES=8 caps the loops that choose their vector width at run time at eight
// lanes, so that a processor with the sixteen-lane ones can run every test on both.
#include <stdlib.h>

#include <string>

#include "platform/direct3d9/pipeline/vector_width.h"

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SCANBLUR_HEADLESS", "1", 0);
    setenv("SCANBLUR_THREADS", "2", 0);
    if (const char* lanes = getenv("SCANBLUR_TEST_LANES")) scanblur::pipeline::LimitRuntimeVectorLanes(std::stoi(lanes));
  }
} environment;

}  // namespace
