#pragma once
// Betas between the units of the raw data and those of the scaled data. Column j's
// values are multiplied by its scale factor s_j, so its beta is divided by s_j, or by
// s_j^lambda for a Box-Cox column: T(s x) = s^lambda T(x) + T(s). A Box-Cox column
// also adds the shift T(s_j) beta_j to the utilities, which the constants (or the
// dummy column linked to the column) take back, so that for positive variable values
// every utility difference between alternatives stays the same. The plan is worked
// out once from the structure and the scale factors and moves betas either way.
#include <array>
#include <span>

#include "model/capacities.h"
#include "model/model_structure.h"

namespace choicefit {

class ScaleShiftPlan {
 public:
  // The lambdas are those of structure.lambda_value at construction.
  ScaleShiftPlan(const ModelStructure& structure, std::span<const double> scale_factor);

  // x[0..niv): raw-unit betas in, scaled-unit betas out (the starting values of a
  // scaled run). A column that holds the constant variable in some alternative keeps
  // its beta. A Box-Cox column's shift is taken back from the dummy column linked to
  // it in the first alternative with a link, else through the constants.
  void ToScaledUnits(std::span<double> x) const;
  // x[0..niv): scaled-unit betas in, raw-unit betas out (the final entry of a scaled
  // run). Every beta is rescaled. A Box-Cox column's shift goes to each distinct
  // dummy column linked to it, else through the constants.
  void ToRawUnits(std::span<double> x) const;

 private:
  enum class Form { kLinear, kPower, kLogarithmic };
  struct Column {
    Form form = Form::kLinear;
    double scale = 1;         // s
    double lambda = 0;        // Box-Cox columns
    double power = 1;         // s^lambda (kPower)
    double unit_shift = 0;    // T(s): the shift per unit of the scaled beta
    bool holds_constant = false;
  };
  // The shifts of the Box-Cox columns for the scaled betas x, each as its direction
  // has always computed it: (s^lambda - 1) beta / lambda going to scaled units, T(s) beta
  // coming back.
  std::array<double, kMaxColumns> ShiftsToScaled(std::span<const double> x) const;
  // What each alternative's utility gains from the unlinked shifts, and that gain for
  // the reference alternative (the last one without a constant, 0 when none).
  void Gains(const std::array<double, kMaxColumns>& shift, std::array<double, kMaxAlternatives>& gain,
             double& reference) const;

  int ndv_ = 0;
  int niv_ = 0;
  std::array<Column, kMaxColumns> column_{};
  // Per alternative: the Box-Cox columns it holds without an associated-dummy link.
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> unlinked_{};
  std::array<int, kMaxAlternatives> unlinked_count_{};
  int reference_ = -1;  // the last alternative without a constant column, -1 when none
  // The alternatives whose constant column moves: the first one of each distinct column.
  std::array<int, kMaxAlternatives> constant_mover_{};
  int constant_mover_count_ = 0;
  std::array<int, kMaxAlternatives> constant_column_{};
  // Per Box-Cox column: the distinct dummy columns linked to it, in alternative order.
  std::array<std::array<int, kMaxAlternatives>, kMaxColumns> dummy_{};
  std::array<int, kMaxColumns> dummy_count_{};
};

}  // namespace choicefit
