#include "driver/interrupt_watcher.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace choicefit {

InterruptWatcher::InterruptWatcher(StagedFileSet& files) : files_(files) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatcher::~InterruptWatcher() {
  stopping_.store(true);
  // The thread's own signal wakes its sigwait.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptWatcher::Watch() {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&signals_, &signal_number) != 0) continue;
    if (stopping_.load()) return;
    if (concluded_.load()) continue;  // the run is ending by itself
    if (!files_.Abandon()) continue;  // the run has completed: its files are in place
    // What the report holds so far goes out, unless another thread holds the stream
    // in the middle of a record.
    if (ftrylockfile(stdout) == 0) {
      std::fflush(stdout);
      funlockfile(stdout);
    }
    const char* name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    char message[128];
    const int length =
        std::snprintf(message, sizeof message, "choicefit: ended by %s before the run completed\n", name);
    if (length > 0 && !quiet_.load()) (void)!::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
    ::_exit(128 + signal_number);
  }
}

}  // namespace choicefit
