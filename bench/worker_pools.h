// One worker pool per thread count, kept for the whole benchmark run so that its threads are
// started once. 0 threads: no pool (the calling thread alone).
#pragma once

#include <map>
#include <memory>

#include "platform/direct3d9/pipeline/worker_pool.h"

namespace scanblur {
namespace pipeline {

inline WorkerPool* PoolFor(int threads) {
  static std::map<int, std::unique_ptr<WorkerPool>> pools;
  if (threads <= 0) return nullptr;
  auto& pool = pools[threads];
  if (!pool) pool.reset(new WorkerPool(threads));
  return pool.get();
}

}  // namespace pipeline
}  // namespace scanblur
