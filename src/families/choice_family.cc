/*
 * Supplies the behaviour a model family inherits unless it overrides it: no region limits, no held
 * parameters, and no own-parameter terms in the gradient or Jacobian. The search default chains
 * the family's virtual steps for one observation, from utilities through numerators to
 * probabilities and, on request, derivatives. The steps communicate through the observation's
 * arrays, so their order matters.
 */
#include "families/choice_family.h"

#include "common/exact_constants.h"
#include "families/choice_probabilities.h"
#include "model/utility_bounds.h"

namespace choicefit {

bool ChoiceFamily::InRegion(std::span<const double>, int, const ExtraParameterTables&, UnallowedPoint&) const {
  return true;
}

unsigned ChoiceFamily::HoldLimitingParameters(int, ExtraParameterTables&) const { return 0; }

// Only an exact zero takes the constant; x = 0.5 gives 1, and a tiny nonzero x keeps its tiny
// slope.
double ChoiceFamily::OwnParameterSlope(double x) { return x == 0 ? kSingleTwoThousandths : 2 * x; }

void ChoiceFamily::AddOwnGradient(const ExtraParameterTables&, const ObservationArrays&, const int*, int,
                                  const AltValues&, double*) const {}

void ChoiceFamily::PrepareSearch(int, const ExtraParameterTables&, SearchEntry&) const {}

bool ChoiceFamily::SearchLikelihood(int ndv, const ExtraParameterTables& tables, const SearchEntry&,
                                    const SearchObservation& in, double& log_likelihood, AltValues& gamma,
                                    AltValues& alpha, double* own, UnallowedPoint* refusal) const {
  ObservationArrays& o = in.obs;
  const FamilyCapabilities can = capabilities();
  // Utilities arrive packed by position, but o.e is indexed by alternative: with available = {0,
  // 2}, e[1] goes to o.e[2].
  if (!can.numerators_from_utilities) {
    AltValues e;
    const auto count = static_cast<std::size_t>(in.count);
    ExpUtilities(std::span<const double>(in.v, count), std::span<double>(e.data(), count));
    for (int a = 0; a < in.count; ++a) o.e[in.available[a]] = e[a];
  }
  // Leaving here keeps a refused observation out of log_likelihood.
  if (!Numerators(ndv, tables, o, refusal)) return false;
  AddChoiceProbabilities(o, in.available, in.count, can.log_numerators, log_likelihood);
  if (!in.gradient) return true;
  // Needs the probabilities filled above; the gamma it sets feeds AddOwnGradient.
  UtilityGradientWeights(tables, o, in.available, in.count, in.d_sum, gamma, alpha);
  AddOwnGradient(tables, o, in.available, in.count, gamma, own);
  return true;
}

// Holds where N = exp(V), which is its own derivative.
double ChoiceFamily::UtilitySlope(const ExtraParameterTables&, const ObservationArrays& obs, int i) const {
  return obs.e[i];
}

void ChoiceFamily::UtilityJacobianRow(int ndv, const ExtraParameterTables&, const AltFlags& available,
                                      const ObservationArrays&, const AltValues& slope, const AltValues& u,
                                      double* row) const {
  for (int i = 0; i < ndv; ++i) {
    if (available[i]) row[i] = slope[i] * u[i];
  }
}

void ChoiceFamily::AddOwnJacobian(int, int, const ExtraParameterTables&, const AltFlags&, const ObservationArrays&,
                                  const AltValues&, std::span<std::array<double, kMaxAlternatives>>) const {}

// Always false, so a failed bound can return this call directly.
bool ChoiceFamily::Refuse(UnallowedPoint* refusal, UnallowedTest test, int k, double value) {
  if (refusal != nullptr) {
    refusal->test = test;
    refusal->alternative = k;
    refusal->value = value;
  }
  return false;
}

}  // namespace choicefit
