/*
 * Detects once how many float lanes the processor can use, then returns that count lowered to an
 * adjustable cap, so a new cap takes effect even after detection.
 */
#include "platform/direct3d9/pipeline/vector_width.h"

#include <atomic>

namespace scanblur {
namespace pipeline {
namespace {

int ProcessorLanes() {
#if defined(__AVX2__)
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return wide ? 16 : 8;
#else
  return 0;
#endif
}

std::atomic<int> limit{16};

}  // namespace

int RuntimeVectorLanes() {
  static const int lanes = ProcessorLanes();
  // Relaxed order suffices: the cap is a lone number that publishes no other data.
  const int cap = limit.load(std::memory_order_relaxed);
  return lanes < cap ? lanes : cap;
}

void LimitRuntimeVectorLanes(int lanes) { limit.store(lanes, std::memory_order_relaxed); }

}  // namespace pipeline
}  // namespace scanblur
