#pragma once
// What every post-estimation report reads: the model and its statistics, the
// estimated parameters and the settings, as held at the final entry of the full
// model. Nothing here is changed by the reports.
//
// Units: with NSCALE = 1 the final entry has converted the betas to raw units, so
// they combine with the raw data as they stand. With any other non-zero NSCALE the
// betas stay in scaled units; the reports then apply each column's scale factor to
// the raw values they read, so utilities come out as in the estimation.
// ColumnUnitFactor gives the factor to apply: the column's scale factor in that
// case, 1 otherwise.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_settings.h"
#include "model/column_statistics.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_set.h"
#include "model/utility_function.h"

namespace choicefit {

struct AnalysisInputs {
  const ModelStructure& model;
  const ColumnStatistics& statistics;
  const ExtraParameterTables& tables;
  const ParameterLayout& layout;
  const ParameterSet& parameters;
  const RunSettings& settings;
  const VariantNames& names;
  std::span<const double> x;           // parameter vector (0-based), betas at 0..niv-1
  const AltColumnTable<double>& cstu;  // t-value per (alternative, column) of the parameter report
  // MIXED LOGIT: x above holds the means of the coefficients (the analyses at the means);
  // the predictions of the prediction sample average over the draws from the estimated
  // parameters (b, s) and take their errors from their covariance (packed like the one
  // the analyses are given). Prediction observation t (1-based) is person persons + t - 1
  // of the draws. The aggregate elasticities average over the draws of the estimation
  // persons, person n holding observations person_start[n] .. person_start[n + 1] - 1
  // (0-based; the last entry is the number of observations).
  std::span<const double> estimated_x = {};
  std::span<const double> estimated_covariance = {};
  int persons = 0;
  std::span<const int> person_start = {};
};

// Factor that turns a raw value of column j into the units of its beta.
inline double ColumnUnitFactor(const AnalysisInputs& in, int j) {
  if (in.settings.nscale == 0 || in.settings.nscale == 1) return 1.0;
  return in.statistics.scale_factor[j];
}

// The utilities as the reports compute them from the raw records: every column's raw
// values times its ColumnUnitFactor.
inline UtilityFunction ReportUtilities(const AnalysisInputs& in) {
  std::array<double, kMaxColumns> unit{};
  const int niv = in.model.niv;
  for (int j = 0; j < niv; ++j) unit[static_cast<std::size_t>(j)] = ColumnUnitFactor(in, j);
  return UtilityFunction(in.model, std::span<const double>(unit.data(), static_cast<std::size_t>(niv)));
}

// Weight of an observation from its raw record: variable NWT, or 1 when NWT is 0.
inline double ObservationWeight(const RunSettings& settings, std::span<const double> raw_record) {
  return settings.nwt > 0 ? raw_record[settings.nwt - 1] : 1.0;
}

// A name as a fixed field of 10 characters: cut, or padded with blanks on the right.
inline std::string NameField(std::string_view name) {
  std::string field(name.substr(0, kNameLength));
  field.resize(kNameLength, ' ');
  return field;
}

// The names of the model alternatives 0..ndv-1 as fields of 10 characters.
inline std::vector<std::string> ModelAlternativeNames(const ModelStructure& model) {
  std::vector<std::string> names;
  for (int k = 0; k < model.ndv; ++k) names.push_back(NameField(model.AlternativeName(k)));
  return names;
}

}  // namespace choicefit
