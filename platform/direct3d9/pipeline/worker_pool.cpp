#include "platform/direct3d9/pipeline/worker_pool.h"

#include <chrono>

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
constexpr int kMaxShares = 1024;
// Pauses before a waiting thread starts to yield its core: on a busy machine the thread it
// waits for may need that core.
constexpr int kPausesBeforeYield = 2000;

// Waits until done() holds: pausing first, then yielding.
template <typename Done>
void SpinUntil(Done done) {
  for (int spins = 0; !done(); ++spins) {
    if (spins < kPausesBeforeYield) SCANBLUR_SPIN_PAUSE();
    else std::this_thread::yield();
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads)
    : threadCount_(threads < 1 ? 1 : (threads > kMaxThreads ? kMaxThreads : threads)),
      claims_(new ClaimSlot[kMaxShares]),
      secondClaims_(new ClaimSlot[kMaxShares]) {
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

void WorkerPool::Run(int shares, Task task, void* context) { RunPhased(shares, task, nullptr, context); }

void WorkerPool::RunPhased(int shares, Task first, Task second, void* context) {
  CompleteOpenJob();
  if (shares <= 1 || threadCount_ <= 1 || shares > kMaxShares) {
    for (int share = 0; share < shares; ++share) first(context, share);
    if (second)
      for (int share = 0; share < shares; ++share) second(context, share);
    return;
  }
  uint32_t serial = Publish(shares, first, second, context);
  RunShares(serial, 0);
  SpinUntil([&] { return done_.load(std::memory_order_acquire) == shares; });
}

uint32_t WorkerPool::Publish(int shares, Task first, Task second, void* context) {
  if (task_ != first) task_ = first;
  if (second_ != second) second_ = second;
  if (context_ != context) context_ = context;
  done_.store(0, std::memory_order_relaxed);
  firstDone_.store(0, std::memory_order_relaxed);
  uint32_t serial = JobSerial(job_.load(std::memory_order_relaxed)) + 1;
  if (serial == 0) serial = 1;  // claims start at 0, older than every job
  // The job word also says how many threads may take part (workers beyond the shares keep
  // out) and whether it has second parts.
  job_.store(MakeJob(shares, second != nullptr, serial), std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> hold(sleepLock_);
    wake_.notify_all();
  }
  return serial;
}

void WorkerPool::Begin(int shares, Task task, void* context, void (*complete)(void* owner), void* owner) {
  CompleteOpenJob();
  openComplete_ = complete;
  openOwner_ = owner;
  openShares_ = shares;
  task_ = task;  // Finish runs the shares itself when no worker may
  context_ = context;
  openSerial_ = shares > 1 && threadCount_ > 1 && shares <= kMaxShares ? Publish(shares, task, nullptr, context) : 0;
}

void WorkerPool::Finish() {
  if (!openComplete_) return;
  openComplete_ = nullptr;
  openOwner_ = nullptr;
  if (openSerial_ == 0) {
    for (int share = 0; share < openShares_; ++share) task_(context_, share);
    return;
  }
  RunShares(openSerial_, 0);
  SpinUntil([&] { return done_.load(std::memory_order_acquire) == openShares_; });
  openSerial_ = 0;
}

void WorkerPool::CompleteOpenJob() {
  if (!openComplete_) return;
  openComplete_(openOwner_);
  Finish();  // in case the owner did not
}

bool WorkerPool::Claim(ClaimSlot* claims, int share, uint32_t serial) {
  std::atomic<uint32_t>& claim = claims[share].serial;
  uint32_t seen = claim.load(std::memory_order_acquire);
  while (static_cast<int32_t>(seen - serial) < 0) {  // last claimed by an older job
    if (claim.compare_exchange_weak(seen, serial, std::memory_order_acq_rel, std::memory_order_acquire)) {
      // A thread still on a finished job may stamp a share with that job's serial: the share
      // stays claimable by the current job, and the stale thread runs nothing.
      return JobSerial(job_.load(std::memory_order_acquire)) == serial;
    }
  }
  return false;
}

void WorkerPool::RunShares(uint32_t serial, int self) {
  // The share count comes from the same job word as the serial: a thread late from the previous
  // job must not pair its serial with the next job's count (it could then claim a share the next
  // job also runs, and the first-part count would never match).
  const uint64_t job = job_.load(std::memory_order_acquire);
  if (JobSerial(job) != serial) return;
  const int shares = JobShares(job);
  const bool phased = JobPhased(job);
  // With a second part, a thread notes the shares it ran, so that it can take their second
  // parts first: their texels are still in its caches.
  int held[kMaxShares];
  int heldCount = 0;
  auto run = [&](int share) {
    task_(context_, share);
    if (phased) {
      held[heldCount++] = share;
      firstDone_.fetch_add(1, std::memory_order_release);
    } else {
      done_.fetch_add(1, std::memory_order_release);
    }
  };
  for (int share = self; share < shares; share += threadCount_)
    if (Claim(claims_.get(), share, serial)) run(share);
  for (int share = 0; share < shares; ++share)
    if (share % threadCount_ != self && Claim(claims_.get(), share, serial)) run(share);
  if (!phased) return;
  // Second parts go to any thread once every first part is done, so that a thread that ran
  // several first parts (its peers were late) does not run all their second parts alone. The
  // job may end meanwhile, its second parts all taken by others: then this thread leaves.
  SpinUntil([&] {
    return firstDone_.load(std::memory_order_acquire) == shares || JobSerial(job_.load(std::memory_order_acquire)) != serial;
  });
  auto runSecond = [&](int share) {
    second_(context_, share);
    done_.fetch_add(1, std::memory_order_release);
  };
  for (int i = 0; i < heldCount; ++i)
    if (Claim(secondClaims_.get(), held[i], serial)) runSecond(held[i]);
  // Others' shares from the last: their first-part threads take theirs from the first.
  for (int share = shares - 1; share >= 0; --share)
    if (Claim(secondClaims_.get(), share, serial)) runSecond(share);
}

void WorkerPool::WorkerLoop(int worker) {
  uint64_t seen = 0;  // the job word before the first Run
  for (;;) {
    uint64_t job = job_.load(std::memory_order_acquire);
    if (job == seen) {
      auto start = std::chrono::steady_clock::now();
      for (int spins = 0; job == seen; ++spins) {
        if (spins < kPausesBeforeYield) SCANBLUR_SPIN_PAUSE();
        else std::this_thread::yield();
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
    if (worker < JobShares(job)) RunShares(JobSerial(job), worker);
  }
}

}  // namespace pipeline
}  // namespace scanblur
