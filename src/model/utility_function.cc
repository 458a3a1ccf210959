/*
 * Lists every pairing of an alternative with a column that enters its utility, and evaluates those
 * terms and their derivatives. Reset has to run first: it stores the terms alternative by
 * alternative and again variable by variable, and the const methods only read these lists.
 * ColumnValue and SlopeFactor work on a single term, and Columns applies the former across an
 * alternative. LambdaSlope and VariableSlopes then weight such per-term results with the betas, so
 * the caller must have computed these results beforehand.
 */
#include "model/utility_function.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/box_cox_transform.h"

namespace choicefit {

void UtilityFunction::Reset(const ModelStructure& model, std::span<const double> unit_factor) {
  if (model.ndv < 0 || model.ndv > kMaxAlternatives || model.niv < 0 || model.niv > kMaxColumns ||
      (!unit_factor.empty() && unit_factor.size() < static_cast<std::size_t>(model.niv))) {
    throw std::invalid_argument("utility function: the model's alternatives or columns exceed their capacity");
  }
  alternatives_ = model.ndv;
  variables_ = 0;
  int count = 0;
  for (int k = 0; k < model.ndv; ++k) {
    // An alternative without terms gets the same offset as the one after it, which makes its span
    // empty.
    alternative_start_[static_cast<std::size_t>(k)] = count;
    for (int j = 0; j < model.niv; ++j) {
      const int a = model.variable[k][j];
      if (a <= 0) continue;
      if (a > kMaxVariables) throw std::invalid_argument("utility function: a variable number exceeds its capacity");
      Term& term = terms_[static_cast<std::size_t>(count)];
      term.alternative = k;
      term.column = j;
      term.variable = a;
      term.unit = unit_factor.empty() ? 1.0 : unit_factor[static_cast<std::size_t>(j)];
      term.lambda_group = model.lambda_group[j];
      columns_[static_cast<std::size_t>(count)] = j;
      variables_ = std::max(variables_, a);
      ++count;
    }
  }
  alternative_start_[static_cast<std::size_t>(model.ndv)] = count;

  // The same terms by variable: counted, then placed from the back, so that each
  // variable's keep the order alternatives, then columns. While counting,
  // variable_start_[a] holds variable a's count, then the end of its terms; placing
  // moves it to their start, which is variable_start_[a - 1] once shifted down.
  std::fill_n(variable_start_.begin(), variables_ + 1, 0);
  // For terms whose variables are 2, 1, 2 the counts are [0, 1, 2] and the ends [0, 1, 3]. Placing
  // from the back leaves [0, 0, 1]; the shift and the closing count give [0, 1, 3], so variable 1
  // owns [0, 1) and variable 2 owns [1, 3).
  for (int t = 0; t < count; ++t) ++variable_start_[static_cast<std::size_t>(terms_[static_cast<std::size_t>(t)].variable)];
  for (int a = 1; a <= variables_; ++a) variable_start_[static_cast<std::size_t>(a)] += variable_start_[static_cast<std::size_t>(a - 1)];
  for (int t = count - 1; t >= 0; --t) {
    const Term& term = terms_[static_cast<std::size_t>(t)];
    variable_terms_[static_cast<std::size_t>(--variable_start_[static_cast<std::size_t>(term.variable)])] = term;
  }
  std::copy(variable_start_.begin() + 1, variable_start_.begin() + variables_ + 1, variable_start_.begin());
  variable_start_[static_cast<std::size_t>(variables_)] = count;
}

double UtilityFunction::ColumnValue(const Term& term, double x, std::span<const double> lambda_value, double* first) {
  double value = term.unit * x;
  if (term.lambda_group == 0) {
    if (first != nullptr) *first = 0;
    return value;
  }
  const double lambda = lambda_value[static_cast<std::size_t>(term.lambda_group - 1)];
  if (first == nullptr) return BoxCoxValue(value, lambda);
  double derivative = 0;
  double second = 0;
  BoxCoxTransform(value, lambda, value, derivative, second, 1);
  *first = derivative;
  return value;
}

double UtilityFunction::SlopeFactor(const Term& term, double x, std::span<const double> lambda_value) {
  if (term.lambda_group == 0) return 1.0;
  // The negated test sends a NaN here too. Without it, x = 0 at lambda 0.5 would give pow(0,
  // -0.5), which is infinite.
  if (!(x > 0)) return 0.0;  // where the transform is held at 0
  const double lambda = lambda_value[static_cast<std::size_t>(term.lambda_group - 1)];
  return std::pow(term.unit * x, lambda - 1.0);
}

void UtilityFunction::Columns(int k, std::span<const double> raw_record, std::span<const double> lambda_value,
                              double* row, double* lambda_derivative) const {
  for (const Term& term : terms(k)) {
    const double x = raw_record[static_cast<std::size_t>(term.variable - 1)];
    const int j = term.column;
    row[j] = ColumnValue(term, x, lambda_value, lambda_derivative != nullptr ? lambda_derivative + j : nullptr);
  }
}

double UtilityFunction::LambdaSlope(int k, int group, const double* lambda_derivative, const double* beta) const {
  double sum = 0;
  for (const Term& term : terms(k)) {
    // Entries of lambda_derivative outside this group are not read, so they need not be set.
    if (term.lambda_group == group) sum += beta[term.column] * lambda_derivative[term.column];
  }
  return sum;
}

void UtilityFunction::VariableSlopes(int a, std::span<const double> slope_factor, const double* beta,
                                     std::span<double> slope) const {
  // The terms reach only alternatives that the variable enters, so the others need this zero. It
  // also lets the loop accumulate when one variable enters an alternative through several columns.
  std::fill(slope.begin(), slope.end(), 0.0);
  const std::span<const Term> terms = terms_of_variable(a);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const Term& term = terms[t];
    slope[static_cast<std::size_t>(term.alternative)] += beta[term.column] * term.unit * slope_factor[t];
  }
}

}  // namespace choicefit
