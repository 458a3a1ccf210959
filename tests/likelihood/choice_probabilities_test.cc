// Probabilities and log-likelihood of each variant on three observations whose
// numerators work out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// Alternative 1 has a constant (beta ln 2); a generic attribute (beta 1) holds
// 0, 0, ln 3 in observation 1 and ln 2, 0 in observation 2, whose third alternative
// is unavailable; observation 3 offers alternative 2 alone. Weights 1, 2, 3. So
// E = (2, 1, 3) in observation 1 and E = (4, 1) in observation 2.
std::unique_ptr<TestDeck> MakeHandDeck(Variant variant) {
  auto deck = std::make_unique<TestDeck>(variant, 3, 2, 5);
  deck->structure.nsv = {1, 0, 0};
  deck->structure.ngv = 1;
  deck->SetColumn(0, 0, 1);
  for (int k = 0; k < 3; ++k) deck->SetColumn(k, 1, 2 + k);
  deck->nwt = 5;
  return deck;
}

void AddHandObservations(TestDeck& deck) {
  deck.AddObservation({1, 0, 0, std::log(3.0), 1}, {1, 0, 0});
  deck.AddObservation({1, std::log(2.0), 0, 0, 2}, {0, 1, -1});
  deck.AddObservation({1, 5, 0, 7, 3}, {-1, 1, -1});
}

struct HandCase {
  const char* name;
  Variant variant;
  std::vector<double> extra;         // extra-parameter entries of x
  std::array<double, 3> numerators;  // N(k) of observation 1
  double log_likelihood;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

void SetExtraTables(const HandCase& c, TestDeck& deck) {
  ExtraParameterTables& t = deck.tables;
  switch (c.variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      break;
    case Variant::kStandardDogit:  // theta = (0.5, 0, 0.25)
      t.n_theta = 3;
      t.theta_index = {1, 2, 3};
      break;
    case Variant::kGeneralizedDogit:  // theta(1, 2) = 0.5, theta(3, 1) = 0.25
      t.n_theta = 2;
      t.theta_pair_index[0][1] = 1;
      t.theta_pair_index[2][0] = 2;
      break;
    case Variant::kLinIptLogit:  // phi = 0.5 tied, mu = (0, 0.25, 0) with two fixed
    case Variant::kBtIptLogit:   // phi = 1 tied, mu = (0, 1, 0) with two fixed
      t.n_phi = 1;
      t.phi_index = {1, 1, 1};
      t.n_mu = 1;
      t.mu_index = {0, 1, 0};
      t.mu = {0, 0, 0};
      break;
    case Variant::kNestedLogit:  // its own tests: nested_logit_test.cc
      break;
  }
}

class ChoiceProbabilitiesTest : public ::testing::TestWithParam<HandCase> {};

TEST_P(ChoiceProbabilitiesTest, ProbabilitiesAndLogLikelihoodByHand) {
  const HandCase& c = GetParam();
  auto deck = MakeHandDeck(c.variant);
  SetExtraTables(c, *deck);
  deck->Finish();
  AddHandObservations(*deck);
  std::vector<double> x = {std::log(2.0), 1.0};
  x.insert(x.end(), c.extra.begin(), c.extra.end());
  x.resize(kMaxParameters, 0.0);

  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  ASSERT_TRUE(evaluator->Begin(deck->Model(), x, 4, 2));
  ASSERT_TRUE(evaluator->AddObservation(deck->records.data()));
  const ObservationArrays& o = evaluator->observation();
  const double s = c.numerators[0] + c.numerators[1] + c.numerators[2];
  EXPECT_NEAR(o.s, s, 1e-12 * s);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(o.n[k], c.numerators[k], 1e-12 * s) << "alternative " << k + 1;
    EXPECT_NEAR(o.p[k], c.numerators[k] / s, 1e-12) << "alternative " << k + 1;
    EXPECT_NEAR(o.r[k], o.d[k] - c.numerators[k] / s, 1e-12);
  }

  const EntryOutput out = RunEntry(*deck, *evaluator, x, 4, 2);
  ASSERT_TRUE(out.status.allowed());
  EXPECT_NEAR(evaluator->log_likelihood(), c.log_likelihood, 1e-12);
  EXPECT_NEAR(out.f, -c.log_likelihood, 1e-12);
  // Observation 3 offers one alternative: probability 1, nothing added to LL.
  EXPECT_EQ(evaluator->observation().p[1], 1.0);
  EXPECT_EQ(evaluator->observation().p[0], 0.0);
  EXPECT_EQ(evaluator->observation().v[0], 0.0);
  EXPECT_EQ(evaluator->observation().r[2], 0.0);
}

const double kE = std::exp(1.0);

INSTANTIATE_TEST_SUITE_P(
    Variants, ChoiceProbabilitiesTest,
    ::testing::Values(
        // S = 6; observation 2: S = 5.
        HandCase{"Logit", Variant::kLogit, {}, {2, 1, 3}, std::log(1.0 / 3) + 2 * std::log(1.0 / 5)},
        // T = 6: N = (2 + 3, 1, 3 + 1.5); observation 2: T = 5, N = (6.5, 1).
        HandCase{"StandardDogit",
                 Variant::kStandardDogit,
                 {std::sqrt(0.5), 0, 0.5},
                 {5, 1, 4.5},
                 std::log(10.0 / 21) + 2 * std::log(2.0 / 15)},
        // N = (2 + 0.5, 1, 3 + 0.25 * 2); observation 2: N = (4.5, 1).
        HandCase{"GeneralizedDogit",
                 Variant::kGeneralizedDogit,
                 {std::sqrt(0.5), 0.5},
                 {2.5, 1, 3.5},
                 std::log(5.0 / 14) + 2 * std::log(2.0 / 11)},
        // N = (1 + E/2)^2 - mu = (4, 2.25 - 0.25, 6.25); observation 2: N = (9, 2).
        HandCase{
            "LinIpt", Variant::kLinIptLogit, {0.5, 0.25}, {4, 2, 6.25}, std::log(16.0 / 49) + 2 * std::log(2.0 / 11)},
        // N = exp((E + mu) - 1) = (e, e, e^2); observation 2: N = (e^3, e).
        HandCase{"BtIpt",
                 Variant::kBtIptLogit,
                 {1.0, 1.0},
                 {kE, kE, kE* kE},
                 -std::log(2 + kE) - 2 * std::log(1 + kE * kE)}),
    [](const ::testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

// Pass 1 is a logit in the constants alone, whatever the variant: E = (2, 1, 1) and
// E = (2, 1); dLL/dconstant = sum of w (d - P) of alternative 1.
TEST(ConstantsOnlyPass, LogitInTheConstantsWhateverTheVariant) {
  auto deck = MakeHandDeck(Variant::kBtIptLogit);
  HandCase bt{"", Variant::kBtIptLogit, {}, {}, 0};
  SetExtraTables(bt, *deck);
  deck->Finish();
  AddHandObservations(*deck);
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput out = RunEntry(*deck, *evaluator, {std::log(2.0), 1.0, -3.0, 5.0}, 2, 1);
  ASSERT_TRUE(out.status.allowed());
  EXPECT_NEAR(out.f, -(std::log(0.5) + 2 * std::log(1.0 / 3)), 1e-12);
  EXPECT_NEAR(out.gradient[0], -((1 - 0.5) + 2 * (0 - 2.0 / 3)), 1e-12);
  EXPECT_EQ(out.gradient[1], 0.0);
  EXPECT_EQ(out.gradient[2], 0.0);
  EXPECT_EQ(out.gradient[3], 0.0);
  // The extra parameters stay in x: pass 1 refuses nothing for them (BT mu -3 < 0).
  EXPECT_EQ(out.x[2], -3.0);
}

// With a generic constant the constants-only pass holds the constant at 1/NDV.
TEST(ConstantsOnlyPass, GenericConstantIsHeldAtOneOverNdv) {
  TestDeck deck(Variant::kLogit, 2, 2, 3);
  deck.structure.nsv = {0, 0};
  deck.structure.ngv = 2;
  deck.SetColumn(0, 0, 1);  // a generic constant in alternative 1 only
  deck.SetColumn(0, 1, 2);
  deck.SetColumn(1, 1, 3);
  deck.Finish();
  ASSERT_EQ(deck.structure.generic_constant_count, 1);
  deck.AddObservation({1, 4, 4}, {1, 0});
  const EntryOutput out = RunEntry(deck, {2.0, 0.7}, 2, 1);
  EXPECT_EQ(out.x[0], 0.5);
  const double p = std::exp(0.5) / (std::exp(0.5) + 1);
  EXPECT_NEAR(out.f, -std::log(p), 1e-12);
  EXPECT_NEAR(out.gradient[0], -(1 - p), 1e-12);
}

// One evaluator through entries at several points, over observations whose choice sets
// come back (full, without alternative 3, full, full, without alternative 1), with
// weights, a fractional choice and an observation without a choice: each entry gives
// the log-likelihood and gradient of the constants worked out afresh.
TEST(ConstantsOnlyPass, RepeatedChoiceSetsAndEntriesAtNewPoints) {
  TestDeck deck(Variant::kLogit, 3, 3, 4);
  deck.structure.nsv = {1, 1, 0};
  deck.structure.ngv = 1;
  deck.SetColumn(0, 0, 1);
  deck.SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) deck.SetColumn(k, 2, 2);
  deck.nwt = 3;
  deck.Finish();
  const std::vector<std::vector<double>> choices = {{1, 0, 0},       {0, 1, -1}, {0, 0, 1},
                                                    {0.25, 0.75, 0}, {-1, 0, 0}, {0, 1, 0}};
  const std::vector<double> weights = {1, 2, 0.5, 1.5, 1, 3};
  for (std::size_t t = 0; t < choices.size(); ++t) deck.AddObservation({1, 0.3, weights[t], 0}, choices[t]);

  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  for (const std::array<double, 2> c : {std::array<double, 2>{0.4, -0.2}, {-1.0, 0.7}, {0.4, -0.2}}) {
    double ll = 0;
    std::array<double, 2> g = {0, 0};
    for (std::size_t t = 0; t < choices.size(); ++t) {
      const std::array<double, 3> v = {c[0], c[1], 0};
      double s = 0;
      for (int k = 0; k < 3; ++k) s += choices[t][k] >= 0 ? std::exp(v[k]) : 0;
      double d_sum = 0;
      for (int k = 0; k < 3; ++k) d_sum += std::max(choices[t][k], 0.0);
      for (int k = 0; k < 3; ++k) {
        if (choices[t][k] < 0) continue;
        const double p = std::exp(v[k]) / s;
        if (choices[t][k] > 0) ll += weights[t] * choices[t][k] * std::log(p);
        if (k < 2) g[static_cast<std::size_t>(k)] += weights[t] * (choices[t][k] - d_sum * p);
      }
    }
    for (int mode : {2, 4}) {
      const EntryOutput out = RunEntry(deck, *evaluator, {c[0], c[1], 0.9}, mode, 1);
      ASSERT_TRUE(out.status.allowed());
      EXPECT_NEAR(out.f, -ll, 1e-12 * std::fabs(ll)) << "mode " << mode;
      if (mode == 2) {
        EXPECT_NEAR(out.gradient[0], -g[0], 1e-12);
        EXPECT_NEAR(out.gradient[1], -g[1], 1e-12);
      }
    }
  }
}

// Pass 1 reads the weight and the choice values alone where the channel keeps them on
// their own, with the bits of reading whole records; a leading part of another length
// is not used.
TEST(ConstantsOnlyPass, LeadingPartsOfTheChannelGiveTheSameBits) {
  TestDeck deck(Variant::kLogit, 3, 3, 4);
  deck.structure.nsv = {1, 1, 0};
  deck.structure.ngv = 1;
  deck.SetColumn(0, 0, 1);
  deck.SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) deck.SetColumn(k, 2, 2);
  deck.nwt = 3;
  deck.Finish();
  for (int t = 0; t < 30; ++t) {
    std::vector<double> d = {0, 0, t % 4 == 1 ? -1.0 : 0.0};
    d[static_cast<std::size_t>(t % 2)] = 1;
    deck.AddObservation({1, 0.1 * t, 0.5 + 0.05 * t, 0}, d);
  }
  const PreparedRecordShape shape(deck.structure, deck.scale, deck.nwt);
  const EntryOutput from_memory = RunEntry(deck, {0.4, -0.2, 0.9}, 2, 1);
  for (std::size_t kept : {shape.choice_offset() + 3, std::size_t{1}}) {
    ScratchFile channel(2);
    channel.Rewind();
    channel.KeepLeadingPart(kept);
    for (int t = 0; t < deck.nobs; ++t) {
      channel.Write(
          std::span<const double>(deck.records).subspan(static_cast<std::size_t>(t) * shape.length(), shape.length()));
    }
    std::vector<double> x = {0.4, -0.2, 0.9};
    x.resize(kMaxParameters, 0.0);
    std::vector<double> gradient(kMaxParameters, 0.0);
    double f = 1e300;
    LikelihoodEvaluator evaluator;
    ASSERT_TRUE(evaluator.Evaluate(channel, deck.nobs, deck.Model(), x, gradient, f, 2, 1).allowed());
    EXPECT_EQ(f, from_memory.f) << "leading part of " << kept;
    EXPECT_EQ(gradient[0], from_memory.gradient[0]);
    EXPECT_EQ(gradient[1], from_memory.gradient[1]);
  }

  // Which reads each pass makes: pass 1 the leading parts only, pass 2 whole records.
  struct CountingSource {
    MemoryRecords whole;
    std::vector<double> leading;
    std::size_t part;
    int leading_reads = 0;
    int whole_reads = 0;
    void Rewind() {
      whole.Rewind();
      leading_reads = 0;
      whole_reads = 0;
    }
    const double* Read(std::size_t length) {
      ++whole_reads;
      return whole.Read(length);
    }
    std::size_t leading_part() const { return part; }
    const double* ReadLeadingPart() { return leading.data() + part * static_cast<std::size_t>(leading_reads++); }
  };

  CountingSource source{MemoryRecords(deck.records), {}, shape.choice_offset() + 3};
  for (int t = 0; t < deck.nobs; ++t) {
    const auto start = deck.records.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(t) * shape.length());
    source.leading.insert(source.leading.end(), start, start + static_cast<std::ptrdiff_t>(source.part));
  }
  std::vector<double> x = {0.4, -0.2, 0.9};
  x.resize(kMaxParameters, 0.0);
  std::vector<double> gradient(kMaxParameters, 0.0);
  double f = 1e300;
  LikelihoodEvaluator evaluator;
  ASSERT_TRUE(evaluator.Evaluate(source, deck.nobs, deck.Model(), x, gradient, f, 2, 1).allowed());
  EXPECT_EQ(f, from_memory.f);
  EXPECT_EQ(source.leading_reads, deck.nobs);
  EXPECT_EQ(source.whole_reads, 0);
  ASSERT_TRUE(evaluator.Evaluate(source, deck.nobs, deck.Model(), x, gradient, f, 4, 2).allowed());
  EXPECT_EQ(source.leading_reads, 0);
  EXPECT_EQ(source.whole_reads, deck.nobs);
}

}  // namespace
}  // namespace choicefit::testing
