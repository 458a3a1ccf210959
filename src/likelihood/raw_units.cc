#include "likelihood/raw_units.h"

#include <array>
#include <cmath>

#include "model/box_cox_transform.h"
#include "model/capacities.h"

namespace choicefit {

void ConvertBetasToRawUnits(const ModelStructure& structure, std::span<const double> scale_factor,
                            std::span<double> x) {
  const int ndv = structure.ndv;
  const int niv = structure.niv;

  // Shifts from the scaled betas first: every beta is rescaled before a shift lands
  // on it, so a shift is added in raw units whatever the order of the columns.
  std::array<double, kMaxColumns> shift{};
  for (int j = 0; j < niv; ++j) {
    const double s = scale_factor[j];
    const int group = structure.lambda_group[j];
    if (group == 0) {
      x[j] *= s;
      continue;
    }
    const double lambda = structure.lambda_value[group - 1];
    shift[j] = BoxCoxValue(s, lambda) * x[j];
    if (std::fabs(lambda) >= kBoxCoxLogThreshold) x[j] *= std::pow(s, lambda);
  }

  // C(k): the shift that alternative k loses and its constant has to take back.
  std::array<double, kMaxAlternatives> lost{};
  double reference_loss = 0;  // C of the last alternative without a constant
  for (int k = 0; k < ndv; ++k) {
    for (int j = 0; j < niv; ++j) {
      if (structure.variable[k][j] > 0 && structure.lambda_group[j] > 0 &&
          structure.associated_dummy_link[k][j] == kNoColumn) {
        lost[k] += shift[j];
      }
    }
    if (structure.constant_column[k] == kNoColumn) reference_loss = lost[k];
  }

  // Every alternative then differs from its scaled utility by -reference_loss. A
  // constant column shared by several alternatives takes the shift once.
  std::array<bool, kMaxColumns> constant_done{};
  for (int k = 0; k < ndv; ++k) {
    const int a = structure.constant_column[k];
    if (a == kNoColumn || constant_done[a]) continue;
    constant_done[a] = true;
    x[a] += lost[k] - reference_loss;
  }

  // A linked dummy is 1 exactly where the source is positive, where the shift applies.
  for (int j = 0; j < niv; ++j) {
    if (structure.lambda_group[j] == 0) continue;
    std::array<bool, kMaxColumns> dummy_done{};
    for (int k = 0; k < ndv; ++k) {
      const int d = structure.associated_dummy_link[k][j];
      if (structure.variable[k][j] <= 0 || d == kNoColumn || dummy_done[d]) continue;
      dummy_done[d] = true;
      x[d] += shift[j];
    }
  }
}

}  // namespace choicefit
