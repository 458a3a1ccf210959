// Synthetic decks: data drawn from known parameters, in the program's input formats.
#include "synthetic_deck.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace choicefit::bench {
namespace {

constexpr int kAttributeCount = kDeckAttributeCount;
constexpr int kMaxAlternatives = 10;
constexpr int kFieldWidth = 8;  // every value is below 100 in magnitude, so a blank always separates fields
constexpr int kFieldDecimals = 4;

// Attribute names, ranges and coefficients of the generic columns.
struct Attribute {
  const char* name;
  double low;
  double high;
  // Tested before integer when a value is drawn, and low and high are then not read, which is why
  // RELIAB can carry zeros for both.
  bool normal;   // standard normal instead of uniform(low, high)
  bool integer;  // uniform integer in [low, high]
  double beta;
  double box_cox_beta;  // coefficient when the column is Box-Cox transformed
};

// Positions matter. Index 0 is also the cost variable of each alternative in the control input,
// and indices 0 and 1 are the two columns that the Box-Cox option transforms. Reordering the rows
// would move those roles to other columns, and would also change the order of the draws and so the
// data of a given seed.
constexpr Attribute kAttributes[kAttributeCount] = {
    {"COST", 0.5, 10.0, false, false, -0.40, -0.80},
    {"TIME", 0.2, 6.0, false, false, -0.50, -0.90},
    {"WAIT", 0.0, 1.5, false, false, -0.80, -0.80},
    {"COMFORT", 0.0, 1.0, false, false, 1.00, 1.00},
    {"RELIAB", 0.0, 0.0, true, false, 0.30, 0.30},
    {"TRANSF", 0.0, 3.0, false, true, -0.25, -0.25},
};
constexpr double kBoxCoxLambda[2] = {0.5, 0.25};  // COST, TIME
constexpr double kIncomeBeta = 0.10;
constexpr double kIptPhi = 0.5;
constexpr double kIptMu = 0.5;
constexpr double kGeneralizedTheta = 0.02;

// Draws from a generator whose sequence the standard fixes, with conversions written
// out here, so a seed gives the same data with every standard library.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  // Keeps the top 53 bits of the 64-bit draw, which a double holds exactly, and scales them by
  // 2^-53. The largest result is 1 - 2^-53, so 1 itself is never returned.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
  double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
  // Box-Muller: two uniforms give two independent normals, the second kept for the next call. Only
  // every other call therefore advances the engine, and a spare left from one observation is used
  // up in the next.
  double Normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    // Flipping [0, 1) to (0, 1] keeps log away from 0. The smallest u1 is 2^-53, so the radius is
    // at most about 8.57, and a normal value such as -8.5700 takes 7 of the 8 characters of its
    // field.
    const double u1 = 1.0 - Uniform();  // (0, 1]
    const double u2 = Uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::acos(-1.0) * u2;
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool has_spare_ = false;
};

// The value the data file carries: rounded to the decimals of its field, so that the
// text files hold exactly the numbers the choices were drawn from.
double Rounded(double value) {
  // 1.23456 becomes 12345.6, then 12346, then 1.2346. Halves are rounded away from zero.
  const double scale = std::pow(10.0, kFieldDecimals);
  return std::round(value * scale) / scale;
}

// Computes (x^lambda - 1) / lambda: x = 4 with lambda = 0.5 gives (2 - 1) / 0.5 = 2. Near lambda =
// 0 the subtraction would lose its digits, so the limit log(x) is used instead. A value that is
// not positive maps to 0; COST and TIME start at 0.5 and 0.2, so the deck's own draws do not reach
// that case.
double BoxCox(double x, double lambda) {
  if (x <= 0) return 0;
  if (std::fabs(lambda) < 1e-4) return std::log(x);
  return (std::pow(x, lambda) - 1.0) / lambda;
}

// Variable numbers of the data file.
struct VariableLayout {
  int k = 0;
  int income = 0;  // 0 when absent
  int weight = 0;  // 0 when absent
  // Counts the variables, the constant included but the choice columns not.
  int nvax = 0;
  bool long_form = false;  // the variables of a long table: each column once per alternative
  // Numbers start at 1 and variable 1 is the constant, hence the 2; alternative and a start at 0.
  // With k = 3, alternative 1 and a = 2, the wide form gives 2 + 6 + 2 = 10 and the long form 2 +
  // 6 + 1 = 9. Code that indexes the values vector subtracts 1.
  int Attribute(int alternative, int a) const {
    return long_form ? 2 + a * k + alternative : 2 + alternative * kAttributeCount + a;
  }
};

VariableLayout MakeLayout(const DeckOptions& options) {
  VariableLayout layout;
  layout.k = options.k;
  layout.nvax = 1 + options.k * kAttributeCount;
  layout.long_form = options.data_form == DeckDataForm::kLong;
  // In a long table INCOME and WEIGHT are columns like the others: the model uses
  // the first alternative's copy.
  const int copies = layout.long_form ? options.k : 1;
  // The number is taken before nvax grows, so it names the first copy. With k = 3 and both options
  // on, nvax starts at 19. The wide form puts INCOME at 20 and WEIGHT at 21. The long form puts
  // INCOME at 20 (copies up to 22) and WEIGHT at 23 (copies up to 25).
  if (options.income) layout.income = layout.nvax + 1, layout.nvax += copies;
  if (options.weights) layout.weight = layout.nvax + 1, layout.nvax += copies;
  return layout;
}

// The parameters the choices are drawn from.
struct TrueModel {
  std::vector<double> constant;  // per alternative, 0 for the last
  std::vector<double> beta;      // per generic attribute
  double income_beta = 0;
  std::vector<double> theta;                   // STANDARD DOGIT, per alternative
  std::vector<std::vector<double>> theta_pair; // GENERALIZED DOGIT
  double phi = 0;
  double mu = 0;
  double nest_lambda[2] = {0.5, 0.8};  // NESTED LOGIT
};

// NESTED LOGIT: nest 1 holds the first half of the alternatives, nest 2 the rest.
int NestOf(int k, int k_count) { return k < k_count / 2 ? 1 : 2; }

// Fills the parameters of every variant whatever the options say; Numerators and TrueParameters
// pick the ones that belong to the chosen variant.
TrueModel MakeTrueModel(const DeckOptions& options) {
  TrueModel model;
  const double constants[kMaxAlternatives] = {0.8, -0.4, 0.3, 0.5, -0.2, 0.1, 0.6, -0.3, 0.2, 0.0};
  // The last alternative is the base: its constant is 0 here, and neither the control input nor
  // the list of true parameters has a constant for it.
  for (int k = 0; k < options.k; ++k) model.constant.push_back(k + 1 < options.k ? constants[k] : 0.0);
  for (const Attribute& a : kAttributes) model.beta.push_back(a.beta);
  if (options.box_cox) {
    model.beta[0] = kAttributes[0].box_cox_beta;
    model.beta[1] = kAttributes[1].box_cox_beta;
  }
  if (options.income) model.income_beta = kIncomeBeta;
  const double thetas[4] = {0.10, 0.05, 0.20, 0.15};
  // The four values repeat, so the fifth alternative gets 0.10 again.
  for (int k = 0; k < options.k; ++k) model.theta.push_back(thetas[k % 4]);
  // The diagonal stays 0, so in the generalized dogit an alternative's own e counts once.
  model.theta_pair.assign(options.k, std::vector<double>(options.k, 0.0));
  for (int k = 0; k < options.k; ++k)
    for (int m = 0; m < options.k; ++m)
      if (k != m) model.theta_pair[k][m] = kGeneralizedTheta;
  model.phi = kIptPhi;
  model.mu = kIptMu;
  return model;
}

// Numerators of the variant for the available alternatives; unavailable ones get 0.
void Numerators(DeckVariant variant, const TrueModel& model, const std::vector<double>& e,
                const std::vector<bool>& available, std::vector<double>& numerator) {
  // e holds exp(V) of each alternative, and the caller turns the numerators into probabilities by
  // dividing by their sum. Unavailable alternatives are kept out of the inner sums as well, since
  // otherwise they would still influence the available ones.
  const int k_count = static_cast<int>(e.size());
  double total_e = 0;
  for (int m = 0; m < k_count; ++m)
    if (available[m]) total_e += e[m];
  for (int k = 0; k < k_count; ++k) {
    // The caller reuses the vector for each observation, so the entry of an unavailable
    // alternative must be reset here or it would keep its previous value and enter the total.
    numerator[k] = 0;
    if (!available[k]) continue;
    switch (variant) {
      case DeckVariant::kLogit:
        numerator[k] = e[k];
        break;
      case DeckVariant::kStandardDogit:
        // With e = 2, total_e = 5 and theta = 0.10 the numerator is 2 + 0.5 = 2.5. The total
        // includes the alternative's own e.
        numerator[k] = e[k] + model.theta[k] * total_e;
        break;
      case DeckVariant::kGeneralizedDogit: {
        double sum = e[k];
        for (int m = 0; m < k_count; ++m)
          if (available[m]) sum += model.theta_pair[k][m] * e[m];
        numerator[k] = sum;
        break;
      }
      case DeckVariant::kLinIptLogit:
        // With phi = mu = 0.5 and e = 2 this is (1 + 1)^2 - 0.5 = 3.5. The power is at least 1
        // because e is not negative, so subtracting mu leaves a positive numerator. At phi = mu =
        // 1 the expression reduces to e, the plain logit.
        numerator[k] = std::pow(1.0 + model.phi * e[k], 1.0 / model.phi) - model.mu;
        break;
      case DeckVariant::kBtIptLogit:
        // With phi = mu = 0.5 and e = 0.5 the power is 1 and the numerator exp(0) = 1. As phi goes
        // to 0 with mu = 0 the exponent tends to log(e), which gives the plain logit back.
        numerator[k] = std::exp((std::pow(e[k] + model.mu, model.phi) - 1.0) / model.phi);
        break;
      case DeckVariant::kNestedLogit: {
        // exp(V/l) S^(l - 1), S the sum of exp(V/l) over the nest's available members
        const int nest = NestOf(k, k_count);
        const double l = model.nest_lambda[nest - 1];
        // Since e is exp(V), exp(V/l) is e^(1/l). With l = 0.5 and members e = 1 and e = 2, the
        // sum is 1 + 4 = 5 and the numerators are 1/sqrt(5) = 0.447 and 4/sqrt(5) = 1.789. The sum
        // contains k itself, so the negative power below is not taken of an empty nest.
        double nest_sum = 0;
        for (int m = 0; m < k_count; ++m)
          if (available[m] && NestOf(m, k_count) == nest) nest_sum += std::pow(e[m], 1.0 / l);
        numerator[k] = std::pow(e[k], 1.0 / l) * std::pow(nest_sum, l - 1.0);
        break;
      }
    }
  }
}

// Buffered text output with fixed-width numeric fields.
class TextOut {
 public:
  // Binary mode keeps each "\n" as a single byte on every platform. The reserve leaves 4096 bytes
  // above the flush threshold, room for what is appended between two checks.
  explicit TextOut(const std::filesystem::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path.string());
    buffer_.reserve(kFlushBytes + 4096);
  }
  ~TextOut() { Close(); }
  // The object owns the FILE handle, and a copy would close it a second time.
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void Text(std::string_view text) {
    buffer_.append(text);
    MaybeFlush();
  }
  // Right-justified in `width` columns with `decimals` decimals; width 0: no padding.
  void Fixed(double value, int width, int decimals) {
    char digits[64];
    // to_chars ignores the locale, so the decimal sign is always a point. With 4 decimals and
    // width 8, the value 1 gives the 6 characters of 1.0000 and two leading blanks.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    const int length = static_cast<int>(end - digits);
    // A value too long for its column stops the run instead of shifting the fields after it, which
    // a fixed-width reader would misread without notice.
    if (error != std::errc() || (width > 0 && length > width))
      throw std::runtime_error("value does not fit its field");
    if (width > length) buffer_.append(static_cast<std::size_t>(width - length), ' ');
    buffer_.append(digits, end);
  }
  // Shortest form that reads back to the same value.
  void Shortest(double value) {
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  void Integer(long value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  // Can be called again without effect, as happens when the destructor runs after an explicit
  // Close. The handle is set to null before a failed fclose is reported, so it is not closed
  // twice.
  void Close() {
    if (file_ == nullptr) return;
    Flush();
    const bool failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed) throw std::runtime_error("cannot write " + path_.string());
  }

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
  // Called from Text alone. Fixed, Shortest and Integer only append, so the separators and line
  // ends written through Text are what keep the buffer from growing without bound.
  void MaybeFlush() {
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      throw std::runtime_error("cannot write " + path_.string());
    buffer_.clear();
  }

  std::filesystem::path path_;
  std::FILE* file_;
  std::string buffer_;
};

// Cuts or pads to exactly 10 characters, so that eight names joined together fall into the columns
// of the layout.
std::string Name10(const std::string& name) {
  std::string padded = name.substr(0, 10);
  padded.resize(10, ' ');
  return padded;
}

// Layout (8a10); trailing blanks of a line are left out.
void WriteNames(TextOut& out, const std::vector<std::string>& names) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    line += Name10(names[i]);
    // A line ends after the eighth name or after the last one: 9 names give a line of 8 and a line
    // of 1, and 8 names give no empty second line.
    if (i % 8 == 7 || i + 1 == names.size()) {
      line.erase(line.find_last_not_of(' ') + 1);
      out.Text(line);
      out.Text("\n");
      line.clear();
    }
  }
}

// The order must agree with the wide numbering of VariableLayout, because the names are matched to
// the columns by position. INCOME and WEIGHT appear once each, as in the forms that use this list.
std::vector<std::string> VariableNames(const VariableLayout& layout) {
  std::vector<std::string> names = {"CONSTANT"};
  for (int k = 0; k < layout.k; ++k)
    for (const Attribute& a : kAttributes) names.push_back(std::string(a.name) + "_" + std::to_string(k + 1));
  if (layout.income != 0) names.push_back("INCOME");
  if (layout.weight != 0) names.push_back("WEIGHT");
  return names;
}

std::string AlternativeName(int k) { return "ALT" + std::to_string(k + 1); }
// In a long table: one letter, so that <column>_<alternative> stays within the 10
// characters the reports show (comfort_ALT1 and comfort_ALT2 would be alike).
std::string LongAlternativeName(int k) { return std::string(1, static_cast<char>('a' + k)); }

// Writes a list of integers on one line.
template <class Range>
void WriteList(TextOut& out, const Range& values) {
  bool first = true;
  for (auto v : values) {
    if (!first) out.Text(" ");
    out.Text(std::to_string(v));
    first = false;
  }
  out.Text("\n");
}

void WriteControlInput(const DeckOptions& options, const VariableLayout& layout, const std::filesystem::path& dir) {
  TextOut out(dir / "synth.in");
  const int k_count = options.k;
  // The enumerator's numeric value goes into the file as NOPT, so renumbering DeckVariant would
  // change which model the deck asks for.
  const int nopt = static_cast<int>(options.variant);
  const bool ipt = options.variant == DeckVariant::kLinIptLogit || options.variant == DeckVariant::kBtIptLogit;
  std::string nsv;
  for (int k = 0; k < k_count; ++k) {
    // Counts the alternative-specific columns: a constant for each alternative but the last, plus
    // INCOME for the first. With k = 3 and income this gives "2,1,0", which must agree with the
    // lists written further down.
    int count = k + 1 < k_count ? 1 : 0;
    if (k == 0 && options.income) ++count;
    if (k > 0) nsv += ',';
    nsv += std::to_string(count);
  }
  out.Text("synth.start\n");
  out.Text("&MODEL NOPT=" + std::to_string(nopt) + ", NLIST=0, NSTEP=" + std::to_string(options.nstep) +
           ", EPSI=1.0D-9, WGHT=0.1,\n");
  // Without weights NWT points at variable 1, the constant, whose value is 1 in every observation.
  out.Text("       NVAX=" + std::to_string(layout.nvax) + ", NWT=" + std::to_string(layout.weight ? layout.weight : 1) +
           ", NALT=" + std::to_string(k_count) + ", NDV=" + std::to_string(k_count) + ", NSV=" + nsv +
           ", NGV=" + std::to_string(kAttributeCount) + ",\n");
  out.Text(std::string("       INIT=0, NCON=") + (ipt ? "1" : "0") + ", NLAM=" + (options.box_cox ? "2" : "0") +
           ", NFL=0,\n");
  out.Text("       NPRINT=0, NELAST=0, NMRS=0, NRES=0, NCOR=0, NSCALE=0,\n");
  out.Text("       NREAD=" + std::to_string(options.n) + ", NPRED=0,\n");
  out.Text("       NAMEVT='SYNTH', NUMVT=1, NAMEDEP='CHOICE' /\n");

  out.Text("ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS\n");
  for (int k = 0; k < k_count; ++k) {
    // With k = 3, income and the wide form the three lines are "1 1 20", "2 1" and "3": the code,
    // then the constant's variable, then INCOME.
    std::vector<int> list = {k + 1};
    if (k + 1 < k_count) list.push_back(1);
    if (k == 0 && options.income) list.push_back(layout.income);
    WriteList(out, list);
  }
  out.Text("GENERIC COLUMNS:");
  for (const Attribute& a : kAttributes) out.Text(std::string(" ") + a.name);
  out.Text("\n");
  for (int k = 0; k < k_count; ++k) {
    std::vector<int> list;
    for (int a = 0; a < kAttributeCount; ++a) list.push_back(layout.Attribute(k, a));
    WriteList(out, list);
  }
  if (ipt) {
    // One phi and one mu shared by all alternatives, started at the logit point.
    const char* start = options.variant == DeckVariant::kLinIptLogit ? "1.0" : "0.0";
    out.Text("PHI: INDEX OF EACH ALTERNATIVE\nTHEN STARTING VALUES\n");
    WriteList(out, std::vector<int>(k_count, 1));
    for (int k = 0; k < k_count; ++k) out.Text(std::string(k ? " " : "") + start);
    out.Text("\nMU: INDEX OF EACH ALTERNATIVE, THEN STARTING VALUES\n");
    WriteList(out, std::vector<int>(k_count, 1));
    for (int k = 0; k < k_count; ++k) out.Text(std::string(k ? " " : "") + start);
    out.Text("\n");
  }
  if (options.variant == DeckVariant::kNestedLogit) {
    out.Text("NEST OF EACH ALTERNATIVE\n");
    std::vector<int> nests;
    for (int k = 0; k < k_count; ++k) nests.push_back(NestOf(k, k_count));
    WriteList(out, nests);
    // At a coefficient of 1 the nest sum is raised to the power 0 and the numerator is e, so this
    // start is the plain logit too.
    out.Text("NEST COEFFICIENTS: INDEX, THEN STARTING VALUE\n1 2\n1.0 1.0\n");
  }
  out.Text("LISTED DUMMIES: COUNT\n0\n");
  if (options.income) {
    out.Text("SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS\n1\n" + std::to_string(layout.income) + "\n");
  } else {
    out.Text("SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS\n0\n");
  }
  out.Text("COST VARIABLE OF EACH ALTERNATIVE\n");
  std::vector<int> cost;
  for (int k = 0; k < k_count; ++k) cost.push_back(layout.Attribute(k, 0));
  WriteList(out, cost);
  if (options.box_cox) {
    // Groups follow the column order of the estimation, specific columns first, and COST and TIME
    // are the first two generic ones. With k = 3 and income there are 3 specific columns and the
    // list is "0 0 0 1 2 0 0 0 0".
    const int specific = (k_count - 1) + (options.income ? 1 : 0);
    std::vector<int> groups(specific + kAttributeCount, 0);
    groups[specific] = 1;
    groups[specific + 1] = 2;
    out.Text("LAMBDA GROUP OF EACH COLUMN\n");
    WriteList(out, groups);
    // A lambda of 1 makes the transformation x - 1, so the search starts from a linear form and
    // not from the true 0.5 and 0.25.
    out.Text("LAMBDA TYPE AND VALUE OF EACH GROUP\n1 1.0\n1 1.0\n");
    out.Text("ASSOCIATED DUMMIES: COUNT\n0\n");
  }
  out.Text("DATA FILE\n" + options.data_file_name + "\n");
  if (options.data_form == DeckDataForm::kLong) {
    out.Text("&DATA FORM='LONG', ID='id', ALT='alt', CHOICE='chosen',\n      ALTNAMES=");
    for (int k = 0; k < k_count; ++k) out.Text((k ? ",'" : "'") + LongAlternativeName(k) + "'");
    out.Text(" /\n");
  }
  out.Close();
}

// Names and values of the parameter vector the choices were drawn from, in the
// order of the estimation: specific columns, generic columns, extra parameters, lambdas.
std::vector<std::pair<std::string, double>> TrueParameters(const DeckOptions& options, const TrueModel& model) {
  std::vector<std::pair<std::string, double>> parameters;
  // The sequence has to mirror the lists of WriteControlInput, where INCOME follows the first
  // alternative's constant; otherwise the x(i) numbers in truth.txt would name other parameters.
  for (int k = 0; k + 1 < options.k; ++k) {
    parameters.emplace_back("constant " + AlternativeName(k), model.constant[k]);
    if (k == 0 && options.income) parameters.emplace_back("INCOME " + AlternativeName(k), model.income_beta);
  }
  for (int a = 0; a < kAttributeCount; ++a) parameters.emplace_back(kAttributes[a].name, model.beta[a]);
  switch (options.variant) {
    case DeckVariant::kLogit:
      break;
    case DeckVariant::kStandardDogit:
      // Held in the vector as square roots.
      for (int k = 0; k < options.k; ++k)
        parameters.emplace_back("sqrt theta " + AlternativeName(k), std::sqrt(model.theta[k]));
      break;
    case DeckVariant::kGeneralizedDogit:
      for (int k = 0; k < options.k; ++k)
        for (int m = 0; m < options.k; ++m)
          if (k != m)
            parameters.emplace_back("sqrt theta " + AlternativeName(k) + "," + AlternativeName(m),
                                    std::sqrt(model.theta_pair[k][m]));
      break;
    case DeckVariant::kLinIptLogit:
    case DeckVariant::kBtIptLogit:
      parameters.emplace_back("phi (shared)", model.phi);
      parameters.emplace_back("mu (shared)", model.mu);
      break;
    case DeckVariant::kNestedLogit:
      parameters.emplace_back("nest 1", model.nest_lambda[0]);
      parameters.emplace_back("nest 2", model.nest_lambda[1]);
      break;
  }
  if (options.box_cox) {
    parameters.emplace_back("lambda COST", kBoxCoxLambda[0]);
    parameters.emplace_back("lambda TIME", kBoxCoxLambda[1]);
  }
  return parameters;
}

// The true parameters and the counts of the draw.
void WriteTruth(const DeckOptions& options, const DeckSummary& summary, const std::filesystem::path& dir) {
  TextOut out(dir / "truth.txt");
  out.Text("observations " + std::to_string(options.n) + ", alternatives " + std::to_string(options.k) + ", seed " +
           std::to_string(options.seed) + "\n");
  out.Text("true parameters (parameter-vector order):\n");
  for (std::size_t i = 0; i < summary.parameters.size(); ++i) {
    out.Text("  x(" + std::to_string(i + 1) + ") " + summary.parameter_names[i] + " = ");
    out.Shortest(summary.parameters[i]);
    out.Text("\n");
  }
  out.Text("log likelihood at the true parameters = ");
  out.Fixed(summary.log_likelihood, 0, 4);
  out.Text("\nchosen per alternative:");
  for (long c : summary.chosen) {
    out.Text(" ");
    out.Integer(c);
  }
  out.Text("\nunavailable (observation, alternative) pairs: " + std::to_string(summary.unavailable_pairs) + "\n");
  out.Close();
}

}  // namespace

// Checks the options before it creates anything, then draws, chooses and writes one observation at
// a time, so memory does not grow with n beyond the output buffers. The control input and
// truth.txt follow once the data file is closed. The choices depend on the seed and on the order
// of the draws below, so a draw added or moved changes everything after it.
DeckSummary WriteSyntheticDeck(const DeckOptions& options, const std::filesystem::path& dir) {
  if (options.n < 1) throw std::invalid_argument("the number of observations must be at least 1");
  if (options.k < 2 || options.k > kMaxAlternatives) throw std::invalid_argument("alternatives must lie in 2..10");
  // Written as a negation so that NaN is rejected too. A chance of 1 must be excluded because the
  // loop that redraws availability would never end.
  if (!(options.unavailable >= 0.0 && options.unavailable < 1.0))
    throw std::invalid_argument("the unavailability chance must lie in [0, 1)");
  if (options.nstep < 0) throw std::invalid_argument("NSTEP must not be negative");
  // Rows of unavailable alternatives are left out of a long table, and the model takes the weight
  // from the first alternative's copy, which would be missing whenever that alternative is
  // unavailable.
  if (options.data_form == DeckDataForm::kLong && options.weights && options.unavailable > 0.0)
    throw std::invalid_argument(
        "a long table with unavailable alternatives has no weight column present in every observation");
  std::filesystem::create_directories(dir);
  const VariableLayout layout = MakeLayout(options);
  const TrueModel model = MakeTrueModel(options);
  const int k_count = options.k;
  Draws draws(options.seed);

  TextOut data(dir / "synth.dat");
  // The choice columns come after the variables, one per alternative. With k = 3 and neither
  // income nor weights this is 19 + 3 = 22, and the format line reads (22f8.4).
  const int fields = layout.nvax + k_count;
  std::vector<std::string> alternative_names;
  for (int k = 0; k < k_count; ++k) alternative_names.push_back(AlternativeName(k));
  switch (options.data_form) {
    case DeckDataForm::kLayout:
      data.Text("(" + std::to_string(fields) + "f" + std::to_string(kFieldWidth) + "." +
                std::to_string(kFieldDecimals) + ")\n");
      // Both forms share the name lines and differ only in the first line, hence the test for the
      // free form inside the shared branch.
      [[fallthrough]];
    case DeckDataForm::kFreeForm:
      if (options.data_form == DeckDataForm::kFreeForm) data.Text("*\n");
      WriteNames(data, VariableNames(layout));
      WriteNames(data, alternative_names);
      break;
    case DeckDataForm::kLong:
      data.Text("id,alt,chosen");
      for (const Attribute& a : kAttributes) {
        std::string name = a.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        data.Text("," + name);
      }
      if (options.income) data.Text(",income");
      if (options.weights) data.Text(",weight");
      data.Text("\n");
      break;
    case DeckDataForm::kTable: {
      std::vector<std::string> names = VariableNames(layout);
      names.insert(names.end(), alternative_names.begin(), alternative_names.end());
      for (std::size_t i = 0; i < names.size(); ++i) data.Text((i ? "," : "") + names[i]);
      data.Text("\n");
      break;
    }
  }

  std::unique_ptr<TextOut> csv;
  if (options.csv) {
    // Unlike the long data file, this table keeps a row for every alternative and marks the
    // unavailable ones in its last column.
    csv = std::make_unique<TextOut>(dir / "synth.csv");
    csv->Text("id,alt,chosen");
    for (const Attribute& a : kAttributes) {
      std::string name = a.name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      csv->Text("," + name);
    }
    if (options.income) csv->Text(",income");
    if (options.weights) csv->Text(",weight");
    csv->Text(",available\n");
  }

  // Indexed by variable number minus 1. In the long form the further copies of INCOME and WEIGHT
  // stay 0; the rows repeat the first copy instead.
  std::vector<double> values(layout.nvax);
  std::vector<bool> available(k_count);
  std::vector<double> utility(k_count), e(k_count), numerator(k_count), choice(k_count);
  std::vector<long> chosen_count(k_count, 0);
  long unavailable_pairs = 0;
  double loglik = 0;

  for (long obs = 0; obs < options.n; ++obs) {
    values[0] = 1.0;
    for (int k = 0; k < k_count; ++k) {
      for (int a = 0; a < kAttributeCount; ++a) {
        const Attribute& attribute = kAttributes[a];
        double x;
        // For integers the upper end is raised by 1 before the floor, so each value is equally
        // likely: TRANSF draws from [0, 4), and 3.2 becomes 3. The 4 is never reached.
        if (attribute.normal) x = draws.Normal();
        else if (attribute.integer) x = std::floor(draws.Uniform(attribute.low, attribute.high + 1.0));
        else x = draws.Uniform(attribute.low, attribute.high);
        values[layout.Attribute(k, a) - 1] = Rounded(x);
      }
    }
    if (layout.income != 0) values[layout.income - 1] = Rounded(draws.Uniform(1.0, 10.0));
    if (layout.weight != 0) values[layout.weight - 1] = Rounded(draws.Uniform(0.5, 1.5));

    // At least two alternatives stay available.
    int available_count;
    // The whole set is redrawn when fewer than two remain, so the share of unavailable pairs falls
    // below the requested chance. With a chance of 0 the test short-circuits and uses no draws.
    do {
      available_count = 0;
      for (int k = 0; k < k_count; ++k) {
        available[k] = options.unavailable == 0.0 || draws.Uniform() >= options.unavailable;
        available_count += available[k];
      }
    } while (available_count < 2);

    for (int k = 0; k < k_count; ++k) {
      double v = model.constant[k];
      if (k == 0 && layout.income != 0) v += model.income_beta * values[layout.income - 1];
      for (int a = 0; a < kAttributeCount; ++a) {
        double x = values[layout.Attribute(k, a) - 1];
        // Transforms a local copy only; the data file carries the untransformed value.
        if (options.box_cox && a < 2) x = BoxCox(x, kBoxCoxLambda[a]);
        v += model.beta[a] * x;
      }
      utility[k] = v;
      e[k] = std::exp(v);
    }
    Numerators(options.variant, model, e, available, numerator);
    double total = 0;
    for (int k = 0; k < k_count; ++k) total += numerator[k];
    // Picks an alternative with probability numerator / total. With numerators 2, 0 (unavailable)
    // and 3 and a uniform draw of 0.7, u is 3.5: the running sum 2 is too small, 5 exceeds it, and
    // the third alternative is chosen.
    const double u = draws.Uniform() * total;
    int pick = -1;
    double cumulative = 0;
    for (int k = 0; k < k_count; ++k) {
      if (!available[k]) continue;
      cumulative += numerator[k];
      // Set before the test, so if rounding leaves u at or above the final sum, the last available
      // alternative is taken. At least two are available, so pick is never still -1 after the
      // loop.
      pick = k;
      if (u < cumulative) break;
    }
    // Codes the choice columns: 1 chosen, 0 available but not chosen, -1 unavailable.
    for (int k = 0; k < k_count; ++k) choice[k] = available[k] ? (k == pick ? 1.0 : 0.0) : -1.0;
    ++chosen_count[pick];
    unavailable_pairs += k_count - available_count;
    const double weight = layout.weight != 0 ? values[layout.weight - 1] : 1.0;
    loglik += weight * std::log(numerator[pick] / total);

    if (options.data_form == DeckDataForm::kLong) {
      // One row per available alternative, the alternative by name.
      for (int k = 0; k < k_count; ++k) {
        if (!available[k]) continue;
        data.Integer(obs + 1);
        data.Text("," + LongAlternativeName(k) + (k == pick ? ",yes" : ",no"));
        for (int a = 0; a < kAttributeCount; ++a) {
          data.Text(",");
          data.Fixed(values[layout.Attribute(k, a) - 1], 0, kFieldDecimals);
        }
        for (const int v : {layout.income, layout.weight}) {
          if (v == 0) continue;
          data.Text(",");
          data.Fixed(values[v - 1], 0, kFieldDecimals);
        }
        data.Text("\n");
      }
    } else if (options.data_form == DeckDataForm::kLayout) {
      // Fields carry no separator here, as their fixed width alone tells them apart.
      for (double v : values) data.Fixed(v, kFieldWidth, kFieldDecimals);
      for (double c : choice) data.Fixed(c, kFieldWidth, kFieldDecimals);
    } else {
      // Separated by commas, as spreadsheets and data-frame libraries write them.
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) data.Text(",");
        data.Fixed(values[i], 0, kFieldDecimals);
      }
      for (double c : choice) {
        data.Text(",");
        data.Fixed(c, 0, 0);
      }
    }
    if (options.data_form != DeckDataForm::kLong) data.Text("\n");

    if (csv) {
      for (int k = 0; k < k_count; ++k) {
        csv->Integer(obs + 1);
        csv->Text(",");
        csv->Integer(k + 1);
        csv->Text(k == pick ? ",1" : ",0");
        for (int a = 0; a < kAttributeCount; ++a) {
          csv->Text(",");
          csv->Fixed(values[layout.Attribute(k, a) - 1], 0, kFieldDecimals);
        }
        if (layout.income != 0) {
          csv->Text(",");
          csv->Fixed(values[layout.income - 1], 0, kFieldDecimals);
        }
        if (layout.weight != 0) {
          csv->Text(",");
          csv->Fixed(values[layout.weight - 1], 0, kFieldDecimals);
        }
        csv->Text(available[k] ? ",1\n" : ",0\n");
      }
    }
  }
  // Closed explicitly so that a failed final write reaches the caller before the control input is
  // written.
  data.Close();
  if (csv) csv->Close();
  WriteControlInput(options, layout, dir);

  DeckSummary summary;
  for (auto& [name, value] : TrueParameters(options, model)) {
    summary.parameter_names.push_back(name);
    summary.parameters.push_back(value);
  }
  summary.log_likelihood = loglik;
  summary.chosen = chosen_count;
  summary.unavailable_pairs = unavailable_pairs;
  summary.nvax = layout.nvax;
  // Counts the columns with a coefficient, as the control input lists them: k = 3 with income
  // gives 2 + 1 + 6 = 9. Extra parameters and lambdas are not included.
  summary.niv = (options.k - 1) + (options.income ? 1 : 0) + kAttributeCount;
  WriteTruth(options, summary, dir);
  return summary;
}

}  // namespace choicefit::bench
