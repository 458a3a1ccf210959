// Section 2: the estimates as the report groups them (the betas per alternative,
// the variant's extra parameters, the Box-Cox lambdas) with their intervals, and
// forest plots of the parameters that share units.
#include <algorithm>
#include <cmath>
#include <map>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

// Splits the parameters for both the tables and the forest plots. What is not a beta counts as a
// lambda or, failing that, as an extra parameter, so a new kind lands among the extras.
bool IsBeta(const ParameterResult& p) { return p.label.kind == "specific" || p.label.kind == "generic"; }

// NaN stands for a missing robust error. One parameter that has a value is enough to switch the
// robust columns on in all the tables.
bool AnyRobust(const RunResults& r) {
  return std::any_of(r.parameters.begin(), r.parameters.end(),
                     [](const ParameterResult& p) { return !std::isnan(p.robust_std_error); });
}

// Leaves the table and its body open; the caller adds the rows and the closing tags. Row must get
// the same robust flag, or the six or eight headings no longer match the cells.
std::string TableHead(std::string_view first, bool robust) {
  std::string out = "<table class=\"estimates\"><thead><tr><th>" + std::string(first) +
                    "</th><th>Kind</th><th class=\"num\">Estimate</th><th class=\"num\">Std. error</th>"
                    "<th class=\"num\">t</th>";
  if (robust) out += "<th class=\"num\">Robust s.e.</th><th class=\"num\">Robust t</th>";
  return out + "<th class=\"num\">95 % interval</th></tr></thead><tbody>";
}

// The caller supplies the name, because a beta is listed under its variable in each alternative
// and other parameters under their own label. The data-parameter number is one-based and stays the
// same wherever the parameter is repeated.
std::string Row(const RunResults& r, std::size_t index, std::string_view name, bool robust) {
  const ParameterResult& p = r.parameters[index];
  std::string out = "<tr data-parameter=\"" + std::to_string(index + 1) + "\"><td>" + HtmlEscaped(name) + "</td><td>" +
                    HtmlEscaped(p.label.kind) + "</td>" + NumberCell(p.estimate, "estimate") +
                    NumberCell(p.std_error, "std_error") + NumberCell(p.t_value, "t_value", 4);
  if (robust) {
    out += NumberCell(p.robust_std_error, "robust_std_error") + NumberCell(p.robust_t_value, "robust_t_value", 4);
  }
  out += "<td class=\"num\"><span data-field=\"lower_95\">" + FormatFigure(p.lower_95) +
         "</span> &hellip; <span data-field=\"upper_95\">" + FormatFigure(p.upper_95) + "</span></td></tr>";
  return out;
}

// Keeps an index into the run's parameters instead of the figures, with the label that suits the
// plot it appears in.
struct ForestRow {
  std::string label;
  std::size_t index;
};

// Estimates as dots with their 95 % intervals as bars, one row each, on one scale with a zero line.
std::string ForestPlot(const RunResults& r, std::string_view title, const std::vector<ForestRow>& rows) {
  constexpr double kRowHeight = 20;
  constexpr double kWidth = 360;
  // Starting both ends at 0 keeps the zero line inside the plot: estimates between 2 and 3 still
  // give a range that begins at 0.
  double lo = 0;
  double hi = 0;
  std::size_t longest = 4;
  for (const ForestRow& row : rows) {
    const ParameterResult& p = r.parameters[row.index];
    for (const double v : {p.estimate, p.lower_95, p.upper_95}) {
      // A missing or infinite limit would spoil the common scale, so only finite figures widen it.
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    longest = std::max(longest, row.label.size());
  }
  NiceDomain(lo, hi, 4);
  // The margin follows the longest label: 10 characters take 12 + 66 = 78 units, and from 21
  // characters on the cap of 150 applies. The length is counted in bytes, so accented letters
  // count more than once.
  const double left = std::min(150.0, 12 + 6.6 * static_cast<double>(longest));
  const double height = 22 + kRowHeight * static_cast<double>(rows.size()) + 22;
  const PlotArea area = MakePlotArea(kWidth, height, left, 14, 22, 22, lo, hi, 0, 1);
  SvgCanvas canvas(kWidth, height, "Forest plot: " + std::string(title), "forest");
  canvas.Text(left, 14, title, "start", "axis-title");
  const std::vector<double> ticks = NiceTicks(lo, hi, 4);
  // TickLabel needs the distance between ticks; a single tick has none, so 1 stands in.
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  for (const double tick : ticks) {
    const double x = area.x(tick);
    canvas.Line(x, area.top, x, area.bottom, "grid");
    canvas.Text(x, area.bottom + 14, TickLabel(tick, step), "middle", "tick");
  }
  canvas.Line(area.left, area.bottom, area.right, area.bottom, "axis");
  canvas.Line(area.x(0), area.top, area.x(0), area.bottom, "zero");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParameterResult& p = r.parameters[rows[i].index];
    // The half puts the dot and its bar in the middle of the row's 20 units.
    const double y = area.top + kRowHeight * (static_cast<double>(i) + 0.5);
    canvas.Text(left - 8, y + 4, rows[i].label, "end", "label");
    // The bar needs both limits but the dot only the estimate, so a parameter without a standard
    // error still shows as a dot.
    if (std::isfinite(p.lower_95) && std::isfinite(p.upper_95)) {
      canvas.Line(area.x(p.lower_95), y, area.x(p.upper_95), y, "ci");
    }
    if (std::isfinite(p.estimate)) {
      // Raw markup is used to nest a title, which browsers show as a tooltip; the label therefore
      // has to be escaped here.
      canvas.Raw("<circle cx=\"" + Coordinate(area.x(p.estimate)) + "\" cy=\"" + Coordinate(y) +
                 "\" r=\"3.5\" class=\"est\"><title>" + HtmlEscaped(rows[i].label) + ": " + FormatFigure(p.estimate) +
                 " [" + FormatFigure(p.lower_95) + ", " + FormatFigure(p.upper_95) + "]</title></circle>");
    }
  }
  return "<figure>" + canvas.Finish() + "</figure>";
}

}  // namespace

// Builds the tables first, then the optional nest and mixing figures, then the forest plots. All
// tables share one robust flag, so their columns agree.
std::string EstimatesSection(const RunResults& r) {
  if (r.parameters.empty()) return "";
  const bool robust = AnyRobust(r);
  std::string out = "<section id=\"estimates\">\n<h2>Estimates</h2>\n";
  out += "<p class=\"note\">95 % intervals: estimate &plusmn; 1.96 standard errors.";
  // The reason for missing robust errors is given only when no parameter has one; otherwise the
  // note names the method.
  if (!robust && !r.robust.unavailable.empty()) {
    out += " Robust standard errors: " + HtmlEscaped(r.robust.unavailable) + ".";
  } else if (robust) {
    out += " Robust standard errors from the " + HtmlEscaped(r.robust.method) + ".";
  }
  out += "</p>\n<div class=\"cards\">\n";

  // The betas per alternative, in the report's order; a generic beta shows in each alternative it enters.
  for (const std::string& alternative : r.alternative_names) {
    // Rows are collected before the heading is written, so an alternative without betas leaves no
    // empty table.
    std::string rows;
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      if (!IsBeta(r.parameters[i])) continue;
      for (const ParameterMember& m : r.parameters[i].label.members) {
        if (m.alternative == alternative) rows += Row(r, i, m.variable, robust);
      }
    }
    if (rows.empty()) continue;
    out += "<div><h3>Alternative " + HtmlEscaped(alternative) + "</h3>" + TableHead("Variable", robust) + rows +
           "</tbody></table></div>\n";
  }
  // One pass sorts the remaining parameters into two tables and keeps their order within each.
  std::string extra;
  std::string lambdas;
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    const ParameterResult& p = r.parameters[i];
    if (IsBeta(p)) continue;
    (p.label.kind == "lambda" ? lambdas : extra) += Row(r, i, p.label.name, robust);
  }
  if (!extra.empty()) {
    out += "<div><h3>Extra parameters</h3>" + TableHead("Parameter", robust) + extra + "</tbody></table></div>\n";
  }
  if (!lambdas.empty()) {
    out += "<div><h3>Box-Cox transformations</h3>" + TableHead("Parameter", robust) + lambdas +
           "</tbody></table></div>\n";
  }
  out += "</div>\n";
  if (r.nests) out += NestTreeFigure(*r.nests);
  if (r.mixed) out += MixingDistributionsFigure(*r.mixed);

  // Forest plots: betas of one name (a variable, or the constants) share units and
  // are compared across alternatives; extra parameters and lambdas form one group each.
  std::vector<std::string> order;
  // The map sorts its keys by name, so the separate order list is what keeps the plots in order of
  // first appearance.
  std::map<std::string, std::vector<ForestRow>> groups;
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    const ParameterResult& p = r.parameters[i];
    std::string key;
    std::string label;
    if (IsBeta(p)) {
      // The suffix keeps a generic beta out of the group of alternative-specific betas with the
      // same name.
      key = p.label.kind == "generic" ? p.label.name + " (generic)" : p.label.name;
      // A specific beta is labelled by the alternative of its first member; a generic one, or one
      // without members, by "all".
      label = p.label.kind == "generic" || p.label.members.empty() ? "all" : p.label.members.front().alternative;
    } else {
      key = p.label.kind == "lambda" ? "Box-Cox lambdas" : "extra parameters";
      label = p.label.name;
    }
    // This test must come before the next line, because indexing the map creates the key and the
    // plot would never be listed.
    if (!groups.contains(key)) order.push_back(key);
    groups[key].push_back({label, i});
  }
  out += "<h3>Estimates with 95 % intervals</h3>\n<div class=\"cards forests\">\n";
  for (const std::string& key : order) out += ForestPlot(r, key, groups[key]);
  out += "</div>\n</section>\n";
  return out;
}

}  // namespace choicefit
