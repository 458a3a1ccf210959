#pragma once
// A utility written with names, split into its terms: each a parameter times an
// expression of the data, a parameter alone (a constant), or a parameter times
// boxcox(data, LAMBDA). Utilities are linear in the parameters: a term with two
// parameters, a parameter inside a function or in a denominator, or a term without
// a parameter is refused with a message that says which.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modelfile/expression.h"

namespace choicefit::modelfile {

struct UtilityTerm {
  std::string parameter;
  bool constant = false;  // the parameter alone; `data` is then empty
  Expression data;        // the data factor, signs and divisors included
  std::string lambda;     // boxcox(data, lambda): the lambda parameter, else empty
  SourcePlace place;      // the parameter's place
};

using IsParameter = std::function<bool(std::string_view name)>;

// Throws IoError naming the file, line and column of the offending part.
std::vector<UtilityTerm> SplitUtility(const Expression& utility, std::string_view file,
                                      const IsParameter& is_parameter);

}  // namespace choicefit::modelfile
