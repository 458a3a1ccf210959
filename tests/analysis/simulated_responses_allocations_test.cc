// The simulated aggregate responses of the mixed logit allocate nothing per person,
// observation or draw: after the constructor, simulating observations of several
// persons (moving on, and back to an earlier one as a block of another thread
// would) makes no call of the global operator new, which this test binary counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/counted_allocations.h"
#include "analysis/elasticities.h"
#include "analysis/simulated_probability_responses.h"
#include "small_model.h"

namespace choicefit::analysis_test {
namespace {

TEST(SimulatedProbabilityResponses, AllocateNothingPerPersonObservationOrDraw) {
  SmallModel s = MakeSmallModel(Variant::kMixedLogit, true);
  // COST_A (column 3) normal with spread 0.02, CHILD (column 6) negative lognormal.
  s.tables.distribution[2] = 1;
  s.tables.spread_index[2] = 1;
  s.tables.distribution[5] = 3;
  s.tables.spread_index[5] = 2;
  s.tables.n_random = 2;
  s.tables.draws = 40;
  s.tables.draw_kind = 2;
  s.tables.seed = 5;
  s.layout = ComputeParameterLayout(s.model, s.tables);
  s.parameters = BuildParameterSet(s.model, s.tables, s.layout);
  // The betas, the two spreads after them, then the two estimated lambdas.
  std::vector<double> estimated(s.x.begin(), s.x.begin() + s.model.niv);
  estimated[5] = -0.5;
  estimated.insert(estimated.end(), {0.02, 0.3});
  estimated.insert(estimated.end(), s.x.begin() + s.model.niv, s.x.end());
  ASSERT_EQ(static_cast<int>(estimated.size()), s.layout.free_count);
  const std::vector<int> person_start = {0, 2, 3, 4};
  AnalysisInputs in = s.Inputs();
  in.estimated_x = estimated;
  in.person_start = person_start;
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const std::vector<std::vector<double>> records = {
      RawRecord(120, 30, 15, 40, 1, 1.5, {1, 0, 0}), RawRecord(90, 25, 20, 40, 0, 1.5, {0, 0, 1}),
      RawRecord(150, 40, 10, 55, 1, 0.5, {0, 1, -1}), RawRecord(60, 35, 25, 30, 0, 2.0, {0, 0, 1})};

  SimulatedProbabilityResponses simulation(in, rows);
  const long long before = AllocationCount();
  for (const int t : {0, 1, 2, 3, 1, 0, 3}) {
    simulation.Simulate(t, records[static_cast<std::size_t>(t)]);
    double total = 0;
    double slope_total = 0;
    for (int i = 0; i < 3; ++i) {
      total += simulation.probability()[i];
      slope_total += simulation.derivative(0)[i];
    }
    // The averaged probabilities sum to 1 and their changes to 0.
    EXPECT_NEAR(total, 1.0, 1e-14) << t;
    EXPECT_NEAR(slope_total, 0.0, 1e-14) << t;
  }
  EXPECT_EQ(AllocationCount(), before);
}

}  // namespace
}  // namespace choicefit::analysis_test
