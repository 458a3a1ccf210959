#pragma once
// The starting-values file: one free-form record holding the log-likelihood with
// constants only and the betas. It is replaced atomically (a temporary file beside
// it, then a rename), so a run that dies never leaves it truncated.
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

  // Reads fzero and betas.size() betas; throws IoError when the record is short or malformed.
  void Read(double& fzero, std::span<double> betas) const;
  void Write(double fzero, std::span<const double> betas) const;

 private:
  std::string name_;
};

}  // namespace choicefit
