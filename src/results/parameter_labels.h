#pragma once
// What each entry of the parameter vector is, for the reports and result files
// that list parameters one by one: its kind, a short name and the alternatives
// (with the variable that enters each) it belongs to.
//
// Betas: the column's variable in each alternative it enters, kind "specific" or
// "generic"; a generic beta is named after its first alternative's variable.
// Extra parameters: "theta", "phi" or "mu", named theta(k), theta(k,m), phi(k),
// mu(k) after the alternatives tied to them (the first tied entry names it).
// Nest coefficients: kind "nest", named nest(m) after the first nest tied to them,
// with the alternatives of the nests tied to them as members.
// Estimated lambdas: kind "lambda", named lambda(g) after their group.
#include <string>
#include <vector>

#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

struct ParameterMember {
  std::string alternative;  // the alternative's name
  std::string variable;     // the variable entering the column there; empty for extra parameters
};

struct ParameterLabel {
  std::string kind;  // "specific", "generic", "theta", "phi", "mu", "nest", "spread", "lambda"
  std::string name;
  std::vector<ParameterMember> members;
  // The name with a short kind in 24 characters (cut or blank-padded), for one-line listings.
  std::string Short() const;
};

std::vector<ParameterLabel> BuildParameterLabels(const ModelStructure& structure, const ExtraParameterTables& tables,
                                                 const ParameterLayout& layout);

}  // namespace choicefit
