#pragma once
// What the minimizer calls: minus the log-likelihood and its gradient.
#include <span>

#include "common/packed_matrix.h"

namespace choicefit {

inline constexpr int kMinimizerCapacity = kMaxFreeParameters;

enum EntryMode : int { kFirstEntry = 1, kValueAndGradient = 2, kFinalEntry = 3, kValueOnly = 4 };

class Objective {
 public:
  virtual ~Objective() = default;
  // n: free parameters (set by the first entry); gradient, x: kMinimizerCapacity
  // doubles of which the first n are used; f: in, the value the caller received from
  // its previous call through this variable (1e300 at a pass's first entry); out,
  // the function value, or twice the incoming value at an unallowed point (the
  // gradient is then left untouched). mode: EntryMode; pass: 1 or 2.
  virtual void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                        int pass) = 0;

  // True when the last call found its point unallowed (f came back doubled). The
  // default says no: the doubled value alone then signals it.
  virtual bool LastEntryUnallowed() const { return false; }

  // The parameters the search of this pass may move, asked right after each first
  // entry: movable[i] for i < n (n as the first entry set it). An entry left false
  // keeps its value through the whole pass (pass 1 moves only the constants).
  // The default moves every parameter.
  virtual void MarkMovable(int n, int pass, std::span<bool> movable) const {
    (void)pass;
    for (int i = 0; i < n; ++i) movable[i] = true;
  }
};

}  // namespace choicefit
