#include "common/staged_file_set.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "common/staged_file.h"

namespace choicefit {

StagedFileSet::StagedFileSet() = default;

StagedFileSet::~StagedFileSet() {
  // The kept files remove their temporaries, taking the lock each.
  kept_.clear();
}

void StagedFileSet::Track(const std::string& temporary) { temporaries_.push_back(temporary); }

void StagedFileSet::Untrack(const std::string& temporary) {
  const auto at = std::find(temporaries_.begin(), temporaries_.end(), temporary);
  if (at != temporaries_.end()) temporaries_.erase(at);
}

void StagedFileSet::Keep(std::unique_ptr<StagedFile> file) {
  for (std::unique_ptr<StagedFile>& kept : kept_) {
    if (kept->target() == file->target()) {
      kept = std::move(file);  // the earlier one's temporary goes with it
      return;
    }
  }
  kept_.push_back(std::move(file));
}

void StagedFileSet::CommitKept() {
  for (std::unique_ptr<StagedFile>& file : kept_) file->Commit();
  kept_.clear();
}

void StagedFileSet::DiscardKept() noexcept { kept_.clear(); }

void StagedFileSet::SetStaleResults(std::vector<std::string> names) {
  const std::lock_guard<std::mutex> lock(mutex_);
  stale_results_ = std::move(names);
}

void StagedFileSet::RemoveStaleResults() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& name : stale_results_) ::unlink(name.c_str());
}

void StagedFileSet::MarkCompleted() {
  const std::lock_guard<std::mutex> lock(mutex_);
  completed_ = true;
}

bool StagedFileSet::Abandon() noexcept {
  mutex_.lock();
  if (completed_) {
    mutex_.unlock();
    return false;
  }
  // unlink rather than a library call: nothing here allocates or throws.
  for (const std::string& temporary : temporaries_) ::unlink(temporary.c_str());
  for (const std::string& name : stale_results_) ::unlink(name.c_str());
  return true;  // the lock stays held: nothing is created or moved into place after this
}

void FinishStagedFile(std::unique_ptr<StagedFile> file, StagedFileSet* files) {
  file->Finish();
  if (files != nullptr) {
    files->Keep(std::move(file));
  } else {
    file->Commit();
  }
}

}  // namespace choicefit
