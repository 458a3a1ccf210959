#pragma once
// Marginal rates of substitution of cost for the other variables of an
// alternative: the derivative of the alternative's own probability with respect
// to the variable over its derivative with respect to the alternative's cost
// variable, once from the derivatives at the sample means and once from the
// weighted aggregate derivatives of the elasticity step.
//
// In: the model, the elasticity rows and the two derivative tables (one entry per
// row, per alternative). Out: per alternative, the list of rates in column order.
#include <array>
#include <span>
#include <vector>

#include "analysis/elasticities.h"
#include "model/capacities.h"
#include "model/model_structure.h"

namespace choicefit {

struct MarginalRate {
  int variable = 0;        // variable number
  double at_means = 0;     // rate from the derivatives at the sample means
  double aggregate = 0;    // rate from the weighted aggregate derivatives
};

struct MarginalRates {
  // Elasticity row (0-based) of the cost variable of each alternative: the last
  // column of the alternative that holds it; -1 when it enters none. Without a cost
  // row the cost derivative is taken as 0, so every rate is a division by zero.
  std::array<int, kMaxAlternatives> cost_row{};
  // Per alternative with a cost variable: the rows of its other variables, one per
  // column (a variable in two columns is listed twice). Empty for an alternative
  // without a cost variable.
  std::array<std::vector<MarginalRate>, kMaxAlternatives> rates;
};

MarginalRates ComputeMarginalRates(const ModelStructure& model, std::span<const ElasticityRow> rows,
                                   std::span<const ProbabilityResponses> at_means,
                                   std::span<const ProbabilityResponses> aggregate);

}  // namespace choicefit
