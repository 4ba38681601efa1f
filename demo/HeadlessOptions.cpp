/*
 * Turns the command line into a HeadlessOptions, left to right, and stops at the first argument it
 * cannot accept. Options read before that keep their new values.
 */
#include "demo/HeadlessOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

bool ParseRadius(const char* text, float* radius) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) return false;
  // Both bounds are exclusive: -2147483648.5 passes because its whole part still fits, while
  // 2147483648 fails.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  *radius = static_cast<float>(value);
  return true;
}

}  // namespace

bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given last, without its value, fails the i + 1 test and falls through to the final
    // return false.
    if (arg == "--frames" && i + 1 < argc) {
      options->frames = std::atoi(argv[++i]);
      if (options->frames < 1) return false;
    } else if (arg == "--png" && i + 1 < argc) {
      options->png = argv[++i];
    } else if (arg == "--radius" && i + 1 < argc) {
      if (!ParseRadius(argv[++i], &options->radius)) return false;
    } else if (arg == "--pace" && i + 1 < argc) {
      char* end = nullptr;
      const char* text = argv[++i];
      long hz = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || hz < 1 || hz > 1000) return false;
      options->pace = static_cast<int>(hz);
    } else if (arg == "--ref") {
      options->reference = true;
    } else {
      return false;
    }
  }
  return true;
}
