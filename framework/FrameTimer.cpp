/*
 * Keeps run time, frame deltas and absolute time in one shared state, driven by command codes. The
 * first call chooses the performance counter or the millisecond clock, and later commands go to
 * the matching handler. Halting freezes an instant that reads then use, and resuming moves the
 * base forward by the length of the halt. The state has no locking, so calls must not overlap
 * between threads.
 */
#include "framework/FrameTimer.h"

namespace {

const FrameTimerClock kPlatformClock = {QueryPerformanceFrequency, QueryPerformanceCounter, timeGetTime};

// The tick fields serve the performance counter and the seconds fields the millisecond clock; only
// one set is in use. A zero halt instant means that no time is frozen.
struct TimerState {
  bool initialised = false;
  bool useCounter = false;
  LONGLONG ticksPerSecond = 0;
  LONGLONG haltTicks = 0;
  LONGLONG lastDeltaTicks = 0;
  LONGLONG baseTicks = 0;
  double haltSeconds = 0.0;
  double lastDeltaSeconds = 0.0;
  double baseSeconds = 0.0;
  int32_t halted = 1;  // starts halted with no freeze instant
};

TimerState state;
const FrameTimerClock* clock = &kPlatformClock;

float CounterCommand(FrameTimerCommand command) {
  LONGLONG now;
  // Resuming needs the live time to measure the halt, and absolute time ignores halts; the other
  // commands see the frozen instant.
  if (state.haltTicks != 0 && command != ClockResume && command != ReadAbsoluteTime) {
    now = state.haltTicks;
  } else {
    LARGE_INTEGER counter;
    clock->queryCounter(&counter);
    now = counter.QuadPart;
  }
  const double perSecond = (double)state.ticksPerSecond;
  switch (command) {
    case ReadFrameDelta: {
      // Subtracting whole ticks before converting keeps small differences exact even when the
      // counter is large.
      double delta = (double)(now - state.lastDeltaTicks) / perSecond;
      state.lastDeltaTicks = now;
      return (float)delta;
    }
    case ReadRunTime:
      return (float)((double)(now - state.baseTicks) / perSecond);
    case ClockReset:
      state.baseTicks = now;
      state.lastDeltaTicks = now;
      state.haltTicks = 0;
      state.halted = 0;
      return 0.0f;
    case ClockResume:
      // With base 100, a halt at 500 and a resume at 800, the base becomes 400, so run time
      // continues from 400 ticks. On the very first resume both are zero, and run time starts at
      // zero.
      if (state.halted) state.baseTicks += now - state.haltTicks;
      state.haltTicks = 0;
      // Without this the first frame after a pause would get the whole pause as its delta.
      state.lastDeltaTicks = now;
      state.halted = 0;
      return 0.0f;
    case ClockHalt:
      if (!state.halted) {
        state.haltTicks = now;
        state.lastDeltaTicks = now;
        state.halted = 1;
      }
      return 0.0f;
    case ClockStepTenth:
      // While halted, this moves the frozen instant, so run time and the next frame delta both
      // grow by a tenth of a second.
      state.haltTicks += state.ticksPerSecond / 10;
      return 0.0f;
    case ReadAbsoluteTime:
      return (float)((double)now / perSecond);
  }
  return -1.0f;
}

// Follows the same rules as CounterCommand, but stores seconds instead of ticks.
float MillisecondCommand(FrameTimerCommand command) {
  double now;
  if (state.haltSeconds != 0.0 && command != ClockResume && command != ReadAbsoluteTime)
    now = state.haltSeconds;
  else
    now = clock->millisecondTime() * 0.001;
  switch (command) {
    case ReadFrameDelta: {
      double delta = now - state.lastDeltaSeconds;
      state.lastDeltaSeconds = now;
      return (float)delta;
    }
    case ReadRunTime:
      return (float)(now - state.baseSeconds);
    case ClockReset:
      state.baseSeconds = now;
      state.lastDeltaSeconds = now;
      state.haltSeconds = 0.0;
      state.halted = 0;
      return 0.0f;
    case ClockResume:
      if (state.halted) state.baseSeconds += now - state.haltSeconds;
      state.haltSeconds = 0.0;
      state.lastDeltaSeconds = now;
      state.halted = 0;
      return 0.0f;
    case ClockHalt:
      if (!state.halted) {
        state.haltSeconds = now;
        state.lastDeltaSeconds = now;
        state.halted = 1;
      }
      return 0.0f;
    case ClockStepTenth:
      state.haltSeconds += (double)0.1f;
      return 0.0f;
    case ReadAbsoluteTime:
      return (float)now;
  }
  return -1.0f;
}

}  // namespace

float FrameTimer(FrameTimerCommand command) {
  if (!state.initialised) {
    state.initialised = true;
    LARGE_INTEGER frequency;
    state.useCounter = clock->queryFrequency(&frequency) != FALSE;
    if (state.useCounter) state.ticksPerSecond = frequency.QuadPart;
  }
  // The check relies on ClockReset and ReadFrameDelta being the lowest and highest codes; a new
  // command must lie between them or move the bound.
  if (command < ClockReset || command > ReadFrameDelta) return -1.0f;
  return state.useCounter ? CounterCommand(command) : MillisecondCommand(command);
}

void SetFrameTimerClockForTesting(const FrameTimerClock* testClock) {
  // Only the pointer is kept, so a test clock must stay alive while installed. Clearing the state
  // makes the next call query the frequency again from the new source.
  clock = testClock ? testClock : &kPlatformClock;
  state = TimerState();
}
