#pragma once
// The starting-values file: one free-form record holding the log-likelihood with
// constants only and the betas. It is replaced atomically (StagedFile: a temporary
// file beside it, then a rename), so a run that dies never leaves it truncated, and a
// run that does not complete never creates it. The run stages
// the new record at its final entry and commits it only once everything else has
// been written: a run that fails at any point leaves the old file as it was.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/staged_file.h"
#include "common/staged_file_set.h"

namespace choicefit {

class StartingValuesFile {
 public:
  // Checks that the file, when it exists, can be opened for reading and writing, and
  // that a new one can be created beside it (label "channel 4"); creates nothing.
  // Throws IoError otherwise. With `files`, its temporary is known to the run's set.
  explicit StartingValuesFile(std::string name, StagedFileSet* files = nullptr);
  const std::string& name() const { return name_; }

  ~StartingValuesFile();  // removes a staged record that was never committed
  StartingValuesFile(const StartingValuesFile&) = delete;
  StartingValuesFile& operator=(const StartingValuesFile&) = delete;

  // Reads fzero and betas.size() betas; throws IoError when the record is short or malformed.
  void Read(double& fzero, std::span<double> betas) const;
  // Stage, then Commit: the new record is written to a temporary file beside the
  // file (a later Stage replaces it), and Commit renames it over the file. Both
  // throw IoError and leave the file as it was when they fail.
  void Stage(double fzero, std::span<const double> betas);
  void Commit();  // does nothing when no record is staged
  // Stage and Commit at once.
  void Write(double fzero, std::span<const double> betas);

 private:
  std::string name_;
  StagedFileSet* files_;
  std::unique_ptr<StagedFile> staged_;  // the staged record; null when none
};

}  // namespace choicefit
