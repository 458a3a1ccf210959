// The worker thread runs each job started on it once, beside the caller, and hands
// back what a job threw; it stays usable after a failure.
#include "common/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace choicefit {
namespace {

struct CountingJob final : WorkerJob {
  std::atomic<int> runs{0};
  bool fail = false;
  void Run() override {
    runs.fetch_add(1);
    if (fail) throw std::runtime_error("job failed");
  }
};

TEST(WorkerThread, RunsEachJobOnceAndRethrowsItsFailure) {
  WorkerThread thread;
  CountingJob job;
  for (int i = 1; i <= 50; ++i) {
    thread.Start(job);
    thread.Wait();
    ASSERT_EQ(job.runs.load(), i);
  }
  job.fail = true;
  thread.Start(job);
  EXPECT_THROW(thread.Wait(), std::runtime_error);
  job.fail = false;
  thread.Start(job);
  EXPECT_NO_THROW(thread.Wait());
  EXPECT_EQ(job.runs.load(), 52);
  EXPECT_NO_THROW(thread.Wait());  // nothing started: returns at once
}

TEST(WorkerThread, OneJobAtATimeAndTheEndWaitsForARunningJob) {
  CountingJob job;
  {
    WorkerThread thread;
    thread.Start(job);
    EXPECT_THROW(thread.Start(job), std::logic_error);
  }  // destroyed without Wait: the job still runs to its end first
  EXPECT_EQ(job.runs.load(), 1);
}

}  // namespace
}  // namespace choicefit
