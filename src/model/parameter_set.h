#pragma once
// Every free parameter of a run and every table entry a parameter fills, in one
// object built once per run from the deck's tables. The evaluation, the covariance,
// the reports, the results file and the page ask it where a parameter sits, what it
// is called, who owns it and how its vector entry maps to the model's value; nothing
// else works a position or a transform out.
//
// Positions are 0-based places in the parameter vector x. An entry is one value of
// a table: theta(k), theta(k,m), phi(k), mu(k), the coefficient of nest m, the spread
// of column j, the lambda of group g. Several entries may share (be tied to) one
// parameter; an entry tied to none is fixed at its value. The deck's index convention
// behind this (0 fixed, m > 0 the m-th free parameter of its kind) is read only by
// BuildParameterSet.
#include <array>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

enum class ParameterOwner {
  kUtilityCoefficient,  // a beta: the coefficient of one column of the utilities
  kFamily,              // theta, phi, mu, a nest coefficient
  kHeterogeneity,       // the spread of a random coefficient
  kBoxCoxLambda,        // an estimated Box-Cox lambda
};

// How the vector's entry x maps to the model's value: as it is, or squared (theta of
// the dogits, which the square keeps from going below 0).
enum class ParameterTransform { kIdentity, kSquare };

enum class EntryKind { kTheta, kThetaPair, kPhi, kMu, kNest, kSpread, kLambda };

inline constexpr int kFixedEntry = -1;

struct ParameterMember {
  std::string alternative;  // the alternative's name
  std::string variable;     // the variable entering the column there; empty for the others
};

// What a parameter is called in the reports, the results file and the page.
// Betas: the column's variable in each alternative it enters, kind "specific" or
// "generic"; a generic beta is named after its first alternative's variable.
// Family parameters: "theta", "phi" or "mu", named theta(k), theta(k,m), phi(k), mu(k)
// after the entries tied to them (the first tied entry names it); "nest", named
// nest(m) after the first nest tied to it, with the alternatives of the nests tied
// to it as members. Spreads: "spread", named spread(beta name,distribution), with the
// members of the column's beta. Estimated lambdas: "lambda", named lambda(g).
struct ParameterLabel {
  std::string kind;  // "specific", "generic", "theta", "phi", "mu", "nest", "spread", "lambda"
  std::string name;
  std::vector<ParameterMember> members;
  // The name with a short kind in 24 characters (cut or blank-padded), for one-line listings.
  std::string Short() const;
};

// Of the model's value; the family's region test decides on the points outside.
struct ParameterBounds {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

struct Parameter {
  ParameterLabel label;
  ParameterOwner owner = ParameterOwner::kUtilityCoefficient;
  ParameterTransform transform = ParameterTransform::kIdentity;
  // The model's value the run starts from: that of the last entry tied to it (the
  // betas: 0, which the starting-values file may replace).
  double start = 0;
  ParameterBounds bounds;
};

struct ParameterEntry {
  int position = kFixedEntry;  // the parameter it is tied to, kFixedEntry when fixed
  double value = 0;            // the deck's value: the fixed value, or a start
  bool fixed() const { return position == kFixedEntry; }
};

class ParameterSet {
 public:
  int size() const { return static_cast<int>(parameters_.size()); }
  const Parameter& operator[](int p) const { return parameters_[static_cast<std::size_t>(p)]; }

  // Entry i of its kind: alternative k (theta, phi, mu), nest m, column j (spread),
  // lambda group g, all 0-based; theta(k,m) is Entry(kThetaPair, k, m). A kind the
  // model does not have has no entries; asking for one throws std::out_of_range.
  const ParameterEntry& Entry(EntryKind kind, int i, int m = 0) const;
  int EntryCount(EntryKind kind) const;

  // The model's value of parameter p at x, and its derivative with respect to x[p].
  double Value(int p, std::span<const double> x) const;
  double Jacobian(int p, std::span<const double> x) const;
  // The factor that turns a derivative with respect to the model's value into one
  // with respect to x[p], as the search uses it: the Jacobian, except at a squared
  // entry's 0, where the true 0 would hold the entry there for good and a small
  // factor lets it move.
  double GradientFactor(int p, std::span<const double> x) const;

  // The two directions between the family's and the heterogeneity's tables and x
  // (the lambdas and betas are not in the tables). Into x: every tied entry writes
  // its parameter (entries sharing one leave the last one's value); into the tables:
  // every tied entry takes its parameter's model value. Fixed entries are left alone.
  void CopyTablesToVector(const ExtraParameterTables& tables, std::span<double> x) const;
  // A front end that names its parameters (the model file) gives every free
  // parameter its name, in the vector's order; the deck's labels stay for the rest
  // (kind, members). Throws std::invalid_argument when the count differs.
  void Rename(std::span<const std::string> names);
  void CopyVectorToTables(std::span<const double> x, ExtraParameterTables& tables) const;

 private:
  friend ParameterSet BuildParameterSet(const ModelStructure&, const ExtraParameterTables&, const ParameterLayout&);
  struct EntryBlock {
    int first = 0;   // in entries_
    int count = 0;
    int stride = 1;  // theta pairs: the alternatives per row
  };
  EntryBlock& block(EntryKind kind) { return blocks_[static_cast<std::size_t>(kind)]; }
  const EntryBlock& block(EntryKind kind) const { return blocks_[static_cast<std::size_t>(kind)]; }

  std::vector<Parameter> parameters_;
  std::vector<ParameterEntry> entries_;  // by kind in EntryKind's order, each kind's block in its order
  std::array<EntryBlock, 7> blocks_{};
};

// The deck's translation into parameters: the betas by column, then the family's or
// the heterogeneity's parameters (ParameterLayout's extra block) and the estimated
// lambdas, named from the structure's variable and alternative names. Throws
// std::invalid_argument when a table's index falls outside the layout.
ParameterSet BuildParameterSet(const ModelStructure& structure, const ExtraParameterTables& tables,
                               const ParameterLayout& layout);

}  // namespace choicefit
