// How many threads HAL draws with. SCANBLUR_THREADS, when set, gives the number; a value that is
// not a whole number from 1 to kMaxThreads is reported on standard error and replaced.
#pragma once

#include <string>

namespace scanblur {
namespace pipeline {

// The most threads a pool runs. More never pay on any frame this device draws (a 512-pixel
// line run has at most 32 bands, a frame's draws far fewer shares than that) and each costs its
// stack and scratch memory; desktops rarely have more cores.
constexpr int kMaxThreads = 64;

// The threads a pool runs by default on a machine with this many cores: two where there are
// two. On the demo's frame a second thread buys the most frame rate for its CPU time; more add
// little speed (the caller's own work, setting up each line and each draw, bounds the frame)
// and cost CPU at every wait.
int ThreadsForCores(int cores);

// The threads a device that presents paced to the display uses for its next frame, given those
// it used for the last (active, of started) and the part of the refresh period that the last
// frame's work took. While frames leave most of the period idle, more threads than one only
// cost CPU time: they shorten a wait for the refresh. Once a frame comes near the period, all
// of them again. The two bounds keep a frame that one thread would take about 1.6 times as long
// to draw from switching back and forth.
int ThreadsForPacedFrame(int active, int started, double busyPart);

struct ThreadSetting {
  int threads;          // what the pool runs
  std::string warning;  // empty when the value was used as given (or absent)
};

// The count that value (the environment variable's text, null when unset) asks for, else
// fallback. An empty value counts as unset; a number above kMaxThreads gives kMaxThreads.
ThreadSetting ParseThreadSetting(const char* value, int fallback);

// ParseThreadSetting of SCANBLUR_THREADS with ThreadsForCores of this machine, its warning
// written to standard error.
int DefaultThreadCount();

}  // namespace pipeline
}  // namespace scanblur
