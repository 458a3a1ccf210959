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

// The search paths compiled into the caller's loop with the family as its own type,
// where that pays (measured: the logit, whose observation is short enough for a call
// to show); every other family runs through the interface. SearchType is taken once
// per entry; WithSearchType(type, f) then calls f(SearchTypeTag<Family>{}) per
// observation, a branch on an int that the compiler inlines.
template <class Family>
struct SearchTypeTag {
  using type = Family;
};

inline int SearchType(const ChoiceFamily& family) { return dynamic_cast<const LogitFamily*>(&family) ? 1 : 0; }

template <class F>
decltype(auto) WithSearchType(int type, F&& f) {
  if (type == 1) return f(SearchTypeTag<LogitFamily>{});
  return f(SearchTypeTag<ChoiceFamily>{});
}

}  // namespace choicefit
