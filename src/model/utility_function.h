#pragma once
// The utilities of the model alternatives and their derivatives, one description for
// every pass that needs them (the estimation, the final entry, the predictions, the
// elasticities and the simulated responses):
//
//   V(k) = sum over the columns j entering k (A(k, j) > 0, in increasing j) of b(j) X(k, j),
//   X(k, j) = T(u(j) x(a)),
//
// x(a) the raw value of variable a = A(k, j), u(j) the factor that turns it into the
// units of b(j), T the Box-Cox transform at the lambda of column j's group (the
// identity for a column without one; 0 at a non-positive argument). So
//
//   dV(k)/db(j)      = X(k, j),
//   dV(k)/dlambda(g) = sum over the columns j of group g of b(j) dX(k, j)/dlambda,
//   dV(k)/dx(a)      = sum over the columns j that a enters in k of b(j) dX(k, j)/dx(a),
//   dX(k, j)/dx(a)   = u(j) g(j),  g(j) = (u(j) x(a))^(lambda - 1), 1 without a lambda,
//                      0 where T is held at 0.
//
// The estimation's record holds X(k, j) already (scaled, and transformed at a fixed
// lambda), in the order of the columns here; its utilities are Sum over them.
//
// Built once per run from the model, within the model's capacities, so that it
// never allocates (the evaluation holds it in its plan, which allocates nothing from
// its first entry on); a const object may be read by any number of threads at once.
#include <array>
#include <span>

#include "model/capacities.h"
#include "model/model_structure.h"

namespace choicefit {

class UtilityFunction {
 public:
  // One column entering one alternative.
  struct Term {
    int alternative = 0;  // k, 0-based
    int column = 0;       // j, 0-based
    int variable = 0;     // a, 1-based: its raw value is record[a - 1]
    double unit = 1;      // u(j)
    int lambda_group = 0;  // 1-based, 0 without a Box-Cox transform
  };

  UtilityFunction() = default;
  // unit_factor: u(j) for every column; empty for 1 everywhere. The structure must lie
  // within the capacities (std::invalid_argument otherwise).
  explicit UtilityFunction(const ModelStructure& model, std::span<const double> unit_factor = {}) {
    Reset(model, unit_factor);
  }
  void Reset(const ModelStructure& model, std::span<const double> unit_factor = {});

  int alternatives() const { return alternatives_; }
  // The terms of alternative k, in increasing column.
  std::span<const Term> terms(int k) const {
    return {terms_.data() + alternative_start_[k], terms_.data() + alternative_start_[k + 1]};
  }
  // Their columns.
  std::span<const int> columns(int k) const {
    return {columns_.data() + alternative_start_[k], columns_.data() + alternative_start_[k + 1]};
  }
  // Every term whose variable is a (1-based), in the order alternatives, then columns;
  // empty for a variable that enters no utility.
  std::span<const Term> terms_of_variable(int a) const {
    if (a < 1 || a > variables_) return {};
    return {variable_terms_.data() + variable_start_[a - 1], variable_terms_.data() + variable_start_[a]};
  }

  // sum of value[i] beta[i] over i < count, in order: the utility of an alternative
  // from its X(k, j) as the estimation's record holds them and the betas gathered in
  // the same order.
  static double Sum(const double* value, const double* beta, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += value[i] * beta[i];
    return sum;
  }
  // V(k) from a row X(k, j) indexed by column and the betas indexed by column.
  double Value(int k, const double* row, const double* beta) const {
    const int* column = columns_.data() + alternative_start_[k];
    const int count = alternative_start_[k + 1] - alternative_start_[k];
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += row[column[i]] * beta[column[i]];
    return sum;
  }

  // X(k, j) of one term at raw value x; with first, dX(k, j)/dlambda too (0 without a
  // lambda). lambda_value: the current lambda of every group.
  static double ColumnValue(const Term& term, double x, std::span<const double> lambda_value,
                            double* first = nullptr);
  // g(j) at raw value x: dX(k, j)/dx = u(j) g(j).
  static double SlopeFactor(const Term& term, double x, std::span<const double> lambda_value);

  // X(k, j) of every term of k from a raw record into row[j], and dX(k, j)/dlambda into
  // lambda_derivative[j] when it is given; the other columns of the rows are left alone.
  void Columns(int k, std::span<const double> raw_record, std::span<const double> lambda_value, double* row,
               double* lambda_derivative = nullptr) const;
  // dV(k)/dlambda(g): sum over k's columns of group g of beta[j] lambda_derivative[j].
  double LambdaSlope(int k, int group, const double* lambda_derivative, const double* beta) const;
  // dV(k)/dx(a) = sum of (b(j) u(j)) g(j) of every alternative k into slope[k] (0 where a
  // enters no column of k), from the terms' g(j) in the order of terms_of_variable(a).
  void VariableSlopes(int a, std::span<const double> slope_factor, const double* beta, std::span<double> slope) const;

 private:
  static constexpr int kMaxTerms = kMaxAlternatives * kMaxColumns;

  int alternatives_ = 0;
  int variables_ = 0;  // the largest variable number that enters a utility
  std::array<Term, kMaxTerms> terms_{};                           // alternative by alternative
  std::array<int, kMaxTerms> columns_{};                          // terms_[i].column
  std::array<int, kMaxAlternatives + 1> alternative_start_{};     // offsets into terms_
  std::array<Term, kMaxTerms> variable_terms_{};                  // variable by variable
  std::array<int, kMaxVariables + 1> variable_start_{};           // [a - 1, a): variable a's
};

}  // namespace choicefit
