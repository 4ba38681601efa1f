// The command line of scanblur-headless.
#pragma once

#include <string>

struct HeadlessOptions {
  int frames = 300;
  std::string png;
  bool reference = false;
  float radius = 15.0f;
  int pace = 0;  // refreshes a second; 0: present at once
};

// Reads [--frames N] [--png FILE] [--ref] [--radius R] [--pace HZ]; false for anything else, a
// frame count below 1, a radius that is no finite number or whose whole part does not fit an int,
// or a pace that is not a whole number from 1 to 1000.
bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions* options);
