#pragma once
// Limiting cases of phi in the IPT families (kExtraParameterTolerance = tol). The
// numerators of the likelihood and the predictions take the limit when
//   LIN-IPT: not phi > tol         (phi <= tol, and a phi that is not a number)
//   BT-IPT:  not |phi| >= tol      (|phi| < tol, and a phi that is not a number)
// and the derivatives when
//   LIN-IPT: phi <= tol,   BT-IPT: |phi| <= tol.
// So exactly at |phi| = tol a BT-IPT numerator takes its power form while its
// derivatives take their limiting form. These are the rules every estimate has been
// computed with; they differ on purpose and stay as they are.
// The limiting numerators do not read phi. A free phi at its limit is held as 0
// (HoldLimitingParameters, once per entry or per prediction pass); the derivatives
// then read that 0, as they always have.
#include <cmath>

#include "common/exact_constants.h"
#include "model/extra_parameters.h"

namespace choicefit {

inline bool LinIptNumeratorAtLimit(double phi) { return !(phi > kExtraParameterTolerance); }
inline bool BtIptNumeratorAtLimit(double phi) { return !(std::fabs(phi) >= kExtraParameterTolerance); }
inline bool LinIptDerivativeAtLimit(double phi) { return phi <= kExtraParameterTolerance; }
inline bool BtIptDerivativeAtLimit(double phi) { return std::fabs(phi) <= kExtraParameterTolerance; }

// Sets every free phi entry (phi_index > 0) of the first ndv alternatives that is at
// its limit by the numerator rule `at_limit` to 0; returns the alternatives set.
template <class AtLimit>
unsigned HoldLimitingPhiAsZero(int ndv, ExtraParameterTables& tables, AtLimit at_limit) {
  unsigned set = 0;
  for (int k = 0; k < ndv; ++k) {
    if (tables.phi_index[k] > 0 && at_limit(tables.phi[k])) {
      tables.phi[k] = 0;
      set |= 1u << k;
    }
  }
  return set;
}

}  // namespace choicefit
