/*
 * Checks the frame timer against a clock moved by hand, so that results are exact numbers and do
 * not depend on real time. Each test runs twice, once with a clock whose frequency query succeeds
 * and once with one whose query fails, and must see the same results. SetUp puts both time sources
 * at 5000 and installs the clock before a command runs. Advance moves both sources together, so a
 * test need not know which one is read.
 */
#include <gtest/gtest.h>

#include "framework/FrameTimer.h"

namespace {

// A clock the test moves by hand: 1000 ticks per second.
LONGLONG ticks = 0;
DWORD milliseconds = 0;
// Counts reads of either source, so one comparison can prove that no clock was read.
int counterReads = 0;

BOOL TestFrequency(LARGE_INTEGER* f) {
  f->QuadPart = 1000;
  return TRUE;
}
BOOL NoFrequency(LARGE_INTEGER*) { return FALSE; }
BOOL TestCounter(LARGE_INTEGER* c) {
  ++counterReads;
  c->QuadPart = ticks;
  return TRUE;
}
DWORD TestMilliseconds() {
  ++counterReads;
  return milliseconds;
}

const FrameTimerClock kCounterClock = {TestFrequency, TestCounter, TestMilliseconds};
const FrameTimerClock kMillisecondClock = {NoFrequency, TestCounter, TestMilliseconds};

class FrameTimerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ticks = 5000;
    milliseconds = 5000;
    counterReads = 0;
    SetFrameTimerClockForTesting(GetParam() ? &kCounterClock : &kMillisecondClock);
  }
  void TearDown() override { SetFrameTimerClockForTesting(nullptr); }
  static void Advance(int ms) {
    ticks += ms;
    milliseconds += ms;
  }
};

TEST_P(FrameTimerTest, RunTimeBeforeResumeIsTimeSinceOrigin) {
  // No resume has run, so the start value shows through: 5000 ticks at 1000 per second are 5
  // seconds.
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 5.0f);
}

TEST_P(FrameTimerTest, FirstResumeStartsRunTimeAtZero) {
  FrameTimer(ClockResume);
  Advance(250);
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 0.25f);
  // Reading the delta also moves its reference: 250 ms since the resume here, then 100 ms below
  // instead of 350.
  EXPECT_FLOAT_EQ(FrameTimer(ReadFrameDelta), 0.25f);
  Advance(100);
  EXPECT_FLOAT_EQ(FrameTimer(ReadFrameDelta), 0.1f);
}

TEST_P(FrameTimerTest, HaltTwiceExcludesOnlyFromFirstHalt) {
  FrameTimer(ClockResume);
  Advance(1000);
  FrameTimer(ClockHalt);
  Advance(500);
  FrameTimer(ClockHalt);
  Advance(500);
  // The first halt froze run time at 1000 ms and the second must not move it to 1500. After the
  // resume, 200 ms more give 1.2 seconds, with the halted 1000 ms left out.
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 1.0f);
  EXPECT_FLOAT_EQ(FrameTimer(ReadFrameDelta), 0.0f);
  FrameTimer(ClockResume);
  Advance(200);
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 1.2f);
}

TEST_P(FrameTimerTest, ResumeWhileRunningMovesOnlyTheDeltaReference) {
  FrameTimer(ClockResume);
  Advance(300);
  FrameTimer(ClockResume);
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 0.3f);
  EXPECT_FLOAT_EQ(FrameTimer(ReadFrameDelta), 0.0f);
}

TEST_P(FrameTimerTest, StepTenthWhileHalted) {
  FrameTimer(ClockResume);
  Advance(1000);
  FrameTimer(ClockHalt);
  FrameTimer(ClockStepTenth);
  EXPECT_NEAR(FrameTimer(ReadRunTime), 1.1f, 1e-6);
  EXPECT_NEAR(FrameTimer(ReadFrameDelta), 0.1f, 1e-6);
}

TEST_P(FrameTimerTest, AbsoluteTimeIsLiveWhileHalted) {
  FrameTimer(ClockResume);
  FrameTimer(ClockHalt);
  Advance(2000);
  // 5000 at the start plus 2000 advanced, although the timer is halted.
  EXPECT_FLOAT_EQ(FrameTimer(ReadAbsoluteTime), 7.0f);
}

TEST_P(FrameTimerTest, ResumeThenHaltGivesOneZeroDelta) {
  FrameTimer(ClockResume);
  Advance(400);
  FrameTimer(ClockHalt);
  Advance(400);
  FrameTimer(ClockResume);
  FrameTimer(ClockHalt);
  // Only the 400 ms before the first halt count; the 400 ms spent halted do not.
  EXPECT_NEAR(FrameTimer(ReadRunTime), 0.4f, 1e-6);
  EXPECT_FLOAT_EQ(FrameTimer(ReadFrameDelta), 0.0f);
}

TEST_P(FrameTimerTest, ResetRestartsRunTime) {
  FrameTimer(ClockResume);
  Advance(700);
  FrameTimer(ClockReset);
  Advance(100);
  EXPECT_FLOAT_EQ(FrameTimer(ReadRunTime), 0.1f);
}

TEST_P(FrameTimerTest, UnknownCommandsReturnMinusOne) {
  EXPECT_FLOAT_EQ(FrameTimer((FrameTimerCommand)7), -1.0f);
  EXPECT_FLOAT_EQ(FrameTimer((FrameTimerCommand)-1), -1.0f);
}

TEST_P(FrameTimerTest, ReadsWhileHaltedReadNoClock) {
  FrameTimer(ClockResume);
  FrameTimer(ClockHalt);
  int before = counterReads;
  FrameTimer(ReadRunTime);
  FrameTimer(ReadFrameDelta);
  EXPECT_EQ(counterReads, before);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FrameTimerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PerformanceCounter" : "MillisecondClock";
                         });

}  // namespace
