#include "platform/direct3d9/pipeline/worker_pool.h"

#include <chrono>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCANBLUR_SPIN_PAUSE() _mm_pause()
#else
#define SCANBLUR_SPIN_PAUSE() ((void)0)
#endif

namespace scanblur {
namespace pipeline {
namespace {

// How long an idle worker keeps spinning for the next job before it sleeps. Draws of a frame
// follow one another within microseconds; between frames the workers fall asleep.
constexpr auto kSpinTime = std::chrono::microseconds(500);

}  // namespace

int DefaultThreadCount() {
  if (const char* text = std::getenv("SCANBLUR_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n > 0) return n > 256 ? 256 : static_cast<int>(n);
  }
  unsigned cores = std::thread::hardware_concurrency();
  return cores ? static_cast<int>(cores > 256 ? 256 : cores) : 1;
}

WorkerPool::WorkerPool(int threads) : threadCount_(threads < 1 ? 1 : (threads > 256 ? 256 : threads)) {
  threads_.reserve(threadCount_ - 1);
  for (int w = 1; w < threadCount_; ++w) threads_.emplace_back([this, w] { WorkerLoop(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(sleepLock_);
    stop_.store(true);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Run(int participants, Task task, void* context) {
  if (participants > threadCount_) participants = threadCount_;
  if (participants <= 1) {
    task(context, 0);
    return;
  }
  task_ = task;
  context_ = context;
  pending_.store(participants - 1, std::memory_order_relaxed);
  uint64_t serial = (job_.load(std::memory_order_relaxed) >> 8) + 1;
  job_.store((serial << 8) | static_cast<uint64_t>(participants), std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> hold(sleepLock_);
    wake_.notify_all();
  }
  task(context, 0);
  while (pending_.load(std::memory_order_acquire) != 0) SCANBLUR_SPIN_PAUSE();
}

void WorkerPool::WorkerLoop(int worker) {
  uint64_t seen = 0;  // the job word before the first Run
  for (;;) {
    uint64_t job = job_.load(std::memory_order_acquire);
    if (job == seen) {
      auto start = std::chrono::steady_clock::now();
      for (int spins = 0; job == seen; ++spins) {
        SCANBLUR_SPIN_PAUSE();
        job = job_.load(std::memory_order_acquire);
        if ((spins & 255) == 255 && std::chrono::steady_clock::now() - start > kSpinTime) break;
      }
      if (job == seen) {
        std::unique_lock<std::mutex> hold(sleepLock_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        wake_.wait(hold, [&] {
          job = job_.load(std::memory_order_seq_cst);
          return job != seen || stop_.load();
        });
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        if (stop_.load()) return;
      }
    }
    seen = job;
    int participants = static_cast<int>(job & 0xFF);
    if (participants == 0) participants = 256;
    if (worker < participants) {
      task_(context_, worker);
      pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}

}  // namespace pipeline
}  // namespace scanblur
