// The numerators and their changes come from the model family, in the forms
// without the likelihood's bounds and tests (UnboundedNumerators).
#include "analysis/elasticities.h"

#include <array>
#include <cmath>

#include "analysis/simulated_probability_responses.h"
#include "common/block_runner.h"
#include "common/exact_constants.h"
#include "families/family_factory.h"
#include "model/scratch_records.h"

namespace choicefit {

namespace {

// What an observation adds whatever the responses: its count and weight, the weighted
// probabilities of its available alternatives, the prediction success. Returns the weight.
double AddObservationShares(const RunSettings& settings, int ndv, std::span<const double> raw_record,
                            std::span<const double> p, std::span<const double> d, AltFlags& available,
                            AggregateElasticitySums& sums) {
  // The count also steers the blocks: AddObservation compares it with kObservationsPerBlock, and
  // AggregateElasticitySums::Add skips a block whose count is 0.
  ++sums.observations;
  const double w = ObservationWeight(settings, raw_record);
  sums.total_weight += w;
  for (int i = 0; i < ndv; ++i) {
    // A negative choice value marks an alternative as unavailable, while 0 still means available.
    // The flags go back to the caller, which uses them to leave the same alternatives out of its
    // own sums.
    available[i] = d[i] >= 0;
    if (available[i]) sums.weighted_probability[i] += w * p[i];
  }
  AccumulatePredictionSuccess(sums.success, ndv, w, p, d);
  return w;
}

// A dummy row's weight: the weighted probabilities of the observations whose dummy is on.
void AddDummyWeight(const ElasticityRow& row, std::size_t r, double x, int ndv, const AltFlags& available,
                    double w, std::span<const double> p, AggregateElasticitySums& sums) {
  // The test looks at the row's own alternative, but the weight is then added for every available
  // alternative, because Finish needs a separate denominator for each response to the dummy.
  if (row.is_dummy() && available[row.alternative] && x > 0) {
    for (int i = 0; i < ndv; ++i) {
      if (available[i]) sums.dummy_weight[r][i] += w * p[i];
    }
  }
}

}  // namespace

// Rows come out by alternative and, within it, by column. A variable that enters several
// alternatives gets one row in each, and every later array of responses is indexed by this order.
std::vector<ElasticityRow> BuildElasticityRows(const ModelStructure& model) {
  std::vector<ElasticityRow> rows;
  for (int j = 0; j < model.ndv; ++j) {
    bool first = true;
    for (int k = 0; k < model.niv; ++k) {
      const int a = model.variable[j][k];
      // Variable numbers are 1-based, so 0 means that the column does not enter this alternative.
      if (a == 0) continue;
      ElasticityRow row;
      row.alternative = j;
      row.column = k;
      row.variable = a;
      row.first_of_alternative = first;
      first = false;
      // The marker is looked up by variable number, so all rows of a listed variable get it. Kinds
      // other than 2 and 3 leave the marker at its default, and if a variable is listed twice with
      // both kinds the later entry wins.
      for (const ListedDummy& dummy : model.listed_dummies) {
        if (dummy.variable != a) continue;
        if (dummy.kind == 2) row.marker = kQuasiDummyMarker;
        if (dummy.kind == 3) row.marker = kRealDummyMarker;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// Evaluates the model once, at the means, then for each row carries a unit change of the variable
// through the utilities, their exponentials and the family's numerators to the probabilities. No
// observation is read; the means come from the column statistics.
SampleMeansElasticities ComputeSampleMeansElasticities(const AnalysisInputs& in,
                                                       std::span<const ElasticityRow> rows) {
  const ModelStructure& model = in.model;
  const ColumnStatistics& stats = in.statistics;
  const int ndv = model.ndv;

  // Every alternative takes part at the means.
  AltFlags all{};
  for (int i = 0; i < ndv; ++i) all[i] = true;

  // The utilities at the means of each alternative's columns.
  const UtilityFunction utility = ReportUtilities(in);
  const double* beta = in.x.data();
  AltValues e{};
  for (int i = 0; i < ndv; ++i) {
    std::array<double, kMaxColumns> tau{};
    // Only the columns present in alternative i are filled; the others stay 0.
    for (const UtilityFunction::Term& term : utility.terms(i)) {
      tau[term.column] = UtilityFunction::ColumnValue(term, stats.elasticity_mean[i][term.column], model.lambda_value);
    }
    e[i] = std::exp(utility.Value(i, tau.data(), beta));
  }
  // The point is filled once by UnboundedNumerators and then reused by NumeratorChanges for every
  // row, so it has to be complete before the row loop starts.
  NumeratorPoint point;
  const ChoiceFamily& family = FamilyOf(model.variant());
  family.UnboundedNumerators(ndv, in.tables, e, all, point);

  SampleMeansElasticities out;
  for (int i = 0; i < ndv; ++i) out.probability[i] = point.n[i] / point.s;
  out.rows.resize(rows.size());
  out.utility_index_elasticity.resize(rows.size());

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ElasticityRow& row = rows[r];
    // dV(i)/dx at the means of the columns the variable enters, times E(i).
    const std::span<const UtilityFunction::Term> terms = utility.terms_of_variable(row.variable);
    // Left uninitialised on purpose of cost: only the first terms.size() entries are written, and
    // the span handed to VariableSlopes covers exactly those.
    std::array<double, kMaxAlternatives * kMaxColumns> slope_factor;
    for (std::size_t t = 0; t < terms.size(); ++t) {
      const double mean = stats.elasticity_mean[terms[t].alternative][terms[t].column];
      slope_factor[t] = UtilityFunction::SlopeFactor(terms[t], mean, model.lambda_value);
    }
    AltValues de{};
    // The slopes depend on the variable alone, not on the row's alternative. Two rows of the same
    // variable therefore share their derivatives and can differ only through the level applied
    // below.
    utility.VariableSlopes(row.variable, std::span<const double>(slope_factor.data(), terms.size()), beta,
                           std::span<double>(de.data(), static_cast<std::size_t>(ndv)));
    for (int i = 0; i < ndv; ++i) de[i] *= e[i];

    AltValues dn{};
    family.NumeratorChanges(ndv, in.tables, point, de, all, dn);
    double ds = 0;
    for (int i = 0; i < ndv; ++i) ds += dn[i];

    // The level turns a derivative into a change or an elasticity. Dummy rows take it from
    // nonzero_mean instead of the mean at which the utilities were evaluated.
    const double level = row.is_dummy() ? stats.nonzero_mean[row.alternative][row.column]
                                        : stats.elasticity_mean[row.alternative][row.column];
    ProbabilityResponses& measures = out.rows[r];
    for (int i = 0; i < ndv; ++i) {
      // dP(i) = (dN(i) - P(i) dS) / S
      const double derivative = (dn[i] - out.probability[i] * ds) / point.s;
      measures.derivative[i] = derivative;
      measures.change[i] = derivative * level;
      measures.elasticity[i] = measures.change[i] / out.probability[i];
    }
    // This is the derivative of ln S times the level, since dS / S is the derivative of ln S.
    out.utility_index_elasticity[r] = ds * level / point.s;
  }
  return out;
}

AggregateElasticityPass::AggregateElasticityPass(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                                                 PredictionSuccessTable& success)
    : in_(in), rows_(rows), success_(success), utility_(ReportUtilities(in)) {
  // Simulation needs the mixed logit variant, the persons' observation ranges and the estimated
  // parameters together. If one is absent the pass uses the closed-form overload and simulation_
  // is not created.
  simulates_ = in.model.variant() == Variant::kMixedLogit && !in.person_start.empty() && !in.estimated_x.empty();
  if (simulates_) simulation_ = std::make_unique<SimulatedProbabilityResponses>(in, rows);
  ResetBlock(block_);
  ResetBlock(totals_);
}

// Defined in this file, where SimulatedProbabilityResponses is a complete type, as destroying it
// through a unique_ptr requires.
AggregateElasticityPass::~AggregateElasticityPass() = default;

// Gives a block the shape of this pass. Add and the accumulating overloads index by that shape, so
// a block must go through here before its first observation.
void AggregateElasticityPass::ResetBlock(AggregateElasticitySums& block) const {
  block.Reset(in_.model.ndv, rows_.size());
}

void AggregateElasticityPass::AddObservation(std::span<const double> raw_record,
                                             std::span<const double> probability_record) {
  // A full block is folded into the totals only when the next observation arrives, so the last
  // block, full or not, waits for Finish. Summing by blocks instead of straight into the totals
  // fixes the order of the floating-point additions, and with it the last bits of the result.
  if (block_.observations == kObservationsPerBlock) {
    totals_.Add(block_);
    ResetBlock(block_);
  }
  if (simulates_) {
    // The index is 0-based and counts what came before: it is computed before the call raises
    // block_.observations, so the first observation gets 0.
    AddObservation(raw_record, probability_record, totals_.observations + block_.observations, *simulation_, block_);
  } else {
    AddObservation(raw_record, probability_record, block_);
  }
}

// The simulated form: derivatives come from the draws, while the probabilities are those of the
// record. The pass itself is not modified; what changes is `simulation` and `sums`, so blocks
// computed at the same time need their own pair. The observation index must be the 0-based
// position in the whole sample, not in the block.
void AggregateElasticityPass::AddObservation(std::span<const double> raw_record,
                                             std::span<const double> probability_record, int observation,
                                             SimulatedProbabilityResponses& simulation,
                                             AggregateElasticitySums& sums) const {
  const int ndv = in_.model.ndv;
  const auto n = static_cast<std::size_t>(ndv);
  const ProbabilityRecordShape shape{ndv};
  const std::span<const double> p = probability_record.subspan(shape.probability(0), n);
  const std::span<const double> d = probability_record.subspan(shape.choice(0), n);

  AltFlags available{};
  const double w = AddObservationShares(in_.settings, ndv, raw_record, p, d, available, sums);

  // Must precede the row loop, which reads this observation's derivatives from the simulation.
  simulation.Simulate(observation, raw_record);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const ElasticityRow& row = rows_[r];
    const double x = raw_record[row.variable - 1];
    AddDummyWeight(row, r, x, ndv, available, w, p, sums);
    const SimulatedProbabilityResponses::Values& derivative = simulation.derivative(r);
    ProbabilityResponses& acc = sums.rows[r];
    for (int i = 0; i < ndv; ++i) {
      if (!available[i]) continue;
      // Each measure is averaged with weights w P, and the elasticity x dP / P loses its P that
      // way. With w = 2, P = 0.5, dP = 0.1 and x = 3, g is 0.2 and the sums gain 0.1, 0.3 and 0.6.
      // Finish divides by w P = 1, and 0.6 is indeed 0.1 * 3 / 0.5.
      const double g = w * derivative[i];  // weighted dP(i)/dx, averaged over the draws
      acc.derivative[i] += g * p[i];
      acc.change[i] += g * x * p[i];
      acc.elasticity[i] += g * x;
    }
  }
}

// The closed-form counterpart of the simulated overload, filling the same sums. Probabilities,
// exponentials and S are read from the probability record; only the numerators are computed again,
// because NumeratorChanges needs them as its starting point.
void AggregateElasticityPass::AddObservation(std::span<const double> raw_record,
                                             std::span<const double> probability_record,
                                             AggregateElasticitySums& sums) const {
  const int ndv = in_.model.ndv;
  const auto n = static_cast<std::size_t>(ndv);
  const ProbabilityRecordShape shape{ndv};
  const std::span<const double> p = probability_record.subspan(shape.probability(0), n);
  const std::span<const double> e_record = probability_record.subspan(shape.exp_utility(0), n);
  const double s = probability_record[shape.numerator_sum()];
  const std::span<const double> d = probability_record.subspan(shape.choice(0), n);

  AltFlags available{};
  const double w = AddObservationShares(in_.settings, ndv, raw_record, p, d, available, sums);
  AltValues e{};
  // Unavailable alternatives keep 0 here, whatever the record holds for them, and the same flags
  // are passed to the family.
  for (int i = 0; i < ndv; ++i) {
    if (available[i]) e[i] = e_record[i];
  }

  NumeratorPoint point;
  const ChoiceFamily& family = FamilyOf(in_.model.variant());
  family.UnboundedNumerators(ndv, in_.tables, e, available, point);
  // One division per observation instead of one per row and alternative: this pass
  // makes dozens of rows for every observation.
  const double weight_over_s = w / s;
  std::array<double, kMaxAlternatives * kMaxColumns> slope_factor;  // g of the row's terms: dX/dx = u g

  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const ElasticityRow& row = rows_[r];
    const double x = raw_record[row.variable - 1];

    AddDummyWeight(row, r, x, ndv, available, w, p, sums);

    // dE(i)/dx = E(i) dV(i)/dx.
    const std::span<const UtilityFunction::Term> terms = utility_.terms_of_variable(row.variable);
    for (std::size_t t = 0; t < terms.size(); ++t) {
      // The slope is taken at this observation's raw x, so a transformed variable gets a different
      // factor for each observation; the column units are already in utility_.
      slope_factor[t] = UtilityFunction::SlopeFactor(terms[t], x, in_.model.lambda_value);
    }
    AltValues slope{};
    utility_.VariableSlopes(row.variable, std::span<const double>(slope_factor.data(), terms.size()), in_.x.data(),
                            std::span<double>(slope.data(), n));
    AltValues de{};
    for (int i = 0; i < ndv; ++i) {
      if (available[i]) de[i] = slope[i] * e[i];
    }
    AltValues dn{};
    family.NumeratorChanges(ndv, in_.tables, point, de, available, dn);
    double ds = 0;
    for (int i = 0; i < ndv; ++i) ds += dn[i];

    ProbabilityResponses& acc = sums.rows[r];
    for (int i = 0; i < ndv; ++i) {
      if (!available[i]) continue;
      // The same quotient rule as at the means, with the weight and the division by S already in
      // weight_over_s.
      const double g = weight_over_s * (dn[i] - ds * p[i]);  // weighted dP(i)/dx
      acc.derivative[i] += g * p[i];
      acc.change[i] += g * x * p[i];
      acc.elasticity[i] += g * x;
    }
  }
}

// Closes the pass: adds the pending block, turns the sums into weighted averages and completes the
// prediction success table. It has to follow the last AddObservation, since observations still in
// block_ are not in the totals before this.
AggregateElasticities AggregateElasticityPass::Finish() {
  totals_.Add(block_);
  ResetBlock(block_);
  const int ndv = in_.model.ndv;
  AggregateElasticities out;
  out.total_weight = totals_.total_weight;
  out.weighted_probability = totals_.weighted_probability;
  out.rows = totals_.rows;
  out.dummy_weight = totals_.dummy_weight;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    ProbabilityResponses& acc = out.rows[r];
    for (int i = 0; i < ndv; ++i) {
      const double wp = out.weighted_probability[i];
      acc.elasticity[i] /= wp;
      acc.change[i] /= wp;
      acc.derivative[i] /= wp;
      // Dummy rows are averaged over the observations with the dummy on, so the divisor changes
      // from wp to dw. A sum of 2 with wp = 10 and dw = 4 is first 0.2, then 0.2 * 10 / 4 = 0.5,
      // which is 2 / 4. The derivative keeps the divisor wp.
      if (!rows_[r].is_dummy()) continue;
      const double dw = out.dummy_weight[r][i];
      if (dw > 0) {
        acc.elasticity[i] *= wp / dw;
        acc.change[i] *= wp / dw;
      } else {
        // No weight with the dummy on leaves nothing to average, so a marker takes the place of
        // both figures.
        acc.elasticity[i] = kSingleNoAggregateMarker;
        acc.change[i] = kSingleNoAggregateMarker;
      }
    }
  }
  for (int r = 0; r < ndv; ++r) {
    // The cells are added to whatever the caller's table already holds, and must be in place
    // before its Finish receives the total weight.
    for (int c = 0; c < ndv; ++c) success_.cells[r][c] += totals_.success[r][c];
  }
  success_.Finish(out.total_weight);
  return out;
}

}  // namespace choicefit
