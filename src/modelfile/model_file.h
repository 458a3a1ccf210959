#pragma once
// A model file as written: its statements in plain structs, expressions parsed,
// names not yet bound to the data (binding needs the data's header). Produced by
// ParseModelFile; checked there for everything that needs no data.
#include <optional>
#include <string>
#include <vector>

#include "modelfile/expression.h"
#include "modelfile/utility_terms.h"

namespace choicefit::modelfile {

struct Located {
  SourcePlace place;
};

struct ChoiceCode : Located {
  double code = 0;
  std::string alternative;
};

struct DerivedVariable : Located {
  std::string name;
  Expression value;
};

struct ParameterDeclaration : Located {
  std::string name;
  double start = 0;
  bool fixed = false;
  std::optional<double> lower;
  std::optional<double> upper;
};

struct Availability : Located {
  std::string alternative;
  Expression value;
};

struct Utility : Located {
  std::string alternative;
  Expression written;               // as written, for messages
  std::vector<UtilityTerm> terms;
};

struct Nest : Located {
  std::string name;
  std::string coefficient;  // a declared parameter
  std::vector<std::string> alternatives;
};

enum class RandomDistribution { kNormal, kLognormal, kNegativeLognormal, kUniform, kTriangular };

struct RandomCoefficient : Located {
  std::string coefficient;  // the mean: a declared parameter
  RandomDistribution distribution = RandomDistribution::kNormal;
  std::string spread;       // a declared parameter
};

enum class DrawKind { kHalton, kModifiedLatinHypercube, kPseudoRandom };

struct Draws : Located {
  int count = 0;
  DrawKind kind = DrawKind::kHalton;
  std::optional<long long> seed;
};

struct Setting : Located {
  std::string name;  // as written (a classic name such as NSTEP, or a long one)
  double value = 0;
};

struct ModelFile {
  std::string file;  // the model file's own name, for messages
  std::string data;  // the data file, as written
  SourcePlace data_place;
  std::optional<Expression> exclude;
  std::optional<Expression> weight;
  std::optional<Expression> panel;
  std::string choice_column;
  SourcePlace choice_place;
  std::vector<ChoiceCode> alternatives;  // in the order written: the alternatives' order
  std::vector<DerivedVariable> derived;  // in the order written
  std::vector<ParameterDeclaration> parameters;
  std::vector<Availability> availabilities;
  std::vector<Utility> utilities;
  std::vector<Nest> nests;
  std::vector<RandomCoefficient> random;
  std::optional<Draws> draws;
  std::vector<Setting> settings;
};

}  // namespace choicefit::modelfile
