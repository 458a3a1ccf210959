/*
 * Turns positions of the parameter vector into readable labels, using the same index tables that
 * tie model entries to those positions. The vector is taken as betas first, extra parameters from
 * niv on, and estimated lambdas from lambda_offset. Betas are labelled first because the spreads
 * of the mixed logit copy their names and members. Table indices count from 1, with 0 for an entry
 * that has no vector position of its own.
 */
#include "results/parameter_labels.h"

#include <string>

#include "common/text_blanks.h"
#include "model/mixed_logit_records.h"

namespace choicefit {
namespace {

std::string Number(int k) { return std::to_string(k + 1); }

}  // namespace

// The suffix is added before the cut, so a long name can lose it: "cost" becomes "cost (gene)" and
// 13 blanks, while a 24-character name fills the field alone. Other kinds get no suffix.
std::string ParameterLabel::Short() const {
  std::string text = name;
  if (kind == "specific" || kind == "generic") text += kind == "specific" ? " (spec)" : " (gene)";
  text.resize(24, ' ');  // left-aligned in its 24 characters
  return text;
}

std::vector<ParameterLabel> BuildParameterLabels(const ModelStructure& s, const ExtraParameterTables& t,
                                                 const ParameterLayout& layout) {
  std::vector<ParameterLabel> labels(static_cast<std::size_t>(layout.free_count));
  for (int j = 0; j < layout.niv; ++j) {
    ParameterLabel& label = labels[j];
    label.kind = s.IsGeneric(j) ? "generic" : "specific";
    for (int k = 0; k < s.ndv; ++k) {
      const int v = s.variable[k][j];
      if (v == 0) continue;
      label.members.push_back(
          {WithoutTrailingBlanks(s.AlternativeName(k)), WithoutTrailingBlanks(s.VariableName(v))});
      // Members are added in alternative order, so the name comes from the first alternative the
      // column enters.
      if (label.name.empty()) label.name = label.members.back().variable;
    }
  }
  // Here q counts from 0 within the extra parameters. Tied entries arrive with the same q: an
  // empty kind marks the first, which sets kind and name, and later ones only add their
  // alternative as a member.
  auto extra = [&](int q, const char* kind, const std::string& name, int k) -> void {
    ParameterLabel& label = labels[static_cast<std::size_t>(layout.niv + q)];
    if (label.kind.empty()) {
      label.kind = kind;
      label.name = name;
    }
    label.members.push_back({WithoutTrailingBlanks(s.AlternativeName(k)), ""});
  };
  const Variant variant = s.variant();
  for (int k = 0; k < s.ndv; ++k) {
    if (variant == Variant::kStandardDogit && t.theta_index[k] > 0) {
      extra(t.theta_index[k] - 1, "theta", "theta(" + Number(k) + ")", k);
    }
    if (variant == Variant::kGeneralizedDogit) {
      for (int m = 0; m < s.ndv; ++m) {
        if (t.theta_pair_index[k][m] > 0) {
          extra(t.theta_pair_index[k][m] - 1, "theta", "theta(" + Number(k) + "," + Number(m) + ")", k);
        }
      }
    }
    if (variant == Variant::kLinIptLogit || variant == Variant::kBtIptLogit) {
      if (t.phi_index[k] > 0) extra(t.phi_index[k] - 1, "phi", "phi(" + Number(k) + ")", k);
    }
  }
  if (variant == Variant::kLinIptLogit || variant == Variant::kBtIptLogit) {
    for (int k = 0; k < s.ndv; ++k) {
      // The mu entries follow all the phi entries: with n_phi = 2, a mu_index of 1 gives q = 2,
      // the third extra parameter.
      if (t.mu_index[k] > 0) extra(t.n_phi + t.mu_index[k] - 1, "mu", "mu(" + Number(k) + ")", k);
    }
  }
  if (variant == Variant::kNestedLogit) {
    for (int k = 0; k < s.ndv; ++k) {
      const int m = t.nest[k];
      // Alternatives in one nest reach the same position, as do nests whose coefficients are tied,
      // so each adds itself to that label's members.
      if (m > 0 && t.nest_lambda_index[m - 1] > 0) {
        extra(t.nest_lambda_index[m - 1] - 1, "nest", "nest(" + std::to_string(m) + ")", k);
      }
    }
  }
  if (variant == Variant::kMixedLogit) {
    for (int j = 0; j < s.niv; ++j) {
      if (t.spread_index[j] == 0) continue;
      ParameterLabel& label = labels[static_cast<std::size_t>(layout.niv + t.spread_index[j] - 1)];
      label.kind = "spread";
      // Reads the finished beta label of column j, so this must run after the beta loop.
      label.name = "spread(" + labels[static_cast<std::size_t>(j)].name + "," +
                   std::string(DistributionName(t.distribution[j])) + ")";
      label.members = labels[static_cast<std::size_t>(j)].members;
    }
  }
  for (int c = 0; c < s.estimated_lambda_count(); ++c) {
    ParameterLabel& label = labels[static_cast<std::size_t>(layout.lambda_offset + c)];
    label.kind = "lambda";
    label.name = "lambda(" + std::to_string(s.estimated_lambda_groups[c]) + ")";
  }
  return labels;
}

}  // namespace choicefit
