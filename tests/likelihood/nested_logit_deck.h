#pragma once
// A four-alternative nested logit deck for the likelihood tests: the constants of
// alternatives 1 to 3, income in alternative 4, a generic time and a generic cost
// column (with Box-Cox lambdas when asked: time estimated, cost estimated), the weight
// in variable 11. The nests, their coefficients and their indices are the caller's.
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "likelihood_test_deck.h"

namespace choicefit::testing {

struct NestedSetup {
  std::array<int, 4> nest{};            // nest number of each alternative, 0 = none
  std::vector<int> index;               // per nest, 0 = fixed
  std::vector<double> coefficient;      // per nest: value of the fixed, start of the free
  bool box_cox = false;
  Variant variant = Variant::kNestedLogit;
};

inline constexpr int kNestedDeckColumns = 6;
inline constexpr int kNestedDeckVariables = 11;

inline std::unique_ptr<TestDeck> MakeNestedDeck(const NestedSetup& setup) {
  auto deck = std::make_unique<TestDeck>(setup.variant, 4, kNestedDeckColumns, kNestedDeckVariables);
  deck->structure.nsv = {1, 1, 1, 1};
  deck->structure.ngv = 2;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(1, 1, 1);
  deck->SetColumn(2, 2, 1);
  deck->SetColumn(3, 3, 2);
  for (int k = 0; k < 4; ++k) {
    deck->SetColumn(k, 4, 3 + k);
    deck->SetColumn(k, 5, 7 + k);
  }
  deck->nwt = 11;
  if (setup.box_cox) {
    deck->SetLambdaGroup(4, 1);
    deck->SetLambdaGroup(5, 2);
    deck->SetLambda(1, 1, 0.7);
    deck->SetLambda(2, 1, 0.4);
  }
  if (setup.variant == Variant::kNestedLogit) {
    ExtraParameterTables& t = deck->tables;
    for (int k = 0; k < 4; ++k) t.nest[k] = setup.nest[k];
    t.n_nests = static_cast<int>(setup.index.size());
    for (int m = 0; m < t.n_nests; ++m) {
      t.nest_lambda_index[m] = setup.index[m];
      t.nest_lambda[m] = setup.coefficient[m];
      t.n_nest_lambda = std::max(t.n_nest_lambda, setup.index[m]);
    }
  }
  deck->Finish();
  return deck;
}

// Raw values of one observation: income 1..5, times 0.2..3, costs 0.2..4, weight.
inline std::vector<double> RandomNestedRaw(std::mt19937& random, double weight) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> raw(kNestedDeckVariables);
  raw[0] = 1;
  raw[1] = 1 + 4 * uniform(random);
  for (int k = 0; k < 4; ++k) raw[2 + k] = 0.2 + 2.8 * uniform(random);
  for (int k = 0; k < 4; ++k) raw[6 + k] = 0.2 + 3.8 * uniform(random);
  raw[10] = weight;
  return raw;
}

// The free parameters of the deck: betas, then the free coefficients, then the
// estimated lambdas.
inline std::vector<double> NestedStart(const NestedSetup& setup, const std::vector<double>& betas) {
  std::vector<double> x = betas;
  int free = 0;
  for (int index : setup.index) free = std::max(free, index);
  for (int p = 1; p <= free; ++p) {
    for (std::size_t m = 0; m < setup.index.size(); ++m) {
      if (setup.index[m] == p) {
        x.push_back(setup.coefficient[m]);
        break;
      }
    }
  }
  if (setup.box_cox) {
    x.push_back(0.7);
    x.push_back(0.4);
  }
  return x;
}

}  // namespace choicefit::testing
