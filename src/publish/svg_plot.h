#pragma once
// A small plotting kit for the HTML page: linear scales with round ticks, an SVG
// canvas that collects elements as text, axes with labels, legends, and the
// colour scales every picture shares. Colours are chosen so that readers with the
// common colour-vision deficiencies can tell them apart (the Okabe-Ito set for
// categories, purple-orange for signed values, viridis for counts).
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace choicefit {

// Categories, in order of use: blue, orange, bluish green, vermillion, sky blue,
// reddish purple, yellow, black.
inline constexpr std::array<const char*, 8> kCategoryColours = {"#0072B2", "#E69F00", "#009E73", "#D55E00",
                                                                "#56B4E9", "#CC79A7", "#F0E442", "#000000"};

struct Rgb {
  int r = 0, g = 0, b = 0;
  std::string Hex() const;
};

// t in [-1, 1]: orange for negative values, near white at 0, purple for positive; clamped.
Rgb DivergingColour(double t);
// t in [0, 1]: light yellow-green (few) to dark violet (many); clamped.
Rgb DensityColour(double t);
// t in [0, 1]: white to blue, for shading table cells; clamped.
Rgb ShadeColour(double t);
// Black or white, whichever reads better on the background.
const char* TextColourOn(Rgb background);

// Maps [domain_lo, domain_hi] onto [range_lo, range_hi] linearly (either may be reversed).
struct LinearScale {
  double domain_lo = 0, domain_hi = 1;
  double range_lo = 0, range_hi = 1;
  double operator()(double value) const;
};

// Round steps (1, 2 or 5 times a power of ten) between about `count` ticks over
// [lo, hi]: the step, and the ticks themselves, from the first multiple of the step
// at or above lo to the last at or below hi. An empty or inverted interval is widened
// around its value first.
double NiceStep(double lo, double hi, int count);
std::vector<double> NiceTicks(double lo, double hi, int count);
// Widens [lo, hi] outwards to multiples of its nice step.
void NiceDomain(double& lo, double& hi, int count);
// A tick value with as many decimals as the step needs ("0.25", "-3", "1e+06").
std::string TickLabel(double value, double step);

// Coordinates in the SVG user space with one decimal: enough on screen and in print.
std::string Coordinate(double value);

class SvgCanvas {
 public:
  // title: what the picture shows, for screen readers and as the tooltip of the whole.
  SvgCanvas(double width, double height, std::string_view title, std::string_view css_class = "");

  void Line(double x1, double y1, double x2, double y2, std::string_view css_class);
  // fill: a colour, or empty to leave it to the class. title, when given, shows on hover.
  void Rect(double x, double y, double width, double height, std::string_view css_class, std::string_view fill = "",
            std::string_view title = "");
  void Circle(double cx, double cy, double r, std::string_view css_class, std::string_view fill = "");
  // anchor: "start", "middle" or "end". Text is escaped here.
  void Text(double x, double y, std::string_view text, std::string_view anchor, std::string_view css_class = "");
  // Text turned a quarter counter-clockwise about (x, y), for a vertical axis.
  void VerticalText(double x, double y, std::string_view text);
  void Polyline(const std::vector<std::array<double, 2>>& points, std::string_view css_class,
                std::string_view stroke = "");
  // Opens and closes a group whose class styles its children (many points at once).
  void BeginGroup(std::string_view css_class, std::string_view fill = "");
  void EndGroup();
  // An element written as given (already escaped).
  void Raw(std::string_view element);

  double width() const { return width_; }
  double height() const { return height_; }
  std::string Finish();

 private:
  double width_;
  double height_;
  std::string out_;
};

// A rectangular plot area inside a canvas, with its two scales.
struct PlotArea {
  double left = 0, top = 0, right = 0, bottom = 0;  // edges in canvas coordinates
  LinearScale x;
  LinearScale y;
};

// The area of a canvas of width x height inside the margins, its scales from the domains.
PlotArea MakePlotArea(double width, double height, double margin_left, double margin_right, double margin_top,
                      double margin_bottom, double x_lo, double x_hi, double y_lo, double y_hi);

// Axes along the bottom and the left edge of the area, with ticks, tick labels,
// light grid lines across the area and the axis titles.
void DrawBottomAxis(SvgCanvas& canvas, const PlotArea& area, const std::vector<double>& ticks, std::string_view title);
void DrawLeftAxis(SvgCanvas& canvas, const PlotArea& area, const std::vector<double>& ticks, std::string_view title);

struct LegendEntry {
  std::string label;
  std::string colour;
  bool line = false;  // a line sample instead of a square
};
// A row of entries from (x, y), the baseline of their labels.
void DrawLegend(SvgCanvas& canvas, double x, double y, const std::vector<LegendEntry>& entries);

// A horizontal colour bar with its end labels, `colour` called at 0..1.
template <typename ColourAt>
void DrawColourBar(SvgCanvas& canvas, double x, double y, double width, double height, ColourAt colour,
                   std::string_view low_label, std::string_view high_label) {
  constexpr int kSteps = 24;
  for (int i = 0; i < kSteps; ++i) {
    canvas.Rect(x + width * i / kSteps, y, width / kSteps + 0.3, height, "", colour((i + 0.5) / kSteps).Hex());
  }
  canvas.Text(x, y + height + 11, low_label, "start", "small");
  canvas.Text(x + width, y + height + 11, high_label, "end", "small");
}

}  // namespace choicefit
