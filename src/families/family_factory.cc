/*
 * Selects the shared family object through which a variant's numerators and derivatives are
 * computed.
 */
#include "families/family_factory.h"

#include <stdexcept>
#include <string>

#include "families/dogit/generalized_dogit_family.h"
#include "families/dogit/standard_dogit_family.h"
#include "families/ipt/bt_ipt_family.h"
#include "families/ipt/lin_ipt_family.h"
#include "families/logit/logit_family.h"
#include "families/mev/mev_family.h"
#include "families/mev/nested_generator.h"

namespace choicefit {

const ChoiceFamily& FamilyOf(Variant variant) {
  // Function-local statics are built once, on the first call, even when threads race to it. The
  // returned reference stays usable until the program's static objects are destroyed, and callers
  // must not delete it.
  static const LogitFamily kLogit;
  static const StandardDogitFamily kStandardDogit;
  static const GeneralizedDogitFamily kGeneralizedDogit;
  static const LinIptFamily kLinIpt;
  static const BtIptFamily kBtIpt;
  static const MevFamily<NestedGenerator> kNested;
  switch (variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      return kLogit;
    case Variant::kStandardDogit:
      return kStandardDogit;
    case Variant::kGeneralizedDogit:
      return kGeneralizedDogit;
    case Variant::kLinIptLogit:
      return kLinIpt;
    case Variant::kBtIptLogit:
      return kBtIpt;
    case Variant::kNestedLogit:
      return kNested;
  }
  // Reached by a value without a case above, such as an enumerator added without its family.
  throw std::invalid_argument("no model family for variant " + std::to_string(static_cast<int>(variant)));
}

}  // namespace choicefit
