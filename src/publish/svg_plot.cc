/*
 * Turns numeric ranges and values into SVG text. A caller chooses a domain and ticks, builds a
 * PlotArea whose two scales map values to canvas coordinates, and hands it to the axis functions,
 * which draw through SvgCanvas as the legend does. The canvas appends each element to one string
 * in call order, so later elements paint over earlier ones. Groups must be closed by the caller,
 * and Finish comes last because it moves the string out. The colour functions keep no state.
 */
#include "publish/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "publish/html_text.h"

namespace choicefit {
namespace {

struct ColourStop {
  double at;
  Rgb colour;
};

// Piecewise linear between the stops, in sRGB (close enough at these spacings).
template <std::size_t N>
Rgb Interpolate(const std::array<ColourStop, N>& stops, double t) {
  // The negated test is true for NaN as well. Past these two returns t lies strictly inside the
  // stops, so the search below ends at the last one at the latest.
  if (!(t >= stops.front().at)) return stops.front().colour;  // also NaN
  if (t >= stops.back().at) return stops.back().colour;
  std::size_t i = 1;
  while (stops[i].at < t) ++i;
  const ColourStop& a = stops[i - 1];
  const ColourStop& b = stops[i];
  // For t = 0.25 on the diverging scale the stops are 0 and 0.5, u is 0.5, and (247, 247, 247)
  // mixed with (153, 142, 195) rounds to (200, 195, 221).
  const double u = (t - a.at) / (b.at - a.at);
  const auto mix = [u](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * u)); };
  return {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)};
}

// An empty value writes no attribute at all, which is how a caller leaves the fill or stroke to
// the style sheet.
void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += ' ';
  out += name;
  out += "=\"";
  out += HtmlEscaped(value);
  out += '"';
}

}  // namespace

std::string Rgb::Hex() const {
  // Seven characters and the terminator; the clamping keeps each channel to two hex digits, so the
  // text always fits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                std::clamp(b, 0, 255));
  return text;
}

Rgb DivergingColour(double t) {
  static constexpr std::array<ColourStop, 5> kStops = {{{-1.0, {179, 88, 6}},
                                                        {-0.5, {241, 163, 64}},
                                                        {0.0, {247, 247, 247}},
                                                        {0.5, {153, 142, 195}},
                                                        {1.0, {84, 39, 136}}}};
  return Interpolate(kStops, t);
}

Rgb DensityColour(double t) {
  // Viridis from its light end: few points light, many dark.
  static constexpr std::array<ColourStop, 5> kStops = {{{0.0, {253, 231, 37}},
                                                        {0.25, {94, 201, 98}},
                                                        {0.5, {33, 145, 140}},
                                                        {0.75, {59, 82, 139}},
                                                        {1.0, {68, 1, 84}}}};
  return Interpolate(kStops, t);
}

Rgb ShadeColour(double t) {
  static constexpr std::array<ColourStop, 2> kStops = {{{0.0, {255, 255, 255}}, {1.0, {0, 90, 160}}}};
  return Interpolate(kStops, t);
}

const char* TextColourOn(Rgb background) {
  // Relative luminance by the sRGB weights, without the gamma curve: enough to choose.
  const double luminance = 0.2126 * background.r + 0.7152 * background.g + 0.0722 * background.b;
  // The scale runs from 0 to 255. The darkest shade, (0, 90, 160), comes to about 76 and gets
  // white text.
  return luminance < 140 ? "#fff" : "#000";
}

double LinearScale::operator()(double value) const {
  // A domain of no width would divide by zero; its values go to the middle of the range instead.
  if (domain_hi == domain_lo) return (range_lo + range_hi) / 2;
  return range_lo + (value - domain_lo) / (domain_hi - domain_lo) * (range_hi - range_lo);
}

double NiceStep(double lo, double hi, int count) {
  // An empty or inverted interval is replaced by one around lo, a tenth of its size to each side:
  // 5 to 5 becomes 4.5 to 5.5. Zero has no size to scale by, so it is padded by 1.
  if (!(hi > lo)) {
    const double pad = lo == 0 || !std::isfinite(lo) ? 1.0 : std::fabs(lo) * 0.1;
    lo -= pad;
    hi = lo + 2 * pad;
  }
  // For 0 to 37 with a count of 5, raw is 7.4, power is 1 and the fraction 7.4 lies above the
  // square root of 50, so the step is 10.
  const double raw = (hi - lo) / std::max(count, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  // The round step nearest the raw one on a logarithmic scale (limits at the geometric means).
  const double nice = fraction >= std::sqrt(50.0) ? 10.0 : fraction >= std::sqrt(10.0) ? 5.0
                      : fraction >= std::sqrt(2.0) ? 2.0 : 1.0;
  return nice * power;
}

std::vector<double> NiceTicks(double lo, double hi, int count) {
  std::vector<double> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  // An empty or inverted interval gets a single tick, lo rounded to a multiple of the step.
  if (!(hi > lo)) {
    const double step = NiceStep(lo, hi, count);
    ticks.push_back(std::round(lo / step) * step);
    return ticks;
  }
  const double step = NiceStep(lo, hi, count);
  // Multiples of the step, tested with a little slack so that the ends are kept
  // despite rounding.
  const double slack = step * 1e-9;
  // Each tick is computed as k times the step rather than by repeated addition, so rounding errors
  // do not build up along the axis.
  for (double k = std::ceil((lo - slack) / step); k * step <= hi + slack; ++k) {
    const double tick = k * step;
    // Rounding up a small negative quotient gives k = -0.0; storing plain zero keeps the sign out
    // of the tick.
    ticks.push_back(std::fabs(tick) < slack ? 0.0 : tick);
  }
  return ticks;
}

void NiceDomain(double& lo, double& hi, int count) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  const double step = NiceStep(lo, hi, count);
  // Leaves at least one step below the value and some room above it: 5 to 5 with a count of 5 has
  // step 0.2 and becomes 4.8 to 5.2.
  if (!(hi > lo)) {
    lo = std::floor(lo / step) * step - step;
    hi = lo + 2 * step;
    return;
  }
  // The slack keeps a bound that is already a multiple where it is: 0.3 / 0.1 comes out just under
  // 3, and a bare floor would move it down a whole step.
  lo = std::floor(lo / step + 1e-9) * step;
  hi = std::ceil(hi / step - 1e-9) * step;
}

std::string TickLabel(double value, double step) {
  char text[32];
  const double size = std::max(std::fabs(value), step);
  if (size >= 1e6 || step < 1e-5) {
    std::snprintf(text, sizeof text, "%.3g", value);
  } else {
    // A step of 0.05 gives 1.3, hence 2 decimals. The small subtraction keeps a step of 0.1 at 1
    // decimal when, as the difference of two ticks, it comes out slightly below 0.1.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  std::string out = text;
  // A small negative value can round to "-0.0"; the sign is dropped when no digit other than zero
  // remains.
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string Coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  // Whole numbers lose their decimal, 12.0 becoming "12", which shortens pictures with many
  // points. A value such as -0.04 becomes "-0" here, hence the next test.
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  if (out == "-0") out = "0";
  return out;
}

SvgCanvas::SvgCanvas(double width, double height, std::string_view title, std::string_view css_class)
    : width_(width), height_(height) {
  out_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Coordinate(width) + " " + Coordinate(height) +
         "\" width=\"" + Coordinate(width) + "\" height=\"" + Coordinate(height) + "\" role=\"img\"";
  AppendAttribute(out_, "class", css_class);
  AppendAttribute(out_, "aria-label", title);
  out_ += ">";
}

void SvgCanvas::Line(double x1, double y1, double x2, double y2, std::string_view css_class) {
  out_ += "<line x1=\"" + Coordinate(x1) + "\" y1=\"" + Coordinate(y1) + "\" x2=\"" + Coordinate(x2) + "\" y2=\"" +
          Coordinate(y2) + "\"";
  AppendAttribute(out_, "class", css_class);
  out_ += "/>";
}

void SvgCanvas::Rect(double x, double y, double width, double height, std::string_view css_class,
                     std::string_view fill, std::string_view title) {
  out_ += "<rect x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" width=\"" + Coordinate(width) +
          "\" height=\"" + Coordinate(height) + "\"";
  AppendAttribute(out_, "class", css_class);
  AppendAttribute(out_, "fill", fill);
  // The hover text has to be a child element, so a titled rectangle needs a closing tag while an
  // untitled one closes itself.
  if (title.empty()) {
    out_ += "/>";
  } else {
    out_ += "><title>" + HtmlEscaped(title) + "</title></rect>";
  }
}

void SvgCanvas::Circle(double cx, double cy, double r, std::string_view css_class, std::string_view fill) {
  out_ += "<circle cx=\"" + Coordinate(cx) + "\" cy=\"" + Coordinate(cy) + "\" r=\"" + Coordinate(r) + "\"";
  AppendAttribute(out_, "class", css_class);
  AppendAttribute(out_, "fill", fill);
  out_ += "/>";
}

void SvgCanvas::Text(double x, double y, std::string_view text, std::string_view anchor, std::string_view css_class) {
  out_ += "<text x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\"";
  // "start" is the SVG default and is left out.
  if (anchor != "start") AppendAttribute(out_, "text-anchor", anchor);
  AppendAttribute(out_, "class", css_class);
  out_ += ">" + HtmlEscaped(text) + "</text>";
}

void SvgCanvas::VerticalText(double x, double y, std::string_view text) {
  // The translation comes first so that the rotation turns about (x, y) and not about the canvas
  // origin.
  out_ += "<text transform=\"translate(" + Coordinate(x) + "," + Coordinate(y) +
          ") rotate(-90)\" text-anchor=\"middle\" class=\"axis-title\">" + HtmlEscaped(text) + "</text>";
}

void SvgCanvas::Polyline(const std::vector<std::array<double, 2>>& points, std::string_view css_class,
                         std::string_view stroke) {
  if (points.empty()) return;
  out_ += "<polyline points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out_ += ' ';
    out_ += Coordinate(points[i][0]) + "," + Coordinate(points[i][1]);
  }
  out_ += "\"";
  AppendAttribute(out_, "class", css_class);
  AppendAttribute(out_, "stroke", stroke);
  out_ += "/>";
}

void SvgCanvas::BeginGroup(std::string_view css_class, std::string_view fill) {
  out_ += "<g";
  AppendAttribute(out_, "class", css_class);
  AppendAttribute(out_, "fill", fill);
  out_ += ">";
}

void SvgCanvas::EndGroup() { out_ += "</g>"; }

void SvgCanvas::Raw(std::string_view element) { out_ += element; }

std::string SvgCanvas::Finish() {
  out_ += "</svg>";
  // The canvas is spent after this: its text has been moved to the caller, so nothing more may be
  // drawn on it.
  return std::move(out_);
}

PlotArea MakePlotArea(double width, double height, double margin_left, double margin_right, double margin_top,
                      double margin_bottom, double x_lo, double x_hi, double y_lo, double y_hi) {
  PlotArea area;
  area.left = margin_left;
  area.right = width - margin_right;
  area.top = margin_top;
  area.bottom = height - margin_bottom;
  area.x = {x_lo, x_hi, area.left, area.right};
  // The range runs from bottom to top because SVG's y grows downwards; larger values thus land
  // higher up.
  area.y = {y_lo, y_hi, area.bottom, area.top};
  return area;
}

void DrawBottomAxis(SvgCanvas& canvas, const PlotArea& area, const std::vector<double>& ticks,
                    std::string_view title) {
  // Labels take their decimals from the tick spacing, so the ticks must be evenly spaced and
  // ascending.
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  for (const double tick : ticks) {
    const double x = area.x(tick);
    canvas.Line(x, area.top, x, area.bottom, "grid");
    canvas.Line(x, area.bottom, x, area.bottom + 4, "axis");
    canvas.Text(x, area.bottom + 17, TickLabel(tick, step), "middle", "tick");
  }
  // Drawn after the grid lines so that the axis lies over their ends.
  canvas.Line(area.left, area.bottom, area.right, area.bottom, "axis");
  if (!title.empty()) canvas.Text((area.left + area.right) / 2, area.bottom + 32, title, "middle", "axis-title");
}

void DrawLeftAxis(SvgCanvas& canvas, const PlotArea& area, const std::vector<double>& ticks, std::string_view title) {
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  double widest = 0;
  for (const double tick : ticks) {
    const double y = area.y(tick);
    canvas.Line(area.left, y, area.right, y, "grid");
    canvas.Line(area.left - 4, y, area.left, y, "axis");
    const std::string label = TickLabel(tick, step);
    // Counted in characters, to place the title once every label is known.
    widest = std::max(widest, static_cast<double>(label.size()));
    canvas.Text(area.left - 8, y + 3.5, label, "end", "tick");
  }
  canvas.Line(area.left, area.top, area.left, area.bottom, "axis");
  // The title clears the widest tick label (about 6.5 units a character at the tick size).
  if (!title.empty()) {
    // With left at 60 and a widest label of 4 characters, the title stands at x = 20; the minimum
    // of 12 keeps it from sliding off the canvas edge.
    canvas.VerticalText(std::max(12.0, area.left - 14 - 6.5 * widest), (area.top + area.bottom) / 2, title);
  }
}

void DrawLegend(SvgCanvas& canvas, double x, double y, const std::vector<LegendEntry>& entries) {
  for (const LegendEntry& entry : entries) {
    if (entry.line) {
      canvas.Raw("<line x1=\"" + Coordinate(x) + "\" y1=\"" + Coordinate(y - 4) + "\" x2=\"" + Coordinate(x + 16) +
                 "\" y2=\"" + Coordinate(y - 4) + "\" stroke=\"" + entry.colour + "\" class=\"legend-line\"/>");
    } else {
      // The square stands on the label's baseline, while a line sample runs 4 units above it, near
      // mid-height of the text.
      canvas.Rect(x + 3, y - 10, 10, 10, "", entry.colour);
    }
    // The next entry's start is estimated from the label length: 3 characters advance x by 21 +
    // 19.5 + 16 = 56.5. The row never wraps, so the caller must leave enough width.
    canvas.Text(x + 21, y, entry.label, "start", "legend");
    // About 6.5 units a character at the legend size, and a gap.
    x += 21 + 6.5 * static_cast<double>(entry.label.size()) + 16;
  }
}

}  // namespace choicefit
