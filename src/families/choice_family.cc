#include "families/choice_family.h"

#include "common/exact_constants.h"

namespace choicefit {

bool ChoiceFamily::InRegion(std::span<const double>, int, const ExtraParameterTables&, UnallowedPoint&) const {
  return true;
}

unsigned ChoiceFamily::HoldLimitingParameters(int, ExtraParameterTables&) const { return 0; }

double ChoiceFamily::OwnParameterSlope(double x) { return x == 0 ? kSingleTwoThousandths : 2 * x; }

void ChoiceFamily::AddOwnGradient(const ExtraParameterTables&, const ObservationArrays&, const int*, int,
                                  const AltValues&, double*) const {}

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

bool ChoiceFamily::Refuse(UnallowedPoint* refusal, UnallowedTest test, int k, double value) {
  if (refusal != nullptr) {
    refusal->test = test;
    refusal->alternative = k;
    refusal->value = value;
  }
  return false;
}

}  // namespace choicefit
