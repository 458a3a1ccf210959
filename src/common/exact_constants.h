#pragma once
// Tolerances and factors that the program's algorithms define as single-precision
// values; each is the exact double of that single-precision number.

namespace choicefit {

inline constexpr double kSingleOneMillionth = 9.999999974752427e-07;   // 1e-6
inline constexpr double kSingleFifth = 0.20000000298023224;            // 0.2
inline constexpr double kSingleMinusFourTenths = -0.4000000059604645;  // -0.4
inline constexpr double kSingleFiveThirds = 1.6666666418313985;        // 1/0.6
inline constexpr double kSingleTwoThousandths = 0.0020000000949949026; // 0.002
inline constexpr double kSingleNinetyFivePercentZ = 1.9600000381469727;  // 1.96
inline constexpr double kSingleNoAggregateMarker = -9.999990463256836;   // -9.99999

inline constexpr double kUtilityFloor = -675.0;
inline constexpr double kUtilityCeiling = 675.0;
inline constexpr double kExtraParameterTolerance = 1e-5;
inline constexpr double kLargestEstimatedLambda = 20.0;

}  // namespace choicefit
