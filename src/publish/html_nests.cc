// The nest structure of a nested logit, drawn as a tree: the choice at the root, the
// nests below it with their coefficients, the alternatives as leaves (an alternative
// in no nest hangs from the root).
#include <algorithm>
#include <string>
#include <vector>

#include "publish/html_sections.h"
#include "publish/html_text.h"
#include "publish/svg_plot.h"

namespace choicefit {

// Lays the leaves out from left to right with a running position x, which the leaf helper
// advances. Each nest box is centred over its leaves, so its position must be worked out before
// they are drawn.
std::string NestTreeFigure(const NestSummary& summary) {
  constexpr double kLeafSpacing = 96;
  constexpr double kRootY = 22;
  constexpr double kNestY = 84;
  constexpr double kLeafY = 150;
  std::size_t leaves = summary.alone.size();
  for (const NestResult& n : summary.nests) leaves += n.alternatives.size();
  // Five leaves give a width of 5 * 96 + 40 = 520, and the first stands at (520 - 4 * 96) / 2 =
  // 68, which centres the row. Small trees keep the minimum width of 320.
  const double width = std::max(320.0, kLeafSpacing * static_cast<double>(leaves) + 40);
  const double first = (width - kLeafSpacing * static_cast<double>(leaves - 1)) / 2;
  const double root_x = width / 2;
  SvgCanvas canvas(width, 176, "nest structure with the coefficient of each nest", "nests");
  canvas.Circle(root_x, kRootY, 5, "est");
  canvas.Text(root_x + 10, kRootY + 4, "choice", "start", "label");
  double x = first;
  // Captures x by reference: each call draws at the current position and moves it on by one leaf.
  const auto leaf = [&](double from_x, double from_y, const std::string& name) {
    canvas.Line(from_x, from_y, x, kLeafY - 12, "axis");
    canvas.Text(x, kLeafY + 4, name, "middle", "label");
    x += kLeafSpacing;
  };
  for (const NestResult& n : summary.nests) {
    // Three alternatives span 2 * 96 = 192 units, so the box sits 96 to the right of x, above the
    // middle leaf.
    const double width_of_nest = kLeafSpacing * static_cast<double>(n.alternatives.size() - 1);
    const double nest_x = x + width_of_nest / 2;
    canvas.Line(root_x, kRootY + 5, nest_x, kNestY - 14, "axis");
    // Opens a group around the box and its texts that carries the nest's number and coefficient.
    // It must be closed before the leaves, which stay outside it.
    canvas.Raw("<g data-nest=\"" + std::to_string(n.number) + "\" data-coefficient=\"" +
               FormatFigure(n.coefficient, 7) + "\">");
    canvas.Rect(nest_x - 44, kNestY - 14, 88, 30, "frame");
    canvas.Text(nest_x, kNestY - 1, "nest " + std::to_string(n.number), "middle", "label");
    std::string lambda = "\u03bb = " + FormatFigure(n.coefficient, 4);
    // A negative parameter index marks a coefficient that was not estimated.
    if (n.parameter < 0) lambda += " (fixed)";
    canvas.Text(nest_x, kNestY + 12, lambda, "middle", "small");
    canvas.Raw("</g>");
    for (const std::string& name : n.alternatives) leaf(nest_x, kNestY + 16, name);
  }
  // Alternatives outside the nests take the positions left at the right end, with lines straight
  // from the root.
  for (const std::string& name : summary.alone) leaf(root_x, kRootY + 5, name);
  std::string figure = "<h3>Nest structure</h3>\n<figure>" + canvas.Finish();
  figure += "<figcaption>Each nest with its log-sum coefficient &lambda;";
  bool above_one = false;
  // The test is strict, so a coefficient of exactly 1 does not bring up the warning.
  for (const NestResult& n : summary.nests) above_one = above_one || n.coefficient > 1;
  if (above_one) {
    figure += "; a coefficient above 1: the model is not consistent with random-utility maximisation over the whole "
              "range of the data";
  }
  figure += ". Standard errors from the " + HtmlEscaped(summary.error_source) + ".</figcaption></figure>\n";
  return figure;
}

}  // namespace choicefit
