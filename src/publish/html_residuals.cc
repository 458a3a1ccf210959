// Section 4: residuals d - P against the estimated probabilities P, one small plot
// per alternative: every point while the sample is small, a grid of counts beyond.
#include <algorithm>
#include <cmath>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

constexpr double kWidth = 240;
constexpr double kHeight = 230;

// Draws one alternative's figure in one of two ways. When the density is exact, every stored point
// becomes a small circle; otherwise each occupied cell of the grid becomes a rectangle shaded by
// its count. Both branches share the axes and the zero line drawn beforehand, and both leave their
// own caption behind.
std::string ResidualPlot(std::string_view name, const ResidualDensity& density, std::string_view colour) {
  const PlotArea area = MakePlotArea(kWidth, kHeight, 48, 10, 24, 40, 0, 1, -1, 1);
  SvgCanvas canvas(kWidth, kHeight, "Residuals against probabilities: " + std::string(name), "residuals");
  canvas.Text(area.left, 15, name, "start", "axis-title");
  DrawBottomAxis(canvas, area, NiceTicks(0, 1, 5), "estimated probability");
  DrawLeftAxis(canvas, area, NiceTicks(-1, 1, 4), "residual");
  canvas.Line(area.left, area.y(0), area.right, area.y(0), "zero");
  std::string caption;
  if (density.exact()) {
    canvas.BeginGroup("pts", colour);
    for (const ResidualPoint& point : density.points()) {
      canvas.Circle(area.x(point.probability), area.y(point.residual), 2, "");
    }
    canvas.EndGroup();
    caption = std::to_string(density.count()) + " observations, one point each";
  } else {
    // Starts at 1 rather than 0, so that an empty grid still gives a positive logarithm to divide
    // by below.
    long most = 1;
    for (int i = 0; i < kResidualBins; ++i) {
      for (int j = 0; j < kResidualBins; ++j) most = std::max(most, density.Bin(i, j));
    }
    const double cell_w = (area.right - area.left) / kResidualBins;
    const double cell_h = (area.bottom - area.top) / kResidualBins;
    // Counts on a logarithmic scale: a few observations stay visible beside thousands.
    const double top = std::log1p(static_cast<double>(most));
    // Row i counts residual bins upwards from the bottom edge and column j counts probability bins
    // from the left, so Bin(0, 0) lands in the lower left corner.
    for (int i = 0; i < kResidualBins; ++i) {
      for (int j = 0; j < kResidualBins; ++j) {
        const long count = density.Bin(i, j);
        if (count == 0) continue;
        // Shades start at 0.15 so that a single observation still stands out from an empty bin.
        // With 1000 in the fullest bin, a count of 1 gives about 0.24 and a count of 1000 gives 1.
        const double t = 0.15 + 0.85 * std::log1p(static_cast<double>(count)) / top;
        // The rectangle's top edge is (i + 1) cells above the bottom. The extra 0.2 makes
        // neighbours overlap, so no thin gaps show between them.
        canvas.Rect(area.left + j * cell_w, area.bottom - (i + 1) * cell_h, cell_w + 0.2, cell_h + 0.2, "",
                    DensityColour(t).Hex(), std::to_string(count) + " observations");
      }
    }
    caption = std::to_string(density.count()) + " observations in " + std::to_string(kResidualBins) + " &times; " +
              std::to_string(kResidualBins) + " bins (up to " + std::to_string(most) +
              " in one; hover a bin for its count)";
  }
  if (density.outside() > 0) caption += "; " + std::to_string(density.outside()) + " off the plot";
  return "<figure data-alternative=\"" + HtmlEscaped(name) + "\" data-count=\"" + std::to_string(density.count()) +
         "\" style=\"max-width:" + Coordinate(kWidth) + "px\">" + canvas.Finish() + "<figcaption>" + caption +
         "</figcaption></figure>";
}

}  // namespace

std::string ResidualsSection(const RunResults& r) {
  // Names and densities are paired by position, so a differing number of the two leaves the
  // section out.
  if (r.residuals.empty() || r.residuals.size() != r.alternative_names.size()) return "";
  bool binned = false;
  std::string plots;
  for (std::size_t k = 0; k < r.residuals.size(); ++k) {
    // One binned plot is enough to call for the colour scale, which is shown once for all the
    // plots.
    binned = binned || !r.residuals[k].exact();
    plots += ResidualPlot(r.alternative_names[k], r.residuals[k], kCategoryColours[k % kCategoryColours.size()]);
  }
  std::string out = "<section id=\"residuals\">\n<h2>Residuals</h2>\n<p class=\"note\">Residual: the choice value "
                    "minus the estimated probability, in the observations where the alternative is available.";
  if (binned) {
    out += " Darker bins hold more observations (logarithmic scale).</p>\n";
    SvgCanvas bar(260, 30, "Colour scale of the counts");
    // The bar repeats the 0.15 + 0.85 t of ResidualPlot, and the two must change together. Its
    // ends are words, not counts, because each plot scales to its own fullest bin.
    DrawColourBar(bar, 4, 2, 220, 10, [](double t) { return DensityColour(0.15 + 0.85 * t); }, "few", "many");
    out += bar.Finish();
  } else {
    out += "</p>\n";
  }
  return out + "<div class=\"cards\">" + plots + "</div>\n</section>\n";
}

}  // namespace choicefit
