#pragma once
// Small in-memory models and prepared records for the likelihood tests. The records
// are built here the way the prepared pass builds them: the weight and the raw values
// (a variable scaled by the factor of the last column it enters and divided by it
// again), choice values, X(k, j) scaled and, for fixed lambdas, transformed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "likelihood/likelihood_evaluator.h"
#include "model/box_cox_transform.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_layout.h"
#include "model/parameter_set.h"
#include "model/scratch_records.h"

namespace choicefit::testing {

// Records held in memory, offered like the channel-2 scratch file.
class MemoryRecords {
 public:
  explicit MemoryRecords(const std::vector<double>& data) : data_(data) {}
  void Rewind() { position_ = 0; }
  const double* Read(std::size_t length) {
    if (position_ + length > data_.size()) return nullptr;
    const double* record = data_.data() + position_;
    position_ += length;
    return record;
  }

 private:
  const std::vector<double>& data_;
  std::size_t position_ = 0;
};

struct TestDeck {
  ModelStructure structure;
  ExtraParameterTables tables;
  ParameterLayout layout;
  ParameterSet parameters;
  std::array<double, kMaxColumns> scale{};
  int nwt = 0;
  int nscale = 0;
  int init = 0;
  std::vector<double> records;
  int nobs = 0;

  TestDeck(Variant variant, int ndv, int niv, int nvar) {
    structure.nopt = static_cast<int>(variant);
    structure.ndv = ndv;
    structure.nalt = ndv;
    structure.niv = niv;
    structure.nvar = nvar;
    structure.nvax = nvar;
    for (int k = 0; k < ndv; ++k) structure.alternative_code[k] = k + 1;
    for (auto& row : structure.associated_dummy_link) row.fill(kNoColumn);
    // Names for the parameter set: V1, V2, ... and A1, A2, ...
    for (int v = 1; v <= kMaxVariables; ++v) structure.variable_names.push_back("V" + std::to_string(v));
    for (int a = 1; a <= kMaxChoiceFields; ++a) structure.alternative_names.push_back("A" + std::to_string(a));
    scale.fill(1.0);
  }

  void SetColumn(int k, int j, int variable) { structure.variable[k][j] = variable; }

  // lambda groups are 1-based; estimated groups enter the parameter vector in order.
  void SetLambdaGroup(int j, int group) { structure.lambda_group[j] = group; }
  void SetLambda(int group, int type, double value) {
    structure.nlam = std::max(structure.nlam, group);
    structure.lambda_type[group - 1] = type;
    structure.lambda_value[group - 1] = value;
  }

  // Derived values, after the columns, lambdas and extra-parameter counts are set.
  void Finish() {
    ModelStructure& s = structure;
    s.generic_constant_count = 0;
    s.estimated_lambda_groups.clear();
    s.nfl = 0;
    for (int g = 1; g <= s.nlam; ++g) {
      if (s.lambda_type[g - 1] != 0) {
        s.estimated_lambda_groups.push_back(g);
      } else {
        ++s.nfl;
      }
    }
    for (int k = 0; k < s.ndv; ++k) {
      s.constant_column[k] = kNoColumn;
      s.has_constant[k] = 0;
      for (int j = 0; j < s.niv; ++j) {
        if (s.variable[k][j] == 1) {
          s.constant_column[k] = j;
          s.has_constant[k] = 1;
          if (s.IsGeneric(j)) ++s.generic_constant_count;
        }
      }
    }
    layout = ComputeParameterLayout(s, tables);
    parameters = BuildParameterSet(s, tables, layout);
  }

  LikelihoodModel Model() { return {structure, tables, layout, parameters, std::span<const double>(scale), nwt, nscale, init}; }

  // raw: nvar variable values; choices: ndv choice values of the model alternatives.
  // The values are worked out here; only their places come from PreparedRecordShape.
  void AddObservation(std::vector<double> raw, const std::vector<double>& choices) {
    const ModelStructure& s = structure;
    const PreparedRecordShape shape(s, scale, nwt);
    const std::size_t start = records.size();
    records.resize(start + shape.length(), 0.0);
    double* record = records.data() + start;
    // Each variable that enters a column carries the factor of the last one.
    std::vector<double> carried(static_cast<std::size_t>(s.nvar), 1.0);
    for (int k = 0; k < s.ndv; ++k) {
      for (int j = 0; j < s.niv; ++j) {
        const int v = s.variable[k][j];
        if (v == 0) continue;
        carried[static_cast<std::size_t>(v - 1)] = scale[j];
        double value = raw[v - 1] * scale[j];
        const int g = s.lambda_group[j];
        if (g > 0 && s.lambda_type[g - 1] == 0) value = BoxCoxValue(value, s.lambda_value[g - 1]);
        record[shape.ColumnIndex(k, j)] = value;
      }
    }
    const auto raw_value = [&](int v) {
      const double factor = carried[static_cast<std::size_t>(v - 1)];
      return raw[static_cast<std::size_t>(v - 1)] * factor / factor;
    };
    if (nwt > 0) record[0] = raw_value(nwt);
    for (int k = 0; k < s.ndv; ++k) record[shape.choice_offset() + k] = choices[static_cast<std::size_t>(k)];
    for (int r = 0; r < shape.raw_count(); ++r) record[shape.raw_offset() + r] = raw_value(shape.raw_variable(r));
    ++nobs;
  }
};

// One entry of the model function over the deck.
struct EntryOutput {
  UnallowedPoint status;
  double f = 0;
  std::vector<double> x;
  std::vector<double> gradient;
};

inline EntryOutput RunEntry(TestDeck& deck, LikelihoodEvaluator& evaluator, std::vector<double> x, int mode, int pass,
                            double f_in = 1e300, FinalEntryObserver* observer = nullptr, double gradient_fill = 0.0) {
  // Room for the classic deck's parameters, or for the model's when it has more.
  const auto room = std::max<std::size_t>(kMaxParameters, static_cast<std::size_t>(deck.layout.free_count));
  x.resize(room, 0.0);
  EntryOutput out;
  out.gradient.assign(room, gradient_fill);
  out.f = f_in;
  MemoryRecords source(deck.records);
  out.status = evaluator.Evaluate(source, deck.nobs, deck.Model(), x, out.gradient, out.f, mode, pass, observer);
  out.x = x;
  return out;
}

inline EntryOutput RunEntry(TestDeck& deck, std::vector<double> x, int mode, int pass, double f_in = 1e300) {
  LikelihoodEvaluator evaluator;
  return RunEntry(deck, evaluator, std::move(x), mode, pass, f_in);
}

// LOGIT over three alternatives: two constants, a generic cost, an income column,
// weights; alternative `missing` (0-based, 1 or 2) unavailable in observations t with
// t % every == at, which then choose alternative missing - 1 where they would have
// chosen it. `seed` draws the values.
inline std::unique_ptr<TestDeck> WeightedThreeAlternativeDeck(int observations, unsigned seed, int every, int at,
                                                               int missing) {
  auto deck = std::make_unique<TestDeck>(Variant::kLogit, 3, 4, 6);
  deck->structure.nsv = {2, 1, 0};
  deck->structure.ngv = 1;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(0, 1, 5);
  deck->SetColumn(1, 2, 1);
  deck->SetColumn(0, 3, 2);
  deck->SetColumn(1, 3, 3);
  deck->SetColumn(2, 3, 4);
  deck->nwt = 6;
  deck->Finish();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < observations; ++t) {
    std::vector<double> d = {0, 0, 0};
    const auto m = static_cast<std::size_t>(missing);
    if (t % every == at) d[m] = -1;
    d[t % 3 == missing && d[m] < 0 ? m - 1 : static_cast<std::size_t>(t % 3)] = 1;
    deck->AddObservation({1, 1 + 9 * uniform(random), 1 + 9 * uniform(random), 1 + 9 * uniform(random),
                          1 + 4 * uniform(random), 0.5 + uniform(random)},
                         d);
  }
  return deck;
}

}  // namespace choicefit::testing
