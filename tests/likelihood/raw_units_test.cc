// The final entry of a scaled run: betas back in the units of the raw data, column
// values rebuilt from the raw variables, probabilities and utility differences
// unchanged; and the observation weight, always the raw value of its variable.
#include "likelihood/raw_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "likelihood_test_deck.h"
#include "model/box_cox_transform.h"

namespace choicefit::testing {
namespace {

// Keeps what the final entry hands over, observation by observation.
class RecordingObserver : public FinalEntryObserver {
 public:
  struct Row {
    int t;
    ObservationArrays obs;
    AltColumnTable<double> columns;
  };
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override {
    rows.push_back({t, obs, columns});
  }
  std::vector<Row> rows;
};

TEST(RawUnits, ScaleFactorOfOneTenthTurnsBetaThreeIntoPointThree) {
  TestDeck deck(Variant::kLogit, 2, 2, 3);
  deck.structure.nsv = {1, 0};
  deck.structure.ngv = 1;
  deck.SetColumn(0, 0, 1);
  deck.SetColumn(0, 1, 2);
  deck.SetColumn(1, 1, 3);
  deck.scale[1] = 0.1;
  deck.Finish();
  deck.AddObservation({1, 12, 35}, {1, 0});
  deck.AddObservation({1, 48, 21}, {0, 1});

  auto scaled = std::make_unique<LikelihoodEvaluator>();
  RecordingObserver scaled_rows;
  const EntryOutput in_scaled_units = RunEntry(deck, *scaled, {0.2, 3.0}, 3, 2, 1e300, &scaled_rows);

  deck.nscale = 1;
  auto raw = std::make_unique<LikelihoodEvaluator>();
  RecordingObserver raw_rows;
  const EntryOutput in_raw_units = RunEntry(deck, *raw, {0.2, 3.0}, 3, 2, 1e300, &raw_rows);
  ASSERT_TRUE(in_raw_units.status.allowed());
  EXPECT_NEAR(in_raw_units.x[1], 0.3, 1e-15);
  EXPECT_EQ(in_raw_units.x[0], 0.2);
  EXPECT_NEAR(in_raw_units.f, in_scaled_units.f, 1e-14);
  ASSERT_EQ(raw_rows.rows.size(), 2u);
  EXPECT_EQ(raw_rows.rows[1].t, 2);
  EXPECT_NEAR(raw_rows.rows[0].columns[1][1], 35.0, 1e-13);
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(raw_rows.rows[t].obs.v[k], scaled_rows.rows[t].obs.v[k], 1e-13);
    }
  }
}

TEST(RawUnits, WeightIsTheRawValueOfItsVariableEvenWhenTheVariableIsScaled) {
  TestDeck deck(Variant::kLogit, 2, 1, 3);
  deck.structure.ngv = 1;
  deck.SetColumn(0, 0, 2);
  deck.SetColumn(1, 0, 3);
  deck.scale[0] = 0.1;
  deck.nwt = 2;  // the weight variable also enters the scaled column
  deck.Finish();
  deck.AddObservation({1, 30, 12}, {1, 0});
  const PreparedRecordShape shape(deck.structure, deck.scale, deck.nwt);
  ASSERT_NEAR(deck.records[shape.ColumnIndex(0, 0)], 3.0, 1e-15);  // the column holds the scaled value
  const EntryOutput out = RunEntry(deck, {0.5}, 4, 2);
  const double p1 = 1 / (1 + std::exp(0.5 * (1.2 - 3.0)));
  EXPECT_NEAR(out.f, -30 * std::log(p1), 1e-12);
}

// Configurations of constants, Box-Cox columns and dummies; in each, the final entry
// of a scaled run must give the probabilities of the scaled model, utilities that
// differ from the scaled ones by one constant per observation, and column values
// computed from the raw data.
struct ConversionCase {
  const char* name;
  int ndv;
  std::vector<int> nsv;
  // columns[j][k]: variable of column j in alternative k
  std::vector<std::vector<int>> columns;
  std::vector<int> lambda_group;          // per column
  std::vector<int> lambda_type;           // per group
  std::vector<double> lambda_value;       // per group
  std::vector<double> scale;              // per column
  std::vector<std::array<int, 3>> links;  // {k, source column, dummy column}
  int nwt;
  std::vector<double> betas;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class RawUnitsConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Variables: 1 constant, 2..8 positive attributes, 9 and 10 the dummies of 2 and 3
// (1 where the source is positive), 11 a weight.
std::vector<double> RawObservation(std::mt19937& random, bool zero_sources) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> raw(11);
  raw[0] = 1;
  for (int v = 1; v < 8; ++v) raw[v] = 0.5 + 50 * uniform(random);
  if (zero_sources && uniform(random) < 0.4) raw[1] = 0;
  if (zero_sources && uniform(random) < 0.4) raw[2] = 0;
  raw[8] = raw[1] > 0 ? 1 : 0;
  raw[9] = raw[2] > 0 ? 1 : 0;
  raw[10] = 0.5 + uniform(random);
  return raw;
}

TEST_P(RawUnitsConversionTest, FinalEntryKeepsProbabilitiesAndUtilityDifferences) {
  const ConversionCase& c = GetParam();
  const int niv = static_cast<int>(c.columns.size());
  TestDeck deck(Variant::kLogit, c.ndv, niv, 11);
  for (std::size_t k = 0; k < c.nsv.size(); ++k) deck.structure.nsv[k] = c.nsv[k];
  int specific = 0;
  for (int n : c.nsv) specific += n;
  deck.structure.ngv = niv - specific;
  for (int j = 0; j < niv; ++j) {
    for (int k = 0; k < c.ndv; ++k) deck.SetColumn(k, j, c.columns[j][k]);
    deck.SetLambdaGroup(j, c.lambda_group[j]);
    deck.scale[j] = c.scale[j];
  }
  for (std::size_t g = 0; g < c.lambda_type.size(); ++g) {
    deck.SetLambda(static_cast<int>(g) + 1, c.lambda_type[g], c.lambda_value[g]);
  }
  for (const auto& link : c.links) deck.structure.associated_dummy_link[link[0]][link[1]] = link[2];
  deck.nwt = c.nwt;
  deck.Finish();

  std::mt19937 random(7);
  std::vector<std::vector<double>> raws;
  for (int t = 0; t < 12; ++t) {
    std::vector<double> raw = RawObservation(random, !c.links.empty());
    std::vector<double> d(static_cast<std::size_t>(c.ndv), 0.0);
    if (t % 4 == 1) d[1] = -1;
    d[static_cast<std::size_t>(t % c.ndv == 1 && d[1] < 0 ? 0 : t % c.ndv)] = 1;
    deck.AddObservation(raw, d);
    raws.push_back(raw);
  }
  std::vector<double> x = c.betas;
  for (int g : deck.structure.estimated_lambda_groups) x.push_back(c.lambda_value[static_cast<std::size_t>(g - 1)]);

  auto scaled = std::make_unique<LikelihoodEvaluator>();
  RecordingObserver scaled_rows;
  const EntryOutput in_scaled_units = RunEntry(deck, *scaled, x, 3, 2, 1e300, &scaled_rows);
  ASSERT_TRUE(in_scaled_units.status.allowed());

  deck.nscale = 1;
  auto converted = std::make_unique<LikelihoodEvaluator>();
  RecordingObserver raw_rows;
  const EntryOutput in_raw_units = RunEntry(deck, *converted, x, 3, 2, 1e300, &raw_rows);
  ASSERT_TRUE(in_raw_units.status.allowed());
  EXPECT_NEAR(in_raw_units.f, in_scaled_units.f, 1e-11 * std::fabs(in_scaled_units.f));

  // The gradient and second moments are those of the same model on unscaled data at
  // the converted point: the covariance matrix comes out in raw units.
  TestDeck unscaled = deck;
  unscaled.scale.fill(1.0);
  unscaled.nscale = 0;
  unscaled.records.clear();
  unscaled.nobs = 0;
  for (int t = 0; t < 12; ++t) {
    std::vector<double> d(static_cast<std::size_t>(c.ndv));
    for (int k = 0; k < c.ndv; ++k)
      d[static_cast<std::size_t>(k)] = raw_rows.rows[static_cast<std::size_t>(t)].obs.d[k];
    unscaled.AddObservation(raws[static_cast<std::size_t>(t)], d);
  }
  const int n = deck.layout.free_count;
  auto twin = std::make_unique<LikelihoodEvaluator>();
  const std::vector<double> converted_x(in_raw_units.x.begin(), in_raw_units.x.begin() + n);
  const EntryOutput on_raw_data = RunEntry(unscaled, *twin, converted_x, 3, 2);
  EXPECT_NEAR(on_raw_data.f, in_raw_units.f, 1e-12 * std::fabs(in_raw_units.f));
  for (int p = 0; p < n; ++p) {
    EXPECT_NEAR(on_raw_data.gradient[p], in_raw_units.gradient[p],
                1e-10 * std::max(1.0, std::fabs(on_raw_data.gradient[p])))
        << "parameter " << p + 1;
  }
  const auto h_raw = converted->second_moments();
  const auto h_twin = twin->second_moments();
  for (std::size_t i = 0; i < h_raw.size(); ++i) {
    EXPECT_NEAR(h_raw[i], h_twin[i], 1e-9 * std::max(1.0, std::fabs(h_twin[i]))) << "packed entry " << i;
  }

  const ModelStructure& s = deck.structure;
  ASSERT_EQ(raw_rows.rows.size(), 12u);
  for (int t = 0; t < 12; ++t) {
    const auto& raw_row = raw_rows.rows[static_cast<std::size_t>(t)];
    const auto& scaled_row = scaled_rows.rows[static_cast<std::size_t>(t)];
    double common = 0;
    bool first = true;
    for (int k = 0; k < c.ndv; ++k) {
      if (raw_row.obs.d[k] < 0) continue;
      EXPECT_NEAR(raw_row.obs.p[k], scaled_row.obs.p[k], 1e-12) << "observation " << t + 1;
      const double difference = raw_row.obs.v[k] - scaled_row.obs.v[k];
      if (first) common = difference;
      first = false;
      EXPECT_NEAR(difference, common, 1e-10) << "observation " << t + 1 << ", alternative " << k + 1;
      for (int j = 0; j < niv; ++j) {
        const int v = s.variable[k][j];
        if (v == 0) continue;
        const double z = raws[static_cast<std::size_t>(t)][static_cast<std::size_t>(v - 1)];
        const int g = s.lambda_group[j];
        const double expected = g > 0 ? BoxCoxValue(z, s.lambda_value[g - 1]) : z;
        EXPECT_NEAR(raw_row.columns[k][j], expected, 1e-12 * std::max(1.0, std::fabs(expected)))
            << "observation " << t + 1 << ", X(" << k + 1 << ", " << j + 1 << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Configurations, RawUnitsConversionTest,
                         ::testing::Values(
                             // Constants of alternatives 1 and 2; an estimated lambda on income (alternative 3),
                             // a fixed one on a generic time column, an untransformed generic cost column whose
                             // variable 6 also enters a column of alternative 1 with another scale factor and
                             // is the weight.
                             ConversionCase{"SpecificConstantsAndBoxCoxColumns",
                                            3,
                                            {2, 1, 1},
                                            {{1, 0, 0}, {6, 0, 0}, {0, 1, 0}, {0, 0, 2}, {3, 4, 5}, {6, 7, 0}},
                                            {0, 0, 0, 2, 1, 0},
                                            {0, 1},
                                            {0.5, 0.3},
                                            {1, 0.01, 1, 0.01, 0.1, 10},
                                            {},
                                            6,
                                            {0.4, -0.02, -0.3, 0.5, -0.6, -0.001}},
                             // The logarithmic form: ln(s x) = ln x + ln s, the beta keeps its value.
                             ConversionCase{"LogarithmicBranch",
                                            3,
                                            {1, 1, 1},
                                            {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {3, 4, 5}, {6, 7, 8}},
                                            {0, 0, 2, 1, 0},
                                            {0, 1},
                                            {0.0, 0.00005},
                                            {1, 1, 0.01, 0.1, 0.1},
                                            {},
                                            11,
                                            {0.4, -0.3, 0.5, -0.6, -0.05}},
                             // One generic constant shared by alternatives 1 and 2; alternative 3 has none.
                             ConversionCase{"GenericConstantShared",
                                            3,
                                            {0, 0, 1},
                                            {{0, 0, 2}, {1, 1, 0}, {3, 4, 5}, {6, 7, 0}},
                                            {2, 0, 1, 0},
                                            {0, 1},
                                            {0.5, 0.4},
                                            {0.01, 1, 0.1, 0.1},
                                            {},
                                            11,
                                            {0.3, 0.2, -0.5, -0.05}},
                             // Alternatives 2 and 3 both without a constant.
                             ConversionCase{"TwoAlternativesWithoutConstant",
                                            3,
                                            {1, 0, 0},
                                            {{1, 0, 0}, {3, 4, 5}, {6, 7, 8}},
                                            {0, 1, 0},
                                            {0},
                                            {0.5},
                                            {1, 0.1, 0.1},
                                            {},
                                            0,
                                            {0.3, -0.5, -0.05}},
                             // A Box-Cox source column linked in alternatives 1 and 2 to one generic dummy
                             // column; the source is 0 in some observations, where the dummy is 0 too.
                             ConversionCase{"AssociatedDummyLink",
                                            3,
                                            {1, 1, 0},
                                            {{1, 0, 0}, {0, 1, 0}, {2, 3, 0}, {9, 10, 0}, {4, 5, 6}},
                                            {0, 0, 1, 0, 2},
                                            {0, 1},
                                            {0.5, 0.7},
                                            {1, 1, 0.1, 1, 0.1},
                                            {{0, 2, 3}, {1, 2, 3}},
                                            11,
                                            {0.3, -0.2, -0.4, 0.6, -0.3}},
                             // The same source linked to a separate dummy column in each alternative.
                             ConversionCase{"DummyColumnPerAlternative",
                                            3,
                                            {2, 2, 0},
                                            {{1, 0, 0}, {9, 0, 0}, {0, 1, 0}, {0, 10, 0}, {2, 3, 0}, {4, 5, 6}},
                                            {0, 0, 0, 0, 1, 0},
                                            {0},
                                            {0.5},
                                            {1, 1, 1, 1, 0.1, 0.1},
                                            {{0, 4, 1}, {1, 4, 3}},
                                            11,
                                            {0.3, 0.5, -0.2, 0.7, -0.4, -0.05}}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace choicefit::testing
