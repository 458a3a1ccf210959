#pragma once
// The side files of one run, for the run's two ways of ending. A completed run
// moves every file it finished into place at the very end (CommitKept), so that a
// run's files appear together; a run that does not complete removes its temporaries
// and the stale results of its NUMVT, which it names once it knows them, so that no
// file is left to be taken for this run's results.
//
// The set is shared with the thread that watches for SIGTERM and SIGINT: every
// temporary is created, renamed and removed under the set's lock, and on a signal
// that thread takes the lock, removes what the run would remove on a failure, and
// keeps the lock until the process ends, so that nothing is moved into place after it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace choicefit {

class StagedFile;

class StagedFileSet {
 public:
  StagedFileSet();
  ~StagedFileSet();  // removes the temporaries of kept files never committed
  StagedFileSet(const StagedFileSet&) = delete;
  StagedFileSet& operator=(const StagedFileSet&) = delete;

  // For StagedFile: hold the lock while a temporary is created, renamed or removed,
  // and tell the set of it.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
  void Track(const std::string& temporary);    // under Lock
  void Untrack(const std::string& temporary);  // under Lock

  // A finished file, moved into place with the others by CommitKept. A file kept
  // again for the same target replaces the earlier one.
  void Keep(std::unique_ptr<StagedFile> file);
  // Renames the kept files over their targets, in the order kept. Throws IoError at
  // the first that fails (the ones before it are in place).
  void CommitKept();
  void DiscardKept() noexcept;  // removes their temporaries

  // The files a run that does not complete removes: an earlier run's results of the
  // same NUMVT. Removed by RemoveStaleResults, or on a signal.
  void SetStaleResults(std::vector<std::string> names);
  void RemoveStaleResults() noexcept;
  // From the end of a completed run on, a signal removes nothing.
  void MarkCompleted();

  // For the signal watcher: unless the run has completed, removes every temporary and
  // the stale results and returns true with the lock held for good (the process is
  // to end at once). Returns false when the run had completed.
  bool Abandon() noexcept;

 private:
  std::mutex mutex_;
  std::vector<std::string> temporaries_;
  std::vector<std::string> stale_results_;
  bool completed_ = false;
  std::vector<std::unique_ptr<StagedFile>> kept_;
};

// Finishes `file` (a write failure throws, and its temporary goes) and keeps it in
// `files`, to be moved into place with the run's other files, or without a set
// moves it into place at once.
void FinishStagedFile(std::unique_ptr<StagedFile> file, StagedFileSet* files);

}  // namespace choicefit
