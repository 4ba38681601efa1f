#include "platform/direct3d9/pipeline/worker_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCANBLUR_SPIN_PAUSE() _mm_pause()
#else
#define SCANBLUR_SPIN_PAUSE() ((void)0)
#endif

namespace scanblur {
namespace pipeline {
namespace {

// How long a worker without a job spins before it sleeps. Most jobs of a frame follow the last
// within this; a worker asleep when one comes costs the publisher a system call, and the job
// starts without it (its shares go to whoever claims them).
constexpr auto kIdleSpin = std::chrono::microseconds(50);
// How long a thread that waits within a job (the caller for its end, any thread for the first
// parts of a phased one) spins before it sleeps. Such a wait is for work under way on another
// core and nearly always ends within a few hundred microseconds; a sleeping waiter lies on the
// job's path, and waking a core that went idle costs more than the spin.
constexpr auto kWaitSpin = std::chrono::microseconds(1000);
// How long a spinning thread only pauses; after that it yields its core between looks, which on
// a busy machine lets another process (or the thread it waits for) run.
constexpr auto kPauseTime = std::chrono::microseconds(20);
// Pauses between looks at the clock while spinning.
constexpr int kPausesPerClockRead = 32;
constexpr int kMaxShares = 1024;

using Clock = std::chrono::steady_clock;

static_assert(sizeof(std::atomic<int>) == sizeof(int), "an atomic int is a futex word");

// Sleeps while word holds value (or until woken).
void FutexWait(const std::atomic<int>& word, int value) {
  syscall(SYS_futex, reinterpret_cast<const int*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void FutexWakeAll(const std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<const int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Spins until done() holds, for at most limit; returns whether it does.
template <typename Done>
bool SpinFor(Clock::duration limit, Done done) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    for (int i = 0; i < kPausesPerClockRead; ++i) {
      if (done()) return true;
      SCANBLUR_SPIN_PAUSE();
    }
    const Clock::duration spun = Clock::now() - start;
    if (spun > limit) return done();
    if (spun > kPauseTime) std::this_thread::yield();
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads)
    : threadCount_(threads < 1 ? 1 : (threads > kMaxThreads ? kMaxThreads : threads)),
      active_(threadCount_),
      claims_(new ClaimSlot[kMaxShares]),
      secondClaims_(new ClaimSlot[kMaxShares]),
      sleepSlots_(new SleepSlot[threadCount_]) {
  threads_.reserve(threadCount_ - 1);
  for (int w = 1; w < threadCount_; ++w) threads_.emplace_back([this, w] { WorkerLoop(w); });
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_seq_cst);
  for (int w = 1; w < threadCount_; ++w) {
    sleepSlots_[w].asleep.store(0, std::memory_order_seq_cst);
    FutexWakeAll(sleepSlots_[w].asleep);
  }
  for (std::thread& thread : threads_) thread.join();
}

template <typename Left>
void WorkerPool::WaitForCount(const std::atomic<int>& count, int target, Left left) {
  auto reached = [&] { return count.load(std::memory_order_acquire) == target || left(); };
  while (!SpinFor(kWaitSpin, reached)) {
    // The event word is read before the last look: an event after it changes the word, and
    // the wait below then returns at once.
    countWaiters_.fetch_add(1, std::memory_order_seq_cst);
    const int seen = events_.load(std::memory_order_seq_cst);
    if (!reached()) FutexWait(events_, seen);
    countWaiters_.fetch_sub(1, std::memory_order_relaxed);
    if (reached()) return;
  }
}

void WorkerPool::CountUp(std::atomic<int>& count, int target) {
  if (count.fetch_add(1, std::memory_order_seq_cst) + 1 == target) SignalEvent();
}

void WorkerPool::SignalEvent() {
  events_.fetch_add(1, std::memory_order_seq_cst);
  if (countWaiters_.load(std::memory_order_seq_cst) > 0) FutexWakeAll(events_);
}

void WorkerPool::WakeChildren(int thread, int shares) {
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  const int active = ThreadCount();
  const int last = shares < active ? shares : active;
  for (int w = 2 * thread + 1; w <= 2 * thread + 2 && w < last; ++w) {
    SleepSlot& slot = sleepSlots_[w];
    if (slot.asleep.load(std::memory_order_seq_cst) && slot.asleep.exchange(0, std::memory_order_seq_cst))
      FutexWakeAll(slot.asleep);
  }
}

void WorkerPool::UseThreads(int n) { active_.store(n < 1 ? 1 : (n > threadCount_ ? threadCount_ : n), std::memory_order_relaxed); }

void WorkerPool::Run(int shares, Task task, void* context) { RunPhased(shares, task, nullptr, context); }

void WorkerPool::RunPhased(int shares, Task first, Task second, void* context) {
  CompleteOpenJob();
  if (shares <= 1 || ThreadCount() <= 1 || shares > kMaxShares) {
    for (int share = 0; share < shares; ++share) first(context, share);
    if (second)
      for (int share = 0; share < shares; ++share) second(context, share);
    return;
  }
  uint32_t serial = Publish(shares, first, second, context);
  RunShares(serial, 0);
  WaitForCount(done_, shares, [] { return false; });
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
  WakeChildren(0, shares);
  // A thread still between the parts of the last job may sleep there: the new job sends it on.
  if (countWaiters_.load(std::memory_order_seq_cst) > 0) SignalEvent();
  return serial;
}

void WorkerPool::Begin(int shares, Task task, void* context, void (*complete)(void* owner), void* owner) {
  CompleteOpenJob();
  openComplete_ = complete;
  openOwner_ = owner;
  openShares_ = shares;
  task_ = task;  // Finish runs the shares itself when no worker may
  context_ = context;
  openSerial_ = shares > 1 && ThreadCount() > 1 && shares <= kMaxShares ? Publish(shares, task, nullptr, context) : 0;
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
  WaitForCount(done_, openShares_, [] { return false; });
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
      CountUp(firstDone_, shares);
    } else {
      CountUp(done_, shares);
    }
  };
  const int threads = ThreadCount();
  for (int share = self; share < shares; share += threads)
    if (Claim(claims_.get(), share, serial)) run(share);
  for (int share = 0; share < shares; ++share)
    if (share % threads != self && Claim(claims_.get(), share, serial)) run(share);
  if (!phased) return;
  // Second parts go to any thread once every first part is done, so that a thread that ran
  // several first parts (its peers were late) does not run all their second parts alone. The
  // job may end meanwhile, its second parts all taken by others: then this thread leaves.
  WaitForCount(firstDone_, shares, [&] { return JobSerial(job_.load(std::memory_order_acquire)) != serial; });
  auto runSecond = [&](int share) {
    second_(context_, share);
    CountUp(done_, shares);
  };
  for (int i = 0; i < heldCount; ++i)
    if (Claim(secondClaims_.get(), held[i], serial)) runSecond(held[i]);
  // Others' shares from the last: their first-part threads take theirs from the first.
  for (int share = shares - 1; share >= 0; --share)
    if (Claim(secondClaims_.get(), share, serial)) runSecond(share);
}

void WorkerPool::WorkerLoop(int worker) {
  SleepSlot& slot = sleepSlots_[worker];
  uint64_t seen = 0;  // the job word before the first Run
  for (;;) {
    // A job without a share for this worker does not keep it awake: the spin counts from the
    // last work it did.
    uint64_t job = 0;
    auto mine = [&] {
      job = job_.load(std::memory_order_acquire);
      if (job == seen) return false;
      seen = job;
      return worker < JobShares(job);
    };
    while (!SpinFor(kIdleSpin, mine)) {
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      slot.asleep.store(1, std::memory_order_seq_cst);
      // Published after the store above: the publisher sees the slot and wakes it.
      if (job_.load(std::memory_order_seq_cst) == seen && !stop_.load(std::memory_order_seq_cst)) FutexWait(slot.asleep, 1);
      slot.asleep.store(0, std::memory_order_relaxed);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
      if (stop_.load(std::memory_order_acquire)) return;
      if (mine()) break;
    }
    WakeChildren(worker, JobShares(job));
    RunShares(JobSerial(job), worker);
  }
}

}  // namespace pipeline
}  // namespace scanblur
