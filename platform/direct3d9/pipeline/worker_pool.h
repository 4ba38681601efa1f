// Worker threads that HAL draws spread their work over. The calling thread takes part in every
// job, so a pool of N threads starts N - 1 workers. Between jobs the workers spin briefly for the
// next one before they sleep: a run of small draws never pays for a thread wake-up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace scanblur {
namespace pipeline {

// Threads for HAL: the environment variable SCANBLUR_THREADS when it holds a positive number,
// otherwise one per core.
int DefaultThreadCount();

class WorkerPool {
 public:
  using Task = void (*)(void* context, int worker);

  explicit WorkerPool(int threads = DefaultThreadCount());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int ThreadCount() const { return threadCount_; }

  // Runs task(context, w) once for every w in [0, participants), participants <= ThreadCount(),
  // the caller running w = 0; returns when all have finished. Not re-entrant.
  void Run(int participants, Task task, void* context);

 private:
  void WorkerLoop(int worker);

  int threadCount_;
  std::vector<std::thread> threads_;
  // Job word: serial << 8 | participants, published in one store so that a worker that takes
  // no part in a job never mixes two jobs' counts.
  alignas(64) std::atomic<uint64_t> job_{0};
  alignas(64) std::atomic<int> pending_{0};
  Task task_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> sleepers_{0};
  std::mutex sleepLock_;
  std::condition_variable wake_;
};

}  // namespace pipeline
}  // namespace scanblur
