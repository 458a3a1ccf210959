#pragma once
// MIXED LOGIT: the persons of the estimation sample. A person is a run of
// consecutive observations with the same value of the panel variable (every
// observation alone when there is none); a value that comes back after another
// person's observations, and a weight that differs within a person, are errors.
// What is kept is where each person starts, one integer per person: the records
// themselves stay on the scratch file.
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/io_error.h"

namespace choicefit {

class PanelGrouping {
 public:
  // panel_variable and weight_variable are variable numbers (0: none); the file
  // names the data file in error messages.
  PanelGrouping(int panel_variable, int weight_variable, std::string file);

  // The next estimation observation (its raw record, variables from index 0).
  // `line` is the data-file line of the record (0 when unknown); `number` the
  // 1-based observation number. Throws IoError naming the line.
  void Add(std::span<const double> record, long line, int number);

  // The 0-based first observation of each person in file order, and after them the
  // number of observations; TakeFinished keeps the persons that start within the
  // first `observations`.
  const std::vector<int>& person_start() const { return start_; }
  std::vector<int> TakeFinished(int observations);

 private:
  int panel_variable_;
  int weight_variable_;
  std::string file_;
  int count_ = 0;
  double value_ = 0;   // the panel value of the person in progress
  double weight_ = 0;  // and their weight
  std::unordered_set<double> finished_;  // the values of the persons before
  std::vector<int> start_;
};

}  // namespace choicefit
