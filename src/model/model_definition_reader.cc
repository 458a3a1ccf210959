/*
 * Reads the model definition, record by record in a fixed order, into ModelStructure,
 * ExtraParameterTables and ParameterLayout. ReadModelDefinition copies the settings, works out the
 * column count and calls one reader per group of records. Variable numbers are collected on the
 * way in VariableNumberChecks and tested once the associated dummies have settled nvar. The values
 * derived from the finished matrix of variables, and the links between dummies and their sources,
 * come last.
 */
#include "model/model_definition_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "model/capacities.h"
#include "model/definition_lists.h"
#include "model/extra_parameter_setup.h"
#include "model/mixed_logit_records.h"
#include "model/parameter_layout.h"

namespace choicefit {
namespace {

// Variable numbers are read before the number of associated dummies, and so before
// nvar, is known: they are noted with their place and checked once nvar is known.
struct PendingVariableNumber {
  // Where the number was read, since the reader has moved on by the time it is checked.
  long line = 0;
  int field = 0;
  std::string what;
  int value = 0;
  // True where 0 is a valid entry, as in the columns and the cost variables.
  bool zero_allowed = false;
};

class VariableNumberChecks {
 public:
  // Stores the reader's current line, so it must be called right after the list holding the number
  // was read and before the next record.
  void Note(FreeFormReader& input, int field, std::string what, int value, bool zero_allowed) {
    pending_.push_back({input.lines().line_number(), field, std::move(what), value, zero_allowed});
  }

  // Goes through the numbers in reading order, so the first bad one in the definition is the one
  // reported.
  void CheckAll(FreeFormReader& input, int nvar) const {
    for (const PendingVariableNumber& p : pending_) {
      const int low = p.zero_allowed ? 0 : 1;
      if (p.value < low || p.value > nvar) {
        // The reader supplies the rest of the place; its line is by now a later one and is
        // replaced by the line noted.
        ErrorPlace place = input.lines().Place(p.field);
        place.line = p.line;
        throw IoError(place, p.what + ": variable number " + std::to_string(p.value) +
                                 " is outside the allowed range " + std::to_string(low) + ".." +
                                 std::to_string(nvar) + " (nvar = NVAX + associated dummies)");
      }
    }
  }

 private:
  std::vector<PendingVariableNumber> pending_;
};

[[noreturn]] void FailHere(FreeFormReader& input, const std::string& detail, int field = 0) {
  input.lines().Fail(detail, field);
}

std::string AlternativeLabel(int k) { return "alternative " + std::to_string(k + 1); }

// Gives each alternative its own run of columns, in the order of the records. With NSV = 2, 1
// alternative 1 fills columns 0 and 1 and alternative 2 fills column 2; `first` carries the
// position from one to the next.
void ReadSpecificColumns(FreeFormReader& input, ModelStructure& s, VariableNumberChecks& checks) {
  input.SkipLine("caption of the alternative-specific columns");
  int first = 0;
  for (int k = 0; k < s.ndv; ++k) {
    const int count = s.nsv[k];
    // One place more than the columns, for the alternative code in front. The zeros matter: a
    // slash leaves the code at 0, which is rejected, or a variable number at 0, which is allowed.
    std::array<int, kMaxColumns + 1> list{};
    const std::string what = AlternativeLabel(k) + ": code and specific-column variable numbers";
    ReadIntegerList(input, what, std::span<int>(list.data(), static_cast<std::size_t>(count + 1)));
    if (list[0] < 1 || list[0] > s.nalt) {
      FailHere(input,
               what + ": alternative code " + std::to_string(list[0]) + " is outside the allowed range 1.." +
                   std::to_string(s.nalt) + " (NALT)",
               1);
    }
    s.alternative_code[k] = list[0];
    for (int c = 0; c < count; ++c) {
      s.variable[k][first + c] = list[c + 1];
      // Field 1 is the alternative code, so the variable numbers start at field 2.
      checks.Note(input, c + 2, what, list[c + 1], true);
    }
    first += count;
  }
}

void ReadGenericColumns(FreeFormReader& input, ModelStructure& s, VariableNumberChecks& checks) {
  // Without generic columns the caption is not expected either.
  if (s.ngv < 1) return;
  input.SkipLine("caption of the generic columns");
  // The generic columns are the last ngv of the niv columns, the same ones for every alternative,
  // after the specific columns: with niv = 4 and ngv = 1 that is column 3.
  const int first = s.niv - s.ngv;
  for (int k = 0; k < s.ndv; ++k) {
    std::array<int, kMaxColumns> list{};
    const std::string what = AlternativeLabel(k) + ": generic-column variable numbers";
    ReadIntegerList(input, what, std::span<int>(list.data(), static_cast<std::size_t>(s.ngv)));
    for (int c = 0; c < s.ngv; ++c) {
      s.variable[k][first + c] = list[c];
      checks.Note(input, c + 1, what, list[c], true);
    }
  }
}

// NOPT selects the records: nests for 6, the mixed logit records for 7, and for the others from 2
// up the defaults, with constraint records when NCON = 1. NOPT 1 has none and keeps empty tables.
// The layout needs the counts in the tables and so comes after them. The lambda types are still
// unread here; ReadLambdaGroups later makes sure that NFL agrees with them.
void ReadExtraParameters(const RunSettings& settings, FreeFormReader& input, ModelStructure& s,
                         ExtraParameterTables& tables, ParameterLayout& layout) {
  tables = ExtraParameterTables{};
  if (s.nopt == 6) {
    ReadNestRecords(s.ndv, input, tables);
  } else if (s.nopt == 7) {
    ReadMixedLogitRecords(s.niv, settings.nvax, input, tables);
  } else if (s.nopt >= 2) {
    SetupExtraParameters(s.nopt, s.ndv, tables);
    if (settings.ncon == 1) ReadExtraParameterConstraints(s.nopt, s.ndv, input, tables);
  }
  layout = ComputeParameterLayout(s, tables);
  if (layout.free_count > kMaxParameters) {
    FailHere(input, "the model has " + std::to_string(layout.free_count) +
                        " free parameters (betas, extra parameters and estimated lambdas); at most " +
                        std::to_string(kMaxParameters) + " are allowed");
  }
  // Possible when there are no columns and the extra parameters and lambdas are fixed or absent.
  if (layout.free_count < 1) FailHere(input, "the model has no free parameter to estimate");
}

void ReadListedDummies(FreeFormReader& input, ModelStructure& s, VariableNumberChecks& checks) {
  input.SkipLine("caption of the listed dummies");
  const int count = ReadCount(input, "number of listed dummies", kMaxListedDummies);
  // A count of 0 ends the records here: no number or kind list follows it.
  if (count == 0) return;
  std::array<int, kMaxListedDummies> numbers{};
  std::array<int, kMaxListedDummies> kinds{};
  const auto n = static_cast<std::size_t>(count);
  ReadIntegerList(input, "listed dummy variable numbers", std::span<int>(numbers.data(), n));
  // Noted before the kinds are read, as the line stored would otherwise be that of the kinds.
  for (int i = 0; i < count; ++i) checks.Note(input, i + 1, "listed dummy variable numbers", numbers[i], false);
  ReadIntegerList(input, "listed dummy kinds", std::span<int>(kinds.data(), n));
  // A kind other than 2 or 3 is kept as given: the summary labels it and the
  // elasticities do not correct for it.
  for (int i = 0; i < count; ++i) s.listed_dummies.push_back({numbers[i], kinds[i]});
}

void ReadSocioEconomicVariables(FreeFormReader& input, ModelStructure& s, VariableNumberChecks& checks) {
  input.SkipLine("caption of the socio-economic variables");
  const int count = ReadCount(input, "number of socio-economic variables", kMaxSocioEconomic);
  if (count == 0) return;
  // Filled with 0 because a slash may leave numbers unread; 0 is not allowed here, so CheckAll
  // rejects a list that is too short.
  s.socio_economic_variables.assign(static_cast<std::size_t>(count), 0);
  ReadIntegerList(input, "socio-economic variable numbers", s.socio_economic_variables);
  for (int i = 0; i < count; ++i) {
    checks.Note(input, i + 1, "socio-economic variable numbers", s.socio_economic_variables[i], false);
  }
}

// There is no count in front: the list has one number per alternative.
void ReadCostVariables(FreeFormReader& input, ModelStructure& s, VariableNumberChecks& checks) {
  input.SkipLine("caption of the cost variables");
  ReadIntegerList(input, "cost variable numbers", std::span<int>(s.cost_variable.data(), static_cast<std::size_t>(s.ndv)));
  for (int k = 0; k < s.ndv; ++k) checks.Note(input, k + 1, "cost variable numbers", s.cost_variable[k], true);
}

void ReadLambdaGroups(FreeFormReader& input, ModelStructure& s) {
  input.SkipLine("caption of the lambda group numbers");
  ReadIntegerList(input, "lambda group of each column", std::span<int>(s.lambda_group.data(), static_cast<std::size_t>(s.niv)));
  for (int j = 0; j < s.niv; ++j) {
    // Group 0 passes and puts the column in no lambda group.
    if (s.lambda_group[j] < 0 || s.lambda_group[j] > s.nlam) {
      FailHere(input,
               "lambda group of each column: group " + std::to_string(s.lambda_group[j]) + " of column " +
                   std::to_string(j + 1) + " is outside the allowed range 0.." + std::to_string(s.nlam) + " (NLAM)",
               j + 1);
    }
  }
  // Kept for the check on unused groups, which runs after the types have been read but concerns
  // this earlier record.
  const long groups_line = input.lines().line_number();
  input.SkipLine("caption of the lambda types and values");
  for (int l = 0; l < s.nlam; ++l) {
    const std::string what = "lambda group " + std::to_string(l + 1) + ": type and value";
    input.BeginList(what, 2);
    if (input.Read(s.lambda_type[l])) input.Read(s.lambda_value[l]);
    input.EndList();
    if (s.lambda_type[l] != 0 && s.lambda_type[l] != 1) {
      FailHere(input, what + ": type " + std::to_string(s.lambda_type[l]) + " is neither 0 (fixed) nor 1 (estimated)",
               1);
    }
    // Group numbers are stored from 1, as in lambda_group, while lambda_type and lambda_value are
    // indexed from 0.
    if (s.lambda_type[l] == 1) s.estimated_lambda_groups.push_back(l + 1);
  }
  // A group that no column uses: estimated, its lambda has no effect on the
  // likelihood and leaves the covariance matrix singular (every standard error
  // undefined); fixed, it has no effect, which a stored deck may hold.
  for (int l = 1; l <= s.nlam; ++l) {
    // The search stops at niv, since entries past it belong to no column.
    if (std::find(s.lambda_group.begin(), s.lambda_group.begin() + s.niv, l) != s.lambda_group.begin() + s.niv) {
      continue;
    }
    ErrorPlace place = input.lines().Place();
    place.line = groups_line;
    const std::string detail = "lambda group of each column: no column is in lambda group " + std::to_string(l);
    if (s.lambda_type[l - 1] != 0) {
      throw IoError(place, detail + ", whose lambda is estimated: it would have no effect on the likelihood and "
                                    "leave every standard error undefined; put a column in group " +
                               std::to_string(l) + " or lower NLAM");
    }
    if (input.warnings() != nullptr) {
      input.warnings()->Warn(place, detail + ", whose lambda is fixed: it has no effect");
    }
  }
  // With three groups of types 1, 0, 1 one group is fixed, so NFL must be 1. The parameter layout
  // was computed before these types were known, and a mismatch would leave it with the wrong
  // number of free parameters.
  const int fixed = s.nlam - s.estimated_lambda_count();
  if (fixed != s.nfl) {
    FailHere(input, "NFL = " + std::to_string(s.nfl) + " does not match the lambda types: " +
                        std::to_string(fixed) + " of the " + std::to_string(s.nlam) + " groups are fixed (type 0)");
  }
}

void ReadAssociatedDummies(FreeFormReader& input, ModelStructure& s) {
  input.SkipLine("caption of the associated dummies");
  // The second bound keeps nvar = NVAX + nad within kMaxVariables.
  const int limit = std::min(kMaxAssociatedDummies, kMaxVariables - s.nvax);
  s.nad = ReadCount(input, "number of associated dummies", limit);
  // Must be set before the loop, which checks against it. As the range runs to nvar and not to
  // NVAX, the source of a dummy may itself be an associated dummy.
  s.nvar = s.nvax + s.nad;
  for (int i = 0; i < s.nad; ++i) {
    const std::string what = "associated dummy " + std::to_string(i + 1) + ": name, dummy and source variable";
    AssociatedDummy dummy;
    dummy.name = std::string(kNameLength, ' ');
    input.BeginList(what, 3);
    if (input.ReadName(dummy.name) && input.Read(dummy.dummy_variable)) input.Read(dummy.source_variable);
    input.EndList();
    const std::array<int, 2> numbers = {dummy.dummy_variable, dummy.source_variable};
    for (int f = 0; f < 2; ++f) {
      if (numbers[f] < 1 || numbers[f] > s.nvar) {
        FailHere(input,
                 what + ": variable number " + std::to_string(numbers[f]) + " is outside the allowed range 1.." +
                     std::to_string(s.nvar) + " (nvar)",
                 f + 2);
      }
    }
    s.associated_dummies.push_back(std::move(dummy));
  }
}

}  // namespace

// Works from the matrix of variables, the socio-economic list and the split into specific and
// generic columns, which must be complete. The counts and flags for the ndv alternatives are set
// afresh, so calling it again does not add to earlier results.
void DeriveStructureValues(ModelStructure& s) {
  s.generic_constant_count = 0;
  int constant_entries = 0;
  for (int k = 0; k < s.ndv; ++k) {
    s.column_count[k] = 0;
    s.has_constant[k] = 0;
    s.constant_column[k] = kNoColumn;
    for (int j = 0; j < s.niv; ++j) {
      const int v = s.variable[k][j];
      if (v > 0) ++s.column_count[k];
      // Variable 1 is the constant. If an alternative has it in two columns, both are counted but
      // constant_column keeps the later one.
      if (v == 1) {
        s.has_constant[k] = 1;
        s.constant_column[k] = j;
        ++constant_entries;
        if (s.IsGeneric(j)) ++s.generic_constant_count;
      }
      // An entry of 0 is no variable and is kept from matching the list.
      s.socio_economic_flag[k][j] =
          v != 0 && std::find(s.socio_economic_variables.begin(), s.socio_economic_variables.end(), v) !=
                        s.socio_economic_variables.end();
    }
  }
  // Constants in the specific columns of two alternatives give 2. One generic constant makes it 1,
  // however many alternatives hold it and whatever specific constants there are.
  s.ncst = s.generic_constant_count > 0 ? 1 : constant_entries;
}

// For each alternative, leads from the column of a source variable to the column of its dummy. If
// variable 5 is in column 2 and its dummy in column 4, the link at column 2 is 4; other columns
// keep kNoColumn.
void LinkAssociatedDummies(ModelStructure& s) {
  for (auto& row : s.associated_dummy_link) row.fill(kNoColumn);
  for (const AssociatedDummy& dummy : s.associated_dummies) {
    for (int k = 0; k < s.ndv; ++k) {
      int dummy_columns = 0;
      int source_columns = 0;
      int dummy_column = kNoColumn;
      int source_column = kNoColumn;
      for (int j = 0; j < s.niv; ++j) {
        if (s.variable[k][j] == dummy.dummy_variable) {
          ++dummy_columns;
          dummy_column = j;
        }
        if (s.variable[k][j] == dummy.source_variable) {
          ++source_columns;
          source_column = j;
        }
      }
      // A link needs exactly one column of each kind; with none or several the pair is passed
      // over. When two dummies share a source, the later one in the list replaces the link.
      if (dummy_columns == 1 && source_columns == 1) s.associated_dummy_link[k][source_column] = dummy_column;
    }
  }
}

void ReadModelDefinition(const RunSettings& settings, FreeFormReader& input, ModelStructure& s,
                         ExtraParameterTables& tables, ParameterLayout& layout) {
  s = ModelStructure{};
  s.nopt = settings.nopt;
  s.nvax = settings.nvax;
  s.nalt = settings.nalt;
  s.ndv = settings.ndv;
  for (int k = 0; k < s.ndv; ++k) s.nsv[k] = settings.nsv[k];
  s.ngv = settings.ngv;
  s.nlam = settings.nlam;
  s.nfl = settings.nfl;
  s.ncon = settings.ncon;
  s.init = settings.init;
  // The column count has to be known before the first record, because the generic, lambda and
  // mixed logit lists take their length or position from it. NSV = 2, 1 with NGV = 1 gives 4.
  s.niv = s.ngv;
  for (int k = 0; k < s.ndv; ++k) s.niv += s.nsv[k];
  s.nad = 0;
  // Provisional: ReadAssociatedDummies raises nvar by the number of dummies, and with NLAM = 0 it
  // stays at NVAX.
  s.nvar = s.nvax;

  // NSV holds ten counts; those past NDV define no column (a stored deck may keep
  // them from a model of more alternatives).
  if (input.warnings() != nullptr) {
    for (int k = s.ndv; k < kSettingsNsvCount; ++k) {
      if (settings.nsv[k] == 0) continue;
      input.warnings()->Warn(ErrorPlace{"standard input", "", 0, 0},
                             "MODEL group: NSV(" + std::to_string(k + 1) + ") = " + std::to_string(settings.nsv[k]) +
                                 " has no effect: only the first NDV = " + std::to_string(s.ndv) +
                                 " counts define columns");
    }
  }

  VariableNumberChecks checks;
  ReadSpecificColumns(input, s, checks);
  ReadGenericColumns(input, s, checks);
  ReadExtraParameters(settings, input, s, tables, layout);
  ReadListedDummies(input, s, checks);
  ReadSocioEconomicVariables(input, s, checks);
  ReadCostVariables(input, s, checks);
  // With NLAM = 0 the definition holds neither the lambda records nor the associated dummies, so
  // both readers are skipped together.
  if (s.nlam != 0) {
    ReadLambdaGroups(input, s);
    ReadAssociatedDummies(input, s);
  }
  // Must come after the associated dummies, when nvar is final. A column may therefore name a
  // dummy that is defined further down in the records.
  checks.CheckAll(input, s.nvar);
  // NWT is checked this late for the same reason: the weight may be an associated dummy, numbered
  // above NVAX.
  if (settings.nwt > s.nvar) {
    throw IoError(ErrorPlace{"standard input", "", 0, 0},
                  "MODEL group: NWT = " + std::to_string(settings.nwt) + " is outside the allowed range 0.." +
                      std::to_string(s.nvar) + " (nvar = NVAX + associated dummies; 0 gives every observation weight 1)");
  }

  input.SkipLine("caption of the data file name");
  s.data_file = input.ReadTextLine("data file name", 80);
  if (s.data_file.find_first_not_of(' ') == std::string::npos) FailHere(input, "the data file name is blank");

  // Comes after CheckAll, so both steps see variable numbers that lie within 0..nvar.
  DeriveStructureValues(s);
  LinkAssociatedDummies(s);
}

}  // namespace choicefit
