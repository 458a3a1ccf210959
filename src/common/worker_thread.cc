/*
 * Hands jobs to one background thread through a mutex and a single condition variable. Start
 * stores a job pointer and notifies; Loop runs the job, keeps what it threw, clears the pointer
 * and notifies back to Wait or the destructor.
 */
#include "common/worker_thread.h"

#include <stdexcept>

namespace choicefit {

WorkerThread::WorkerThread() : thread_([this] { Loop(); }) {}

WorkerThread::~WorkerThread() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return job_ == nullptr; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkerThread::Start(WorkerJob& job) {
  {
    std::lock_guard lock(mutex_);
    // running_ is cleared by Wait, not by the end of the job, so two Starts need a Wait between
    // them.
    if (running_) throw std::logic_error("worker thread: a job is already running");
    job_ = &job;
    running_ = true;
    failure_ = nullptr;
  }
  changed_.notify_all();
}

void WorkerThread::Wait() {
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return job_ == nullptr; });
    running_ = false;
    failure = failure_;
    failure_ = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

void WorkerThread::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ != nullptr || stopping_; });
    if (job_ == nullptr) return;  // stopping, nothing left to run
    WorkerJob* job = job_;
    // Run without the lock, so the owner is not blocked on the mutex meanwhile.
    lock.unlock();
    std::exception_ptr failure;
    try {
      job->Run();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace choicefit
