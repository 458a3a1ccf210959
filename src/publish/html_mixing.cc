// MIXED LOGIT: the estimated distribution of each random coefficient, drawn as its
// density over the persons: normal N(b, s^2), lognormal exp(N(b, s^2)) (mirrored for
// the negative one), uniform on b -+ s, triangular on b -+ s.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {
namespace {

constexpr double kWidth = 300;
constexpr double kHeight = 210;
// 201 points make 200 equal steps, and the odd count puts a point at the middle of the range,
// where the normal and triangular densities peak.
constexpr int kPoints = 201;

// Evaluates the closed formula at one value of the coefficient. The sign of the spread does not
// change the shape, so its magnitude is used. A zero spread has no density curve and returns 0
// before any division by it. A name not tested here is treated as triangular.
double Density(const RandomCoefficientResult& c, double beta) {
  const double b = c.mean;
  const double s = std::fabs(c.spread);
  if (s == 0) return 0;
  if (c.distribution == "normal") {
    const double z = (beta - b) / s;
    return std::exp(-z * z / 2) / (s * std::sqrt(2 * std::numbers::pi));
  }
  if (c.distribution == "lognormal" || c.distribution == "-lognormal") {
    // The negative lognormal is the mirror image, so it is evaluated at -beta with the same
    // formula. Values on the wrong side of zero must return before the logarithm.
    const double y = c.distribution == "lognormal" ? beta : -beta;
    if (y <= 0) return 0;
    const double z = (std::log(y) - b) / s;
    // The extra division by y comes from the change of variable from log y to y.
    return std::exp(-z * z / 2) / (y * s * std::sqrt(2 * std::numbers::pi));
  }
  // u measures the distance from b in spreads, so the support is -1..1. For s = 2 the uniform
  // height is 0.25 over a width of 4, and the triangle peaks at 0.5; both enclose an area of 1.
  const double u = (beta - b) / s;
  if (u < -1 || u > 1) return 0;
  if (c.distribution == "uniform") return 0.5 / s;
  return (1 - std::fabs(u)) / s;  // triangular
}

// The range that holds nearly all of the distribution.
std::array<double, 2> Range(const RandomCoefficientResult& c) {
  const double b = c.mean;
  // A zero spread is replaced by a tiny one for the range only; Density still sees zero and
  // returns 0.
  const double s = std::max(std::fabs(c.spread), 1e-12);
  if (c.distribution == "normal") return {b - 3.5 * s, b + 3.5 * s};
  // The upper end lies three spreads above b on the log scale: b = 0 and s = 0.5 give exp(1.5),
  // about 4.48.
  if (c.distribution == "lognormal") return {0, std::exp(b + 3 * s)};
  if (c.distribution == "-lognormal") return {-std::exp(b + 3 * s), 0};
  // The extra 5 % on each side lets the curve show its fall to zero at the ends of the support.
  return {b - 1.05 * s, b + 1.05 * s};
}

// Samples the density first and draws afterwards, because the vertical scale depends on the
// highest sample.
std::string DensityFigure(const RandomCoefficientResult& c) {
  const auto [lo, hi] = Range(c);
  std::vector<std::array<double, 2>> values;
  double top = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double beta = lo + (hi - lo) * i / (kPoints - 1);
    const double density = Density(c, beta);
    if (std::isfinite(density)) top = std::max(top, density);
    values.push_back({beta, std::isfinite(density) ? density : 0});
  }
  // A curve that is zero throughout would leave the vertical axis without height, so the top
  // becomes 1.
  if (!(top > 0)) top = 1;
  const PlotArea area = MakePlotArea(kWidth, kHeight, 52, 12, 24, 40, lo, hi, 0, top * 1.05);
  const std::string title = c.name + " (" + c.distribution + ")";
  SvgCanvas canvas(kWidth, kHeight, "Estimated distribution of the coefficient of " + title, "mixing");
  canvas.Text(area.left, 15, title, "start", "axis-title");
  DrawBottomAxis(canvas, area, NiceTicks(lo, hi, 5), "coefficient");
  DrawLeftAxis(canvas, area, NiceTicks(0, top * 1.05, 4), "density");
  std::vector<std::array<double, 2>> points;
  for (const auto& v : values) points.push_back({area.x(v[0]), area.y(v[1])});
  canvas.Polyline(points, "path", "#1f5fa8");
  // The attributes carry seven significant digits for programs that read the page, the caption
  // four for the reader. The spread keeps its sign in both.
  return "<figure data-column=\"" + std::to_string(c.column) + "\" data-distribution=\"" +
         HtmlEscaped(c.distribution) + "\" data-mean=\"" + FormatFigure(c.mean, 7) + "\" data-spread=\"" +
         FormatFigure(c.spread, 7) + "\" style=\"max-width:" + Coordinate(kWidth) + "px\">" + canvas.Finish() +
         "<figcaption>b = " + FormatFigure(c.mean, 4) + ", s = " + FormatFigure(c.spread, 4) + "</figcaption></figure>";
}

}  // namespace

std::string MixingDistributionsFigure(const MixedSummary& summary) {
  std::string out = "<h3>Random coefficients</h3>\n<p>" + std::to_string(summary.draws) + " " +
                    HtmlEscaped(summary.draw_kind) + " draws per person, " + std::to_string(summary.persons) +
                    " persons. The density of each coefficient over the persons at its estimated mean b and "
                    "spread s.</p>\n<div class=\"cards\">";
  for (const RandomCoefficientResult& c : summary.random) out += DensityFigure(c);
  return out + "</div>\n";
}

}  // namespace choicefit
