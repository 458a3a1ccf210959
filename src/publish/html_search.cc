// Section 7: minus the log-likelihood at every model-function call of both passes,
// so that a search that stalled, or wandered, shows at a glance.
#include <algorithm>
#include <cmath>
#include <limits>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

constexpr double kWidth = 680;
constexpr double kHeight = 300;
// More calls than pixel columns are drawn as the lowest and highest value of each column.
constexpr std::size_t kMostDrawnCalls = 1200;

using Points = std::vector<std::array<double, 2>>;

// Expects the points in order of x, since a column is a run of neighbours with the same whole
// number of pixel widths. Each column leaves at most two points, its lowest and highest, so a
// single spike among thousands of calls survives the thinning. A short list is returned unchanged.
Points Thinned(const Points& points, double pixel) {
  if (points.size() <= kMostDrawnCalls) return points;
  Points out;
  std::size_t i = 0;
  while (i < points.size()) {
    const double column = std::floor(points[i][0] / pixel);
    // Both extremes start at the column's first point, so a column with one point, or with equal
    // values throughout, yields one point and not two.
    std::size_t low = i;
    std::size_t high = i;
    std::size_t j = i;
    for (; j < points.size() && std::floor(points[j][0] / pixel) == column; ++j) {
      if (points[j][1] > points[low][1]) low = j;  // screen y grows downwards
      if (points[j][1] < points[high][1]) high = j;
    }
    // The earlier of the two goes first, which keeps x in order and the line running in the
    // direction of the search.
    out.push_back(points[std::min(low, high)]);
    if (low != high) out.push_back(points[std::max(low, high)]);
    i = j;
  }
  return out;
}

}  // namespace

// Works in two rounds over the path. The first finds the range of the axes; the second takes the
// passes one after another, draws the lines of each and counts the clipped and refused points for
// the caption.
std::string SearchSection(const RunResults& r) {
  if (r.search_path.empty()) return "";
  const auto calls = static_cast<double>(r.search_path.size());
  // From the lowest value to the highest first entry of a pass: trial points far
  // above the start would flatten the rest and are clipped to the top edge.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const SearchPoint& p : r.search_path) {
    if (!p.allowed || !std::isfinite(p.f)) continue;
    lo = std::min(lo, p.f);
    // Only the first call of a pass may raise the upper limit; the lower limit takes every usable
    // value.
    if (p.call == 1) hi = std::max(hi, p.f);
  }
  // Still infinite when no point was both allowed and finite, and then there is nothing to plot.
  if (!std::isfinite(lo)) return "";
  // Covers a first call that was refused and a search that never went below its start. A lone
  // value of 500 gets the range 500 to 501 before NiceDomain.
  if (!std::isfinite(hi) || hi <= lo) hi = lo + 1;
  NiceDomain(lo, hi, 5);
  double x_lo = 1;
  // At least 2, so that a path of one call still has an axis with some length.
  double x_hi = std::max(2.0, calls);
  NiceDomain(x_lo, x_hi, 8);
  x_lo = std::max(0.0, x_lo);
  const PlotArea area = MakePlotArea(kWidth, kHeight, 78, 16, 30, 44, x_lo, x_hi, lo, hi);
  SvgCanvas canvas(kWidth, kHeight, "Minus the log-likelihood at each model-function call", "search");
  DrawBottomAxis(canvas, area, NiceTicks(x_lo, x_hi, 8), "model-function calls (both passes, in order)");
  DrawLeftAxis(canvas, area, NiceTicks(lo, hi, 5), "\u2212log-likelihood");

  std::vector<LegendEntry> legend;
  std::size_t start = 0;
  int clipped = 0;
  int refused = 0;
  std::string markers;
  while (start < r.search_path.size()) {
    const int pass = r.search_path[start].pass;
    std::size_t end = start;
    while (end < r.search_path.size() && r.search_path[end].pass == pass) ++end;
    const char* colour = kCategoryColours[pass == 1 ? 1 : 0];
    Points values;
    Points best;
    // Starts afresh for each pass, so the band of the second pass does not inherit the lowest
    // value of the first.
    double best_f = std::numeric_limits<double>::infinity();
    for (std::size_t i = start; i < end; ++i) {
      const SearchPoint& p = r.search_path[i];
      // The position in the whole path, not the call number within the pass, places the passes
      // side by side.
      const double x = area.x(static_cast<double>(i + 1));
      // A refused point has no usable height. It gets a cross centred on the top edge and is left
      // out of both lines, which then join its neighbours directly.
      if (!p.allowed || !std::isfinite(p.f)) {
        ++refused;
        markers += "<path d=\"M" + Coordinate(x - 3) + "," + Coordinate(area.top - 3) +
                   "l6,6m0,-6l-6,6\" class=\"refused\"/>";
        continue;
      }
      // Clipped points stay in the line at the top edge; a value equal to the limit is not
      // counted.
      if (p.f > hi) ++clipped;
      values.push_back({x, area.y(std::min(p.f, hi))});
      best_f = std::min(best_f, p.f);
      best.push_back({x, area.y(std::min(best_f, hi))});
    }
    const double pixel = (area.right - area.left) / static_cast<double>(kMostDrawnCalls);
    // The lowest value so far as a broad pale band under the calls' own line.
    canvas.Polyline(Thinned(best, pixel), "best", "#9a9a9a");
    canvas.Polyline(Thinned(values, pixel), "path", colour);
    // Dots depend on the number of values before thinning, so longer passes show the line alone.
    if (values.size() <= 300) {
      canvas.BeginGroup("", colour);
      for (const auto& point : values) canvas.Circle(point[0], point[1], 2.2, "");
      canvas.EndGroup();
    }
    if (start > 0) {
      // Halfway between the last call of one pass and the first of the next: after 40 calls the
      // divider stands at 40.5.
      const double between = area.x(static_cast<double>(start) + 0.5);
      canvas.Line(between, area.top, between, area.bottom, "zero");
    }
    legend.push_back({pass == 1 ? "pass 1 (constants only)" : "pass 2 (full model)", colour, true});
    start = end;
  }
  // Added after all the lines, so that the crosses lie on top of them.
  canvas.Raw(markers);
  legend.push_back({"lowest so far", "#9a9a9a", true});
  DrawLegend(canvas, area.left, 16, legend);

  // The caption is built without its closing full stop, which the return statement adds after the
  // last optional part.
  std::string caption = "Each call&rsquo;s value; the grey band is the lowest value so far. " +
                        std::to_string(r.search_path.size()) + " calls";
  if (clipped > 0) caption += "; " + std::to_string(clipped) + " trial values above the plot drawn at its top edge";
  if (refused > 0) caption += "; " + std::to_string(refused) + " refused points (crosses along the top)";
  if (r.search_points_omitted > 0) caption += "; " + std::to_string(r.search_points_omitted) + " later calls not kept";
  std::string refinement;
  if (r.refinement) {
    const RefinementOutcome& o = *r.refinement;
    refinement = "<p class=\"refinement\">Estimates refined by " + std::to_string(o.steps) + " Newton step" +
                 (o.steps == 1 ? "" : "s") + " from the search&rsquo;s optimum: largest scaled gradient " +
                 FormatFigure(o.gradient_before, 3) + " before, " + FormatFigure(o.gradient_after, 3) + " after; " +
                 HtmlEscaped(o.ending) + ".</p>\n";
  }
  return "<section id=\"search\">\n<h2>Search</h2>\n<figure data-calls=\"" + std::to_string(r.search_path.size()) +
         "\">" + canvas.Finish() + "<figcaption>" + caption + ".</figcaption></figure>\n" + refinement +
         "</section>\n";
}

}  // namespace choicefit
