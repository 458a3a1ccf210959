#pragma once
// Why a trial point of the likelihood was refused, and where. The evaluation stops at
// the first failing test; the run driver names the test when a point that must be
// allowed (the start of the full-model pass, the final entry) is not.
#include <string>

namespace choicefit {

enum class UnallowedTest {
  kNone,
  kNegativePhi,                      // LIN-IPT-LOGIT, pass 2: a phi entry of x below 0
  kMuAboveOne,                       // LIN-IPT-LOGIT, pass 2: a mu entry of x above 1
  kNegativeMu,                       // BT-IPT-LOGIT, pass 2: a mu entry of x below 0
  kLambdaAboveLimit,                 // an estimated lambda in use with |lambda| above 20
  kUtilityAboveCeiling,              // a utility above 675
  kLimitingExponentialAboveCeiling,  // LIN-IPT-LOGIT, limiting phi: E(k) above 675
  kNumeratorNotPositive,             // LIN-IPT-LOGIT: N(k) = Y(k) - mu(k) not above 0
  kShiftedUtilityNotPositive,        // BT-IPT-LOGIT: G(k) = E(k) + mu(k) not above 0
  kExponentAboveCeiling,             // BT-IPT-LOGIT: the exponent B above 675
  kNonFiniteLikelihood,              // the log-likelihood came out NaN or infinite
  kNestCoefficientNotPositive,       // NESTED LOGIT, pass 2: a nest coefficient entry of x not above 0
  kRandomCoefficientNotFinite,       // MIXED LOGIT: a draw's coefficient b + s xi (or its exponential) not finite
};

struct UnallowedPoint {
  UnallowedTest test = UnallowedTest::kNone;
  int observation = 0;   // 1-based observation number, 0 when the test is not about one
  int alternative = -1;  // 0-based model alternative, -1 when none
  int parameter = -1;    // 0-based position in the parameter vector, -1 when none
  int lambda_group = 0;  // 1-based lambda group, 0 when none
  double value = 0;      // the value that failed the test

  bool allowed() const { return test == UnallowedTest::kNone; }
};

// One sentence naming the failed test, its value and where it failed, for example
// "the utility of alternative 2 in observation 14 is 700.5, above the ceiling 675".
// Numbers are 1-based as the analyst counts them. Empty for an allowed point.
std::string DescribeUnallowedPoint(const UnallowedPoint& point);

}  // namespace choicefit
