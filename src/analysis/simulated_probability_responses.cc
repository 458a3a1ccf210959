/*
 * Averages logit probabilities, and their derivatives by the variable of each elasticity row, over
 * the coefficient draws of the observation's person. Simulate finds the person, calls DrawPerson
 * only when beta_ holds someone else's coefficients, prepares what does not depend on the draw,
 * and then sums over the draws. Observations are best passed in sample order, since going back to
 * an earlier person draws the coefficients again. The results stay readable until the next call of
 * Simulate overwrites them.
 */
#include "analysis/simulated_probability_responses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "likelihood/simulation_draws.h"
#include "model/scratch_records.h"

namespace choicefit {

// Keeps only a view of rows, so the caller's rows must outlive this object and stay unchanged, as
// the buffers are sized from them here.
SimulatedProbabilityResponses::SimulatedProbabilityResponses(const AnalysisInputs& in,
                                                             std::span<const ElasticityRow> rows)
    : in_(in), rows_(rows), utility_(ReportUtilities(in)), draws_(in.tables.draws) {
  const int niv = in.model.niv;
  if (draws_ < 1 || in.person_start.empty() || in.estimated_x.size() < static_cast<std::size_t>(niv)) {
    throw std::invalid_argument("simulated elasticities: the draws, the persons or the estimated means are missing");
  }
  // slope_ stores the terms of all rows back to back: rows with 2 and 3 terms take 5 places, and
  // the second row starts at 2.
  std::size_t term_count = 0;
  for (const ElasticityRow& row : rows) term_count += utility_.terms_of_variable(row.variable).size();
  uniforms_.resize(static_cast<std::size_t>(draws_));
  beta_.resize(static_cast<std::size_t>(draws_) * static_cast<std::size_t>(niv));
  slope_.resize(term_count);
  derivative_.resize(rows.size());
}

void SimulatedProbabilityResponses::DrawPerson(int person) {
  const ExtraParameterTables& t = in_.tables;
  const int niv = in_.model.niv;
  const std::span<const double> b = in_.estimated_x;
  // Each draw starts as a copy of the means; the loop below replaces the random columns, and a
  // column without a spread keeps b in all draws.
  for (int r = 0; r < draws_; ++r) std::copy_n(b.begin(), niv, beta_.begin() + static_cast<std::ptrdiff_t>(r) * niv);
  for (int j = 0; j < niv; ++j) {
    if (t.spread_index[j] == 0) continue;
    const int dimension = t.spread_index[j] - 1;
    const double s = b[static_cast<std::size_t>(in_.parameters.Entry(EntryKind::kSpread, j).position)];
    PersonUniforms(t.draw_kind, t.seed, static_cast<std::uint64_t>(person), dimension, uniforms_);
    for (int r = 0; r < draws_; ++r) {
      // With b = -1, s = 0.5 and a variate of 2, z is 0, so distribution 2 gives the coefficient 1
      // and distribution 3 gives -1.
      const double z = b[static_cast<std::size_t>(j)] + s * MixingVariate(t.distribution[j], uniforms_[r]);
      beta_[static_cast<std::size_t>(r) * niv + j] =
          t.distribution[j] == 2 ? std::exp(z) : t.distribution[j] == 3 ? -std::exp(z) : z;
    }
  }
  person_ = person;
}

void SimulatedProbabilityResponses::Simulate(int observation, std::span<const double> raw_record) {
  const ModelStructure& model = in_.model;
  const int ndv = model.ndv;
  const int niv = model.niv;
  const std::span<const int> start = in_.person_start;
  // Person p owns the observations from start[p] up to but not including start[p + 1], so start
  // needs a closing entry after the last person.
  if (person_ < 0 || observation < start[static_cast<std::size_t>(person_)] ||
      observation >= start[static_cast<std::size_t>(person_) + 1]) {
    // The first start beyond the observation belongs to the next person. With start = (0, 3, 5),
    // observation 3 finds the 5 at index 2 and so person 1; observation 5 finds no such entry and
    // throws.
    const auto after = std::upper_bound(start.begin(), start.end(), observation);
    const auto person = static_cast<int>(after - start.begin()) - 1;
    if (person < 0 || after == start.end()) {
      throw std::out_of_range("simulated elasticities: observation " + std::to_string(observation + 1) +
                              " is outside the persons of the estimation sample");
    }
    DrawPerson(person);
  }

  // The columns of the utilities, and the slope of each row's terms: neither depends on the draw.
  const RawRecordShape shape{model.nvar, model.nalt};
  std::array<bool, kMaxAlternatives> available{};
  for (int i = 0; i < ndv; ++i) {
    available[i] = raw_record[shape.choice(model.alternative_code[i])] >= 0;
    // The columns that do not enter alternative i stay 0 in value_.
    if (available[i]) utility_.Columns(i, raw_record, model.lambda_value, value_[i].data());
  }
  std::size_t at = 0;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    // Variables are numbered from 1, the raw record from 0.
    const double x = raw_record[static_cast<std::size_t>(rows_[row].variable - 1)];
    for (const UtilityFunction::Term& term : utility_.terms_of_variable(rows_[row].variable)) {
      slope_[at++] = UtilityFunction::SlopeFactor(term, x, model.lambda_value);
    }
    derivative_[row].fill(0);
  }
  probability_.fill(0);

  std::array<double, kMaxAlternatives> l{};
  std::array<double, kMaxAlternatives> slope_of{};
  for (int r = 0; r < draws_; ++r) {
    const double* beta = beta_.data() + static_cast<std::size_t>(r) * niv;
    // The logit of the draw, shifted by the highest utility.
    std::array<double, kMaxAlternatives> v{};
    // Subtracting the highest utility cancels in the ratio and keeps exp from overflowing, as the
    // largest term becomes 1. Utilities 800 and 799 give 1 and 0.368, hence shares of 0.731 and
    // 0.269.
    double highest = -HUGE_VAL;
    for (int i = 0; i < ndv; ++i) {
      if (!available[i]) continue;
      const double sum = utility_.Value(i, value_[i].data(), beta);
      v[i] = sum;
      highest = std::max(highest, sum);
    }
    double s = 0;
    for (int i = 0; i < ndv; ++i) {
      l[i] = available[i] ? std::exp(v[i] - highest) : 0.0;
      s += l[i];
    }
    for (int i = 0; i < ndv; ++i) {
      l[i] /= s;
      probability_[i] += l[i];
    }
    // Walks slope_ again from its start, in the same row order that filled it.
    at = 0;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      const std::size_t count = utility_.terms_of_variable(rows_[row].variable).size();
      utility_.VariableSlopes(rows_[row].variable, std::span<const double>(slope_.data() + at, count), beta,
                              std::span<double>(slope_of.data(), static_cast<std::size_t>(ndv)));
      at += count;
      double mean_slope = 0;
      for (int i = 0; i < ndv; ++i) mean_slope += l[i] * slope_of[i];
      Values& d = derivative_[row];
      // An unavailable alternative has l = 0 and so keeps a derivative of 0. With L = (0.75, 0.25)
      // and slopes (2, 0) the mean slope is 1.5 and the terms are 0.375 and -0.375, which cancel
      // as the probabilities sum to 1.
      for (int i = 0; i < ndv; ++i) d[i] += l[i] * (slope_of[i] - mean_slope);
    }
  }
  // Up to here the members hold sums over the draws; dividing by their number turns them into the
  // averages the accessors return.
  for (int i = 0; i < ndv; ++i) probability_[i] /= draws_;
  for (Values& d : derivative_) {
    for (int i = 0; i < ndv; ++i) d[i] /= draws_;
  }
}

}  // namespace choicefit
