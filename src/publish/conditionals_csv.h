#pragma once
// MIXED LOGIT: Conditionals<NUMVT>.csv, one row per person of the estimation sample:
// the person's number (file order) and the conditional mean of each random
// coefficient given the person's choices, sum_r q_r beta_r with q_r the share of draw
// r in the person's simulated probability. Written to a temporary file and moved into
// place by Commit, so that a failed run leaves no file that looks like its result.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace choicefit {

class ConditionalsCsv {
 public:
  // Opens the temporary file and writes the header "person,<name>,...". Throws IoError.
  ConditionalsCsv(std::string path, const std::vector<std::string>& coefficient_names);
  ~ConditionalsCsv();  // removes the temporary file unless committed
  ConditionalsCsv(const ConditionalsCsv&) = delete;
  ConditionalsCsv& operator=(const ConditionalsCsv&) = delete;

  void Write(int person, std::span<const double> means);
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& detail) const;
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

}  // namespace choicefit
