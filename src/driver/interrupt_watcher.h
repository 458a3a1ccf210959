#pragma once
// SIGTERM and SIGINT end a run as a failed run ends: the side files' temporaries and
// the stale results of the run's NUMVT are removed, the report keeps what was written,
// one message goes to standard error, and the exit status is 128 plus the signal's
// number (143 for SIGTERM, 130 for SIGINT, as a shell reports them).
//
// The signals are blocked in every thread and taken by one thread of the watcher's
// own with sigwait, so nothing runs in a signal handler and the program keeps no
// global state for them: the watcher acts through the run's StagedFileSet, whose
// lock it keeps to the end, so that nothing is moved into place after it. A signal
// after the run has completed is let pass.
#include <signal.h>

#include <atomic>
#include <thread>

#include "common/staged_file_set.h"

namespace choicefit {

class InterruptWatcher {
 public:
  // To be made before any other thread starts: the threads started later inherit
  // the blocked signals.
  explicit InterruptWatcher(StagedFileSet& files);
  ~InterruptWatcher();  // stops the watching thread and unblocks the signals
  // No message on a signal (the ranks of a run over several processes but rank 0,
  // which says it for all).
  void Quiet() { quiet_.store(true); }
  // The run has ended (failed or not) and is about to say so: a signal from now on is
  // let pass, so that the message and the status are the run's own. Over MPI the
  // launcher sends SIGTERM to the ranks still finishing once one rank has exited
  // with a failure they all share.
  void Concluded() { concluded_.store(true); }
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  void Watch();

  StagedFileSet& files_;
  sigset_t signals_{};
  sigset_t previous_{};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> quiet_{false};
  std::atomic<bool> concluded_{false};
  std::thread thread_;
};

}  // namespace choicefit
