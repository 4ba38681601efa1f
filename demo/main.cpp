// The program's entry: one FilterDemoApp for the whole run, on a display.
#include <sysexits.h>

#include <cstdio>
#include <string>

#include "demo/DemoProcess.h"
#include "demo/FilterDemoApp.h"

int main() {
  // Without a display the demo would run unseen until killed: say so and stop.
  std::string reason;
  if (!scanblur::RequireDisplay(&reason)) {
    std::fprintf(stderr,
                 "scanblur: %s; the demo needs a display for its window.\n"
                 "  To run it without one, use scanblur-headless (frame rate, and the last frame as PNG);\n"
                 "  SCANBLUR_HEADLESS=1 runs this program on the headless backend, showing nothing.\n",
                 reason.c_str());
    return EX_UNAVAILABLE;
  }
  HINSTANCE instance = GetModuleHandleA(nullptr);
  int result;
  {
    FilterDemoApp app;
    result = RunApplicationProcess(app, instance);
  }
  return result;
}
