/*
 * Turns the record of a parameter point that failed a test into one message for the user: the kind
 * of test picks the wording, and the record supplies the offending value and its place. The limits
 * quoted (20, 675) are literal text, not fields of the record, so a changed limit must be changed
 * here too.
 */
#include "model/unallowed_point.h"

#include <sstream>

namespace choicefit {

std::string DescribeUnallowedPoint(const UnallowedPoint& point) {
  // An allowed point gives an empty string, so a caller can tell the two cases apart by the text
  // alone.
  if (point.allowed()) return {};
  std::ostringstream text;
  // With the default six digits a value of 675.0004 would print as 675 and seem to contradict
  // "above the ceiling 675".
  text.precision(10);
  // Appends directly to the text, so it must run between the subject and " is". Alternative 2 with
  // observation 15 gives " of alternative 3 in observation 15"; a negative alternative or an
  // observation below 1 drops its part.
  const auto where = [&] {
    if (point.alternative >= 0) text << " of alternative " << point.alternative + 1;
    if (point.observation > 0) text << " in observation " << point.observation;
  };
  switch (point.test) {
    case UnallowedTest::kNegativePhi:
      text << "the phi entry " << point.parameter + 1 << " of the parameter vector is " << point.value << ", below 0";
      break;
    case UnallowedTest::kMuAboveOne:
      text << "the mu entry " << point.parameter + 1 << " of the parameter vector is " << point.value << ", above 1";
      break;
    case UnallowedTest::kNegativeMu:
      text << "the mu entry " << point.parameter + 1 << " of the parameter vector is " << point.value << ", below 0";
      break;
    // The group number is printed as stored, while parameter and alternative are 0-based and get 1
    // added.
    case UnallowedTest::kLambdaAboveLimit:
      text << "the estimated lambda of group " << point.lambda_group << " is " << point.value
           << ", beyond the limit of 20 in absolute value";
      break;
    case UnallowedTest::kUtilityAboveCeiling:
      text << "the utility";
      where();
      text << " is " << point.value << ", above the ceiling 675";
      break;
    case UnallowedTest::kLimitingExponentialAboveCeiling:
      text << "the exponentiated utility";
      where();
      text << " is " << point.value << ", above 675 where phi takes its limiting form";
      break;
    case UnallowedTest::kNumeratorNotPositive:
      text << "the numerator";
      where();
      text << " is " << point.value << ", not positive";
      break;
    case UnallowedTest::kShiftedUtilityNotPositive:
      text << "the exponentiated utility plus mu";
      where();
      text << " is " << point.value << ", not positive";
      break;
    case UnallowedTest::kExponentAboveCeiling:
      text << "the transformed exponent";
      where();
      text << " is " << point.value << ", above the ceiling 675";
      break;
    case UnallowedTest::kNestCoefficientNotPositive:
      text << "the nest coefficient entry " << point.parameter + 1 << " of the parameter vector is " << point.value
           << ", not above 0";
      break;
    // The entry named is that of the spread, though the value shown is the draw.
    case UnallowedTest::kRandomCoefficientNotFinite:
      text << "a draw of the random coefficient whose spread is entry " << point.parameter + 1
           << " of the parameter vector is " << point.value << " in observation " << point.observation
           << ", not a finite number";
      break;
    case UnallowedTest::kNonFiniteLikelihood:
      text << "the log-likelihood is " << point.value << ", not a finite number";
      break;
    case UnallowedTest::kNone:
      break;
  }
  return text.str();
}

}  // namespace choicefit
