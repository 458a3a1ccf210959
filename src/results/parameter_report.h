#pragma once
// The estimates of the final entry: every beta per alternative, the extra
// parameters of the variant and the Box-Cox lambdas, with standard errors,
// t-values and gradients, on the report and in the results table file.
//
// ComputeParameterEstimates turns the parameter vector, the gradient of the
// log-likelihood and the covariance matrices into the numbers of the report;
// WriteParameterReport prints the head, the inversion messages, the betas, the
// extra parameters, the lambdas and the closing rule (the goodness of fit follows).
#include <array>
#include <string_view>
#include <span>
#include <vector>

#include "common/run_settings.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_set.h"
#include "results/covariance_matrices.h"

namespace choicefit {

class TextChannel;

// By 0-based position p of the parameter vector unless stated.
struct ParameterEstimates {
  int free_count = 0;         // n
  int conditional_count = 0;  // n_c
  bool lambdas_estimated = false;
  std::vector<double> value;        // betas, theta (the square of its entry), phi, mu, lambdas
  std::vector<double> std_error;    // se_u
  std::vector<double> t_value;      // value / se_u
  std::vector<double> t_value_one;  // (value - 1) / se_u, shown for phi, mu and lambdas
  std::vector<double> gradient;     // dLL/dp (theta entries: with respect to theta itself)
  // By column j.
  std::array<double, kMaxColumns> conditional_std_error{};  // condste = se_c
  std::array<double, kMaxColumns> conditional_t_value{};    // cstu: value / se_c with estimated lambdas, else t_value
  // cstu by (alternative, column), kept for the elasticity report; 0 where A(k, j) = 0.
  AltColumnTable<double> cstu{};
};

// x: the parameter vector at the best point, in unscaled units (at least n entries).
// parameters: the model's values of x (theta as the square of its entry).
// ll_gradient: the gradient of LL (not of f) before the sign change and the theta
// conversion (at least n entries). Throws std::length_error when either is short.
ParameterEstimates ComputeParameterEstimates(const ModelStructure& structure, const ParameterLayout& layout,
                                             const ParameterSet& parameters, std::span<const double> x,
                                             std::span<const double> ll_gradient,
                                             const CovarianceMatrices& covariance);

// Everything the report and the table need besides the numbers.
struct ParameterReportContext {
  const ModelStructure& structure;
  const ExtraParameterTables& tables;  // the deck's index tables, printed in the results table
  const ParameterLayout& layout;
  const ParameterSet& parameters;  // which entries are estimated, where, and the fixed values
  const RunSettings& settings;  // NAMEVT, NUMVT, NAMEDEP
  const VariantNames& names;    // the 17-character variant name
  // Where the standard errors come from, one line under the column heading when not
  // empty (the variants whose errors are not from the final entry's own matrix).
  std::string_view error_source = {};
  int persons = 0;  // MIXED LOGIT: the persons of the estimation sample

};

void WriteParameterReport(const ParameterReportContext& context, const CovarianceMatrices& covariance,
                          const ParameterEstimates& estimates, TextChannel& report, TextChannel& table);

}  // namespace choicefit
