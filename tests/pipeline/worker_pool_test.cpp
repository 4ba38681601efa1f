// The worker pool: every share runs exactly once per job, second parts only after every first
// part and on any thread, whether the workers spin or sleep when the job comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/direct3d9/pipeline/worker_pool.h"

namespace scanblur {
namespace pipeline {
namespace {

struct Counts {
  std::vector<std::atomic<int>> first, second;
  std::atomic<int> firstTotal{0};
  std::atomic<int> secondBeforeFirstDone{0};
  int shares = 0;
  explicit Counts(int n) : first(n), second(n), shares(n) {}
};

TEST(WorkerPool, EveryShareRunsOnceInEveryJob) {
  for (int threads : {1, 2, 3, 8}) {
    WorkerPool pool(threads);
    for (int shares : {1, 2, 3, 7, 8, 20}) {
      for (int job = 0; job < 200; ++job) {
        Counts counts(shares);
        pool.Run(shares, [](void* c, int share) { static_cast<Counts*>(c)->first[share]++; }, &counts);
        for (int s = 0; s < shares; ++s) ASSERT_EQ(counts.first[s].load(), 1) << threads << " threads, share " << s;
      }
    }
  }
}

TEST(WorkerPool, SecondPartsWaitForEveryFirstPart) {
  WorkerPool pool(4);
  for (int job = 0; job < 500; ++job) {
    int shares = 1 + job % 6;
    Counts counts(shares);
    pool.RunPhased(
        shares,
        [](void* c, int share) {
          auto& k = *static_cast<Counts*>(c);
          k.first[share]++;
          k.firstTotal++;
        },
        [](void* c, int share) {
          auto& k = *static_cast<Counts*>(c);
          if (k.firstTotal.load() != k.shares) k.secondBeforeFirstDone++;
          k.second[share]++;
        },
        &counts);
    for (int s = 0; s < shares; ++s) {
      ASSERT_EQ(counts.first[s].load(), 1);
      ASSERT_EQ(counts.second[s].load(), 1);
    }
    ASSERT_EQ(counts.secondBeforeFirstDone.load(), 0);
  }
}

// A thread that ran several first parts (its peers were asleep when the job came) must not be
// left to run all their second parts: here share 0's second part waits for every other share's
// second part, which only other threads can then run.
TEST(WorkerPool, IdleThreadsTakeSecondPartsStillWaiting) {
  struct Job {
    std::vector<std::atomic<int>> second;
    std::atomic<int> othersDone{0};
    std::atomic<bool> timedOut{false};
    explicit Job(int n) : second(n) {}
  };
  for (int threads : {2, 3, 8}) {
    WorkerPool pool(threads);
    for (int job = 0; job < 20; ++job) {
      // Let the workers fall asleep: the caller then most likely claims every first part.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Job k(threads);
      pool.RunPhased(
          threads, [](void*, int) {},
          [](void* c, int share) {
            auto& k = *static_cast<Job*>(c);
            if (share == 0) {
              auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
              while (k.othersDone.load() != static_cast<int>(k.second.size()) - 1)
                if (std::chrono::steady_clock::now() > until) {
                  k.timedOut = true;
                  break;
                }
            } else {
              k.othersDone++;
            }
            k.second[share]++;
          },
          &k);
      ASSERT_FALSE(k.timedOut.load()) << threads << " threads: second parts waited for the thread of share 0";
      for (int s = 0; s < threads; ++s) ASSERT_EQ(k.second[s].load(), 1) << threads << " threads, share " << s;
    }
  }
}

// Shares that wait until all of a job's shares run at once: each must be on a thread of its own,
// so the job ends only when every thread it needs is awake. A lost wake-up times out instead.
struct Meeting {
  std::atomic<int> arrived{0};
  int shares = 0;
  std::atomic<bool> timedOut{false};

  static void Meet(void* c, int) {
    auto& m = *static_cast<Meeting*>(c);
    m.arrived++;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m.arrived.load() < m.shares && !m.timedOut.load()) {
      if (std::chrono::steady_clock::now() > until) m.timedOut = true;
      std::this_thread::yield();
    }
  }
};

// Workers asleep when a job comes are woken for it, and only a job's own workers need be: the
// caller and the others are held in their shares, so each worker below the share count must
// take its own.
TEST(WorkerPool, SleepingWorkersWakeForTheirShares) {
  for (int threads : {2, 3, 8}) {
    WorkerPool pool(threads);
    for (int job = 0; job < 3 * threads; ++job) {
      // Back to back, or after the workers fell asleep.
      if (job % 3 != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Meeting m;
      m.shares = 2 + job % (threads - 1);
      pool.Run(m.shares, Meeting::Meet, &m);
      ASSERT_FALSE(m.timedOut.load()) << threads << " threads, " << m.shares << " shares: a worker slept through its job";
    }
  }
}

// Threads that fell asleep waiting for a slow first part are woken when it ends: here share 0's
// first part outlasts any spin, and then the second parts meet.
TEST(WorkerPool, ThreadsAsleepBetweenPartsWakeForTheSecond) {
  for (int threads : {2, 4}) {
    WorkerPool pool(threads);
    for (int job = 0; job < 4; ++job) {
      Meeting m;
      m.shares = threads;
      pool.RunPhased(
          threads,
          [](void*, int share) {
            if (share == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          },
          Meeting::Meet, &m);
      ASSERT_FALSE(m.timedOut.load()) << threads << " threads: a thread slept through the second parts";
    }
  }
}

// A pool told to use fewer threads splits jobs for them and runs every share; told to use all
// again, it wakes every worker for a job that needs them.
TEST(WorkerPool, UsesTheThreadsItIsToldTo) {
  WorkerPool pool(4);
  struct Case {
    int use, expected;
  } cases[] = {{2, 2}, {1, 1}, {0, 1}, {9, 4}, {4, 4}};
  for (const Case& c : cases) {
    pool.UseThreads(c.use);
    EXPECT_EQ(c.expected, pool.ThreadCount()) << "told " << c.use;
    EXPECT_EQ(4, pool.StartedThreads());
    Counts counts(6);
    pool.Run(6, [](void* k, int share) { static_cast<Counts*>(k)->first[share]++; }, &counts);
    for (int s = 0; s < 6; ++s) ASSERT_EQ(1, counts.first[s].load()) << "told " << c.use << ", share " << s;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Meeting m;
  m.shares = 4;
  pool.Run(4, Meeting::Meet, &m);
  EXPECT_FALSE(m.timedOut.load()) << "a worker unused for a while slept through a job that needs all four";
}

// An open job runs on the workers while the caller goes on; Finish runs what no worker took and
// returns once every share is done. Another job on the pool completes the open one first,
// through its owner's hook, and then runs as usual.
TEST(WorkerPool, OpenJobsFinishBeforeTheNextJob) {
  struct Open {
    WorkerPool* pool;
    Counts counts;
    int completions = 0;
    Open(WorkerPool* p, int shares) : pool(p), counts(shares) {}
  };
  auto share = [](void* c, int s) { static_cast<Open*>(c)->counts.first[s]++; };
  auto complete = [](void* c) {
    auto& open = *static_cast<Open*>(c);
    open.completions++;
    open.pool->Finish();
  };
  for (int threads : {1, 2, 5}) {
    WorkerPool pool(threads);
    for (int job = 0; job < 200; ++job) {
      int shares = 1 + job % 7;
      Open open(&pool, shares);
      pool.Begin(shares, share, &open, complete, &open);
      if (job % 2 == 0) {
        pool.Finish();
        pool.Finish();  // nothing open: returns at once
      } else {
        Counts next(3);
        pool.Run(3, [](void* c, int s) { static_cast<Counts*>(c)->first[s]++; }, &next);
        ASSERT_EQ(1, open.completions) << threads << " threads";
        for (int s = 0; s < 3; ++s) ASSERT_EQ(next.first[s].load(), 1);
      }
      for (int s = 0; s < shares; ++s) ASSERT_EQ(open.counts.first[s].load(), 1) << threads << " threads, share " << s;
    }
  }
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
