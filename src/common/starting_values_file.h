#pragma once
// The starting-values file: one free-form record holding the log-likelihood with
// constants only and the betas. It is replaced atomically (a temporary file beside
// it, then a rename), so a run that dies never leaves it truncated. The run stages
// the new record at its final entry and commits it only once everything else has
// been written: a run that fails at any point leaves the old file as it was.
#include <span>
#include <string>
#include <vector>

namespace choicefit {

class StartingValuesFile {
 public:
  // Checks that the file can be opened for reading and writing, creating it
  // empty when it does not exist (label "channel 4"). Throws IoError otherwise.
  explicit StartingValuesFile(std::string name);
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
  void Discard();  // removes the staged temporary file, if any

  std::string name_;
  std::string staged_;  // the temporary file holding the staged record; empty when none
};

}  // namespace choicefit
