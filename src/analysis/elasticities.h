#pragma once
// Elasticities of the choice probabilities with respect to the explanatory
// variables: for every elasticity row (an alternative j and a column k that enters
// it) and every alternative i, the elasticity of P(i) with respect to X(j, k), the
// change in P(i) relative to a percent change in X(j, k), and the derivative of P(i)
// with respect to X(j, k). X(j, k) is the variable a = A(j, k): moving it moves
// every column of every alternative in which a enters.
//
// Computed twice: at the sample means of the variables, and as weighted aggregates
// over the estimation sample. The aggregate pass also fills the prediction success
// table. Derivatives are per unit of the variable as read from the data file.
#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/aggregate_elasticity_sums.h"
#include "analysis/analysis_inputs.h"
#include "analysis/prediction_success.h"
#include "analysis/probability_responses.h"
#include "model/capacities.h"
#include "model/utility_function.h"

namespace choicefit {

class SimulatedProbabilityResponses;

inline constexpr std::string_view kNoDummyMarker = "  ";
inline constexpr std::string_view kQuasiDummyMarker = "* ";
inline constexpr std::string_view kRealDummyMarker = "**";

struct ElasticityRow {
  int alternative = 0;              // j, 0-based
  int column = 0;                   // k, 0-based
  int variable = 0;                 // a = A(j, k), variable number
  bool first_of_alternative = false;
  std::string_view marker = kNoDummyMarker;  // from the last listed-dummy entry of a
  bool is_dummy() const { return marker != kNoDummyMarker; }
};

// Rows over the alternatives in order and, within each, the columns in order, one
// for every entry A(j, k) != 0.
std::vector<ElasticityRow> BuildElasticityRows(const ModelStructure& model);

struct SampleMeansElasticities {
  std::array<double, kMaxAlternatives> probability{};  // P at the means, every alternative taking part
  std::vector<ProbabilityResponses> rows;               // derivative = the point derivative table
  std::vector<double> utility_index_elasticity;         // e_U: elasticity of the sum of numerators
};

// Evaluates the model at the sample means (Box-Cox applied to the means; no
// utility bounds) and differentiates each row at that point. The level of a row
// is the non-zero mean of its entry for a dummy row, the mean for elasticities
// otherwise.
SampleMeansElasticities ComputeSampleMeansElasticities(const AnalysisInputs& in,
                                                       std::span<const ElasticityRow> rows);

struct AggregateElasticities {
  double total_weight = 0;                                       // W
  std::array<double, kMaxAlternatives> weighted_probability{};  // WP(i)
  std::vector<ProbabilityResponses> rows;                       // derivative = the aggregate derivative table
  std::vector<std::array<double, kMaxAlternatives>> dummy_weight;  // DW, zero for rows that are not dummies
};

// The weighted aggregate pass. Feed the estimation observations in order, each as
// its raw record (channel 1: nvar variables, then nalt choice values) and its
// probability record (channel 3: P, E, S, d of the model alternatives), then call
// Finish once. Each observation is also added to the prediction success table.
// An alternative takes part in an observation when its d >= 0.
//
// MIXED LOGIT (when the inputs carry the persons and the estimated means and
// spreads): dP(i)/dx is the derivative of the probability averaged over the person's
// draws (SimulatedProbabilityResponses) and P(i) that averaged probability as the
// estimation left it on channel 3; the sums are the same.
//
// The sums are taken by blocks of kObservationsPerBlock observations, added in block
// order. Observations fed one by one make the blocks here; blocks computed elsewhere
// (on other threads, with AddObservation into their own sums) are fed whole with
// AddBlock, in block order.
class AggregateElasticityPass {
 public:
  AggregateElasticityPass(const AnalysisInputs& in, std::span<const ElasticityRow> rows,
                          PredictionSuccessTable& success);
  ~AggregateElasticityPass();

  void AddObservation(std::span<const double> raw_record, std::span<const double> probability_record);

  // Empty sums for a block of this pass.
  void ResetBlock(AggregateElasticitySums& block) const;
  // One observation into `block`; reads only the pass's tables (any number of threads at once).
  void AddObservation(std::span<const double> raw_record, std::span<const double> probability_record,
                      AggregateElasticitySums& block) const;
  // MIXED LOGIT: whether the derivatives are simulated; then each thread adds its
  // observations through a simulation of its own, giving the observation's number
  // (0-based within the estimation sample).
  bool simulates() const { return simulates_; }
  std::span<const ElasticityRow> rows() const { return rows_; }
  void AddObservation(std::span<const double> raw_record, std::span<const double> probability_record,
                      int observation, SimulatedProbabilityResponses& simulation, AggregateElasticitySums& block) const;
  // The next block's sums.
  void AddBlock(const AggregateElasticitySums& block) { totals_.Add(block); }

  // Divides by the weighted probability sums and applies the dummy-row corrections:
  // the elasticity and change of a dummy row are taken over the observations in which
  // the dummy is positive (and its alternative available), or are set to the
  // no-aggregate marker -9.99999 when there is none. The derivative keeps its plain
  // division. Finishes the prediction success table with the total weight.
  AggregateElasticities Finish();

 private:
  AnalysisInputs in_;  // a bundle of references, held by value
  std::span<const ElasticityRow> rows_;
  PredictionSuccessTable& success_;
  UtilityFunction utility_;
  bool simulates_ = false;
  std::unique_ptr<SimulatedProbabilityResponses> simulation_;  // of the observations fed one by one
  AggregateElasticitySums block_;                 // the block in progress of observations fed one by one
  AggregateElasticitySums totals_;
};

}  // namespace choicefit
