// Every model family against the same checks, one row of settings per case: the
// probabilities sum to 1; dLL/dV and dLL/d(own parameters) agree with central
// differences of the log-likelihood the family's probabilities give; the predictions'
// dP/dV and dP/d(own) and the elasticities' dN/dE agree with differences of the
// probabilities and the numerators; the search path gives the general path's bits;
// at its identity parameters a family is the logit; outside its region it refuses.
// A new family's tests start as rows of these tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "families/choice_probabilities.h"
#include "families/family_factory.h"
#include "support/gradient_checker.h"

namespace choicefit::testing {
namespace {

// The tables, SetOwn, GetOwn and the utility vectors of the conformance and identity tests run
// over this many alternatives, so a row of kObservations needs four choice values and four
// utilities even where some alternatives are unavailable. The region tests at the end use smaller
// points of their own.
constexpr int kAlternatives = 4;

// One choice situation. The choice values need not sum to 1: the fourth row of kObservations
// chooses its last alternative with value 2, which is why ChoiceSum is handed to the gradient
// code. A utility whose choice value is negative is a placeholder that Evaluate skips.
struct Observation {
  std::array<double, kAlternatives> d;  // < 0: not available
  std::array<double, kAlternatives> v;
  double w;
};

// Single and fractional choices, weights, an unavailable alternative, two left.
const std::vector<Observation> kObservations = {
    {{1, 0, 0, 0}, {0.2, -0.5, 1.0, 0.3}, 1.0},
    {{0, 1, -1, 0}, {1.2, 0.4, 0.0, -0.8}, 2.5},
    {{0.3, 0, 0.7, 0}, {-1.0, 0.5, 0.1, 0.9}, 1.0},
    {{0, 0, 0, 2}, {0.6, -0.2, -1.5, 0.0}, 0.7},
    {{-1, 1, 0, -1}, {0.0, 0.8, -0.3, 0.0}, 1.3},
};

// One row of settings. The setup writes into default-constructed tables, giving values and 1-based
// indices; index 0 marks a value as fixed, and two entries with the same index are tied to one
// free parameter.
struct FamilyCase {
  const char* name;
  Variant variant;
  // Must equal the highest position the indices reach, because GetOwn sizes its vector by it and
  // writes without a bounds check. In LinIpt the highest is n_phi 2 + mu index 2 = 4. With 0 the
  // own-parameter parts of the tests are skipped.
  int own_count;  // free own parameters
  std::function<void(ExtraParameterTables&)> setup;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

// The own parameters where the tables' 1-based indices point (the phis before the mus).
void SetOwn(ExtraParameterTables& t, std::span<const double> own) {
  for (int k = 0; k < kAlternatives; ++k) {
    // An index of 0 leaves the table's value alone, so fixed parameters keep their setting while
    // the differences move the free ones.
    if (t.theta_index[k] > 0) t.theta[k] = own[t.theta_index[k] - 1];
    for (int m = 0; m < kAlternatives; ++m) {
      if (t.theta_pair_index[k][m] > 0) t.theta_pair[k][m] = own[t.theta_pair_index[k][m] - 1];
    }
    if (t.phi_index[k] > 0) t.phi[k] = own[t.phi_index[k] - 1];
    // Mu indices count from 1 again, so n_phi shifts them past the phis: with n_phi = 2, mu index
    // 1 reads own[2].
    if (t.mu_index[k] > 0) t.mu[k] = own[t.n_phi + t.mu_index[k] - 1];
  }
  // Nest coefficients are stored by nest and not by alternative, hence the bound n_nests.
  for (int m = 0; m < t.n_nests; ++m) {
    if (t.nest_lambda_index[m] > 0) t.nest_lambda[m] = own[t.nest_lambda_index[m] - 1];
  }
}

// The inverse of SetOwn: collects the free values from the tables into one vector. Tied entries
// write the same slot and the last one wins, so a setup must give them equal values; otherwise
// own_ would describe another point than tables_, and the analytic and numeric derivatives would
// be taken at different places.
std::vector<double> GetOwn(const ExtraParameterTables& t, int count) {
  std::vector<double> own(static_cast<std::size_t>(count));
  for (int k = 0; k < kAlternatives; ++k) {
    if (t.theta_index[k] > 0) own[t.theta_index[k] - 1] = t.theta[k];
    for (int m = 0; m < kAlternatives; ++m) {
      if (t.theta_pair_index[k][m] > 0) own[t.theta_pair_index[k][m] - 1] = t.theta_pair[k][m];
    }
    if (t.phi_index[k] > 0) own[t.phi_index[k] - 1] = t.phi[k];
    if (t.mu_index[k] > 0) own[t.n_phi + t.mu_index[k] - 1] = t.mu[k];
  }
  for (int m = 0; m < t.n_nests; ++m) {
    if (t.nest_lambda_index[m] > 0) own[t.nest_lambda_index[m] - 1] = t.nest_lambda[m];
  }
  return own;
}

// The rows mix free, tied and fixed entries, so a family that gives a fixed parameter a gradient,
// or forgets one of two tied contributions, disagrees with the differences. Parameter values must
// keep the numerators within bounds for the whole of kObservations, since the tests assert that
// each point is allowed.
const std::vector<FamilyCase> kCases = {
    {"Logit", Variant::kLogit, 0, [](ExtraParameterTables&) {}},
    {"StandardDogit", Variant::kStandardDogit, 3,
     [](ExtraParameterTables& t) {
       t.n_theta = 3;
       t.theta = {0.3, 0.1, 0.5, 0.2};
       t.theta_index = {1, 2, 0, 3};  // the third fixed
     }},
    {"StandardDogitTied", Variant::kStandardDogit, 1,
     [](ExtraParameterTables& t) {
       t.n_theta = 1;
       // Three alternatives share one theta, so its derivative is the sum of three contributions;
       // the third has theta 0 and index 0.
       t.theta = {0.25, 0.25, 0.0, 0.25};
       t.theta_index = {1, 1, 0, 1};
     }},
    {"GeneralizedDogit", Variant::kGeneralizedDogit, 4,
     [](ExtraParameterTables& t) {
       t.n_theta = 4;
       t.theta_pair[0][1] = 0.2;
       t.theta_pair_index[0][1] = 1;
       t.theta_pair[1][0] = 0.1;
       t.theta_pair_index[1][0] = 2;
       t.theta_pair[2][3] = 0.3;  // shared with (3, 1)
       t.theta_pair_index[2][3] = 3;
       t.theta_pair[3][0] = 0.3;
       t.theta_pair_index[3][0] = 3;
       t.theta_pair[1][2] = 0.15;
       t.theta_pair_index[1][2] = 4;
       t.theta_pair[3][2] = 0.05;  // fixed
     }},
    {"LinIpt", Variant::kLinIptLogit, 4,
     [](ExtraParameterTables& t) {
       t.n_phi = 2;
       t.n_mu = 2;
       t.phi = {0.5, 1.3, 0.5, 0.2};
       // The first and third phi share own[0] and the fourth is fixed at 0.2. Together with the
       // mus below, GetOwn gives own = (0.5, 1.3, 0.5, 0.2).
       t.phi_index = {1, 2, 1, 0};
       t.mu = {0.5, -0.3, 0.2, 0.2};
       t.mu_index = {1, 0, 2, 2};
     }},
    {"BtIpt", Variant::kBtIptLogit, 4,
     [](ExtraParameterTables& t) {
       t.n_phi = 2;
       t.n_mu = 2;
       t.phi = {0.5, -0.4, 0.5, 1.2};
       t.phi_index = {1, 2, 1, 0};
       // The second mu is free and sits at 0, the edge of the region that InRegion accepts. The
       // central differences step slightly below it, which works because Evaluate calls Numerators
       // and not InRegion, and E + mu stays positive.
       t.mu = {0.3, 0.0, 1.0, 0.3};
       t.mu_index = {1, 2, 0, 1};
     }},
    {"Nested", Variant::kNestedLogit, 2,
     [](ExtraParameterTables& t) {
       t.n_nests = 2;
       t.n_nest_lambda = 2;
       t.nest = {1, 1, 2, 0};  // the fourth in no nest; nest 2 of one member
       // Missing alternatives also thin out these nests: the second observation lacks the third
       // alternative and so empties nest 2, and the fifth leaves one member in each nest. The
       // derivatives by both coefficients are still checked there.
       t.nest_lambda = {0.5, 0.8};
       t.nest_lambda_index = {1, 2};
     }},
    {"NestedSharedAboveOne", Variant::kNestedLogit, 1,
     [](ExtraParameterTables& t) {
       t.n_nests = 2;
       t.n_nest_lambda = 1;
       t.nest = {1, 2, 1, 2};
       // Both nests point at one free coefficient, so its derivative gathers a term from each
       // nest. A value above 1 must be evaluated like one below it.
       t.nest_lambda = {1.4, 1.4};
       t.nest_lambda_index = {1, 1};
     }},
    {"NestedFixed", Variant::kNestedLogit, 0,
     [](ExtraParameterTables& t) {
       t.n_nests = 1;
       t.nest = {1, 1, 1, 0};
       // No index is set, so the coefficient 0.3 acts on the probabilities but has no derivative
       // to check.
       t.nest_lambda = {0.3, 1.0};
     }},
};

// What one evaluation leaves behind. When allowed is false, the log-likelihood is still 0 and the
// probabilities were not computed, so the tests assert allowed before they use the analytic side.
struct Evaluated {
  bool allowed = false;
  double log_likelihood = 0;
  ObservationArrays obs;
  // Indices of the available alternatives in ascending order, of which the first count entries are
  // valid; flags holds the same set by alternative. For the second observation this is 0, 1, 3
  // with count 3.
  std::array<int, kMaxAlternatives> available{};
  int count = 0;
  AltFlags flags{};
};

// The general path: fills the arrays, lets the family form its numerators, then turns them into
// probabilities and a log-likelihood. Utilities come in separately from x so that a difference can
// shift them while the choices and the weight stay put.
Evaluated Evaluate(const ChoiceFamily& family, const ExtraParameterTables& t, const Observation& x,
                   std::span<const double> v) {
  Evaluated out;
  ObservationArrays& o = out.obs;
  o.w = x.w;
  for (int k = 0; k < kAlternatives; ++k) {
    o.d[k] = x.d[k];
    // The skip comes after the choice value is copied, so the family still sees the negative
    // marker, while the placeholder utility reaches neither V nor E.
    if (x.d[k] < 0) continue;
    o.v[k] = v[k];
    o.e[k] = std::exp(v[k]);
    out.available[out.count++] = k;
    out.flags[k] = true;
  }
  // The numerators have to exist before AddChoiceProbabilities can divide them by their sum; a
  // refused point goes no further.
  out.allowed = family.Numerators(kAlternatives, t, o);
  if (out.allowed) {
    AddChoiceProbabilities(o, out.available.data(), out.count, family.capabilities().log_numerators,
                           out.log_likelihood);
  }
  return out;
}

// Negative values mean unavailable and must not lower the sum: the fifth observation gives 1 + 0 =
// 1, not -1, and the fourth gives 2.
double ChoiceSum(const Observation& x) {
  double sum = 0;
  for (double d : x.d) sum += d >= 0 ? d : 0;
  return sum;
}

class FamilyConformance : public ::testing::TestWithParam<FamilyCase> {
 protected:
  // The setup must run before GetOwn, which reads the values and indices it writes. GoogleTest
  // builds a new fixture for each test, so no table carries over from one to the next.
  void SetUp() override {
    GetParam().setup(tables_);
    own_ = GetOwn(tables_, GetParam().own_count);
  }
  const ChoiceFamily& family() const { return FamilyOf(GetParam().variant); }
  // Includes the placeholders of unavailable alternatives, so positions match alternative numbers;
  // Evaluate drops them.
  std::vector<double> Utilities(const Observation& x) const { return {x.v.begin(), x.v.end()}; }

  ExtraParameterTables tables_;
  std::vector<double> own_;
};

TEST_P(FamilyConformance, ProbabilitiesSumToOne) {
  for (const Observation& x : kObservations) {
    const Evaluated e = Evaluate(family(), tables_, x, Utilities(x));
    ASSERT_TRUE(e.allowed);
    double sum = 0;
    for (int a = 0; a < e.count; ++a) {
      const double p = e.obs.p[e.available[a]];
      EXPECT_GT(p, 0);
      sum += p;
    }
    // An absolute bound of some 45 units of double rounding at 1, enough for adding up four
    // quotients but not for a numerator missing from S.
    EXPECT_NEAR(sum, 1.0, 1e-14);
  }
}

TEST_P(FamilyConformance, GradientAgreesWithCentralDifferences) {
  for (std::size_t n = 0; n < kObservations.size(); ++n) {
    const Observation& x = kObservations[n];
    const Evaluated e = Evaluate(family(), tables_, x, Utilities(x));
    ASSERT_TRUE(e.allowed);
    AltValues gamma{};
    AltValues alpha{};
    // This call must precede AddOwnGradient, which takes the gamma it fills. Its alpha is dLL/dV.
    family().UtilityGradientWeights(tables_, e.obs, e.available.data(), e.count, ChoiceSum(x), gamma, alpha);
    // Starts at zero because the family adds its contributions to what is there.
    std::vector<double> own_gradient(own_.size());
    family().AddOwnGradient(tables_, e.obs, e.available.data(), e.count, gamma, own_gradient.data());

    const auto ll_of_v = [&](std::span<const double> v) { return Evaluate(family(), tables_, x, v).log_likelihood; };
    const std::vector<double> dv = CentralDifferences(ll_of_v, Utilities(x));
    // Unavailable alternatives keep a zero derivative here. Their differences are exactly zero
    // too, as Evaluate ignores those utilities.
    std::vector<double> analytic_v(kAlternatives, 0.0);
    for (int a = 0; a < e.count; ++a) analytic_v[e.available[a]] = alpha[e.available[a]];
    ExpectGradientsAgree(analytic_v, dv, 1e-7, "dLL/dV, observation " + std::to_string(n));

    if (own_.empty()) continue;
    const auto ll_of_own = [&](std::span<const double> own) {
      // A copy, so that the steps leave tables_ at the point where the analytic gradient was
      // taken. SetOwn moves tied entries together, which makes the numeric derivative the total
      // over them.
      ExtraParameterTables t = tables_;
      SetOwn(t, own);
      return Evaluate(family(), t, x, Utilities(x)).log_likelihood;
    };
    ExpectGradientsAgree(own_gradient, CentralDifferences(ll_of_own, own_), 1e-7,
                         "dLL/d(own), observation " + std::to_string(n));
  }
}

// dP(i) = (dN(i) - P(i) sum dN) / S from the family's dN.
std::vector<double> ProbabilityChanges(const Evaluated& e, const double* dn) {
  // The quotient rule for P = N / S, where the change of S is the sum of the numerator changes.
  // With N = (2, 1, 3) and dN = (2, 0, 0), S = 6 and the total is 2, so dP = (2/9, -1/18, -1/6),
  // which sums to 0 as changes of probabilities must.
  double total = 0;
  for (int a = 0; a < e.count; ++a) total += dn[e.available[a]];
  std::vector<double> dp(kAlternatives, 0.0);
  for (int a = 0; a < e.count; ++a) {
    const int i = e.available[a];
    dp[i] = (dn[i] - e.obs.p[i] * total) / e.obs.s;
  }
  return dp;
}

TEST_P(FamilyConformance, ProbabilityJacobianAgreesWithDifferences) {
  for (std::size_t n = 0; n < kObservations.size(); ++n) {
    const Observation& x = kObservations[n];
    const Evaluated e = Evaluate(family(), tables_, x, Utilities(x));
    ASSERT_TRUE(e.allowed);
    AltValues slope{};
    // The slopes are worked out once per observation and serve both the utility rows and the
    // own-parameter Jacobian below.
    for (int a = 0; a < e.count; ++a) slope[e.available[a]] = family().UtilitySlope(tables_, e.obs, e.available[a]);
    // dP(i)/dV(j): a parameter that moves utility j alone, then all utilities at once.
    std::vector<AltValues> moves;
    for (int a = 0; a < e.count; ++a) {
      AltValues u{};
      u[e.available[a]] = 1;
      moves.push_back(u);
    }
    // A mixed move catches rows that are right for single utilities but do not add up. Where an
    // alternative is unavailable its entry is still nonzero here, so the family has to use the
    // flags to leave it out.
    moves.push_back({0.7, -1.1, 0.4, 2.0});
    for (std::size_t r = 0; r < moves.size(); ++r) {
      const AltValues& u = moves[r];
      AltValues row{};
      family().UtilityJacobianRow(kAlternatives, tables_, e.flags, e.obs, slope, u, row.data());
      const std::vector<double> dp = ProbabilityChanges(e, row.data());
      for (int a = 0; a < e.count; ++a) {
        const int i = e.available[a];
        // One scalar step along the direction u, so the difference at 0 is the directional
        // derivative that the row should give.
        const auto p_of_t = [&](std::span<const double> step) {
          std::vector<double> v = Utilities(x);
          for (int k = 0; k < kAlternatives; ++k) v[k] += step[0] * u[k];
          return Evaluate(family(), tables_, x, v).obs.p[i];
        };
        ExpectGradientsAgree(std::span<const double>(&dp[i], 1), CentralDifferences(p_of_t, {0.0}), 1e-7,
                             "dP(" + std::to_string(i) + ")/dV, move " + std::to_string(r) + ", observation " +
                                 std::to_string(n));
      }
    }
    if (own_.empty()) continue;
    // One row of numerator changes per free own parameter, zeroed because the family adds to them.
    // Tied entries therefore collect in the same row.
    std::vector<std::array<double, kMaxAlternatives>> jacobian(own_.size(), std::array<double, kMaxAlternatives>{});
    family().AddOwnJacobian(kAlternatives, 0, tables_, e.flags, e.obs, slope, jacobian);
    for (std::size_t q = 0; q < own_.size(); ++q) {
      const std::vector<double> dp = ProbabilityChanges(e, jacobian[q].data());
      for (int a = 0; a < e.count; ++a) {
        const int i = e.available[a];
        const auto p_of_own = [&](std::span<const double> own) {
          ExtraParameterTables t = tables_;
          SetOwn(t, own);
          return Evaluate(family(), t, x, Utilities(x)).obs.p[i];
        };
        // The differences cover the whole own vector, but this row is about parameter q, so one
        // entry is compared.
        const std::vector<double> numeric = CentralDifferences(p_of_own, own_);
        EXPECT_NEAR(dp[i], numeric[q], 1e-7) << "dP(" << i << ")/d(own " << q << "), observation " << n;
      }
    }
  }
}

// The elasticities' numerators from E are the likelihood's at an allowed point, and
// their changes from dE agree with differences of them.
TEST_P(FamilyConformance, ElasticityNumeratorsAndChanges) {
  for (std::size_t n = 0; n < kObservations.size(); ++n) {
    const Observation& x = kObservations[n];
    const Evaluated e = Evaluate(family(), tables_, x, Utilities(x));
    ASSERT_TRUE(e.allowed);
    NumeratorPoint point;
    family().UnboundedNumerators(kAlternatives, tables_, e.obs.e, e.flags, point);
    // The likelihood's arrays and this point come from separate calls on the same E, so they may
    // differ by rounding. Both bounds are relative to S, so a very small numerator is not held to
    // a tighter standard than the sum it belongs to.
    EXPECT_NEAR(point.s, e.obs.s, 1e-13 * e.obs.s);
    for (int a = 0; a < e.count; ++a) {
      const int j = e.available[a];
      EXPECT_NEAR(point.n[j], e.obs.n[j], 1e-13 * e.obs.s) << j;
      AltValues de{};
      de[j] = e.obs.e[j];  // dV(j) = 1
      AltValues dn{};
      family().NumeratorChanges(kAlternatives, tables_, point, de, e.flags, dn);
      for (int b = 0; b < e.count; ++b) {
        const int i = e.available[b];
        const auto n_of_v = [&](std::span<const double> step) {
          // Starts from the evaluated E and replaces entry j, so the others stay exactly as they
          // were. The call then goes straight to UnboundedNumerators, the function whose changes
          // are being checked.
          AltValues moved = e.obs.e;
          moved[j] = std::exp(x.v[j] + step[0]);
          NumeratorPoint at;
          family().UnboundedNumerators(kAlternatives, tables_, moved, e.flags, at);
          return at.n[i];
        };
        ExpectGradientsAgree(std::span<const double>(&dn[i], 1), CentralDifferences(n_of_v, {0.0}), 1e-7,
                             "dN(" + std::to_string(i) + ")/dV(" + std::to_string(j) + "), observation " +
                                 std::to_string(n));
      }
    }
  }
}

// The search path of the evaluation (whichever the family offers) gives the general
// path's bits: the log-likelihood, dLL/dV and the own gradient.
TEST_P(FamilyConformance, SearchPathGivesTheGeneralPathsBits) {
  // Prepared once from the tables and reused for all the observations, so it may hold nothing that
  // depends on a single observation. It has to be prepared again if the tables change.
  SearchEntry entry;
  family().PrepareSearch(kAlternatives, tables_, entry);
  for (std::size_t n = 0; n < kObservations.size(); ++n) {
    const Observation& x = kObservations[n];
    const Evaluated e = Evaluate(family(), tables_, x, Utilities(x));
    ASSERT_TRUE(e.allowed);
    AltValues gamma{};
    AltValues alpha{};
    // One slot more than the family needs: the pointer stays valid when there are no own
    // parameters, and since the comparison at the end includes the extra slot, a search path that
    // writes one past its parameters fails.
    std::vector<double> own(own_.size() + 1, 0.0);
    family().UtilityGradientWeights(tables_, e.obs, e.available.data(), e.count, ChoiceSum(x), gamma, alpha);
    family().AddOwnGradient(tables_, e.obs, e.available.data(), e.count, gamma, own.data());

    // Filled with the weight, choices and utilities but not E or numerators, so the search path
    // has to form those itself and cannot lean on the general path's results.
    ObservationArrays o;
    o.w = x.w;
    AltValues packed{};
    for (int k = 0; k < kAlternatives; ++k) {
      o.d[k] = x.d[k];
      o.v[k] = x.d[k] >= 0 ? x.v[k] : 0;
    }
    // The utilities without gaps, in the order of the available list: the second observation packs
    // 1.2, 0.4, -0.8 for alternatives 0, 1, 3.
    for (int a = 0; a < e.count; ++a) packed[a] = x.v[e.available[a]];
    const SearchObservation in{o, e.available.data(), e.count, packed.data(), ChoiceSum(x), true};
    double log_likelihood = 0;
    AltValues search_gamma{};
    AltValues search_alpha{};
    std::vector<double> search_own(own.size(), 0.0);
    ASSERT_TRUE(family().SearchLikelihood(kAlternatives, tables_, entry, in, log_likelihood, search_gamma,
                                          search_alpha, search_own.data(), nullptr));
    // Compared with ==, not within a tolerance: a sum taken in another order can differ in the
    // last bit and fail here.
    EXPECT_EQ(log_likelihood, e.log_likelihood) << n;
    for (int a = 0; a < e.count; ++a) EXPECT_EQ(search_alpha[e.available[a]], alpha[e.available[a]]) << n;
    for (std::size_t q = 0; q < own.size(); ++q) EXPECT_EQ(search_own[q], own[q]) << n << " own " << q;
  }
}

// The case names become part of the test names, where GoogleTest accepts letters, digits and
// underscores, so names in kCases must have no spaces and must differ from one another.
INSTANTIATE_TEST_SUITE_P(Families, FamilyConformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

// At its identity parameters each family is the logit: the probabilities and dLL/dV.
TEST(FamilyIdentity, EachFamilyReducesToTheLogit) {
  // These names appear in failure messages alone, so they may hold spaces. The own count is 0
  // throughout because this test does not read it.
  const std::vector<FamilyCase> identity = {
      {"theta 0", Variant::kStandardDogit, 0, [](ExtraParameterTables& t) { t.theta_index = {1, 2, 3, 4}; }},
      {"theta pairs 0", Variant::kGeneralizedDogit, 0, [](ExtraParameterTables& t) { t.theta_pair_index[0][1] = 1; }},
      {"LIN-IPT phi 1, mu 1", Variant::kLinIptLogit, 0,
       [](ExtraParameterTables& t) {
         // With phi = 1 the LIN-IPT numerator (1 + phi E)^(1/phi) - mu becomes 1 + E - 1 = E, the
         // logit's.
         t.phi.fill(1.0);
         t.mu.fill(1.0);
       }},
      {"BT-IPT phi at its limit, mu 0", Variant::kBtIptLogit, 0,
       [](ExtraParameterTables& t) {
         // As phi goes to 0 the BT-IPT exponent (E^phi - 1) / phi tends to ln E, giving N = E. At
         // phi = 5e-6 and V = -0.5 the exact expression would still be off by about phi V^2 / 2 =
         // 6e-7, far beyond the bounds below, so values this near 0 must be treated as the limit.
         t.phi = {0.0, 5e-6, -5e-6, 0.0};
         t.phi_index = {1, 1, 1, 1};
       }},
      {"nest coefficients 1", Variant::kNestedLogit, 0,
       [](ExtraParameterTables& t) {
         t.n_nests = 2;
         t.nest = {1, 1, 2, 0};
         t.nest_lambda = {1.0, 1.0};
       }},
  };
  const ChoiceFamily& logit = FamilyOf(Variant::kLogit);
  const ExtraParameterTables none;
  for (const FamilyCase& c : identity) {
    ExtraParameterTables t;
    c.setup(t);
    const ChoiceFamily& family = FamilyOf(c.variant);
    // Has to come before the evaluations, so that phis close to their limit are settled in the
    // tables that both the probabilities and the gradient weights read.
    family.HoldLimitingParameters(kAlternatives, t);
    for (const Observation& x : kObservations) {
      const std::vector<double> v(x.v.begin(), x.v.end());
      const Evaluated a = Evaluate(family, t, x, v);
      const Evaluated b = Evaluate(logit, none, x, v);
      ASSERT_TRUE(a.allowed) << c.name;
      EXPECT_NEAR(a.log_likelihood, b.log_likelihood, 1e-14) << c.name;
      AltValues gamma{};
      AltValues alpha{};
      AltValues logit_alpha{};
      family.UtilityGradientWeights(t, a.obs, a.available.data(), a.count, ChoiceSum(x), gamma, alpha);
      logit.UtilityGradientWeights(none, b.obs, b.available.data(), b.count, ChoiceSum(x), gamma, logit_alpha);
      for (int i = 0; i < a.count; ++i) {
        const int k = a.available[i];
        EXPECT_NEAR(a.obs.p[k], b.obs.p[k], 1e-15) << c.name << " alternative " << k;
        EXPECT_NEAR(alpha[k], logit_alpha[k], 1e-14) << c.name << " alternative " << k;
      }
    }
  }
}

// Outside its region a family refuses the point, naming the test, the entry of x or the
// alternative and the value; inside it the same family accepts.
TEST(FamilyRegion, RefusalsNameTheTestAndTheValue) {
  struct RegionCase {
    const char* name;
    Variant variant;
    std::function<void(ExtraParameterTables&)> setup;
    std::vector<double> x;  // niv = 1: x[0] is a beta
    UnallowedTest test;
    // Zero-based position in x of the entry to blame, after the beta at x[0]; -1 where the point
    // is accepted.
    int parameter;
  };
  // One phi and one mu, so x is (beta, phi, mu): a bad phi is reported as entry 1 and a bad mu as
  // entry 2.
  const auto ipt = [](ExtraParameterTables& t) {
    t.n_phi = 1;
    t.n_mu = 1;
  };
  const std::vector<RegionCase> cases = {
      {"LIN-IPT phi below 0", Variant::kLinIptLogit, ipt, {0.3, -1e-9, 0.5}, UnallowedTest::kNegativePhi, 1},
      {"LIN-IPT mu above 1", Variant::kLinIptLogit, ipt, {0.3, 0.5, 1.0 + 1e-12}, UnallowedTest::kMuAboveOne, 2},
      {"LIN-IPT inside", Variant::kLinIptLogit, ipt, {0.3, 0.0, 1.0}, UnallowedTest::kNone, -1},
      {"BT-IPT mu below 0", Variant::kBtIptLogit, ipt, {0.3, -2.0, -1e-12}, UnallowedTest::kNegativeMu, 2},
      {"BT-IPT inside (any phi)", Variant::kBtIptLogit, ipt, {0.3, -2.0, 0.0}, UnallowedTest::kNone, -1},
      {"nest coefficient 0", Variant::kNestedLogit,
       [](ExtraParameterTables& t) { t.n_nest_lambda = 2; }, {0.3, 0.5, 0.0},
       UnallowedTest::kNestCoefficientNotPositive, 2},
      {"nest coefficient not a number", Variant::kNestedLogit,
       [](ExtraParameterTables& t) { t.n_nest_lambda = 1; }, {0.3, std::nan("")},
       UnallowedTest::kNestCoefficientNotPositive, 1},
      {"dogit (no region)", Variant::kStandardDogit,
       [](ExtraParameterTables& t) { t.n_theta = 1; }, {0.3, -4.0}, UnallowedTest::kNone, -1},
  };
  for (const RegionCase& c : cases) {
    ExtraParameterTables t;
    c.setup(t);
    // An accepted point must leave the test at kNone, which the comparison below checks along with
    // the refusals.
    UnallowedPoint refusal;
    const bool inside = FamilyOf(c.variant).InRegion(c.x, 1, t, refusal);
    EXPECT_EQ(inside, c.test == UnallowedTest::kNone) << c.name;
    EXPECT_EQ(refusal.test, c.test) << c.name;
    // Accepted cases carry parameter -1, which would index x out of range in the checks inside.
    if (!inside) {
      EXPECT_EQ(refusal.parameter, c.parameter) << c.name;
      // NaN compares unequal to itself, so it is matched by isnan and kept away from EXPECT_EQ.
      // The NaN case also requires the region test to fail on unordered values: a plain check for
      // value <= 0 would let it pass.
      EXPECT_EQ(std::isnan(refusal.value), std::isnan(c.x[c.parameter])) << c.name;
      if (!std::isnan(c.x[c.parameter])) {
        EXPECT_EQ(refusal.value, c.x[c.parameter]) << c.name;
      }
    }
  }
}

// The numerators' own bounds: the first failing alternative and its value.
TEST(FamilyRegion, NumeratorsRefuseOutsideTheirBounds) {
  struct BoundCase {
    const char* name;
    Variant variant;
    double phi;
    double mu;
    double e;  // E of the second alternative (the first has E = 1)
    UnallowedTest test;
    // The offending quantity, not the parameter. LIN-IPT with phi 1, mu 3, E 2 gives (1 + 2) - 3 =
    // 0, and BT-IPT with phi 2, mu 0, E 40 gives the exponent (1600 - 1) / 2 = 799.5. The two zero
    // cases show that the bound itself is refused. The limiting E of 700 is refused although
    // exp(700) still fits in a double, so the ceiling lies below the overflow point.
    double value;
  };
  const std::vector<BoundCase> cases = {
      {"LIN-IPT N = Y - mu not above 0", Variant::kLinIptLogit, 1.0, 3.0, 2.0, UnallowedTest::kNumeratorNotPositive,
       0.0},
      {"LIN-IPT limiting E above the ceiling", Variant::kLinIptLogit, 0.0, 0.0, 700.0,
       UnallowedTest::kLimitingExponentialAboveCeiling, 700.0},
      {"BT-IPT E + mu not above 0", Variant::kBtIptLogit, 0.5, -2.0, 2.0, UnallowedTest::kShiftedUtilityNotPositive,
       0.0},
      {"BT-IPT exponent above the ceiling", Variant::kBtIptLogit, 2.0, 0.0, 40.0,
       UnallowedTest::kExponentAboveCeiling, (40.0 * 40.0 - 1) / 2.0},
  };
  for (const BoundCase& c : cases) {
    ExtraParameterTables t;
    t.phi = {c.phi, c.phi};
    // The first alternative stays inside: its shift keeps N and G positive.
    t.mu = {c.variant == Variant::kLinIptLogit ? 0.0 : 0.5, c.mu};
    ObservationArrays o;
    o.d = {1, 0};
    // With E = 1 the first alternative stays well within bounds: the largest BT-IPT case has the
    // exponent (1.5^2 - 1) / 2 = 0.625. The refusal must therefore come from the second.
    o.e = {1.0, c.e};
    UnallowedPoint refusal;
    EXPECT_FALSE(FamilyOf(c.variant).Numerators(2, t, o, &refusal)) << c.name;
    EXPECT_EQ(refusal.test, c.test) << c.name;
    // Alternatives are numbered from 0 here, so 1 is the second.
    EXPECT_EQ(refusal.alternative, 1) << c.name;
    EXPECT_EQ(refusal.value, c.value) << c.name;
  }
}

}  // namespace
}  // namespace choicefit::testing
