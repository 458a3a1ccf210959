// Both inversions run on every final entry, even when n_c = n and the two matrices
// coincide: the report prints the two sets of standard errors side by side.
#include "results/covariance_matrices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/field_layout.h"
#include "common/text_channel.h"

namespace choicefit {
namespace {

std::size_t PackedSize(int m) { return static_cast<std::size_t>(m) * static_cast<std::size_t>(m + 1) / 2; }

// √ of the diagonal of a packed matrix of order m; NaN throughout when it was not inverted.
void DiagonalRoots(std::span<const double> packed, int m, int status, std::span<double> out) {
  for (int p = 0; p < m; ++p) {
    out[p] = status < 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(packed[PackedOffset(p, p)]);
  }
}

}  // namespace

void ComputeCovarianceMatrices(std::span<double> second_moment, const ParameterLayout& layout,
                               CovarianceMatrices& result) {
  const int n = layout.free_count;
  const int nc = layout.conditional_count();
  if (n < 0 || nc < 0 || nc > n || PackedSize(n) > second_moment.size()) {
    throw std::length_error("covariance matrices: " + std::to_string(n) + " free parameters (" +
                            std::to_string(nc) + " betas and extra parameters) do not fit the second-moment "
                            "matrix of " + std::to_string(second_moment.size()) + " entries");
  }
  result.parameter_count = n;
  result.conditional_count = nc;
  result.std_error.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
  result.conditional_std_error.assign(static_cast<std::size_t>(nc), std::numeric_limits<double>::quiet_NaN());

  result.conditional.assign(second_moment.begin(), second_moment.begin() + static_cast<std::ptrdiff_t>(PackedSize(nc)));
  const std::span<double> conditional(result.conditional);
  result.conditional_status = InvertSymmetric(conditional, nc, kCovarianceInversionTolerance);
  DiagonalRoots(conditional, nc, result.conditional_status, result.conditional_std_error);

  result.unconditional_status = InvertSymmetric(second_moment, n, kCovarianceInversionTolerance);
  DiagonalRoots(second_moment, n, result.unconditional_status, result.std_error);
}

void WriteCovarianceMessages(const CovarianceMatrices& result, TextChannel& report) {
  if (result.conditional_failed()) {
    report.WriteFreeForm(Values("Unable to compute the conditional covariance matrix ..."));
  }
  if (result.unconditional_failed()) {
    report.WriteFreeForm(Values("Unable to compute the unconditional covariance matrix ..."));
  }
}

}  // namespace choicefit
