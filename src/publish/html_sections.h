#pragma once
// The sections of the results page, each a <section> element with its heading,
// or empty when the run has nothing for it. Shared by html_report.cc only.
#include <string>

#include "publish/run_results.h"

namespace choicefit {

std::string SummarySection(const RunResults& results);
std::string EstimatesSection(const RunResults& results);
std::string SharesSection(const RunResults& results);
std::string ResidualsSection(const RunResults& results);
std::string ElasticitiesSection(const RunResults& results);
std::string DiagnosticsSection(const RunResults& results);
std::string SearchSection(const RunResults& results);
// NESTED LOGIT: the tree of the nests with their coefficients, under its own heading.
std::string NestTreeFigure(const NestSummary& summary);
// MIXED LOGIT: the density of each random coefficient, under its own heading.
std::string MixingDistributionsFigure(const MixedSummary& summary);

// A table cell with a number in FormatFigure form, right-aligned; `field` names
// the figure for readers of the page's structure (data-field).
std::string NumberCell(double value, std::string_view field = "", int significant = 5);

}  // namespace choicefit
