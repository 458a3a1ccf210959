// Section 5: own and cross elasticities at the sample means and aggregate, on a
// diverging colour scale, and the marginal rates of substitution.
#include <algorithm>
#include <cmath>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

// A dummy's row holds the change of the probabilities when it is switched on, the others elasticities.
double Figure(const ElasticityResultRow& row, bool aggregate, std::size_t k) {
  // The flag selects the set of responses and the row's dummy mark selects the array within it; k
  // is the alternative whose probability responds.
  const ProbabilityResponses& responses = aggregate ? row.aggregate : row.at_means;
  return row.dummy ? responses.change[k] : responses.elasticity[k];
}

// Works in two passes, because the colour of a cell depends on the largest magnitude in the whole
// table. Each table has its own scale, so equal colours in the two tables need not mean equal
// figures.
std::string ElasticityTable(const RunResults& r, bool aggregate) {
  const std::size_t n = r.alternative_names.size();
  double largest = 0;
  for (const ElasticityResultRow& row : r.elasticities) {
    for (std::size_t k = 0; k < n; ++k) {
      const double v = Figure(row, aggregate, k);
      // An infinite value must stay out of the maximum, since dividing by it would turn each
      // finite figure into 0 and remove all shading. Dummy changes and elasticities enter the same
      // maximum.
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
  }
  const std::string kind = aggregate ? "aggregate" : "at_means";
  std::string out = "<div><h3>" + std::string(aggregate ? "Aggregate" : "At the sample means") +
                    "</h3><table class=\"elasticities\" data-kind=\"" + kind +
                    "\"><thead><tr><th>Alternative</th><th>Variable</th>";
  for (const std::string& name : r.alternative_names) out += "<th class=\"num\">P(" + HtmlEscaped(name) + ")</th>";
  out += "</tr></thead><tbody>";
  for (std::size_t i = 0; i < r.elasticities.size(); ++i) {
    const ElasticityResultRow& row = r.elasticities[i];
    out += "<tr data-row=\"" + std::to_string(i + 1) + "\"><td>" + HtmlEscaped(row.alternative) + "</td><td>" +
           HtmlEscaped(row.variable) + (row.dummy ? " <small>(dummy)</small>" : "") + "</td>";
    for (std::size_t k = 0; k < n; ++k) {
      const double v = Figure(row, aggregate, k);
      // Figures are scaled to -1..1: with a largest magnitude of 2, a value of -0.5 is coloured as
      // -0.25. If all finite figures are zero, or none is finite, the test on largest avoids a
      // division by zero and gives the neutral colour.
      const Rgb colour = DivergingColour(largest > 0 && std::isfinite(v) ? v / largest : 0);
      // The row carries its alternative by name, so the match with the column is made by name and
      // not by index.
      const bool own = r.alternative_names[k] == row.alternative;
      out += "<td class=\"num" + std::string(own ? " own" : "") + "\" style=\"background:" + colour.Hex() +
             ";color:" + TextColourOn(colour) + (own ? ";font-weight:700" : "") + "\">" + FormatFigure(v, 4) + "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  SvgCanvas bar(250, 30, "Colour scale of the elasticities");
  // The bar uses the same colours as the cells, and its ends are labelled with the magnitude that
  // the cells were divided by.
  DrawColourBar(bar, 2, 2, 240, 10, [](double t) { return DivergingColour(2 * t - 1); },
                FormatFigure(-largest, 3), "+" + FormatFigure(largest, 3));
  return out + bar.Finish() + "</div>";
}

// Rates are printed without shading and enter no common scale; each row names the variable that
// the rate is taken against.
std::string MarginalRateTable(const RunResults& r) {
  std::string out = "<div><h3>Marginal rates of substitution</h3><table class=\"rates\"><thead><tr>"
                    "<th>Alternative</th><th>Variable</th><th>Against</th><th class=\"num\">At the means</th>"
                    "<th class=\"num\">Aggregate</th></tr></thead><tbody>";
  for (const MarginalRateResult& m : r.marginal_rates) {
    out += "<tr><td>" + HtmlEscaped(m.alternative) + "</td><td>" + HtmlEscaped(m.variable) + "</td><td>" +
           HtmlEscaped(m.cost_variable) + "</td>" + NumberCell(m.at_means, "at_means") +
           NumberCell(m.aggregate, "aggregate") + "</tr>";
  }
  return out + "</tbody></table></div>";
}

}  // namespace

// Either part may be missing: the note and both tables depend on the elasticities alone, the rates
// on their own list. With neither, the empty result leaves the section out of the page and its
// navigation.
std::string ElasticitiesSection(const RunResults& r) {
  if (r.elasticities.empty() && r.marginal_rates.empty()) return "";
  std::string out = "<section id=\"elasticities\">\n<h2>Elasticities</h2>\n";
  if (!r.elasticities.empty()) {
    out += "<p class=\"note\">Row: the variable that changes, in its alternative; column: the probability that "
           "responds. Own elasticities in bold. A dummy&rsquo;s row shows the change of the probabilities when it "
           "is switched on.</p>\n<div class=\"cards\">" +
           ElasticityTable(r, false) + ElasticityTable(r, true) + "</div>\n";
  }
  if (!r.marginal_rates.empty()) out += MarginalRateTable(r);
  return out + "</section>\n";
}

}  // namespace choicefit
