// Section 3: observed against predicted shares, and the prediction success table.
#include <algorithm>
#include <cmath>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

// Draws a pair of bars per alternative from the margins of the table: column n + 1 of row k holds
// the observed share, row n + 1 of column k the predicted one.
std::string ShareBars(const RunResults& r, const PredictionSuccessTable& t) {
  const int n = t.n;
  constexpr double kGroup = 70;
  // Each alternative gets 70 units, but the plot never falls below 320: three alternatives would
  // need 300 and get 320, five get 440.
  const double width = std::max(320.0, 70 + kGroup * n + 20);
  constexpr double kHeight = 250;
  double top = 0;
  for (int k = 0; k < n; ++k) top = std::max({top, t.cells[k][n + 1], t.cells[n + 1][k]});
  double lo = 0;
  // Without a positive finite share the axis runs to 1, so the scale keeps a height to divide by.
  double hi = std::isfinite(top) && top > 0 ? top : 1.0;
  NiceDomain(lo, hi, 5);
  // The x axis runs from 0 to n, so alternative k owns the slot from k to k + 1 and its name is
  // centred at the middle.
  const PlotArea area = MakePlotArea(width, kHeight, 58, 14, 30, 46, 0, n, 0, hi);
  SvgCanvas canvas(width, kHeight, "Observed and predicted shares per alternative", "shares");
  DrawLeftAxis(canvas, area, NiceTicks(0, hi, 5), "share");
  DrawLegend(canvas, area.left, 16, {{"observed", kCategoryColours[0]}, {"predicted", kCategoryColours[1]}});
  for (int k = 0; k < n; ++k) {
    const std::string& name = r.alternative_names[static_cast<std::size_t>(k)];
    const double x = area.x(k);
    // Each bar takes 32 per cent of the slot, 19.2 units in a slot of 60. The pair stands either
    // side of the centre with a gap of 2 between.
    const double bar = (area.x(1) - area.x(0)) * 0.32;
    const double centre = x + (area.x(1) - area.x(0)) / 2;
    const double observed = t.cells[k][n + 1];
    const double predicted = t.cells[n + 1][k];
    canvas.Rect(centre - bar - 1, area.y(observed), bar, area.bottom - area.y(observed), "", kCategoryColours[0],
                name + " observed: " + FormatFigure(observed, 4));
    canvas.Rect(centre + 1, area.y(predicted), bar, area.bottom - area.y(predicted), "", kCategoryColours[1],
                name + " predicted: " + FormatFigure(predicted, 4));
    canvas.Text(centre, area.bottom + 15, name, "middle", "tick");
  }
  // Drawn after the bars so that the base line covers their feet.
  canvas.Line(area.left, area.bottom, area.right, area.bottom, "axis");
  canvas.Text((area.left + area.right) / 2, area.bottom + 34, "alternative", "middle", "axis-title");
  return "<figure style=\"max-width:" + Coordinate(width) + "px\">" + canvas.Finish() +
         "<figcaption>Observed shares of the estimation sample and the shares the model predicts "
         "(weighted sums of the probabilities).</figcaption></figure>";
}

// Writes the n by n body with its margins, then the two rows of predicted totals and the three
// rows of measures. Every row must fill n + 3 columns: its heading, the alternatives, the observed
// count and the observed share. Empty cells make up for figures a row does not have.
std::string SuccessTable(const RunResults& r, const PredictionSuccessTable& t) {
  const int n = t.n;
  std::string out = "<table class=\"success\"><thead><tr><th>Observed \\ predicted</th>";
  for (int c = 0; c < n; ++c) out += "<th class=\"num\">" + HtmlEscaped(r.alternative_names[c]) + "</th>";
  out += "<th class=\"num\">Observed count</th><th class=\"num\">Observed share</th></tr></thead><tbody>";
  for (int row = 0; row < n; ++row) {
    out += "<tr data-observed=\"" + std::to_string(row + 1) + "\"><th>" + HtmlEscaped(r.alternative_names[row]) +
           "</th>";
    // Column n holds the row's total, which serves both as the divisor of the shading and as the
    // observed count.
    const double total = t.cells[row][n];
    for (int c = 0; c < n; ++c) {
      // Shaded by the cell's part of its row: the diagonal shows how often each alternative is predicted right.
      const double part = total > 0 ? t.cells[row][c] / total : 0;
      // The factor 0.85 keeps a cell that holds its whole row short of the darkest shade. With 30
      // of 40 the part is 0.75 and the shade 0.6375; a part that is not finite gets no shading.
      const Rgb shade = ShadeColour(std::isfinite(part) ? part * 0.85 : 0);
      out += "<td class=\"num\" data-field=\"cell\" style=\"background:" + shade.Hex() + ";color:" +
             TextColourOn(shade) + "\">" + FormatFigure(t.cells[row][c], 5) + "</td>";
    }
    out += NumberCell(total, "observed_count") + NumberCell(t.cells[row][n + 1], "observed_share", 4) + "</tr>";
  }
  out += "<tr><th>Predicted count</th>";
  // Runs one step past the alternatives to take in the corner cell n, n, which goes without a
  // field name.
  for (int c = 0; c <= n; ++c) out += NumberCell(t.cells[n][c], c < n ? "predicted_count" : "");
  out += "<td></td></tr><tr><th>Predicted share</th>";
  for (int c = 0; c < n; ++c) out += NumberCell(t.cells[n + 1][c], "predicted_share", 4);
  out += "<td></td><td></td></tr>";
  // Reads only the first n entries of the fixed-size arrays. A measure without an overall figure,
  // such as the share error, leaves that cell blank.
  const auto summary = [&](std::string_view title, const std::array<double, kMaxAlternatives>& values,
                           double overall, bool has_overall) {
    std::string row = "<tr><th>" + std::string(title) + "</th>";
    for (int c = 0; c < n; ++c) row += NumberCell(values[c], "", 4);
    row += has_overall ? NumberCell(overall, "", 4) : "<td></td>";
    return row + "<td></td></tr>";
  };
  out += summary("Proportion predicted right", t.proportion_predicted, t.overall_proportion_predicted, true);
  out += summary("Success index", t.success_index, t.overall_success_index, true);
  out += summary("Share error", t.share_error, 0, false);
  out += "</tbody></table>";
  return out;
}

}  // namespace

std::string SharesSection(const RunResults& r) {
  // The names may outnumber the table's alternatives but not fall short, because both helpers look
  // up a name for each k below n.
  if (!r.prediction_success || r.prediction_success->n <= 0 ||
      r.alternative_names.size() < static_cast<std::size_t>(r.prediction_success->n)) {
    return "";
  }
  const PredictionSuccessTable& t = *r.prediction_success;
  return "<section id=\"shares\">\n<h2>Shares</h2>\n<div class=\"cards\">" + ShareBars(r, t) +
         "<div><h3>Prediction success</h3>" + SuccessTable(r, t) +
         "<p class=\"note\">Expected counts: observed alternative by row, predicted by column; the shading is the "
         "cell&rsquo;s part of its row.</p></div></div>\n</section>\n";
}

}  // namespace choicefit
