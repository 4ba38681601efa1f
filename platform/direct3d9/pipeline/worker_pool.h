// Worker threads that HAL draws spread their work over. The calling thread takes part in every
// job, so a pool of N threads starts N - 1 workers. Between jobs the workers spin briefly for the
// next one before they sleep: a run of small draws never pays for a thread wake-up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/direct3d9/pipeline/thread_count.h"

namespace scanblur {
namespace pipeline {

class WorkerPool {
 public:
  using Task = void (*)(void* context, int worker);

  explicit WorkerPool(int threads = DefaultThreadCount());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int ThreadCount() const { return threadCount_; }

  // Runs task(context, share) once for every share in [0, shares) and returns when all have
  // finished. Shares go to whichever thread claims them first, the caller included, so a worker
  // that is slow to start never holds the caller up: shares must not wait for one another.
  // Not re-entrant.
  void Run(int shares, Task task, void* context);

  // Runs first(context, share) for every share, then, once all of them are done, second for
  // every share. Both parts go to whichever thread claims them first, as with Run; a thread
  // takes the second parts of the shares it ran first before any other.
  void RunPhased(int shares, Task first, Task second, void* context);

  // Starts task(context, share) for every share on the workers only and returns at once; the
  // job stays open until Finish. Starting any other job first calls complete(owner), which must
  // Finish the open one, so that users of one pool need not know of each other.
  void Begin(int shares, Task task, void* context, void (*complete)(void* owner), void* owner);
  // Runs the open job's shares that no worker has claimed, then waits for all of them.
  void Finish();

 private:
  void CompleteOpenJob();
  uint32_t Publish(int shares, Task first, Task second, void* context);
  void WorkerLoop(int worker);
  // Claims and runs shares of job serial until none is left: first the thread's own shares
  // (self, self + ThreadCount(), ...), so that a share runs on the same thread from one job to
  // the next and finds its memory in that core's cache, then any share still unclaimed.
  void RunShares(uint32_t serial, int self);
  struct ClaimSlot;
  bool Claim(ClaimSlot* claims, int share, uint32_t serial);

  // Job word: bit 63 set when the job has second parts, the shares in bits 32 to 62, the
  // serial of the latest job below.
  static uint64_t MakeJob(int shares, bool phased, uint32_t serial) {
    return (phased ? uint64_t(1) << 63 : 0) | static_cast<uint64_t>(shares) << 32 | serial;
  }
  static uint32_t JobSerial(uint64_t job) { return static_cast<uint32_t>(job); }
  static int JobShares(uint64_t job) { return static_cast<int>((job >> 32) & 0x7fffffff); }
  static bool JobPhased(uint64_t job) { return (job >> 63) != 0; }

  int threadCount_;
  std::vector<std::thread> threads_;
  // Each share's claims (of its first and of its second part) hold the serial of the last job
  // that claimed them. A claim per cache line: threads claiming neighbouring shares do not
  // contend for one line.
  struct alignas(64) ClaimSlot {
    std::atomic<uint32_t> serial{0};
  };
  alignas(64) std::atomic<uint64_t> job_{0};
  std::unique_ptr<ClaimSlot[]> claims_;
  std::unique_ptr<ClaimSlot[]> secondClaims_;
  alignas(64) std::atomic<int> done_{0};
  alignas(64) std::atomic<int> firstDone_{0};
  // The job's tasks, read by every worker: stored only when they change, so that a run of
  // like jobs leaves the line valid in the workers' caches.
  alignas(64) Task task_ = nullptr;
  Task second_ = nullptr;
  void* context_ = nullptr;
  // The open job of Begin, if any: its serial and shares, and who completes it.
  uint32_t openSerial_ = 0;
  int openShares_ = 0;
  void (*openComplete_)(void* owner) = nullptr;
  void* openOwner_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> sleepers_{0};
  std::mutex sleepLock_;
  std::condition_variable wake_;
};

}  // namespace pipeline
}  // namespace scanblur
