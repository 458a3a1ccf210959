#pragma once
// What the minimizer calls: minus the log-likelihood and its gradient.
#include <span>

namespace choicefit {

inline constexpr int kMinimizerCapacity = 120;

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
};

}  // namespace choicefit
