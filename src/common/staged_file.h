#pragma once
// A file replaced whole or not at all. It is written to a temporary file beside its
// target, "<target>.choicefit-XXXXXX" (six random letters and digits), created
// exclusively so that no name that exists is ever opened (a symbolic link planted
// under the name among them), and moved over the target by a rename, which is
// atomic within a folder: a reader finds the old file or the new one, never a part.
// Runs in one folder get temporaries of their own and never stand in each other's way;
// the last rename wins.
//
// While its temporary exists the file holds an exclusive lock on it. A run that was
// killed leaves its temporaries unlocked, and the next file staged for the same target
// removes them: only names of this pattern for this target, and only unlocked ones, so
// a temporary of a run still going is never touched.
#include <cstdio>
#include <string>

#include "common/io_error.h"

namespace choicefit {

class StagedFileSet;

class StagedFile {
 public:
  // Creates the temporary. `place` names the target in errors ("channel 8" and the
  // file). With a set, the temporary is known to it from creation to rename or
  // removal (see StagedFileSet). Throws IoError "cannot open the file for writing"
  // when the temporary cannot be created or the target is a directory, a device or
  // a pipe (a rename would replace the device itself).
  StagedFile(std::string target, ErrorPlace place, StagedFileSet* set = nullptr);
  ~StagedFile();  // removes the temporary unless committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The stream writing the temporary (fully buffered by the C library; a caller may
  // give it its own buffer before the first write). Null once finished.
  std::FILE* stream() const { return stream_; }
  const std::string& target() const { return target_; }
  const ErrorPlace& place() const { return place_; }

  // Flushes the stream to the disk and closes it; the temporary stays. Throws IoError
  // "cannot write" (and removes the temporary) when the data did not reach the file.
  // Does nothing when finished already.
  void Finish();
  // Finishes, then renames the temporary over the target. Throws IoError and removes
  // the temporary when it fails; the target is then as it was.
  void Commit();
  // Removes the temporary; the target stays as it was.
  void Discard() noexcept;

 private:
  [[noreturn]] void Fail(const std::string& detail, int error);
  void Release() noexcept;  // after the rename or removal, under the set's lock


  std::string target_;
  ErrorPlace place_;
  StagedFileSet* set_;
  std::string temporary_;  // empty once committed or discarded
  std::FILE* stream_ = nullptr;
  int held_ = -1;  // a second descriptor of the temporary, holding its lock
};

// The temporaries of `target` left by a killed run: the pattern's names beside it
// that no live file holds locked. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& target);

}  // namespace choicefit
