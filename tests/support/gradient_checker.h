#pragma once
// One central-difference checker for every analytic derivative of the tests: the
// numerical gradient of a function of a vector, and the comparison that names the
// entry where the two part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace choicefit::testing {

// (f(x + h e_i) - f(x - h e_i)) / 2h for every entry i, h = step * max(1, |x_i|).
template <class Function>
std::vector<double> CentralDifferences(Function&& f, std::vector<double> x, double step = 1e-6) {
  std::vector<double> gradient(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double at = x[i];
    const double h = step * std::max(1.0, std::fabs(at));
    x[i] = at + h;
    const double up = f(std::span<const double>(x));
    x[i] = at - h;
    const double down = f(std::span<const double>(x));
    x[i] = at;
    gradient[i] = (up - down) / (2 * h);
  }
  return gradient;
}

// Every analytic[i] within tolerance * max(1, |numeric[i]|) of numeric[i].
inline void ExpectGradientsAgree(std::span<const double> analytic, std::span<const double> numeric, double tolerance,
                                 const std::string& what) {
  ASSERT_EQ(analytic.size(), numeric.size()) << what;
  for (std::size_t i = 0; i < numeric.size(); ++i) {
    EXPECT_NEAR(analytic[i], numeric[i], tolerance * std::max(1.0, std::fabs(numeric[i])))
        << what << ", entry " << i;
  }
}

}  // namespace choicefit::testing
