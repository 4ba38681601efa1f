// The command line of scanblur-headless.
#pragma once

#include <string>

struct HeadlessOptions {
  int frames = 300;
  std::string png;
  bool reference = false;
  float radius = 15.0f;
};

// Reads [--frames N] [--png FILE] [--ref] [--radius R]; false for anything else, a frame count
// below 1, or a radius that is no finite number or whose whole part does not fit an int.
bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options);
