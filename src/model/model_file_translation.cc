/*
 * Turns a bound model file into two texts that must agree: a numeric table streamed to `table_out`
 * and a control deck returned as a string. Coefficients are first sorted into columns, then
 * `order` fixes the sequence that variable numbers, deck records and parameter names follow.
 * Variables are numbered by their position in `names`, and the parallel list `source` tells the
 * row loop which value to write at each position. The table is written before settings, nests and
 * random coefficients are checked, and the deck comes last. Input that cannot be translated stops
 * the work through `refuse`, which points at a place in the model file.
 */
#include "model/model_file_translation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "common/delimited_table_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "model/capacities.h"
#include "model/table_names.h"
#include "modelfile/bound_model.h"
#include "modelfile/source_place.h"

namespace choicefit {
namespace {

using modelfile::BoundModel;
using modelfile::ModelFile;

// A setting of the MODEL group: its classic name, the default that gives the full
// report of a converged estimate, and the long name a model file may use.
struct SettingDefault {
  // Settings are stored under this name whichever of the two spellings the model file uses.
  const char* key;
  const char* long_name;
  double value;
};
// NSTEP and WGHT default to 0 in a classic deck, which leaves no estimate: here they
// are 500 search steps and a first step of 0.1.
constexpr SettingDefault kSettings[] = {
    {"NSTEP", "steps", 500},      {"EPSI", "tolerance", 1e-9}, {"WGHT", "first_step", 0.1},
    {"NPRINT", "listing", 0},     {"NELAST", "elasticities", 1}, {"NRES", "residuals", 0},
    {"NCOR", "correlations", 0},  {"NSCALE", "scaling", 0},    {"NUMVT", "number", 1},
    {"NPRED", "prediction_sample", 0},
};

// Seventeen significant digits are enough for a double to be read back as exactly the same value,
// so the table and the deck lose no precision.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The deck's value of a setting, as the MODEL group writes it.
std::string KeyValue(const char* key, double v) {
  // The exponent letter becomes D, the Fortran double-precision form: 1e-9 gives 1.000000D-09. The
  // value must be finite, since text without an E would give the replacement no position; the
  // settings loop refuses other values before this is called.
  if (std::string_view(key) == "EPSI") {
    char text[40];
    std::snprintf(text, sizeof text, "%.6E", v);
    std::string s = text;
    s[s.find('E')] = 'D';
    return s;
  }
  if (std::string_view(key) == "WGHT") return Number(v);
  // The cast avoids the decimals that to_string gives a double (500.000000). It loses nothing
  // because these settings were already checked to be whole and within integer range.
  return std::to_string(static_cast<long long>(v));
}

// One utility coefficient seen as a deck column. The vector of these is indexed by position in
// `b.coefficients`; the deck's own sequence is kept apart in `order`.
struct Column {
  int coefficient = 0;
  // True when the coefficient enters more than one utility; `owner` then stays -1.
  bool generic = false;
  int owner = -1;          // the alternative of a specific column
  int lambda = -1;         // its Box-Cox group, -1 for none
  std::vector<int> variable;  // per alternative: 1-based variable number, 0 none
};

}  // namespace

// A refusal can come after rows have gone to `table_out`, for instance for an unknown setting or a
// nest coefficient that starts at 0. The table is therefore complete only when this returns
// normally.
ModelFileTranslation TranslateModelFile(const ModelFile& m, const std::string& model_path, std::ostream& table_out,
                                        const std::string& table_name, const std::string& start_file) {
  // Code after a call counts on it not returning, as in the searches whose result is dereferenced.
  // The place {0, 0} is passed where the complaint belongs to no single statement.
  auto refuse = [&](modelfile::SourcePlace at, const std::string& detail) { modelfile::ThrowAt(m.file, at, detail); };
  if (m.panel && m.random.empty()) refuse({0, 0}, "a panel identifier is used only by random coefficients, and the model file has none");
  if (!m.random.empty() && !m.nests.empty()) refuse(m.random.front().place, "random coefficients and nests in one model are not offered");
  for (const modelfile::ParameterDeclaration& p : m.parameters) {
    if (p.lower || p.upper) refuse(p.place, "bounds are used only by the dogit and IPT families, which are not yet translated");
  }
  const std::size_t n_alt = m.alternatives.size();
  if (n_alt > static_cast<std::size_t>(kMaxAlternatives)) {
    refuse(m.choice_place, "the classic control input takes at most " + std::to_string(kMaxAlternatives) + " alternatives, found " + std::to_string(n_alt));
  }

  // The data table.
  std::filesystem::path data_path(m.data);
  // A model file runs/a.txt naming d.csv opens runs/d.csv, whatever the current directory is.
  if (data_path.is_relative()) data_path = std::filesystem::path(model_path).parent_path() / data_path;
  std::ifstream data_in(data_path, std::ios::binary);
  if (!data_in) refuse(m.data_place, "cannot open the data file '" + data_path.string() + "'");
  LineReader lines(data_in, "data file", data_path.string());
  std::string header;
  lines.RequireLine(header, "the header row");
  // Drops a UTF-8 byte order mark, which would otherwise stay glued to the first column's name
  // when the header is split.
  if (header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
  // Shares `lines` with the code here, so the header already taken from it is passed in by hand
  // and the rows continue from the next line.
  DelimitedTableReader table(lines);
  table.ReadHeader(header);
  const BoundModel b = modelfile::BindModel(m, table.names());

  // Columns: one per coefficient, specific when it enters one alternative.
  const std::size_t n_coef = b.coefficients.size();
  std::vector<Column> columns(n_coef);
  for (std::size_t j = 0; j < n_coef; ++j) {
    columns[j].coefficient = static_cast<int>(j);
    columns[j].variable.assign(n_alt, 0);
  }
  // Both tables are indexed [coefficient][alternative]. `constant` has meaning only where `enters`
  // is true.
  std::vector<std::vector<bool>> enters(n_coef, std::vector<bool>(n_alt, false));
  std::vector<std::vector<bool>> constant(n_coef, std::vector<bool>(n_alt, false));
  for (std::size_t k = 0; k < n_alt; ++k) {
    for (const modelfile::TermProgram& t : b.terms[k]) {
      const auto j = static_cast<std::size_t>(t.coefficient);
      Column& c = columns[j];
      // A pair of coefficient and alternative has one table variable, so a repeated term passes
      // only when the earlier and the present one both carry data. A constant uses the shared
      // variable 1 and cannot be merged with data.
      if (enters[j][k] && (constant[j][k] || !t.data)) {
        const auto u = std::find_if(m.utilities.begin(), m.utilities.end(), [&](const modelfile::Utility& x) { return x.alternative == b.alternatives[k]; });
        refuse(u->place, "'" + b.coefficients[j] + "' enters the utility of " + b.alternatives[k] + " both as a constant and with data");
      }
      // The initial -1 also means "no transform", so a difference counts only once an earlier term
      // has been seen. A first term in group 0 passes, because nothing has entered yet. A plain
      // term followed by one in group 0 is refused through `enters`, and the reverse order through
      // c.lambda >= 0.
      if (c.lambda != t.lambda && (c.lambda >= 0 || std::any_of(enters[j].begin(), enters[j].end(), [](bool e) { return e; }))) {
        const auto p = std::find_if(m.parameters.begin(), m.parameters.end(), [&](const modelfile::ParameterDeclaration& d) { return d.name == b.coefficients[j]; });
        refuse(p->place, "'" + b.coefficients[j] + "' has terms with different boxcox transforms: the classic control input gives a coefficient one transform");
      }
      c.lambda = t.lambda;
      enters[j][k] = true;
      constant[j][k] = !t.data;
    }
  }
  for (std::size_t j = 0; j < n_coef; ++j) {
    const auto count = std::count(enters[j].begin(), enters[j].end(), true);
    // With a count of 0 the column is neither generic nor owned, so it would get no place in
    // `order`.
    columns[j].generic = count > 1;
    if (count == 1) columns[j].owner = static_cast<int>(std::find(enters[j].begin(), enters[j].end(), true) - enters[j].begin());
  }
  // Deck order: alternative 1's specific columns, then alternative 2's, ..., then the generic ones.
  std::vector<int> order;
  // With two alternatives, where coefficient 0 is generic, 1 belongs to the second alternative and
  // 2 to the first, `order` becomes 2, 1, 0.
  for (std::size_t k = 0; k < n_alt; ++k) {
    for (std::size_t j = 0; j < n_coef; ++j) {
      if (!columns[j].generic && columns[j].owner == static_cast<int>(k)) order.push_back(static_cast<int>(j));
    }
  }
  for (std::size_t j = 0; j < n_coef; ++j) {
    if (columns[j].generic) order.push_back(static_cast<int>(j));
  }

  // Variables of the table: 1 CONSTANT, then one per (alternative, data coefficient), then the weight.
  std::vector<std::string> names = {"CONSTANT"};
  // Clashes are tested on the names as ReportName gives them, so two names that differ here but
  // not in the report also count as equal.
  std::set<std::string> taken = {ReportName("CONSTANT")};
  // Returns the new variable's 1-based number. A taken or empty name is replaced by V and the next
  // position, counting on until one is free: a clash on the third variable gives V3, or V4 if V3
  // is taken. Each call must be paired with one `source` entry, or later table values shift under
  // the wrong names.
  auto add_variable = [&](const std::string& wanted) {
    std::string name = wanted;
    if (taken.count(ReportName(name)) || name.empty()) {
      for (int n = static_cast<int>(names.size()) + 1;; ++n) {
        name = "V" + std::to_string(n);
        if (!taken.count(ReportName(name))) break;
      }
    }
    taken.insert(ReportName(name));
    names.push_back(name);
    return static_cast<int>(names.size());
  };
  // source[v - 1]: which (alternative, coefficient) value variable v holds; (-1, -1) for CONSTANT.
  std::vector<std::pair<int, int>> source = {{-1, -1}};
  for (int j : order) {
    Column& c = columns[static_cast<std::size_t>(j)];
    for (std::size_t k = 0; k < n_alt; ++k) {
      if (!enters[static_cast<std::size_t>(j)][k]) continue;
      // Constants share variable 1 and add no table column, so `source` gets no entry here.
      if (constant[static_cast<std::size_t>(j)][k]) {
        c.variable[k] = 1;
        continue;
      }
      // The first alternative's variable carries the coefficient's name (the report labels a column by it).
      const bool first = std::none_of(c.variable.begin(), c.variable.begin() + static_cast<long>(k), [](int v) { return v > 1; });
      c.variable[k] = add_variable(first ? b.coefficients[static_cast<std::size_t>(j)] : b.coefficients[static_cast<std::size_t>(j)] + "_" + b.alternatives[k]);
      source.emplace_back(static_cast<int>(k), j);
    }
  }
  // Without a weight the deck points at CONSTANT, which is 1 in each row, so all rows weigh the
  // same.
  int weight_variable = 1;
  if (b.weight) {
    weight_variable = add_variable("WEIGHT");
    // The negative pairs mark values that belong to no alternative: -2 the weight, -3 the panel
    // identifier. The row loop tests for these same numbers.
    source.emplace_back(-2, -2);
  }
  // Variable numbers start at 1, so 0 tells the deck's draws record that there is no panel.
  int panel_variable = 0;
  if (b.panel) {
    panel_variable = add_variable("PANEL");
    source.emplace_back(-3, -3);
  }
  // Counts the explanatory, weight and panel variables but not the choice fields, which the deck
  // gives separately as NDV. Both limits are tested before the first byte of the table is written.
  const int nvax = static_cast<int>(names.size());
  if (nvax > kMaxVariables) refuse({0, 0}, "the classic control input takes at most " + std::to_string(kMaxVariables) + " variables, the model file needs " + std::to_string(nvax));
  if (static_cast<int>(order.size()) > kMaxColumns) refuse({0, 0}, "the classic control input takes at most " + std::to_string(kMaxColumns) + " coefficients, found " + std::to_string(order.size()));

  // The table, row by row.
  for (const std::string& n : names) table_out << n << ',';
  for (std::size_t k = 0; k < n_alt; ++k) table_out << b.alternatives[k] << (k + 1 < n_alt ? "," : "\n");
  ModelFileTranslation out;
  out.data_file = data_path.string();
  modelfile::RowEvaluator rows(b);
  std::vector<double> values(table.names().size());
  std::string line_text;
  // Reading and putting back a line tests for the end of the input; ReadRow then takes that same
  // line itself.
  while (lines.ReadLine()) {
    lines.UnreadLine();
    table.ReadRow(values, "a row");
    ++out.rows_read;
    const modelfile::RowValues& v = rows.Evaluate(values, lines.Place());
    // Excluded rows count in `rows_read` alone, so the two totals show how many were dropped.
    if (v.excluded) continue;
    ++out.rows_kept;
    for (const auto& [k, j] : source) {
      double x = 1;
      // The values lie alternative by alternative: with three coefficients, k = 1 and j = 2 pick
      // x[5]. CONSTANT's pair (-1, -1) matches none of the three tests and keeps x at 1.
      if (k >= 0) x = v.x[static_cast<std::size_t>(k) * n_coef + static_cast<std::size_t>(j)];
      if (k == -2) x = v.weight;
      if (k == -3) x = v.panel;
      table_out << Number(x) << ',';
    }
    for (std::size_t k = 0; k < n_alt; ++k) {
      // The choice is tested before availability, so the chosen alternative gets 1 whatever its
      // availability flag says.
      const int field = v.chosen == static_cast<int>(k) ? 1 : v.available[k] ? 0 : -1;
      table_out << field << (k + 1 < n_alt ? ',' : '\n');
    }
  }
  // Known only after the whole data file has been read, when the table already holds its header.
  if (out.rows_kept == 0) refuse({0, 0}, "no row of the data file '" + data_path.string() + "' is kept (" + std::to_string(out.rows_read) + " read)");

  // Settings: the defaults, then the model file's.
  std::map<std::string, double> settings;
  // Filling in all defaults first means each key the deck asks for is present; a lookup of a
  // missing key in the map would quietly give 0.
  for (const SettingDefault& s : kSettings) settings[s.key] = s.value;
  for (const modelfile::Setting& s : m.settings) {
    std::string key;
    for (const SettingDefault& d : kSettings) {
      // Either spelling leads to the classic key, so a setting given under both names ends up in
      // one entry and the later value holds.
      if (s.name == d.key || s.name == d.long_name) key = d.key;
    }
    if (key.empty()) {
      std::vector<std::string> known;
      for (const SettingDefault& d : kSettings) {
        known.push_back(d.key);
        known.push_back(d.long_name);
      }
      std::string list;
      for (const SettingDefault& d : kSettings) list += std::string(list.empty() ? "" : ", ") + d.key;
      refuse(s.place, "'" + s.name + "' is not a setting (" + list + ")");
    }
    // Every setting but the tolerance and the first step is a whole number of the
    // MODEL group's integer range.
    const bool real = key == "EPSI" || key == "WGHT";
    // Finiteness is tested first because the deck's number formats and integer casts rely on it.
    // With 2.5, NPRINT is refused while WGHT is accepted.
    if (!std::isfinite(s.value) || (!real && (s.value != std::floor(s.value) || std::fabs(s.value) > 2147483647.0))) {
      refuse(s.place, "the setting " + s.name + " takes " + (real ? std::string("a finite number") : std::string("a whole number")) +
                          ", found " + Number(s.value));
    }
    settings[key] = s.value;
  }

  // The deck.
  int n_lambda = static_cast<int>(b.lambdas.size());
  int n_fixed = 0;
  // The name must be a declared parameter, since the search result is dereferenced directly. It
  // returns a copy, which the const references at the call sites keep alive to the end of their
  // scope.
  auto declaration = [&](const std::string& name) {
    return *std::find_if(m.parameters.begin(), m.parameters.end(), [&](const modelfile::ParameterDeclaration& d) { return d.name == name; });
  };
  // Goes into the deck as NFL. It must equal the number of type 0 lambda records written near the
  // end, because the definition reader rejects a count that disagrees with the types.
  for (const std::string& l : b.lambdas) n_fixed += declaration(l).fixed ? 1 : 0;
  for (const std::string& c : b.coefficients) {
    const modelfile::ParameterDeclaration& d = declaration(c);
    // The deck has no field for a fixed utility coefficient or its starting value, so both are
    // refused rather than silently dropped.
    if (d.fixed) refuse(d.place, "a fixed utility coefficient is not yet translated into a classic control input");
    if (d.start != 0) refuse(d.place, "a utility coefficient's starting value other than 0 is not yet translated into a classic control input");
  }
  // Nests: each alternative's nest number (0 in none), each nest's coefficient by
  // index (equal indices share one parameter; 0 holds it fixed) and value.
  const bool nested = !m.nests.empty();
  std::vector<int> nest_of(n_alt, 0);
  std::vector<int> nest_index;
  std::vector<std::string> nest_parameters;
  std::vector<double> nest_value;
  for (std::size_t n = 0; n < m.nests.size(); ++n) {
    const modelfile::Nest& nest = m.nests[n];
    // Nest coefficients are parameters of their own, listed after the betas. One that is also a
    // beta or a lambda would appear as two separate parameters.
    if (std::find(b.coefficients.begin(), b.coefficients.end(), nest.coefficient) != b.coefficients.end() ||
        std::find(b.lambdas.begin(), b.lambdas.end(), nest.coefficient) != b.lambdas.end()) {
      refuse(nest.place, "the coefficient of nest '" + nest.name + "', '" + nest.coefficient + "', also enters a utility");
    }
    const modelfile::ParameterDeclaration& d = declaration(nest.coefficient);
    // Written as a negated test so that NaN is refused as well as zero and negative values.
    if (!(d.start > 0)) refuse(d.place, "the nest coefficient '" + d.name + "' must start above 0, found " + Number(d.start));
    for (const std::string& a : nest.alternatives) {
      // Nest numbers start at 1 because 0 stands for an alternative in no nest.
      nest_of[static_cast<std::size_t>(std::find(b.alternatives.begin(), b.alternatives.end(), a) - b.alternatives.begin())] = static_cast<int>(n) + 1;
    }
    int index = 0;
    // Free coefficients are numbered by first appearance. Four nests using a, a fixed b, a and c
    // get the indices 1, 0, 1, 2, and `nest_parameters` holds a, c. That list later supplies the
    // parameter names, so its order must match these indices.
    if (!d.fixed) {
      const auto it = std::find(nest_parameters.begin(), nest_parameters.end(), d.name);
      if (it == nest_parameters.end()) nest_parameters.push_back(d.name);
      index = static_cast<int>(std::find(nest_parameters.begin(), nest_parameters.end(), d.name) - nest_parameters.begin()) + 1;
    }
    nest_index.push_back(index);
    nest_value.push_back(d.start);
  }
  // Random coefficients: each column's distribution code (0 fixed) and spread.
  const bool mixed = !m.random.empty();
  // Both lists are indexed by coefficient, not by deck position; the deck writes them out through
  // `order`.
  std::vector<int> distribution(n_coef, 0);
  std::vector<double> spread_start(n_coef, 0.0);
  for (const modelfile::RandomCoefficient& r : m.random) {
    const auto it = std::find(b.coefficients.begin(), b.coefficients.end(), r.coefficient);
    if (it == b.coefficients.end()) refuse(r.place, "the random coefficient '" + r.coefficient + "' enters no utility as a coefficient");
    // Spreads are listed as separate parameters too, so the name may not double as a utility
    // coefficient or a lambda.
    if (std::find(b.coefficients.begin(), b.coefficients.end(), r.spread) != b.coefficients.end() ||
        std::find(b.lambdas.begin(), b.lambdas.end(), r.spread) != b.lambdas.end()) {
      refuse(r.place, "the spread of '" + r.coefficient + "', '" + r.spread + "', also enters a utility");
    }
    const modelfile::ParameterDeclaration& d = declaration(r.spread);
    if (d.fixed) refuse(d.place, "a fixed spread is not offered: make the coefficient fixed instead by leaving out its random statement");
    const auto j = static_cast<std::size_t>(it - b.coefficients.begin());
    // The shift keeps 0 free for columns that are not random. The enumerators must stay in the
    // order of the legend the deck prints, with the normal distribution first.
    distribution[j] = static_cast<int>(r.distribution) + 1;
    spread_start[j] = d.start;
  }
  std::ostringstream deck;
  deck << start_file << "\n";
  std::vector<int> nsv(n_alt, 0);
  int ngv = 0;
  for (int j : order) {
    // Specific columns are counted per owner for NSV and the generic ones together for NGV; these
    // counts must match the column records written below.
    if (columns[static_cast<std::size_t>(j)].generic) ++ngv;
    else ++nsv[static_cast<std::size_t>(columns[static_cast<std::size_t>(j)].owner)];
  }
  std::string nsv_text;
  for (std::size_t k = 0; k < n_alt; ++k) nsv_text += (k ? "," : "") + std::to_string(nsv[k]);
  std::string stem = std::filesystem::path(m.file).stem().string();
  std::string name_field;
  // The name is placed between single quotes in a group that ends with a slash, so characters that
  // could end the text or the group become underscores: a,b'c turns into a_b_c.
  for (char c : stem) name_field += (c == '\'' || c == '"' || c == '/' || c == ',') ? '_' : c;
  name_field = name_field.substr(0, 10);
  std::string dependent = m.choice_column.substr(0, 10);
  // Nests give NOPT 6 and random coefficients 7. A model with both was refused at the start, so
  // testing nests first hides nothing.
  deck << "&MODEL NOPT=" << (nested ? 6 : mixed ? 7 : 1) << ", NLIST=0, NSTEP=" << KeyValue("NSTEP", settings["NSTEP"]) << ", EPSI=" << KeyValue("EPSI", settings["EPSI"])
       << ", WGHT=" << KeyValue("WGHT", settings["WGHT"]) << ",\n"
       << "       NVAX=" << nvax << ", NWT=" << weight_variable << ", NALT=" << n_alt << ", NDV=" << n_alt << ", NSV=" << nsv_text
       << ", NGV=" << ngv << ",\n"
       << "       INIT=0, NCON=0, NLAM=" << n_lambda << ", NFL=" << n_fixed << ",\n"
       << "       NPRINT=" << KeyValue("NPRINT", settings["NPRINT"]) << ", NELAST=" << KeyValue("NELAST", settings["NELAST"])
       << ", NMRS=0, NRES=" << KeyValue("NRES", settings["NRES"]) << ", NCOR=" << KeyValue("NCOR", settings["NCOR"])
       << ", NSCALE=" << KeyValue("NSCALE", settings["NSCALE"]) << ",\n"
       << "       NREAD=-1, NPRED=" << KeyValue("NPRED", settings["NPRED"]) << ",\n"
       << "       NAMEVT='" << name_field << "', NUMVT=" << KeyValue("NUMVT", settings["NUMVT"]) << ", NAMEDEP='" << dependent << "' /\n";
  deck << "ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS\n";
  for (std::size_t k = 0; k < n_alt; ++k) {
    // An alternative without specific columns still gets its record, holding just its code.
    deck << k + 1;
    for (int j : order) {
      const Column& c = columns[static_cast<std::size_t>(j)];
      if (!c.generic && c.owner == static_cast<int>(k)) deck << ' ' << c.variable[k];
    }
    deck << "\n";
  }
  if (ngv > 0) {
    deck << "GENERIC COLUMNS:";
    for (int j : order) {
      if (columns[static_cast<std::size_t>(j)].generic) deck << ' ' << b.coefficients[static_cast<std::size_t>(j)];
    }
    deck << "\n";
    // One record per alternative and one number per generic column, with 0 where the coefficient
    // does not enter. A coefficient with variables 4 and 5 in the first and third of three
    // alternatives reads 4, 0, 5 down the records.
    for (std::size_t k = 0; k < n_alt; ++k) {
      bool first = true;
      for (int j : order) {
        const Column& c = columns[static_cast<std::size_t>(j)];
        if (!c.generic) continue;
        deck << (first ? "" : " ") << c.variable[k];
        first = false;
      }
      deck << "\n";
    }
  }
  if (mixed) {
    deck << "DISTRIBUTION OF EACH COLUMN: 0 FIXED, 1 NORMAL, 2 LOGNORMAL, 3 NEGATIVE LOGNORMAL, 4 UNIFORM, 5 TRIANGULAR\n";
    bool first = true;
    for (int j : order) {
      deck << (first ? "" : " ") << distribution[static_cast<std::size_t>(j)];
      first = false;
    }
    deck << "\nSTARTING VALUES OF THE SPREADS\n";
    first = true;
    for (int j : order) {
      // Columns that are not random hold 0 here, so the record has one number for each column of
      // the distribution record above it.
      deck << (first ? "" : " ") << Number(spread_start[static_cast<std::size_t>(j)]);
      first = false;
    }
    // Relies on the draws being set whenever the model has random coefficients.
    const modelfile::Draws& d = *m.draws;
    // The kind is shifted by one to match the printed legend, and a seed the model file leaves out
    // is written as 0.
    deck << "\nDRAWS PER PERSON, KIND (1 HALTON, 2 MLHS, 3 PSEUDO-RANDOM), SEED, PANEL VARIABLE\n"
         << d.count << ' ' << static_cast<int>(d.kind) + 1 << ' ' << d.seed.value_or(0) << ' ' << panel_variable << "\n";
  }
  if (nested) {
    deck << "NEST OF EACH ALTERNATIVE (0 = IN NO NEST)\n";
    for (std::size_t k = 0; k < n_alt; ++k) deck << (k ? " " : "") << nest_of[k];
    deck << "\nNEST COEFFICIENTS: INDEX (0 = FIXED), THEN STARTING OR FIXED VALUE\n";
    // Indices and values are two records in the same nest order. Nests sharing a free coefficient
    // repeat its index and its starting value.
    for (std::size_t n = 0; n < m.nests.size(); ++n) deck << (n ? " " : "") << nest_index[n];
    deck << "\n";
    for (std::size_t n = 0; n < m.nests.size(); ++n) deck << (n ? " " : "") << Number(nest_value[n]);
    deck << "\n";
  }
  deck << "LISTED DUMMIES: COUNT\n0\n";
  deck << "SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS\n0\n";
  deck << "COST VARIABLE OF EACH ALTERNATIVE\n";
  // A 0 for each alternative means that none has a cost variable.
  for (std::size_t k = 0; k < n_alt; ++k) deck << (k ? " " : "") << 0;
  deck << "\n";
  if (n_lambda > 0) {
    deck << "LAMBDA GROUP OF EACH COLUMN\n";
    bool first = true;
    for (int j : order) {
      // Adding one turns -1, no transform, into 0 and the first group into 1.
      deck << (first ? "" : " ") << columns[static_cast<std::size_t>(j)].lambda + 1;
      first = false;
    }
    deck << "\nLAMBDA TYPE AND VALUE OF EACH GROUP\n";
    for (const std::string& l : b.lambdas) {
      const modelfile::ParameterDeclaration& d = declaration(l);
      // Type 0 is a fixed lambda and type 1 an estimated one. The records follow `b.lambdas`, the
      // order the group numbers above refer to.
      deck << (d.fixed ? 0 : 1) << ' ' << Number(d.start) << "\n";
    }
    deck << "ASSOCIATED DUMMIES: COUNT\n0\n";
  }
  deck << "DATA FILE\n" << table_name << "\n";
  out.deck = deck.str();
  // From here on the names are collected in the order of the deck's free parameters; a change to
  // the order of columns, nests or lambdas above must be repeated here.
  for (int j : order) out.parameter_names.push_back(b.coefficients[static_cast<std::size_t>(j)]);
  out.parameter_names.insert(out.parameter_names.end(), nest_parameters.begin(), nest_parameters.end());
  for (int j : order) {
    // Spreads follow the deck order of their columns, not the order of the random statements.
    // Nests and random coefficients exclude each other, so this adds nothing after nest names.
    if (distribution[static_cast<std::size_t>(j)] == 0) continue;
    for (const modelfile::RandomCoefficient& r : m.random) {
      if (r.coefficient == b.coefficients[static_cast<std::size_t>(j)]) out.parameter_names.push_back(r.spread);
    }
  }
  for (const std::string& l : b.lambdas) {
    // Fixed lambdas are left out because they take no place among the free parameters.
    if (!declaration(l).fixed) out.parameter_names.push_back(l);
  }
  return out;
}

}  // namespace choicefit
