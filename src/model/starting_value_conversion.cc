#include "model/starting_value_conversion.h"

#include <array>
#include <cmath>

#include "model/box_cox_transform.h"
#include "model/capacities.h"

namespace choicefit {

void ConvertStartingBetas(const ModelStructure& s, std::span<const double> scale_factor, std::span<double> x) {
  std::array<bool, kMaxColumns> holds_constant{};
  for (int k = 0; k < s.ndv; ++k) {
    for (int j = 0; j < s.niv; ++j) {
      if (s.variable[k][j] == 1) holds_constant[j] = true;
    }
  }
  auto lambda_of = [&](int j) { return s.lambda_value[s.lambda_group[j] - 1]; };
  auto logarithmic = [](double lambda) { return std::fabs(lambda) < kBoxCoxLogThreshold; };

  // Betas: x s_j enters as s_j x (no lambda) or T(s_j x) = s_j^lambda T(x) + (s_j^lambda - 1)/lambda.
  for (int j = 0; j < s.niv; ++j) {
    if (holds_constant[j]) continue;
    if (s.lambda_group[j] == 0) {
      x[j] /= scale_factor[j];
    } else if (!logarithmic(lambda_of(j))) {
      x[j] /= std::pow(scale_factor[j], lambda_of(j));
    }
  }

  // The constant that each Box-Cox column picks up with the scaled betas.
  std::array<double, kMaxColumns> shift{};
  for (int j = 0; j < s.niv; ++j) {
    if (s.lambda_group[j] == 0) continue;
    const double lambda = lambda_of(j);
    shift[j] = logarithmic(lambda) ? std::log(scale_factor[j]) * x[j]
                                   : (std::pow(scale_factor[j], lambda) - 1) * x[j] / lambda;
  }

  // Unlinked shifts gained by each alternative's utility.
  std::array<double, kMaxAlternatives> gained{};
  double reference = 0;  // what the last alternative without a constant gains
  for (int k = 0; k < s.ndv; ++k) {
    for (int j = 0; j < s.niv; ++j) {
      if (s.variable[k][j] > 0 && s.lambda_group[j] > 0 && s.associated_dummy_link[k][j] == kNoColumn) {
        gained[k] += shift[j];
      }
    }
    if (s.constant_column[k] == kNoColumn) reference = gained[k];
  }
  // A constant column shared by several alternatives (a generic constant) moves once.
  std::array<bool, kMaxColumns> moved{};
  for (int k = 0; k < s.ndv; ++k) {
    const int c = s.constant_column[k];
    if (c == kNoColumn || moved[c]) continue;
    x[c] += reference - gained[k];
    moved[c] = true;
  }

  // A linked column's shift goes to its dummy, which is 1 exactly where the source is positive.
  for (int j = 0; j < s.niv; ++j) {
    for (int k = 0; k < s.ndv; ++k) {
      const int d = s.associated_dummy_link[k][j];
      if (s.variable[k][j] > 0 && d != kNoColumn) {
        x[d] -= shift[j];
        break;
      }
    }
  }
}

}  // namespace choicefit
