#pragma once
// The one place that maps the deck's variant to its family. The families are
// stateless and immutable, so one instance of each serves every run and thread.
#include "families/choice_family.h"
#include "model/model_structure.h"

namespace choicefit {

// The family whose probabilities the variant's observations follow; the mixed logit's
// is the logit (its persons and draws are a layer above the family).
const ChoiceFamily& FamilyOf(Variant variant);

}  // namespace choicefit
