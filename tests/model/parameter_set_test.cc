#include "model/parameter_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/model_definition_reader.h"
#include "model/parameter_layout.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::ControlInput;
using testing::JoinLines;

// Three alternatives (car, bus, rail), four betas: the constant and INCOME of car,
// the constant of bus, and a generic COST (COSTBUS in rail); COST is in lambda group
// 2, which is estimated, group 1 is fixed at 0.5. `extra` holds the records of the
// variant after the generic columns.
struct ReadDeck {
  ModelStructure structure;
  ExtraParameterTables tables;
  ParameterLayout layout;
  ParameterSet set;
};

ReadDeck Read(int nopt, const std::vector<std::string>& extra) {
  RunSettings settings;
  settings.nopt = nopt;
  settings.ncon = nopt >= 2 && nopt <= 5 ? 1 : 0;
  settings.nvax = 5;
  settings.nalt = 3;
  settings.ndv = 3;
  settings.nsv = {2, 1, 0};
  settings.ngv = 1;
  settings.nlam = 2;
  settings.nfl = 1;
  settings.nread = 10;
  std::vector<std::string> lines = {"SPECIFIC", "1 1 4", "2 1", "3", "GENERIC", "2", "2", "3"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  lines.insert(lines.end(), {"DUMMIES", "0", "SOCIO", "0", "COSTS", "2 2 3", "LAMBDA GROUPS", "0 0 0 2",
                             "LAMBDA TYPES", "0 0.5", "1 1.25", "ASSOCIATED", "0", "DATA FILE", "x.dat"});
  ControlInput input(JoinLines(lines));
  ReadDeck d;
  ReadModelDefinition(settings, input.reader, d.structure, d.tables, d.layout);
  // What the data file's head gives.
  d.structure.variable_names = {"ONE       ", "COST      ", "COSTBUS   ", "INCOME    ", "TIME      "};
  d.structure.alternative_names = {"car       ", "bus       ", "rail      "};
  d.set = BuildParameterSet(d.structure, d.tables, d.layout);
  return d;
}

std::vector<std::string> Names(const ParameterSet& set) {
  std::vector<std::string> names;
  for (int p = 0; p < set.size(); ++p) names.push_back(set[p].label.name);
  return names;
}

std::vector<std::string> Members(const ParameterLabel& label) {
  std::vector<std::string> members;
  for (const ParameterMember& m : label.members) members.push_back(m.alternative + ":" + m.variable);
  return members;
}

const std::vector<std::string> kBetas = {"ONE", "INCOME", "ONE", "COST"};

std::vector<std::string> WithBetas(std::vector<std::string> rest) {
  std::vector<std::string> names = kBetas;
  names.insert(names.end(), rest.begin(), rest.end());
  return names;
}

TEST(ParameterSet, NamesKindsAndOwnersOfEveryVariant) {
  struct Case {
    int nopt;
    std::vector<std::string> extra;
    std::vector<std::string> names;  // after the four betas
    std::vector<std::string> kinds;  // of the parameters after the betas
    ParameterOwner owner;            // of the first parameter after the betas
  };
  const std::vector<Case> cases = {
      {1, {}, {"lambda(2)"}, {"lambda"}, ParameterOwner::kBoxCoxLambda},
      {2, {"E", "E", "1 1 0", "0.25 0.36 0.5"}, {"theta(1)", "lambda(2)"}, {"theta", "lambda"},
       ParameterOwner::kFamily},
      {3,
       {"E", "E", "0 1 0", "2 0 1", "0 0 0", "0 0.1 0.2", "0.3 0 0.4", "0.5 0.6 0"},
       {"theta(1,2)", "theta(2,1)", "lambda(2)"},
       {"theta", "theta", "lambda"},
       ParameterOwner::kFamily},
      {4,
       {"E", "E", "1 1 0", "0.5 0.7 0.9", "MU", "2 1 0", "0.1 0.2 0.3"},
       {"phi(1)", "mu(2)", "mu(1)", "lambda(2)"},
       {"phi", "mu", "mu", "lambda"},
       ParameterOwner::kFamily},
      {5,
       {"E", "E", "1 2 3", "0 0 0", "MU", "0 0 1", "0 0 0.2"},
       {"phi(1)", "phi(2)", "phi(3)", "mu(3)", "lambda(2)"},
       {"phi", "phi", "phi", "mu", "lambda"},
       ParameterOwner::kFamily},
      // Alternative 1 is in nest 2: it names the coefficient both nests share.
      {6, {"NESTS", "2 1 2", "COEFFICIENTS", "1 1", "0.5 0.8"}, {"nest(2)", "lambda(2)"}, {"nest", "lambda"},
       ParameterOwner::kFamily},
      {7,
       {"DISTRIBUTIONS", "0 0 0 2", "SPREADS", "0 0 0 0.3", "DRAWS", "50 1 0 0"},
       {"spread(COST,lognormal)", "lambda(2)"},
       {"spread", "lambda"},
       ParameterOwner::kHeterogeneity},
  };
  for (const Case& c : cases) {
    const ReadDeck d = Read(c.nopt, c.extra);
    const ParameterSet& set = d.set;
    EXPECT_EQ(Names(set), WithBetas(c.names)) << c.nopt;
    ASSERT_EQ(set.size(), d.layout.free_count) << c.nopt;
    EXPECT_EQ(set[0].label.kind, "specific");
    EXPECT_EQ(set[3].label.kind, "generic");
    EXPECT_EQ(Members(set[3].label), (std::vector<std::string>{"car:COST", "bus:COST", "rail:COSTBUS"}));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(set[p].owner, ParameterOwner::kUtilityCoefficient) << c.nopt;
    for (std::size_t q = 0; q < c.kinds.size(); ++q) {
      EXPECT_EQ(set[4 + static_cast<int>(q)].label.kind, c.kinds[q]) << c.nopt << " " << q;
    }
    EXPECT_EQ(set[4].owner, c.owner) << c.nopt;
    EXPECT_EQ(set[set.size() - 1].owner, ParameterOwner::kBoxCoxLambda) << c.nopt;
    EXPECT_EQ(set[set.size() - 1].label.Short(), "lambda(2)               ");
    const bool squared = c.nopt == 2 || c.nopt == 3;
    for (int p = 0; p < set.size(); ++p) {
      EXPECT_EQ(set[p].transform == ParameterTransform::kSquare, squared && p >= 4 && p < set.size() - 1)
          << c.nopt << " " << p;
    }
  }
}

TEST(ParameterSet, TiedEntriesShareOnePlaceAndFixedOnesKeepTheirValue) {
  // LIN-IPT: phi(1) and phi(2) share the first phi, phi(3) is fixed at 0.9; mu(1) is
  // the second mu, mu(2) the first, mu(3) fixed at 0.3. The lambdas follow.
  const ReadDeck d = Read(4, {"E", "E", "1 1 0", "0.5 0.7 0.9", "MU", "2 1 0", "0.1 0.2 0.3"});
  const ParameterSet& set = d.set;
  EXPECT_EQ(set.Entry(EntryKind::kPhi, 0).position, 4);
  EXPECT_EQ(set.Entry(EntryKind::kPhi, 1).position, 4);
  EXPECT_TRUE(set.Entry(EntryKind::kPhi, 2).fixed());
  EXPECT_EQ(set.Entry(EntryKind::kPhi, 2).value, 0.9);
  EXPECT_EQ(set.Entry(EntryKind::kMu, 0).position, 6);
  EXPECT_EQ(set.Entry(EntryKind::kMu, 1).position, 5);
  EXPECT_EQ(set.Entry(EntryKind::kMu, 2).value, 0.3);
  EXPECT_TRUE(set.Entry(EntryKind::kLambda, 0).fixed());
  EXPECT_EQ(set.Entry(EntryKind::kLambda, 0).value, 0.5);
  EXPECT_EQ(set.Entry(EntryKind::kLambda, 1).position, 7);
  EXPECT_EQ(set[7].start, 1.25);
  EXPECT_EQ(set[4].start, 0.7);  // the last of the tied entries
  EXPECT_EQ(Members(set[4].label), (std::vector<std::string>{"car:", "bus:"}));
  // The region of LIN-IPT: phi >= 0, mu <= 1.
  EXPECT_EQ(set[4].bounds.lower, 0);
  EXPECT_EQ(set[5].bounds.upper, 1);
  EXPECT_EQ(set.EntryCount(EntryKind::kTheta), 0);
  EXPECT_THROW(set.Entry(EntryKind::kTheta, 0), std::out_of_range);
  EXPECT_THROW(set.Entry(EntryKind::kPhi, 3), std::out_of_range);

  // Into x and back: both tied entries take the parameter's value, the fixed ones stay.
  std::vector<double> x(static_cast<std::size_t>(set.size()), -7.0);
  ExtraParameterTables tables = d.tables;
  set.CopyTablesToVector(tables, x);
  EXPECT_EQ(x, (std::vector<double>{-7, -7, -7, -7, 0.7, 0.2, 0.1, -7}));
  x[4] = 0.25;
  x[6] = 0.75;
  set.CopyVectorToTables(x, tables);
  EXPECT_EQ(tables.phi[0], 0.25);
  EXPECT_EQ(tables.phi[1], 0.25);
  EXPECT_EQ(tables.phi[2], 0.9);
  EXPECT_EQ(tables.mu[0], 0.75);
  EXPECT_EQ(tables.mu[1], 0.2);
  EXPECT_EQ(tables.mu[2], 0.3);
}

TEST(ParameterSet, SpreadsSitAfterTheBetasInColumnOrder) {
  const ReadDeck d =
      Read(7, {"DISTRIBUTIONS", "1 0 2 4", "SPREADS", "0.1 9 0.2 0.3", "DRAWS", "50 1 0 0"});
  const ParameterSet& set = d.set;
  EXPECT_EQ(Names(set), WithBetas({"spread(ONE,normal)", "spread(ONE,lognormal)", "spread(COST,uniform)",
                                   "lambda(2)"}));
  EXPECT_EQ(set.Entry(EntryKind::kSpread, 0).position, 4);
  EXPECT_TRUE(set.Entry(EntryKind::kSpread, 1).fixed());
  EXPECT_EQ(set.Entry(EntryKind::kSpread, 2).position, 5);
  EXPECT_EQ(set.Entry(EntryKind::kSpread, 3).position, 6);
  EXPECT_EQ(Members(set[5].label), Members(set[2].label));  // the spread's members are its beta's
  std::vector<double> x(static_cast<std::size_t>(set.size()), 0.0);
  set.CopyTablesToVector(d.tables, x);
  EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 0, 0.1, 0.2, 0.3, 0}));
}

// theta = x^2 on both sides of 0, against central differences of the value.
TEST(ParameterSet, SquareTransformAndItsJacobianAgreeWithCentralDifferences) {
  const ReadDeck d = Read(2, {"E", "E", "1 2 0", "0.25 0.36 0.5"});
  const ParameterSet& set = d.set;
  const double h = 1e-6;
  for (const int p : {1, 4, 5, 6}) {  // a beta, the two thetas, the lambda
    for (const double v : {-1.3, -0.2, 0.45, 2.0}) {
      std::vector<double> x(static_cast<std::size_t>(set.size()), 0.3);
      x[static_cast<std::size_t>(p)] = v + h;
      const double up = set.Value(p, x);
      x[static_cast<std::size_t>(p)] = v - h;
      const double down = set.Value(p, x);
      x[static_cast<std::size_t>(p)] = v;
      const bool theta = p == 4 || p == 5;
      EXPECT_DOUBLE_EQ(set.Value(p, x), theta ? v * v : v) << p << " " << v;
      EXPECT_NEAR(set.Jacobian(p, x), (up - down) / (2 * h), 1e-8) << p << " " << v;
      EXPECT_EQ(set.GradientFactor(p, x), set.Jacobian(p, x)) << p << " " << v;
    }
  }
  // At 0 the true derivative would hold theta at 0; the search gets a small factor.
  std::vector<double> x(static_cast<std::size_t>(set.size()), 0.0);
  EXPECT_EQ(set.Jacobian(4, x), 0.0);
  EXPECT_GT(set.GradientFactor(4, x), 0.0);
  EXPECT_LT(set.GradientFactor(4, x), 0.01);
  EXPECT_EQ(set.GradientFactor(1, x), 1.0);
  // The vector holds the square root of the deck's theta.
  set.CopyTablesToVector(d.tables, x);
  EXPECT_EQ(x[4], 0.5);
  EXPECT_DOUBLE_EQ(x[5], 0.6);
}

TEST(ParameterSet, AnIndexOutsideTheLayoutIsRefused) {
  ReadDeck d = Read(2, {"E", "E", "1 2 0", "0.25 0.36 0.5"});
  d.tables.theta_index[2] = 3;  // the layout has room for two thetas
  EXPECT_THROW(BuildParameterSet(d.structure, d.tables, d.layout), std::invalid_argument);
}

}  // namespace
}  // namespace choicefit
