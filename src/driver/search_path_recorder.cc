/*
 * Forwards each evaluation, then stores its outcome while the path has room.
 */
#include "driver/search_path_recorder.h"

namespace choicefit {

void SearchPathRecorder::Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                                  int pass) {
  // Must come first: f and the unallowed status read below are its results.
  objective_.Evaluate(n, gradient, f, x, mode, pass);
  // Each pass opens with its first entry.
  call_ = mode == kFirstEntry ? 1 : call_ + 1;
  if (path_.size() < kMaxSearchPoints) {
    path_.push_back({pass, call_, f, !objective_.LastEntryUnallowed()});
  } else {
    ++omitted_;
  }
}

}  // namespace choicefit
