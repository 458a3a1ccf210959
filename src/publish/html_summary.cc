// Section 1: what was estimated, on which sample, how the search ended and how well the model fits.
#include <cmath>
#include <cstdio>

#include "publish/html_sections.h"
#include "publish/html_text.h"

namespace choicefit {
namespace {

// A term and its value; `key` names the figure for readers of the page's structure.
std::string Fact(std::string_view term, std::string_view value, std::string_view key = "") {
  // Term and value are inserted unescaped, which lets the terms below carry entities such as the
  // Greek rho. Callers must therefore escape any name that comes from the input, as the variant
  // and the data file are.
  std::string out = "<dt>" + std::string(term) + "</dt><dd";
  if (!key.empty()) out += " data-key=\"" + std::string(key) + "\"";
  return out + ">" + std::string(value) + "</dd>";
}

// Below a minute the time keeps two decimals, so 7.5 gives "7.50 s". From 60 on it is hours,
// minutes and seconds: 3725.4 gives "1:02:05". Hours are not wrapped into days, so 90000 gives
// "25:00:00".
std::string Duration(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else {
    // Rounded before it is split, so that 119.6 becomes 120 and prints as "0:02:00"; rounding the
    // seconds alone would give a sixtieth second.
    const auto total = static_cast<long long>(std::llround(seconds));
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  }
  return text;
}

}  // namespace

// Lays out three cards side by side: model with observations, fit, and search with availability.
// It returns a section for every run, so the page's navigation has its Summary link even when
// other sections are empty.
std::string SummarySection(const RunResults& r) {
  const GoodnessOfFit& g = r.fit.report;
  std::string out = "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"cards\">\n";

  out += "<div><h3>Model</h3><dl class=\"facts\">";
  out += Fact("Variant", HtmlEscaped(r.variant_name) + " (NOPT " + std::to_string(r.variant_number) + ")");
  out += Fact("Data file", HtmlEscaped(r.data_file));
  out += Fact("Parameters", std::to_string(r.parameter_count), "parameters");
  out += Fact("Alternatives", std::to_string(r.alternative_names.size()));
  out += Fact("Run time", Duration(r.wall_seconds));
  out += "</dl>\n";
  out += "<h3>Observations</h3><dl class=\"facts\">";
  out += Fact("Read", std::to_string(r.sample.read), "read");
  out += Fact("Used for estimation", std::to_string(r.sample.estimation), "estimation");
  out += Fact("With every alternative", std::to_string(r.sample.full_choice_set), "full_choice_set");
  out += Fact("Prediction sample", std::to_string(r.sample.prediction), "prediction");
  out += "</dl></div>\n";

  out += "<div><h3>Fit</h3><dl class=\"facts\">";
  // Eight significant digits keep close log-likelihoods apart: with five, 12345.6 and 12345.9
  // would both read 12346.
  out += Fact("Log-likelihood at convergence", FormatFigure(g.at_convergence, 8), "at_convergence");
  out += Fact("constants only", FormatFigure(g.fzero, 8), "constants_only");
  out += Fact("zero model (equal shares)", FormatFigure(r.fit.zero_model, 8), "zero_model");
  out += Fact("at the start of the full model", FormatFigure(g.finit, 8), "at_start");
  out += Fact("Likelihood ratio vs constants", FormatFigure(g.test, 6) + " (" + std::to_string(g.ndf) + " d.f.)",
              "lr_constants");
  out += Fact("&rho;&sup2; vs constants only", FormatFixed(g.r2, 4), "rho_squared_constants");
  out += Fact("&rho;&sup2; vs zero model", FormatFixed(r.fit.rho_squared_zero, 4), "rho_squared_zero");
  out += Fact("&rho;&sup2; adjusted (Akaike)", FormatFixed(g.r2a, 4), "rho_squared_akaike");
  out += Fact("AIC", FormatFigure(r.fit.aic, 7), "aic");
  out += Fact("BIC", FormatFigure(r.fit.bic, 7), "bic");
  out += Fact("Per cent right", FormatFixed(g.pcr, 2), "percent_right");
  out += "</dl></div>\n";

  out += "<div><h3>Search</h3><table><thead><tr><th>Pass</th><th>Ended by</th><th class=\"num\">Calls</th>"
         "<th class=\"num\">Steps</th><th class=\"num\">&minus;log-likelihood</th></tr></thead><tbody>";
  // Pass 1 is labelled as the constants pass and every other number as the full model. The last
  // column holds minus the log-likelihood, so its sign is opposite to that of the figures in the
  // Fit card.
  for (const PassOutcome& p : r.passes) {
    out += "<tr data-pass=\"" + std::to_string(p.pass) + "\"><td>" + std::to_string(p.pass) +
           (p.pass == 1 ? " (constants)" : " (full model)") + "</td><td>" + HtmlEscaped(p.ending) +
           "</td><td class=\"num\">" + std::to_string(p.nfcn) + "</td><td class=\"num\">" + std::to_string(p.nst) +
           "</td>" + NumberCell(p.lowest_f, "lowest_f", 8) + "</tr>";
  }
  out += "</tbody></table>\n";
  // Warnings need a second loop because paragraphs cannot stand between table rows; the pass
  // number in the attribute ties each one to its row.
  for (const PassOutcome& p : r.passes) {
    if (p.warning.empty()) continue;
    out += "<p class=\"note warning\" data-pass-warning=\"" + std::to_string(p.pass) + "\">" + HtmlEscaped(p.warning) +
           "</p>\n";
  }
  out += "<h3>Availability</h3><table><thead><tr><th>Alternative</th><th class=\"num\">Available in</th></tr>"
         "</thead><tbody>";
  for (const AlternativeSample& a : r.sample.alternatives) {
    out += "<tr><td>" + HtmlEscaped(a.name) + "</td><td class=\"num\">" + std::to_string(a.available) +
           "</td></tr>";
  }
  // The first closing div ends the Search card, the second the container of all the cards.
  out += "</tbody></table></div>\n</div>\n</section>\n";
  return out;
}

}  // namespace choicefit
