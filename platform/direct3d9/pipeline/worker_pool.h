// Worker threads that HAL draws spread their work over. The calling thread takes part in every
// job, so a pool of N threads starts N - 1 workers. Between jobs the workers spin briefly for the
// next one before they sleep: the draws of a frame follow one another closely enough that they
// rarely pay for a wake-up, and a pool with nothing to do costs no CPU. A thread that waits for
// others within a job (the caller for the job's end, all of them between the two parts of a
// phased job) also spins only briefly before it sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

  // The threads that jobs are split for: the caller and the workers in use.
  int ThreadCount() const { return active_.load(std::memory_order_relaxed); }
  // The threads started, which jobs may use.
  int StartedThreads() const { return threadCount_; }
  // Splits later jobs for n threads (1 to StartedThreads()); the others sleep. Between jobs only.
  void UseThreads(int n);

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
  // Waits until count holds target or left() does: a short spin, then asleep until an event.
  template <typename Left>
  void WaitForCount(const std::atomic<int>& count, int target, Left left);
  // Adds one to count; the one that brings it to target wakes whoever waits for it.
  void CountUp(std::atomic<int>& count, int target);
  // Wakes every thread in WaitForCount to look again.
  void SignalEvent();
  // Wakes the children of thread (the caller is 0) in a binary tree of the threads, 2t + 1 and
  // 2t + 2, where they are below shares and sleep for want of a job. Each thread that takes a job
  // wakes its own: no thread pays for more than two wake-ups, and a job reaches all the workers
  // in a few steps.
  void WakeChildren(int thread, int shares);

  // Job word: bit 63 set when the job has second parts, the shares in bits 32 to 62, the
  // serial of the latest job below.
  static uint64_t MakeJob(int shares, bool phased, uint32_t serial) {
    return (phased ? uint64_t(1) << 63 : 0) | static_cast<uint64_t>(shares) << 32 | serial;
  }
  static uint32_t JobSerial(uint64_t job) { return static_cast<uint32_t>(job); }
  static int JobShares(uint64_t job) { return static_cast<int>((job >> 32) & 0x7fffffff); }
  static bool JobPhased(uint64_t job) { return (job >> 63) != 0; }

  int threadCount_;
  // Set by the caller between jobs, read by the workers of the next (the job word orders it).
  std::atomic<int> active_;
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
  // Workers asleep between jobs: how many, and each one's word (1 while it sleeps on it), on a
  // line of its own.
  alignas(64) std::atomic<int> sleepers_{0};
  struct alignas(64) SleepSlot {
    std::atomic<int> asleep{0};
  };
  std::unique_ptr<SleepSlot[]> sleepSlots_;
  // Threads asleep in WaitForCount, and the word they sleep on: it changes at every event.
  alignas(64) std::atomic<int> countWaiters_{0};
  std::atomic<int> events_{0};
};

}  // namespace pipeline
}  // namespace scanblur
