#pragma once
// Covariance matrices of the estimates from the second-moment matrix H of the final
// entry.
//
// In:  H, packed lower triangle by rows over the n free parameters; the layout
//      (n = free_count, n_c = niv + nextra).
// Out: H overwritten by the unconditional matrix V_u = H⁻¹ (NaN throughout when H
//      cannot be inverted); the conditional matrix V_c, the inverse of the leading
//      n_c × n_c block (the covariance of betas and extra parameters with the
//      estimated lambdas held at their values); se_u(p) = √V_u(p, p) and
//      se_c(j) = √V_c(j, j); the two inversion statuses (-1 failed, 0 clean,
//      k > 0 precision lost at row k + 1). After a failed inversion its standard
//      errors are NaN, so every figure derived from them prints as NaN.
#include <span>
#include <vector>

#include "common/packed_matrix.h"
#include "model/extra_parameters.h"

namespace choicefit {

class TextChannel;

inline constexpr double kCovarianceInversionTolerance = 1e-30;

struct CovarianceMatrices {
  int parameter_count = 0;    // n
  int conditional_count = 0;  // n_c
  int conditional_status = -1;
  int unconditional_status = -1;
  std::vector<double> conditional;            // V_c, packed, order n_c
  std::vector<double> std_error;              // se_u, positions 0..n-1
  std::vector<double> conditional_std_error;  // se_c, positions 0..n_c-1

  bool conditional_failed() const { return conditional_status < 0; }
  bool unconditional_failed() const { return unconditional_status < 0; }
};

// Fills `result`, sized for the layout, and overwrites `second_moment`. Throws
// std::length_error when the layout is inconsistent or `second_moment` is too short.
void ComputeCovarianceMatrices(std::span<double> second_moment, const ParameterLayout& layout,
                               CovarianceMatrices& result);

// The free-form messages of failed inversions, conditional first; nothing when
// both succeeded.
void WriteCovarianceMessages(const CovarianceMatrices& result, TextChannel& report);

}  // namespace choicefit
