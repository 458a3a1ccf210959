#pragma once
// One background thread that runs one job at a time for its owner: the owner starts a
// job, does its own share of the work meanwhile, and then waits for the job. The thread
// lives as long as the object, so a job costs a wake-up, not a thread start; starting
// and waiting allocate nothing. What a job throws is rethrown by Wait.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace choicefit {

class WorkerJob {
 public:
  virtual void Run() = 0;

 protected:
  ~WorkerJob() = default;
};

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();  // waits for a running job, then ends the thread
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `job` on the thread; it must stay valid until Wait returns. One job at a time.
  void Start(WorkerJob& job);
  // Returns when the job started last has run; rethrows what it threw.
  void Wait();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  WorkerJob* job_ = nullptr;  // started and not yet run
  bool running_ = false;      // a job is started and Wait has not seen it end
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace choicefit
