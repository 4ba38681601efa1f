#include "platform/direct3d9/pipeline/thread_count.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace scanblur {
namespace pipeline {

int ThreadsForCores(int cores) { return cores < 2 ? 1 : 2; }

int ThreadsForPacedFrame(int active, int started, double busyPart) {
  // One thread's frame of the work that took busyPart with more stays well within the period.
  constexpr double kFewer = 0.4;
  // A frame this near the period may miss the refresh.
  constexpr double kMore = 0.75;
  if (active > 1 && busyPart < kFewer) return 1;
  if (active <= 1 && busyPart > kMore) return started;
  return active;
}

ThreadSetting ParseThreadSetting(const char* value, int fallback) {
  if (!value || !*value) return {fallback, ""};
  // Digits only, saturated: a sign, a space, a point or a letter makes it no whole number.
  long long n = 0;
  const char* c = value;
  for (; *c >= '0' && *c <= '9'; ++c) n = n > kMaxThreads ? n : n * 10 + (*c - '0');
  const std::string quoted = std::string("SCANBLUR_THREADS=\"") + value + "\"";
  if (*c != '\0' || n < 1) {
    return {fallback, quoted + " is not a whole number from 1 to " + std::to_string(kMaxThreads) + "; using " +
                          std::to_string(fallback) + (fallback == 1 ? " thread" : " threads")};
  }
  if (n > kMaxThreads)
    return {kMaxThreads, quoted + " is more than " + std::to_string(kMaxThreads) + "; using " + std::to_string(kMaxThreads) + " threads"};
  return {static_cast<int>(n), ""};
}

int DefaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  const ThreadSetting setting = ParseThreadSetting(std::getenv("SCANBLUR_THREADS"), ThreadsForCores(static_cast<int>(cores)));
  if (!setting.warning.empty()) std::fprintf(stderr, "scanblur: %s\n", setting.warning.c_str());
  return setting.threads;
}

}  // namespace pipeline
}  // namespace scanblur
