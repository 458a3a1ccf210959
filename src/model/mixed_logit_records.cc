/*
 * Reads the mixed logit records into cleared ExtraParameterTables and gives the names of the
 * distribution and draw codes. The records are taken in a fixed order: distribution codes,
 * spreads, draws record. The codes decide which columns are random and number their spreads, while
 * the spread values stay at their column's position.
 */
#include "model/mixed_logit_records.h"

#include <array>
#include <string>

#include "model/definition_lists.h"

namespace choicefit {

std::string_view DistributionName(int code) {
  static constexpr std::array<std::string_view, 6> kNames = {"fixed",      "normal",  "lognormal",
                                                             "-lognormal", "uniform", "triangular"};
  // A code outside the table gives "?" instead of an index past its end.
  return code >= 0 && code <= 5 ? kNames[static_cast<std::size_t>(code)] : "?";
}

std::string_view DrawKindName(int kind) {
  static constexpr std::array<std::string_view, 3> kNames = {"Halton", "MLHS", "pseudo-random"};
  return kind >= 1 && kind <= 3 ? kNames[static_cast<std::size_t>(kind - 1)] : "?";
}

void ReadMixedLogitRecords(int niv, int nvax, FreeFormReader& input, ExtraParameterTables& tables) {
  tables = ExtraParameterTables{};
  const std::size_t n = static_cast<std::size_t>(niv);
  input.SkipLine("caption of the distribution codes");
  const std::span<int> code(tables.distribution.data(), n);
  ReadIntegerList(input, "distribution codes", code);
  for (std::size_t j = 0; j < n; ++j) {
    if (code[j] < 0 || code[j] > 5) {
      input.lines().Fail("distribution codes: the code " + std::to_string(code[j]) + " of column " +
                             std::to_string(j + 1) +
                             " is not 0..5 (0 fixed, 1 normal, 2 lognormal, 3 negative lognormal, 4 uniform, "
                             "5 triangular)",
                         static_cast<int>(j + 1));
    }
    // Codes 1, 0, 4 give spread indices 1, 0, 2 and n_random = 2.
    if (code[j] != 0) tables.spread_index[j] = ++tables.n_random;
  }
  input.SkipLine("caption of the spread starting values");
  ReadDoubleList(input, "spread starting values", std::span<double>(tables.spread.data(), n));
  input.SkipLine("caption of the draws record");
  // The seed is a 64-bit integer; a slash leaves the remaining values 0.
  std::array<int, 4> draws{};
  long long seed = 0;
  input.BeginList("draws record (R, kind, seed, panel variable)", 4);
  // The chain stops at a slash. R and the kind then stay 0 and fail the checks below, so a slash
  // can leave out just the seed and the panel variable, or the panel variable alone.
  if (input.Read(draws[0]) && input.Read(draws[1]) && input.Read(seed)) input.Read(draws[3]);
  input.EndList();
  // `field` is the place of the number in the record, counted from 1: R is 1 and the panel
  // variable 4.
  const auto fail = [&](int field, const std::string& what) {
    input.lines().Fail("draws record (R, kind, seed, panel variable): " + what, field);
  };
  if (draws[0] < 1 || draws[0] > kMaxDraws) {
    fail(1, "the number of draws R = " + std::to_string(draws[0]) + " is not 1.." + std::to_string(kMaxDraws));
  }
  if (draws[1] < 1 || draws[1] > 3) {
    fail(2, "the kind of draws " + std::to_string(draws[1]) +
                " is not 1..3 (1 Halton, 2 modified Latin hypercube, 3 pseudo-random)");
  }
  if (draws[3] < 0 || draws[3] > nvax) {
    fail(4, "the panel variable " + std::to_string(draws[3]) + " is not 0..NVAX (" + std::to_string(nvax) + ")");
  }
  tables.draws = draws[0];
  tables.draw_kind = draws[1];
  tables.seed = seed;
  tables.panel_variable = draws[3];
}

}  // namespace choicefit
