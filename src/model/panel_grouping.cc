/*
 * Splits the observation stream into persons in one pass: Add compares each record with the person
 * in progress and notes the index where a new one starts, and TakeFinished cuts that list to the
 * sample and hands it over.
 */
#include "model/panel_grouping.h"

#include <string>
#include <utility>

namespace choicefit {

PanelGrouping::PanelGrouping(int panel_variable, int weight_variable, std::string file)
    : panel_variable_(panel_variable), weight_variable_(weight_variable), file_(std::move(file)) {}

void PanelGrouping::Add(std::span<const double> record, long line, int number) {
  const int t = count_++;
  const double weight = weight_variable_ > 0 ? record[static_cast<std::size_t>(weight_variable_ - 1)] : 1.0;
  if (panel_variable_ == 0) {
    start_.push_back(t);
    return;
  }
  const double value = record[static_cast<std::size_t>(panel_variable_ - 1)];
  const auto fail = [&](const std::string& what) {
    throw IoError(ErrorPlace{"channel 7", file_, line, panel_variable_},
                  "observation " + std::to_string(number) + ": " + what);
  };
  // Without t > 0, a first panel value of 0 would match the initial value_ and open no person.
  if (t > 0 && value == value_) {
    if (weight != weight_) {
      fail("the weight " + std::to_string(weight) + " differs from the weight " + std::to_string(weight_) +
           " of the person's first observation (a person has one weight)");
    }
    return;
  }
  // A value counts as finished once another follows it, so 4, 4, 7, 4 fails at the fourth record.
  if (t > 0) finished_.insert(value_);
  if (finished_.contains(value)) {
    fail("the panel value " + std::to_string(value) +
         " comes back after another person's observations (a person's observations must be consecutive)");
  }
  value_ = value;
  weight_ = weight;
  start_.push_back(t);
}

std::vector<int> PanelGrouping::TakeFinished(int observations) {
  // Grouped over more observations than the estimation sample holds (NREAD = -1):
  // the persons that start after it are not the sample's.
  while (!start_.empty() && start_.back() >= observations) start_.pop_back();
  // The end mark closes the last person's range: starts 0, 3, 5 cut at 4 observations give 0, 3,
  // 4.
  start_.push_back(observations);
  finished_.clear();
  return std::move(start_);
}

}  // namespace choicefit
