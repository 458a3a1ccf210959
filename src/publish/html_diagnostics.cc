// Section 6: the correlation matrices of each alternative's columns as heat maps,
// the condition indexes with the variance-decomposition proportions (variables in
// an exact linear combination highlighted), and the choice correlations.
#include <algorithm>
#include <cmath>

#include "common/packed_matrix.h"
#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

// Condition indexes above it point to a harmful near-dependence (the usual rule of thumb).
constexpr double kHighConditionIndex = 30;

// The caller picks the background, so a value that is not finite can get a neutral colour while
// the text still shows the value itself. The field name goes into the attribute unescaped; callers
// pass fixed literals.
std::string ShadedCell(double value, Rgb colour, std::string_view field) {
  return "<td class=\"num\" data-field=\"" + std::string(field) + "\" style=\"background:" + colour.Hex() +
         ";color:" + TextColourOn(colour) + "\">" + FormatFixed(value, 3) + "</td>";
}

// Shows the lower triangle with its diagonal, row i against column j. The matrix is symmetric, so
// the upper half would only repeat it.
std::string CorrelationHeatMap(const CollinearityDiagnostics& d) {
  const int m = static_cast<int>(d.names.size());
  std::string out = "<table class=\"heat\"><thead><tr><th></th>";
  for (const std::string& name : d.names) out += "<th class=\"num\">" + HtmlEscaped(name) + "</th>";
  out += "</tr></thead><tbody>";
  for (int i = 0; i < m; ++i) {
    out += "<tr><th>" + HtmlEscaped(d.names[i]) + "</th>";
    for (int j = 0; j < m; ++j) {
      // Blank cells keep each row as wide as the header. With three names, the second row holds
      // two figures and one blank. It also means PackedOffset is asked only for j <= i.
      if (j > i) {
        out += "<td></td>";
        continue;
      }
      const double v = d.correlation[PackedOffset(i, j)];
      out += ShadedCell(v, DivergingColour(std::isfinite(v) ? v : 0), "correlation");
    }
    out += "</tr>";
  }
  return out + "</tbody></table>";
}

// One row per eigenvalue and one column per variable, so the proportions of a variable are read
// down its column.
std::string CollinearityTableHtml(const CollinearityDiagnostics& d) {
  if (!d.finite) {
    return "<p class=\"note\">No collinearity analysis: the cross-products hold a value that is not finite.</p>";
  }
  const int m = static_cast<int>(d.names.size());
  const auto flagged = [&](int i) { return std::find(d.flagged.begin(), d.flagged.end(), i) != d.flagged.end(); };
  // It takes two variables to form a combination, so a single flagged index gets neither the
  // header mark nor the closing note.
  const bool combination = d.flagged.size() >= 2;
  std::string out = "<table class=\"collinearity\"><thead><tr><th class=\"num\">No.</th><th class=\"num\">Eigenvalue"
                    "</th><th class=\"num\">Condition index</th>";
  for (int i = 0; i < m; ++i) {
    out += "<th class=\"num\"" + std::string(combination && flagged(i) ? " style=\"color:#D55E00\"" : "") + ">" +
           HtmlEscaped(d.names[i]) + (combination && flagged(i) ? " &#9873;" : "") + "</th>";
  }
  out += "</tr></thead><tbody>";
  for (int j = 0; j < m; ++j) {
    // The comparison is strict: an index of exactly 30 stays plain and 30.1 is marked. A NaN
    // compares false and stays plain too.
    const bool high = d.condition_index[j] > kHighConditionIndex;
    out += "<tr" + std::string(high ? " class=\"flagged\"" : "") + "><td class=\"num\">" + std::to_string(j + 1) +
           "</td>" + NumberCell(d.eigenvalue[j], "eigenvalue", 5) +
           NumberCell(d.condition_index[j], "condition_index", 5);
    for (int i = 0; i < m; ++i) {
      // The proportions of one eigenvalue lie next to each other, with the variable running
      // fastest. With m = 3, variable 1 on eigenvalue 2 is at 1 + 2 * 3 = 7.
      const double pi = d.proportion[static_cast<std::size_t>(i + j * m)];
      // The factor 0.9 keeps a proportion of 1 short of the shade for 1. Only the colour is
      // scaled, not the printed figure.
      out += ShadedCell(pi, ShadeColour(std::isfinite(pi) ? pi * 0.9 : 0), "proportion");
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  if (combination) {
    out += "<p class=\"note\" style=\"color:#a33\"><strong>Exact linear combination</strong> among ";
    // The flagged entries are indexes into the names, listed here in their stored order.
    for (std::size_t f = 0; f < d.flagged.size(); ++f) {
      out += (f > 0 ? ", " : "") + HtmlEscaped(d.names[static_cast<std::size_t>(d.flagged[f])]);
    }
    out += " (proportions on the smallest eigenvalue equal to 1).</p>";
  }
  return out;
}

// Each figure is shaded by its own value on the fixed scale from -1 to +1, so colours can be
// compared across rows and with the heat maps.
std::string ChoiceCorrelations(const RunResults& r) {
  std::string out = "<div><h3>Correlation of each choice with its columns</h3><table class=\"choice-correlations\">"
                    "<thead><tr><th>Alternative</th><th>Variable</th><th class=\"num\">as read</th>"
                    "<th class=\"num\">transformed</th></tr></thead><tbody>";
  for (const ChoiceCorrelationResult& c : r.choice_correlations) {
    out += "<tr><td>" + HtmlEscaped(c.alternative) + "</td><td>" + HtmlEscaped(c.variable) + "</td>" +
           ShadedCell(c.original, DivergingColour(std::isfinite(c.original) ? c.original : 0), "original") +
           ShadedCell(c.transformed, DivergingColour(std::isfinite(c.transformed) ? c.transformed : 0), "transformed") +
           "</tr>";
  }
  return out + "</tbody></table></div>";
}

}  // namespace

// Returns an empty string when there is nothing to show, which also drops the section's link from
// the page navigation. Otherwise the colour scale comes first, then a heat map and a collinearity
// table per entry, then the choice correlations.
std::string DiagnosticsSection(const RunResults& r) {
  if (r.collinearity.empty() && r.choice_correlations.empty()) return "";
  std::string out = "<section id=\"diagnostics\">\n<h2>Diagnostics</h2>\n";
  SvgCanvas bar(250, 30, "Colour scale of the correlations");
  // The bar's position t is stretched from 0..1 to -1..1: t = 0 gives -1, t = 0.5 the neutral 0
  // and t = 1 gives +1.
  DrawColourBar(bar, 2, 2, 240, 10, [](double t) { return DivergingColour(2 * t - 1); }, "-1", "+1");
  out += "<p class=\"note\">Correlations from &minus;1 (orange) to +1 (purple).</p>" + bar.Finish();
  for (const CollinearityDiagnostics& d : r.collinearity) {
    // An index beyond the names falls back to its one-based number: index 2 with two names gives
    // "3". The conditional yields a temporary string in both cases, and binding it to the
    // reference keeps it alive for the whole loop body.
    const std::string& name = static_cast<std::size_t>(d.alternative) < r.alternative_names.size()
                                  ? r.alternative_names[static_cast<std::size_t>(d.alternative)]
                                  : std::to_string(d.alternative + 1);
    out += "<h3>Alternative " + HtmlEscaped(name) +
           (d.kind == CorrelationKind::kOriginal ? ": variables as read" : ": transformed variables") + "</h3>\n";
    out += "<div class=\"cards\"><div>" + CorrelationHeatMap(d) + "</div><div>" + CollinearityTableHtml(d) +
           "</div></div>\n";
  }
  if (!r.collinearity.empty()) {
    out += "<p class=\"note\">Rows in bold: condition index above 30. The proportions show how much of each "
           "variable&rsquo;s variance goes with each eigenvalue.</p>\n";
  }
  if (!r.choice_correlations.empty()) out += ChoiceCorrelations(r);
  return out + "</section>\n";
}

}  // namespace choicefit
