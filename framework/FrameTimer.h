// The framework's one clock, driven by command codes: run time (halted while paused), frame
// deltas and absolute time. Uses the performance counter, or the millisecond clock without one.
#pragma once

#include "platform/win32.h"

enum FrameTimerCommand : int32_t {
  ClockReset = 0,
  ClockResume = 1,
  ClockHalt = 2,
  ClockStepTenth = 3,
  ReadAbsoluteTime = 4,
  ReadRunTime = 5,
  ReadFrameDelta = 6,
};

float FrameTimer(FrameTimerCommand command);

// Test seam: the clock sources FrameTimer reads. Installing one (or null, for the platform's
// own) also returns the timer to its state at process start.
struct FrameTimerClock {
  BOOL (*queryFrequency)(LARGE_INTEGER* frequency);
  BOOL (*queryCounter)(LARGE_INTEGER* count);
  DWORD (*millisecondTime)();
};
void SetFrameTimerClockForTesting(const FrameTimerClock* clock);
