#pragma once
// The one place that maps the deck's variant to its family. The families are
// stateless and immutable, so one instance of each serves every run and thread.
#include "families/choice_family.h"
#include "families/logit/logit_family.h"
#include "model/model_structure.h"

namespace choicefit {

// The family whose probabilities the variant's observations follow; the mixed logit's
// is the logit (its persons and draws are a layer above the family).
const ChoiceFamily& FamilyOf(Variant variant);

// Calls f(family) with the family as its own type where its search path pays for being
// compiled into the caller's loop (measured: the logit, whose observation is short
// enough for a call to show), and as a ChoiceFamily otherwise. Meant for once per
// entry, choosing the loop; f must return the same type for every family.
template <class F>
decltype(auto) WithSearchType(const ChoiceFamily& family, F&& f) {
  if (const auto* logit = dynamic_cast<const LogitFamily*>(&family)) return f(*logit);
  return f(family);
}

}  // namespace choicefit
