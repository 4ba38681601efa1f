// The thread count that SCANBLUR_THREADS asks for, and the one-line warning for a value that
// is no whole number from 1 to the maximum.
#include "platform/direct3d9/pipeline/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace scanblur {
namespace pipeline {
namespace {

// Checks how a thread count is chosen, first from plain arguments and then through the process
// environment. ParseThreadSetting turns a setting's text and a fallback into a count and a
// warning, while ThreadsForCores and ThreadsForPacedFrame map numbers to a count.
// DefaultThreadCount comes last, since it reads SCANBLUR_THREADS itself and prints the warning;
// that test has to put the variable back for whatever runs later in the process.
TEST(ThreadCount, ParsesTheSetting) {
  const int fallback = 3;
  struct Case {
    const char* name;
    const char* value;
    int threads;
    const char* warning;  // null: none
  } cases[] = {
      {"unset", nullptr, fallback, nullptr},
      {"empty counts as unset", "", fallback, nullptr},
      {"one", "1", 1, nullptr},
      {"a number", "8", 8, nullptr},
      {"leading zeros", "007", 7, nullptr},
      {"the maximum", "64", 64, nullptr},
      {"zero", "0", fallback, "SCANBLUR_THREADS=\"0\" is not a whole number from 1 to 64; using 3 threads"},
      {"negative", "-3", fallback, "SCANBLUR_THREADS=\"-3\" is not a whole number from 1 to 64; using 3 threads"},
      {"a plus sign", "+4", fallback, "SCANBLUR_THREADS=\"+4\" is not a whole number from 1 to 64; using 3 threads"},
      {"letters", "abc", fallback, "SCANBLUR_THREADS=\"abc\" is not a whole number from 1 to 64; using 3 threads"},
      {"a number then letters", "4x", fallback, "SCANBLUR_THREADS=\"4x\" is not a whole number from 1 to 64; using 3 threads"},
      {"a fraction", "2.5", fallback, "SCANBLUR_THREADS=\"2.5\" is not a whole number from 1 to 64; using 3 threads"},
      {"spaces", " 4", fallback, "SCANBLUR_THREADS=\" 4\" is not a whole number from 1 to 64; using 3 threads"},
      {"one above the maximum", "65", 64, "SCANBLUR_THREADS=\"65\" is more than 64; using 64 threads"},
      {"far above", "100000", 64, "SCANBLUR_THREADS=\"100000\" is more than 64; using 64 threads"},
      {"beyond any integer", "99999999999999999999999", 64,
       "SCANBLUR_THREADS=\"99999999999999999999999\" is more than 64; using 64 threads"},
  };
  for (const Case& c : cases) {
    // The fallback of 3 differs from the maximum, so the count shows which path was taken: "4x" is
    // rejected and gives 3, while "65" is a valid number and is lowered to 64.
    const ThreadSetting setting = ParseThreadSetting(c.value, fallback);
    EXPECT_EQ(c.threads, setting.threads) << c.name;
    // A null in the table stands for an empty warning, so accepted values must leave the text
    // empty.
    EXPECT_EQ(c.warning ? c.warning : "", setting.warning) << c.name;
  }
}

TEST(ThreadCount, WarningNamesOneThreadInTheSingular) {
  // The table above only reaches counts of 3 and 64 in its warnings; a fallback of 1 is needed to
  // see "thread" without the s.
  EXPECT_EQ("SCANBLUR_THREADS=\"none\" is not a whole number from 1 to 64; using 1 thread",
            ParseThreadSetting("none", 1).warning);
}

TEST(ThreadCount, DefaultIsTwoWhereThereAreTwoCores) {
  struct Case {
    int cores;  // 0: the system could not tell
    int threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {15, 2}, {256, 2}};
  for (const Case& c : cases) EXPECT_EQ(c.threads, ThreadsForCores(c.cores)) << c.cores << " cores";
}

// Paced frames: one thread while they leave most of the refresh period idle, all once they near
// it, and no change in between, so that a frame does not flip the count each time.
TEST(ThreadCount, PacedFramesUseOneThreadWhileTheyLeaveThePeriodIdle) {
  struct Case {
    const char* name;
    int active, started;
    double busyPart;
    int threads;
  } cases[] = {
      {"two threads, a quarter of the period", 2, 2, 0.25, 1},
      {"two threads, just under the lower bound", 2, 2, 0.39, 1},
      {"two threads, half the period", 2, 2, 0.5, 2},
      {"two threads, a late frame", 2, 2, 1.5, 2},
      {"one thread, half the period", 1, 2, 0.5, 1},
      {"one thread, just under the upper bound", 1, 2, 0.74, 1},
      {"one thread, near the period", 1, 2, 0.8, 2},
      {"one thread, near the period, eight started", 1, 8, 0.8, 8},
      {"eight threads, little work", 8, 8, 0.1, 1},
      {"only one started", 1, 1, 0.9, 1},
  };
  // Between the bounds the answer depends on the active count: at 0.5, two threads stay two and
  // one stays one. Going up jumps to all started threads, so 1 of 8 at 0.8 gives 8.
  for (const Case& c : cases) EXPECT_EQ(c.threads, ThreadsForPacedFrame(c.active, c.started, c.busyPart)) << c.name;
}

TEST(ThreadCount, TheEnvironmentsWarningGoesToStandardErrorOnOneLine) {
  const char* saved = std::getenv("SCANBLUR_THREADS");
  // Copied before the first setenv, which may invalidate the pointer getenv returned.
  const std::string previous = saved ? saved : "";
  setenv("SCANBLUR_THREADS", "5", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(5, DefaultThreadCount());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  setenv("SCANBLUR_THREADS", "many", 1);
  // Reading the captured text ended the first capture, so the second call needs its own.
  testing::internal::CaptureStderr();
  const int threads = DefaultThreadCount();
  // The fallback depends on the machine, so the expected line is built from the count just
  // returned.
  EXPECT_EQ("scanblur: " + ParseThreadSetting("many", threads).warning + "\n", testing::internal::GetCapturedStderr());
  // An unset variable is removed again, not left empty.
  if (saved) setenv("SCANBLUR_THREADS", previous.c_str(), 1);
  else unsetenv("SCANBLUR_THREADS");
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
