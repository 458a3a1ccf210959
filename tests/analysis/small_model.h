#pragma once
// A small hand-made model for the analysis tests, and an independent evaluation of
// its probabilities written straight from the model's formulas.
//
// Three model alternatives (choice fields 1, 2 and 4 of four), seven variables:
//   1 CONSTANT, 2 COST_A, 3 COST_B, 4 COST_C, 5 INCOME (socio-economic),
//   6 CHILD (listed real dummy), 7 WEIGHT.
// Seven columns:
//   c0 constant of alternative 0, c1 constant of alternative 1,
//   c2 cost (COST_A, COST_B, COST_C), lambda group 1 when lambdas are on,
//   c3 income in alternative 0, c4 income in alternative 1,
//   c5 CHILD in alternative 2, c6 COST_C again in alternative 2, lambda group 2
//   when lambdas are on.
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_inputs.h"
#include "common/run_settings.h"
#include "model/column_statistics.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_layout.h"
#include "model/parameter_set.h"

namespace choicefit::analysis_test {

struct SmallModel {
  ModelStructure model;
  ColumnStatistics stats;
  ExtraParameterTables tables;
  ParameterLayout layout;
  ParameterSet parameters;
  RunSettings settings;
  VariantNames names;
  std::vector<double> x;
  AltColumnTable<double> cstu{};

  AnalysisInputs Inputs() const { return {model, stats, tables, layout, parameters, settings, names, x, cstu}; }
};

inline SmallModel MakeSmallModel(Variant variant, bool lambdas) {
  SmallModel s;
  ModelStructure& m = s.model;
  m.nopt = static_cast<int>(variant);
  m.nvax = 7;
  m.nvar = 7;
  m.nalt = 4;
  m.ndv = 3;
  m.niv = 7;
  m.alternative_code = {1, 2, 4};
  m.variable[0] = {1, 0, 2, 5, 0, 0, 0};
  m.variable[1] = {0, 1, 3, 0, 5, 0, 0};
  m.variable[2] = {0, 0, 4, 0, 0, 6, 4};
  m.column_count = {3, 3, 3};
  m.has_constant = {1, 1, 0};
  m.listed_dummies = {{6, 2}, {6, 3}};  // the last entry decides: real dummy
  m.socio_economic_variables = {5};
  m.socio_economic_flag[0][3] = 1;
  m.socio_economic_flag[1][4] = 1;
  m.cost_variable = {2, 3, 4};
  m.variable_names = {"CONSTANT  ", "COST_A    ", "COST_B    ", "COST_C    ",
                      "INCOME    ", "CHILD     ", "WEIGHT    "};
  m.alternative_names = {"AIR       ", "BUS       ", "UNUSED    ", "CAR       "};
  if (lambdas) {
    m.nlam = 2;
    m.lambda_group[2] = 1;
    m.lambda_group[6] = 2;
    m.lambda_type = {1, 1};
    m.lambda_value = {0.5, 1.3};
    m.estimated_lambda_groups = {1, 2};
  }

  ColumnStatistics& st = s.stats;
  st.nobs = 4;
  st.sample_share = {0.5, 0.25, 0.0, 0.25};
  st.scale_factor = {1, 1, 1, 1, 1, 1, 1};
  st.elasticity_mean[0] = {1, 0, 30, 40, 0, 0, 0};
  st.elasticity_mean[1] = {0, 1, 20, 0, 42, 0, 0};
  st.elasticity_mean[2] = {0, 0, 15, 0, 0, 0.3, 15};
  st.nonzero_mean[0] = {1, 0, 30, 40, 0, 0, 0};
  st.nonzero_mean[1] = {0, 1, 20, 0, 42, 0, 0};
  st.nonzero_mean[2] = {0, 0, 15, 0, 0, 1.0, 15};

  s.settings.nopt = m.nopt;
  s.settings.ndv = 3;
  s.settings.nwt = 7;
  s.settings.namevt = "SMALL";
  s.settings.numvt = 5;

  s.names.short_name = "LOGIT     ";
  s.names.elasticity_file = "ElaPxUx5.txt";

  s.x = {0.4, -0.3, -0.05, 0.02, -0.01, 0.6, -0.02};
  ExtraParameterTables& t = s.tables;
  switch (variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      break;
    case Variant::kStandardDogit:
      t.theta = {0.1, 0.25, 0.05};
      t.theta_index = {1, 2, 3};
      t.n_theta = 3;
      for (int i = 0; i < 3; ++i) s.x.push_back(std::sqrt(t.theta[i]));
      s.names.short_name = "S-DOGIT   ";
      break;
    case Variant::kGeneralizedDogit: {
      // (0,1) and (0,2) share the first parameter.
      t.theta_pair[0] = {0, 0.1, 0.1};
      t.theta_pair[1] = {0.05, 0, 0.2};
      t.theta_pair[2] = {0.08, 0.12, 0};
      t.theta_pair_index[0] = {0, 1, 1};
      t.theta_pair_index[1] = {2, 0, 3};
      t.theta_pair_index[2] = {4, 5, 0};
      t.n_theta = 5;
      for (double v : {0.1, 0.05, 0.2, 0.08, 0.12}) s.x.push_back(std::sqrt(v));
      s.names.short_name = "G-DOGIT   ";
      break;
    }
    case Variant::kLinIptLogit:
      // mu(0) and mu(1) share one parameter.
      t.phi = {0.3, 0.6, 0.45};
      t.phi_index = {1, 2, 3};
      t.mu = {0.2, 0.2, 0.3};
      t.mu_index = {1, 1, 2};
      t.n_phi = 3;
      t.n_mu = 2;
      for (double v : {0.3, 0.6, 0.45, 0.2, 0.3}) s.x.push_back(v);
      s.names.short_name = "LIN-IPT-L ";
      break;
    case Variant::kBtIptLogit:
      // phi(1) is fixed.
      t.phi = {0.4, 0.2, 0.7};
      t.phi_index = {1, 0, 2};
      t.mu = {0.5, 0.3, 0.1};
      t.mu_index = {1, 2, 3};
      t.n_phi = 2;
      t.n_mu = 3;
      for (double v : {0.4, 0.7, 0.5, 0.3, 0.1}) s.x.push_back(v);
      s.names.short_name = "BT-IPT-L  ";
      break;
    case Variant::kNestedLogit:
      // Alternatives 1 and 2 in one nest, 3 alone.
      t.n_nests = 1;
      t.nest = {1, 1, 0};
      t.nest_lambda = {0.6};
      t.nest_lambda_index = {1};
      t.n_nest_lambda = 1;
      s.x.push_back(0.6);
      s.names.short_name = "NESTED-L  ";
      break;
  }
  if (lambdas) {
    s.x.push_back(0.5);
    s.x.push_back(1.3);
  }
  s.layout = ComputeParameterLayout(m, t);
  s.parameters = BuildParameterSet(m, t, s.layout);
  return s;
}

inline double ReferenceBoxCox(double x, double lambda) {
  if (x <= 0) return 0;
  return std::fabs(lambda) < 1e-4 ? std::log(x) : (std::pow(x, lambda) - 1) / lambda;
}

// Probabilities of the model written out directly: utilities from the column
// values value(i, k) (raw units; the unit factor and the Box-Cox transformation
// are applied here), the numerators of the variant without bounds, P = N / S over
// the alternatives with available[i]. Also returns E and S through the pointers.
template <class ValueOf>
std::array<double, 3> ReferenceProbabilities(const SmallModel& s, ValueOf value, std::array<bool, 3> available,
                                             std::array<double, 3>* e_out = nullptr, double* s_out = nullptr) {
  const ModelStructure& m = s.model;
  const ExtraParameterTables& t = s.tables;
  std::array<double, 3> e{};
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int k = 0; k < m.niv; ++k) {
      if (m.variable[i][k] == 0) continue;
      const double unit = (s.settings.nscale == 0 || s.settings.nscale == 1) ? 1.0 : s.stats.scale_factor[k];
      double z = unit * value(i, k);
      if (m.lambda_group[k] > 0) z = ReferenceBoxCox(z, m.lambda_value[m.lambda_group[k] - 1]);
      v += s.x[k] * z;
    }
    e[i] = std::exp(v);
  }
  std::array<double, 3> n{};
  double total_e = 0;
  for (int i = 0; i < 3; ++i) total_e += available[i] ? e[i] : 0;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    if (!available[i]) continue;
    switch (m.variant()) {
      case Variant::kLogit:
      case Variant::kMixedLogit:
        n[i] = e[i];
        break;
      case Variant::kStandardDogit:
        n[i] = e[i] + t.theta[i] * total_e;
        break;
      case Variant::kGeneralizedDogit:
        n[i] = e[i];
        for (int j = 0; j < 3; ++j) n[i] += available[j] ? t.theta_pair[i][j] * e[j] : 0;
        break;
      case Variant::kLinIptLogit:
        n[i] = std::pow(1 + t.phi[i] * e[i], 1 / t.phi[i]) - t.mu[i];
        break;
      case Variant::kBtIptLogit:
        n[i] = std::exp((std::pow(e[i] + t.mu[i], t.phi[i]) - 1) / t.phi[i]);
        break;
      case Variant::kNestedLogit: {
        // exp(V/l) S^(l - 1) in the nest, S the sum of exp(V/l) over its available members
        if (t.nest[i] == 0) {
          n[i] = e[i];
          break;
        }
        const double l = t.nest_lambda[t.nest[i] - 1];
        double nest_sum = 0;
        for (int j = 0; j < 3; ++j) nest_sum += available[j] && t.nest[j] == t.nest[i] ? std::pow(e[j], 1 / l) : 0;
        n[i] = std::pow(e[i], 1 / l) * std::pow(nest_sum, l - 1);
        break;
      }
    }
    sum += n[i];
  }
  std::array<double, 3> p{};
  for (int i = 0; i < 3; ++i) p[i] = available[i] ? n[i] / sum : 0;
  if (e_out != nullptr) *e_out = e;
  if (s_out != nullptr) *s_out = sum;
  return p;
}

// A raw record: variables 1..7, then the four choice fields (field 3 unused).
inline std::vector<double> RawRecord(double cost_a, double cost_b, double cost_c, double income, double child,
                                     double weight, std::array<double, 3> choice) {
  return {1.0, cost_a, cost_b, cost_c, income, child, weight, choice[0], choice[1], 9.0, choice[2]};
}

// Column value of alternative i and column k from a raw record.
inline double RawColumnValue(const SmallModel& s, const std::vector<double>& raw, int i, int k) {
  const int a = s.model.variable[i][k];
  return a == 0 ? 0.0 : raw[a - 1];
}

}  // namespace choicefit::analysis_test
