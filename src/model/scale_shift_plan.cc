// The two directions share the plan but keep their own rounding: each computes its
// factors and shifts as the starting values and the final reports have always been
// computed, so that no figure moves in its last bit.
#include "model/scale_shift_plan.h"

#include <cmath>

#include "model/box_cox_transform.h"

namespace choicefit {

ScaleShiftPlan::ScaleShiftPlan(const ModelStructure& s, std::span<const double> scale_factor)
    : ndv_(s.ndv), niv_(s.niv) {
  for (int j = 0; j < niv_; ++j) {
    Column& c = column_[j];
    c.scale = scale_factor[j];
    for (int k = 0; k < ndv_; ++k) {
      if (s.variable[k][j] == 1) c.holds_constant = true;
    }
    const int group = s.lambda_group[j];
    if (group == 0) continue;
    c.lambda = s.lambda_value[group - 1];
    c.form = std::fabs(c.lambda) < kBoxCoxLogThreshold ? Form::kLogarithmic : Form::kPower;
    if (c.form == Form::kPower) c.power = std::pow(c.scale, c.lambda);
    c.unit_shift = BoxCoxValue(c.scale, c.lambda);
    for (int k = 0; k < ndv_; ++k) {
      const int d = s.associated_dummy_link[k][j];
      if (s.variable[k][j] <= 0 || d == kNoColumn) continue;
      bool known = false;
      for (int m = 0; m < dummy_count_[j]; ++m) known = known || dummy_[j][m] == d;
      if (!known) dummy_[j][dummy_count_[j]++] = d;
    }
  }

  std::array<bool, kMaxColumns> moves{};
  for (int k = 0; k < ndv_; ++k) {
    for (int j = 0; j < niv_; ++j) {
      if (s.variable[k][j] > 0 && s.lambda_group[j] > 0 && s.associated_dummy_link[k][j] == kNoColumn) {
        unlinked_[k][unlinked_count_[k]++] = j;
      }
    }
    const int c = s.constant_column[k];
    constant_column_[k] = c;
    if (c == kNoColumn) {
      reference_ = k;
    } else if (!moves[c]) {
      moves[c] = true;
      constant_mover_[constant_mover_count_++] = k;
    }
  }
}

void ScaleShiftPlan::Gains(const std::array<double, kMaxColumns>& shift, std::array<double, kMaxAlternatives>& gain,
                           double& reference) const {
  gain = {};
  for (int k = 0; k < ndv_; ++k) {
    for (int m = 0; m < unlinked_count_[k]; ++m) gain[k] += shift[unlinked_[k][m]];
  }
  reference = reference_ >= 0 ? gain[reference_] : 0.0;
}

std::array<double, kMaxColumns> ScaleShiftPlan::ShiftsToScaled(std::span<const double> x) const {
  std::array<double, kMaxColumns> shift{};
  for (int j = 0; j < niv_; ++j) {
    const Column& c = column_[j];
    if (c.form == Form::kLogarithmic) {
      shift[j] = std::log(c.scale) * x[j];
    } else if (c.form == Form::kPower) {
      shift[j] = (c.power - 1) * x[j] / c.lambda;
    }
  }
  return shift;
}

void ScaleShiftPlan::ToScaledUnits(std::span<double> x) const {
  // x s_j enters as s_j x, or T(s_j x) = s_j^lambda T(x) + T(s_j) in a Box-Cox column.
  for (int j = 0; j < niv_; ++j) {
    const Column& c = column_[j];
    if (c.holds_constant) continue;
    if (c.form == Form::kLinear) {
      x[j] /= c.scale;
    } else if (c.form == Form::kPower) {
      x[j] /= c.power;
    }
  }
  const std::array<double, kMaxColumns> shift = ShiftsToScaled(x);
  std::array<double, kMaxAlternatives> gain;
  double reference = 0;
  Gains(shift, gain, reference);
  for (int m = 0; m < constant_mover_count_; ++m) {
    const int k = constant_mover_[m];
    x[constant_column_[k]] += reference - gain[k];
  }
  // A linked dummy is 1 exactly where the source is positive, where the shift applies.
  for (int j = 0; j < niv_; ++j) {
    if (dummy_count_[j] > 0) x[dummy_[j][0]] -= shift[j];
  }
}

void ScaleShiftPlan::ToRawUnits(std::span<double> x) const {
  // Shifts from the scaled betas first: every beta is rescaled before a shift lands
  // on it, so a shift is added in raw units whatever the order of the columns.
  std::array<double, kMaxColumns> shift{};
  for (int j = 0; j < niv_; ++j) {
    const Column& c = column_[j];
    if (c.form == Form::kLinear) {
      x[j] *= c.scale;
      continue;
    }
    shift[j] = c.unit_shift * x[j];
    if (c.form == Form::kPower) x[j] *= c.power;
  }
  std::array<double, kMaxAlternatives> gain;
  double reference = 0;
  Gains(shift, gain, reference);
  // Every alternative then differs from its scaled utility by -reference; a constant
  // column shared by several alternatives takes the shift once.
  for (int m = 0; m < constant_mover_count_; ++m) {
    const int k = constant_mover_[m];
    x[constant_column_[k]] += gain[k] - reference;
  }
  for (int j = 0; j < niv_; ++j) {
    for (int m = 0; m < dummy_count_[j]; ++m) x[dummy_[j][m]] += shift[j];
  }
}

}  // namespace choicefit
