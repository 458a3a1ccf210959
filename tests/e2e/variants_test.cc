// Whole runs of every variant on data drawn from known parameters: the search must
// reach the maximum of the likelihood (every score small against its standard
// error, and a log-likelihood at least that of the true parameters) and the
// estimates must lie near the truth, in the units of the data as read.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

struct VariantCase {
  const char* name;
  ChoiceDesign design;
  int nscale = 0;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

ChoiceDesign Design(ChoiceVariant variant, int observations) {
  ChoiceDesign design;
  design.variant = variant;
  design.estimation = observations;
  return design;
}

ChoiceDesign BoxCoxDesign() {
  ChoiceDesign design = Design(ChoiceVariant::kLogit, 3000);
  design.box_cox = true;
  design.weights = true;
  design.unavailable = 0.2;
  return design;
}

// Nested logit with weights, alternatives missing from some choice sets (a nest of
// two then keeps one member) and a prediction sample.
ChoiceDesign NestedDesign() {
  ChoiceDesign design = Design(ChoiceVariant::kNestedLogit, 3000);
  design.weights = true;
  design.unavailable = 0.2;
  design.prediction = 10;
  return design;
}

// Nested logit with estimated Box-Cox lambdas, weights and missing alternatives; run
// with NSCALE = 1, its Hessian is taken over the scaled parameters and reported in
// raw units.
ChoiceDesign NestedBoxCoxDesign() {
  ChoiceDesign design = BoxCoxDesign();
  design.variant = ChoiceVariant::kNestedLogit;
  return design;
}

// A parameter whose estimate lies further than this many standard errors from the
// truth fails; with fixed seeds the draws are the same on every run.
constexpr double kStandardErrors = 3.0;
// At the maximum, moving a parameter by one standard error changes the
// log-likelihood to first order by less than this.
constexpr double kScoreTimesStandardError = 1e-3;

class VariantEstimation : public ::testing::TestWithParam<VariantCase> {};

TEST_P(VariantEstimation, ReachesTheMaximumNearTheTruth) {
  const VariantCase& c = GetParam();
  const std::filesystem::path dir = MakeWorkDirectory(std::string("variant_") + c.name, {});
  const ChoiceSample sample = WriteChoiceData(c.design, dir / "synthetic.dat");
  const ProgramResult run = RunProgram(dir, ChoiceControlInput(c.design, "synthetic.dat", "synthetic.start", c.nscale));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  const std::vector<ReportedParameter> reported = ReadReportedParameters(run.report);
  ASSERT_FALSE(reported.empty()) << run.report;
  for (const ReportedParameter& p : reported) {
    EXPECT_TRUE(std::isfinite(p.std_error) && p.std_error > 0) << p.label << " standard error " << p.std_error;
    EXPECT_LT(std::fabs(p.gradient * p.std_error), kScoreTimesStandardError)
        << p.label << ": gradient " << p.gradient << ", standard error " << p.std_error;
  }
  for (const TrueParameter& truth : sample.parameters) {
    const ReportedParameter p = FindParameter(reported, truth.label);
    EXPECT_LE(std::fabs(p.value - truth.value), kStandardErrors * p.std_error)
        << truth.label << ": estimate " << p.value << ", truth " << truth.value << ", standard error " << p.std_error;
  }
  EXPECT_EQ(NumberAfter(run.report, "number of parameters   ="), static_cast<double>(sample.parameters.size()));
  EXPECT_EQ(NumberAfter(run.report, "- with a full choice set"), sample.full_choice_sets);

  // The truth is one point of the likelihood; the maximum cannot lie below it.
  const double maximum = -NumberAfter(run.report, "the lowest value of the function (fcn) was");
  EXPECT_GE(maximum, sample.log_likelihood - 1e-9 * std::fabs(sample.log_likelihood))
      << "log-likelihood at the truth " << sample.log_likelihood;
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood at convergence      ="), maximum, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    AllVariants, VariantEstimation,
    ::testing::Values(VariantCase{"logit", Design(ChoiceVariant::kLogit, 2000)},
                      VariantCase{"standard_dogit", Design(ChoiceVariant::kStandardDogit, 2000)},
                      VariantCase{"generalized_dogit", Design(ChoiceVariant::kGeneralizedDogit, 2000)},
                      VariantCase{"lin_ipt_logit", Design(ChoiceVariant::kLinIptLogit, 2000)},
                      VariantCase{"bt_ipt_logit", Design(ChoiceVariant::kBtIptLogit, 2000)},
                      VariantCase{"nested_logit", Design(ChoiceVariant::kNestedLogit, 2000)},
                      VariantCase{"nested_weights_unavailable_prediction", NestedDesign()},
                      VariantCase{"nested_boxcox_scaled", NestedBoxCoxDesign(), 1},
                      VariantCase{"boxcox_weights_unavailable", BoxCoxDesign()},
                      VariantCase{"boxcox_weights_unavailable_scaled", BoxCoxDesign(), 1}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace choicefit::testing
