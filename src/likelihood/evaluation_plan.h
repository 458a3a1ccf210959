#pragma once
// The plan of one entry of the evaluation: everything that depends only on the
// parameters and the model's structure, built once by LikelihoodEvaluator::Begin and
// read, never written, by the observations (also by several threads at once).
#include <array>
#include <cstddef>
#include <span>

#include "families/choice_family.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/scratch_records.h"
#include "model/utility_function.h"

namespace choicefit {

struct EvaluationPlan {
  // The modes of the model function's call.
  static constexpr int kFirstEntryMode = 1;
  static constexpr int kFinalEntryMode = 3;
  static constexpr int kValueOnlyMode = 4;

  // The family of the observations (the logit's under the mixed logit) and what it offers.
  const ChoiceFamily* family = nullptr;
  FamilyCapabilities capabilities;
  int mode = 0;
  int pass = 0;
  int ndv = 0;
  int niv = 0;
  int n = 0;  // free parameters
  int lambda_offset = 0;
  int n_lambda = 0;
  bool gradient = false;         // the entry takes the gradient (every mode but 4)
  bool final_entry = false;      // mode 3 of pass 2: observer and second moments
  // Pass 2 outside the final entry without estimated lambdas: the utilities and the
  // betas' gradient from the record's columns, the rest from the family's search path.
  bool in_record = false;
  bool raw_units = false;        // final entry of a run with NSCALE = 1

  PreparedRecordShape shape;
  std::size_t record_length = 0;
  std::size_t prefetch_distance = 0;  // bytes from a record to the one prefetched
  std::size_t prefetch_bytes = 0;     // bytes of that record the entry reads

  // The parameter vector of the entry (in raw units in a scaled final entry); the
  // observations read its betas only.
  std::span<const double> x;
  std::span<const double> scale_factor;
  // The extra parameters, with every free phi at its limit held as 0 (limiting_phi).
  ExtraParameterTables tables;
  unsigned limiting_phi = 0;  // bit k: the free phi of alternative k is at its limit

  // Tables of the structure.
  UtilityFunction utility;  // V(k) from the columns of k
  std::array<int, kMaxAlternatives> active_count{};  // columns entering alternative k
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> active{};
  std::array<int, kMaxAlternatives> lambda_count{};  // estimated-lambda columns of alternative k
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> lambda_column{};
  std::array<std::array<int, kMaxColumns>, kMaxAlternatives> lambda_slot{};  // c, 0-based
  std::array<int, kMaxLambdaGroups> estimated_group{};                       // group number of slot c
  std::array<double, kMaxLambdaGroups> estimated_lambda{};
  std::array<bool, kMaxColumns> fixed_lambda_column{};
  std::array<double, kMaxColumns> fixed_lambda{};  // lambda of a fixed-lambda column
  std::array<int, kMaxAlternatives> constant_column{};
  int generic_constant_count = 0;

  // In the record: x(j) in the record's order of the columns of k, and the family's
  // constants of the entry for its search path.
  AltColumnTable<double> record_beta{};
  SearchEntry search_entry;

  // MIXED LOGIT in pass 2: the observations are evaluated person by person, each
  // observation and draw by the logit family.
  struct RandomColumn {
    int column = 0;        // j, 0-based
    int distribution = 0;  // 1..5
    int spread = 0;        // position of the spread in x, 0-based
  };
  bool mixed = false;
  int n_random = 0;
  std::array<RandomColumn, kMaxColumns> random{};
  int draws = 0;      // R
  int draw_kind = 0;  // 1 Halton, 2 modified Latin hypercube, 3 pseudo-random
  long long seed = 0;

  // Pass 1: the constants' utilities of the entry, the same in every observation.
  struct ConstantUtility {
    double v = 0;  // V(k), 0 without a constant
    double e = 0;  // exp V(k)
    bool floored = false;
    bool above_ceiling = false;
  };
  std::array<ConstantUtility, kMaxAlternatives> constant_utility{};
};

}  // namespace choicefit
