#pragma once
// Stands between the minimizer and the model function and keeps minus the
// log-likelihood of every call of the search, for the picture of its path. The
// calls are passed on unchanged; the model function does not know it is watched.
#include <span>
#include <vector>

#include "minimizer/objective.h"
#include "publish/run_results.h"

namespace choicefit {

class SearchPathRecorder : public Objective {
 public:
  // Both must outlive the recorder. Calls beyond kMaxSearchPoints are counted in `omitted`.
  SearchPathRecorder(Objective& objective, std::vector<SearchPoint>& path, long& omitted)
      : objective_(objective), path_(path), omitted_(omitted) {}

  void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode, int pass) override;
  bool LastEntryUnallowed() const override { return objective_.LastEntryUnallowed(); }
  void MarkMovable(int n, int pass, std::span<bool> movable) const override {
    objective_.MarkMovable(n, pass, movable);
  }

 private:
  Objective& objective_;
  std::vector<SearchPoint>& path_;
  long& omitted_;
  int call_ = 0;  // within the current pass
};

}  // namespace choicefit
