/*
 * Turns the deck's index tables into a list of free parameters and a flat list of table entries,
 * then moves values between the tables and the vector x through those links. BuildParameterSet
 * must run first: it records for each kind where its block of entries starts, how long it is and
 * its row length, and Entry and both copy methods find their way by these blocks. An entry holds
 * the position of its parameter, and the parameter holds the transform, so the copies and Value
 * agree on what is squared. Labels come last, once the positions are known.
 */
#include "model/parameter_set.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/exact_constants.h"
#include "common/text_blanks.h"
#include "model/mixed_logit_records.h"

namespace choicefit {
namespace {

// The lambdas are left out because their values are not in the extra-parameter tables; both copy
// methods loop over this list, so a kind missing here is not copied.
constexpr std::array<EntryKind, 6> kTableKinds = {EntryKind::kTheta, EntryKind::kThetaPair, EntryKind::kPhi,
                                                  EntryKind::kMu,    EntryKind::kNest,      EntryKind::kSpread};

// The table value behind entry `place` of its kind (theta pairs by rows of `stride`).
template <class Tables>
auto& TableValue(Tables& t, EntryKind kind, int place, int stride) {
  // Template argument Tables may be const or not, so one switch serves reading and writing. With a
  // stride of 3, theta pair place 5 is row 1, column 2.
  switch (kind) {
    case EntryKind::kTheta:
      return t.theta[place];
    case EntryKind::kThetaPair:
      return t.theta_pair[place / stride][place % stride];
    case EntryKind::kPhi:
      return t.phi[place];
    case EntryKind::kMu:
      return t.mu[place];
    case EntryKind::kNest:
      return t.nest_lambda[place];
    // Spread shares the final return, so that each path returns a reference. A lambda would land
    // there too, but kTableKinds does not pass one in.
    case EntryKind::kSpread:
    case EntryKind::kLambda:
      break;
  }
  return t.spread[place];
}

std::string Number(int k) { return std::to_string(k + 1); }

}  // namespace

std::string ParameterLabel::Short() const {
  std::string text = name;
  // The suffix takes 7 characters: a name of 10 becomes 17 and is padded with 7 blanks, while a
  // name above 17 loses part of the suffix to the cut.
  if (kind == "specific" || kind == "generic") text += kind == "specific" ? " (spec)" : " (gene)";
  text.resize(24, ' ');  // left-aligned in its 24 characters
  return text;
}

void ParameterSet::Rename(std::span<const std::string> names) {
  // Checked before the first write, so a wrong count leaves the names as they were.
  if (names.size() != parameters_.size()) {
    throw std::invalid_argument("parameter set: " + std::to_string(names.size()) + " names for " +
                                std::to_string(parameters_.size()) + " parameters");
  }
  for (std::size_t p = 0; p < names.size(); ++p) parameters_[p].label.name = names[p];
}

const ParameterEntry& ParameterSet::Entry(EntryKind kind, int i, int m) const {
  const EntryBlock& b = block(kind);
  // The test on m against the stride is needed beside the one on the count: with 3 per row, (0,3)
  // would otherwise pass as place 3, which is (1,0). A kind without a block has count 0, so even
  // (0,0) throws.
  if (i < 0 || m < 0 || m >= b.stride || i * b.stride + m >= b.count) {
    throw std::out_of_range("parameter set: entry " + std::to_string(i + 1) + "," + std::to_string(m + 1) +
                            " of a kind with " + std::to_string(b.count) + " entries");
  }
  return entries_[static_cast<std::size_t>(b.first + i * b.stride + m)];
}

int ParameterSet::EntryCount(EntryKind kind) const { return block(kind).count; }

double ParameterSet::Value(int p, std::span<const double> x) const {
  const double v = x[static_cast<std::size_t>(p)];
  // Under the square, x and -x give the same model value, so the sign of x carries no meaning
  // there.
  return (*this)[p].transform == ParameterTransform::kSquare ? v * v : v;
}

double ParameterSet::Jacobian(int p, std::span<const double> x) const {
  return (*this)[p].transform == ParameterTransform::kSquare ? 2 * x[static_cast<std::size_t>(p)] : 1.0;
}

double ParameterSet::GradientFactor(int p, std::span<const double> x) const {
  if ((*this)[p].transform != ParameterTransform::kSquare) return 1.0;
  const double v = x[static_cast<std::size_t>(p)];
  // Only an exact 0 is replaced; a tiny non-zero v still gives its own 2v.
  return v == 0 ? kSingleTwoThousandths : 2 * v;
}

void ParameterSet::CopyTablesToVector(const ExtraParameterTables& tables, std::span<double> x) const {
  for (const EntryKind kind : kTableKinds) {
    const EntryBlock& b = block(kind);
    // Here i is the flat place within the block, rows of theta pairs included. An absent kind has
    // count 0 and is skipped.
    for (int i = 0; i < b.count; ++i) {
      const ParameterEntry& e = entries_[static_cast<std::size_t>(b.first + i)];
      if (e.fixed()) continue;
      const double value = TableValue(tables, kind, i, b.stride);
      const bool square = (*this)[e.position].transform == ParameterTransform::kSquare;
      // The inverse of Value: a theta of 0.25 goes in as 0.5 and comes back as 0.25. The table
      // value must be at least 0 for the root to exist.
      x[static_cast<std::size_t>(e.position)] = square ? std::sqrt(value) : value;
    }
  }
}

void ParameterSet::CopyVectorToTables(std::span<const double> x, ExtraParameterTables& tables) const {
  for (const EntryKind kind : kTableKinds) {
    const EntryBlock& b = block(kind);
    for (int i = 0; i < b.count; ++i) {
      const ParameterEntry& e = entries_[static_cast<std::size_t>(b.first + i)];
      if (!e.fixed()) TableValue(tables, kind, i, b.stride) = Value(e.position, x);
    }
  }
}

ParameterSet BuildParameterSet(const ModelStructure& s, const ExtraParameterTables& t, const ParameterLayout& layout) {
  ParameterSet set;
  const int niv = layout.niv;
  const int n = layout.free_count;
  // The vector is laid out as betas, extra parameters, lambdas. With niv 5, lambda offset 7 and n
  // 8, these are places 0-4, 5-6 and 7; the blocks may be empty but not overlap.
  if (niv < 0 || niv > layout.lambda_offset || layout.lambda_offset > n) {
    throw std::invalid_argument("parameter set: the layout (niv " + std::to_string(niv) + ", lambdas from " +
                                std::to_string(layout.lambda_offset) + ", n " + std::to_string(n) +
                                ") is inconsistent");
  }
  // Sized once, before references into it are taken; growing it later would leave them dangling.
  // The defaults already describe a beta: its owner, identity transform, start 0 and no bounds.
  set.parameters_.resize(static_cast<std::size_t>(n));
  std::vector<Parameter>& parameters = set.parameters_;

  for (int j = 0; j < niv; ++j) {
    ParameterLabel& label = parameters[static_cast<std::size_t>(j)].label;
    label.kind = s.IsGeneric(j) ? "generic" : "specific";
    for (int k = 0; k < s.ndv; ++k) {
      const int v = s.variable[k][j];
      if (v == 0) continue;
      label.members.push_back({WithoutTrailingBlanks(s.AlternativeName(k)), WithoutTrailingBlanks(s.VariableName(v))});
      if (label.name.empty()) label.name = label.members.back().variable;
    }
  }

  // The entries of one kind: `index(i)` is the deck's index of entry i (0 fixed, m > 0
  // the m-th free parameter of the kind, which sits at x[offset + m - 1]).
  const auto add_block = [&](EntryKind kind, int count, int stride, int offset, const auto& index,
                             const auto& value, ParameterOwner owner, ParameterTransform transform,
                             ParameterBounds bounds) {
    ParameterSet::EntryBlock& b = set.block(kind);
    b.first = static_cast<int>(set.entries_.size());
    b.count = count;
    b.stride = stride;
    for (int i = 0; i < count; ++i) {
      ParameterEntry e;
      e.value = value(i);
      const int m = index(i);
      if (m > 0) {
        e.position = offset + m - 1;
        // Keeps a family or spread index from overwriting a beta or a lambda. With niv 5, lambda
        // offset 7 and offset 5, index 2 gives place 6 and passes; index 3 gives 7 and throws.
        if (e.position < niv || e.position >= layout.lambda_offset) {
          throw std::invalid_argument("parameter set: index " + std::to_string(m) + " of entry " + Number(i) +
                                      " falls outside the " + std::to_string(layout.nextra) +
                                      " parameters after the betas");
        }
        Parameter& p = parameters[static_cast<std::size_t>(e.position)];
        p.owner = owner;
        p.transform = transform;
        p.bounds = bounds;
        p.start = e.value;  // the last tied entry's
      }
      // Fixed entries are stored too, so that entry i stays at first + i.
      set.entries_.push_back(e);
    }
  };
  const int ndv = s.ndv;
  const double inf = std::numeric_limits<double>::infinity();
  const ParameterBounds none;
  const auto square = ParameterTransform::kSquare;
  const auto identity = ParameterTransform::kIdentity;
  const auto family = ParameterOwner::kFamily;
  const Variant variant = s.variant();
  const bool ipt = variant == Variant::kLinIptLogit || variant == Variant::kBtIptLogit;
  if (variant == Variant::kStandardDogit) {
    add_block(
        EntryKind::kTheta, ndv, 1, niv, [&](int k) { return t.theta_index[k]; }, [&](int k) { return t.theta[k]; },
        family, square, none);
  }
  if (variant == Variant::kGeneralizedDogit) {
    add_block(
        EntryKind::kThetaPair, ndv * ndv, ndv, niv, [&](int i) { return t.theta_pair_index[i / ndv][i % ndv]; },
        [&](int i) { return t.theta_pair[i / ndv][i % ndv]; }, family, square, none);
  }
  if (ipt) {
    // LIN-IPT: phi >= 0 and mu <= 1; BT-IPT: mu >= 0.
    const bool lin = variant == Variant::kLinIptLogit;
    add_block(
        EntryKind::kPhi, ndv, 1, niv, [&](int k) { return t.phi_index[k]; }, [&](int k) { return t.phi[k]; }, family,
        identity, lin ? ParameterBounds{0, inf} : none);
    // The mus follow the phis: with niv 5 and n_phi 2, mu index 1 sits at x[7].
    add_block(
        EntryKind::kMu, ndv, 1, niv + t.n_phi, [&](int k) { return t.mu_index[k]; }, [&](int k) { return t.mu[k]; },
        family, identity, lin ? ParameterBounds{-inf, 1} : ParameterBounds{0, inf});
  }
  if (variant == Variant::kNestedLogit) {
    add_block(
        EntryKind::kNest, t.n_nests, 1, niv, [&](int m) { return t.nest_lambda_index[m]; },
        [&](int m) { return t.nest_lambda[m]; }, family, identity, ParameterBounds{0, inf});
  }
  if (variant == Variant::kMixedLogit) {
    add_block(
        EntryKind::kSpread, niv, 1, niv, [&](int j) { return t.spread_index[j]; }, [&](int j) { return t.spread[j]; },
        ParameterOwner::kHeterogeneity, identity, none);
  }
  {
    // The estimated lambda groups, in increasing order, after the extra parameters.
    std::array<int, kMaxLambdaGroups> estimated{};
    // Inverts the list of group numbers into a rank per group, 0 meaning fixed. Groups 2 and 5
    // give estimated[1] = 1 and estimated[4] = 2, hence the first two places from the lambda
    // offset.
    for (int c = 0; c < s.estimated_lambda_count(); ++c) estimated[s.estimated_lambda_groups[c] - 1] = c + 1;
    ParameterSet::EntryBlock& b = set.block(EntryKind::kLambda);
    b.first = static_cast<int>(set.entries_.size());
    b.count = s.nlam;
    for (int g = 0; g < s.nlam; ++g) {
      ParameterEntry e;
      e.value = s.lambda_value[g];
      if (estimated[g] > 0) {
        e.position = layout.lambda_offset + estimated[g] - 1;
        if (e.position >= n) throw std::invalid_argument("parameter set: an estimated lambda falls outside the layout");
        Parameter& p = parameters[static_cast<std::size_t>(e.position)];
        p.owner = ParameterOwner::kBoxCoxLambda;
        p.start = e.value;
        p.label.kind = "lambda";
        p.label.name = "lambda(" + std::to_string(g + 1) + ")";
      }
      set.entries_.push_back(e);
    }
  }

  // The names of the family's parameters, the first tied entry naming each.
  const auto name = [&](const ParameterEntry& e, const char* kind, const std::string& text, int k) {
    if (e.fixed()) return;
    ParameterLabel& label = parameters[static_cast<std::size_t>(e.position)].label;
    // An empty kind marks a parameter not yet named. With theta indices 1, 2, 1 the first
    // parameter is called theta(1) and has alternatives 1 and 3 as members.
    if (label.kind.empty()) {
      label.kind = kind;
      label.name = text;
    }
    label.members.push_back({WithoutTrailingBlanks(s.AlternativeName(k)), ""});
  };
  for (int k = 0; k < set.EntryCount(EntryKind::kTheta); ++k) {
    name(set.Entry(EntryKind::kTheta, k), "theta", "theta(" + Number(k) + ")", k);
  }
  // The variant is tested because Entry throws for a kind without entries.
  for (int k = 0; k < (variant == Variant::kGeneralizedDogit ? ndv : 0); ++k) {
    for (int m = 0; m < ndv; ++m) {
      name(set.Entry(EntryKind::kThetaPair, k, m), "theta", "theta(" + Number(k) + "," + Number(m) + ")", k);
    }
  }
  for (int k = 0; k < set.EntryCount(EntryKind::kPhi); ++k) {
    name(set.Entry(EntryKind::kPhi, k), "phi", "phi(" + Number(k) + ")", k);
  }
  for (int k = 0; k < set.EntryCount(EntryKind::kMu); ++k) {
    name(set.Entry(EntryKind::kMu, k), "mu", "mu(" + Number(k) + ")", k);
  }
  if (set.EntryCount(EntryKind::kNest) > 0) {
    // By alternative: a nest coefficient's members are the alternatives of its nests.
    for (int k = 0; k < ndv; ++k) {
      // Nest numbers count from 1, and an alternative with 0 is passed over. Since the walk is by
      // alternative, tied nests take the name of the one met first, which need not have the lowest
      // number.
      const int m = t.nest[k];
      if (m > 0) name(set.Entry(EntryKind::kNest, m - 1), "nest", "nest(" + std::to_string(m) + ")", k);
    }
  }
  for (int j = 0; j < set.EntryCount(EntryKind::kSpread); ++j) {
    const ParameterEntry& e = set.Entry(EntryKind::kSpread, j);
    if (e.fixed()) continue;
    ParameterLabel& label = parameters[static_cast<std::size_t>(e.position)].label;
    const ParameterLabel& beta = parameters[static_cast<std::size_t>(j)].label;
    // Relies on the beta labels filled above. Unlike the other kinds, this assigns instead of
    // appending, so among columns tied to one spread the last gives both name and members.
    label.kind = "spread";
    label.name = "spread(" + beta.name + "," + std::string(DistributionName(t.distribution[j])) + ")";
    label.members = beta.members;
  }
  return set;
}

}  // namespace choicefit
