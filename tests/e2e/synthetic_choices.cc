// The draw uses std::mt19937_64, whose sequence the standard fixes, with its own
// conversion to uniform numbers, so a seed gives the same data everywhere.
#include "e2e/synthetic_choices.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace choicefit::testing {
namespace {

// Draws choice data from fixed true coefficients, writes it as a data file and builds the control
// input that makes the program estimate the same model. WriteChoiceData generates one observation
// at a time: variables, choice set, exponentiated utilities, then Numerators turns these into the
// variant's unnormalised probabilities and one uniform number picks the choice. TrueParameters
// lists the values behind the data, and ChoiceControlInput repeats the model as text. The two
// entry points share no running state, but both number the variables through Variables, so layout,
// names, field widths and deck have to change together.
constexpr int kAlternatives = 3;
const char* const kAlternativeNames[kAlternatives] = {"TRAIN", "BUS", "CAR"};

// The truth. Constants of TRAIN and BUS, income in TRAIN, generic cost and time;
// with Box-Cox columns the cost coefficient applies to the transformed cost. The
// IPT variants get larger utilities: their extra parameters show only where the
// exponentiated utilities spread widely.
struct Coefficients {
  // The zero for CAR is the reference: it has no constant in the control input and no entry in
  // TrueParameters.
  double constant[kAlternatives];
  double cost;
  double time;
};
constexpr Coefficients kCoefficients = {{1.0, 0.5, 0.0}, -0.3, -1.0};
constexpr Coefficients kLinIptCoefficients = {{2.0, 1.0, 0.0}, -0.2, -0.5};
constexpr Coefficients kBtIptCoefficients = {{3.0, 2.0, 0.0}, -0.2, -0.5};
constexpr double kIncome = 0.3;
constexpr double kBoxCoxCost = -0.6;
constexpr double kWait = -0.8;
constexpr double kWaitDummy = -0.5;
constexpr double kCostLambda = 0.5;
constexpr double kWaitLambda = 0.25;
constexpr double kTheta[kAlternatives] = {0.2, 0.1, 0.3};
// Row k, column m is the weight of alternative m's exponentiated utility in k's numerator. The
// diagonal is zero, so the loop in Numerators may run over m == k without effect.
constexpr double kThetaPair[kAlternatives][kAlternatives] = {{0, 0.1, 0.2}, {0.15, 0, 0.1}, {0.2, 0.1, 0}};
constexpr double kPhi = 0.5;
// Also written as the literal 0.5 in the fixed MU record of the BT-IPT deck; the two must agree.
constexpr double kMu = 0.5;
constexpr double kNestCoefficient = 0.5;  // of the nest of TRAIN and BUS

// One engine feeds the whole sample, so the order and number of calls are part of the data: an
// added, removed or reordered draw changes everything after it for the same seed.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  // The shift keeps the top 53 bits, which a double holds exactly, and the factor is 2 to the
  // power -53. The largest result is therefore 1 - 2^-53, never 1.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
  double Uniform(double low, double high) { return low + (high - low) * Uniform(); }

 private:
  std::mt19937_64 engine_;
};

// Two decimals match the data file's fields, for example 3.14159 to 314.159 to 314 to 3.14.
// Utilities must use the rounded value, or the file would not hold the numbers behind the choices.
double Rounded(double value) { return std::round(value * 100.0) / 100.0; }

// (x^lambda - 1) / lambda, with its limit ln x near lambda 0, where the quotient would lose
// precision. For x = 4 and lambda = 0.5 it gives (2 - 1) / 0.5 = 2. A zero x, as for an
// alternative without a wait, contributes 0.
double BoxCox(double x, double lambda) {
  if (x <= 0) return 0;
  return std::fabs(lambda) < 1e-4 ? std::log(x) : (std::pow(x, lambda) - 1.0) / lambda;
}

// Variable numbers of the data file, 1-based: the fixed ones, then WAIT and WEIGHT
// when the design has them.
struct Variables {
  // Costs and times alternate, so k = 0, 1, 2 gives costs 2, 4, 6 and times 3, 5, 7.
  static int Cost(int k) { return 2 + 2 * k; }
  static int Time(int k) { return 3 + 2 * k; }
  static constexpr int kIncomeVariable = 8;
  static int Wait(int k) { return 9 + k; }
  int weight = 0;
  int nvax = 8;
  // The waits must be counted before the weight, because Wait(k) is fixed at 9 to 11. The weight
  // is then variable 12 with Box-Cox columns and 9 without; weight stays 0 when the design has
  // none.
  explicit Variables(const ChoiceDesign& design) {
    if (design.box_cox) nvax += kAlternatives;
    if (design.weights) weight = ++nvax;
  }
};

// The order must follow the numbering in Variables, since a name belongs to a variable only by its
// position.
std::vector<std::string> VariableNames(const ChoiceDesign& design) {
  std::vector<std::string> names = {"CONSTANT"};
  for (const char* alternative : kAlternativeNames) {
    names.push_back(std::string("COST_") + alternative);
    names.push_back(std::string("TIME_") + alternative);
  }
  names.push_back("INCOME");
  if (design.box_cox) {
    for (const char* alternative : kAlternativeNames) names.push_back(std::string("WAIT_") + alternative);
  }
  if (design.weights) names.push_back("WEIGHT");
  return names;
}

// Eight names of ten columns to a line.
void WriteNames(std::ostream& out, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    // The last name of a line ends it unpadded; the others are filled to ten columns. COST_TRAIN
    // fills all ten, so the next name follows it without a blank and only the column position
    // separates them.
    if (i % 8 == 7 || i + 1 == names.size()) {
      out << name << '\n';
    } else {
      name.resize(10, ' ');
      out << name;
    }
  }
}

// The fixed layout: CONSTANT as f2.0, costs f6.2, the other variables f5.2, choices f3.0.
std::string FixedLayout(const ChoiceDesign& design) {
  std::string layout = "(f2.0,3(f6.2,f5.2),f5.2";
  if (design.box_cox) layout += ",3f5.2";
  if (design.weights) layout += ",f5.2";
  return layout + ",3f3.0)";
}

// Width and decimals of a variable's field.
struct Field {
  int width;
  int decimals;
};
constexpr Field kChoiceField = {3, 0};
Field VariableField(int variable) {
  if (variable == 1) return {2, 0};
  // The bound at 7 keeps income (8) and the even-numbered waits and weight out of the cost width.
  // These widths must match FixedLayout.
  if (variable <= 7 && variable % 2 == 0) return {6, 2};  // a cost
  return {5, 2};
}

// The numerators of the variant's probabilities; 0 for an unavailable alternative.
void Numerators(ChoiceVariant variant, const double* e, const bool* available, double* numerator) {
  // Summed over the available alternatives only, so a missing one adds nothing to the dogit terms
  // of the others.
  double total = 0;
  for (int m = 0; m < kAlternatives; ++m) {
    if (available[m]) total += e[m];
  }
  for (int k = 0; k < kAlternatives; ++k) {
    numerator[k] = 0;
    if (!available[k]) continue;
    switch (variant) {
      case ChoiceVariant::kLogit:
        numerator[k] = e[k];
        break;
      case ChoiceVariant::kStandardDogit:
        numerator[k] = e[k] + kTheta[k] * total;
        break;
      case ChoiceVariant::kGeneralizedDogit:
        numerator[k] = e[k];
        for (int m = 0; m < kAlternatives; ++m) {
          if (available[m]) numerator[k] += kThetaPair[k][m] * e[m];
        }
        break;
      case ChoiceVariant::kLinIptLogit:
        // With e = 2 this is (1 + 0.5 * 2)^2 - 0.5 = 3.5. As e approaches 0 it tends to 1 - 0.5,
        // so the numerator stays positive.
        numerator[k] = std::pow(1.0 + kPhi * e[k], 1.0 / kPhi) - kMu;
        break;
      case ChoiceVariant::kBtIptLogit:
        // With e = 3.5 the inner power is sqrt(4) = 2, the quotient (2 - 1) / 0.5 = 2, and the
        // numerator exp(2).
        numerator[k] = std::exp((std::pow(e[k] + kMu, kPhi) - 1.0) / kPhi);
        break;
      case ChoiceVariant::kNestedLogit: {
        // exp(V/l) S^(l - 1), S the sum of exp(V/l) over the nest's available members
        if (k == 2) {
          numerator[k] = e[k];
          break;
        }
        double nest_sum = 0;
        // e is exp(V), so e^(1/l) is exp(V/l). For e = 3 and 4 the sum is 9 + 16 = 25, and the
        // numerators are 9 / 5 = 1.8 and 16 / 5 = 3.2. With a single member available the
        // numerator reduces to e itself.
        for (int m = 0; m < 2; ++m) nest_sum += available[m] ? std::pow(e[m], 1.0 / kNestCoefficient) : 0.0;
        numerator[k] = std::pow(e[k], 1.0 / kNestCoefficient) * std::pow(nest_sum, kNestCoefficient - 1.0);
        break;
      }
    }
  }
}

const Coefficients& CoefficientsOf(ChoiceVariant variant) {
  if (variant == ChoiceVariant::kLinIptLogit) return kLinIptCoefficients;
  if (variant == ChoiceVariant::kBtIptLogit) return kBtIptCoefficients;
  return kCoefficients;
}

// Betas come first, then the variant's own parameters, then the lambdas. Generic coefficients are
// listed once, under TRAIN.
std::vector<TrueParameter> TrueParameters(const ChoiceDesign& design) {
  const Coefficients& b = CoefficientsOf(design.variant);
  std::vector<TrueParameter> truth = {{"TRAIN/CONSTANT", b.constant[0]},
                                      {"TRAIN/INCOME", kIncome},
                                      {"BUS/CONSTANT", b.constant[1]},
                                      {"TRAIN/COST_TRAIN", design.box_cox ? kBoxCoxCost : b.cost},
                                      {"TRAIN/TIME_TRAIN", b.time}};
  if (design.box_cox) {
    truth.push_back({"TRAIN/WAIT_TRAIN", kWait});
    truth.push_back({"TRAIN/W>0_TRAIN", kWaitDummy});
  }
  switch (design.variant) {
    case ChoiceVariant::kLogit:
      break;
    case ChoiceVariant::kStandardDogit:
      for (int k = 0; k < kAlternatives; ++k) truth.push_back({"theta " + std::to_string(k + 1), kTheta[k]});
      break;
    case ChoiceVariant::kGeneralizedDogit:
      for (int k = 0; k < kAlternatives; ++k) {
        for (int m = 0; m < kAlternatives; ++m) {
          // Counted row by row without the diagonal, the same order as the index rows 0 1 2, 3 0
          // 4, 5 6 0 in the control input.
          if (k != m) truth.push_back({"theta " + std::to_string(k + 1) + " " + std::to_string(m + 1), kThetaPair[k][m]});
        }
      }
      break;
    case ChoiceVariant::kLinIptLogit:
      truth.push_back({"phi 1", kPhi});
      truth.push_back({"mu 1", kMu});
      break;
    case ChoiceVariant::kBtIptLogit:
      // Mu is left out here because the control input holds it fixed for this variant.
      truth.push_back({"phi 1", kPhi});
      break;
    case ChoiceVariant::kNestedLogit:
      truth.push_back({"nest 1", kNestCoefficient});
      break;
  }
  if (design.box_cox) {
    truth.push_back({"lambda 1", kCostLambda});
    truth.push_back({"lambda 2", kWaitLambda});
  }
  return truth;
}

// In the fixed layout nothing separates the fields, so a value wider than its field would push the
// rest of the line out of its columns. `first` matters only in free form, where it suppresses the
// leading comma.
void WriteValue(std::ostream& out, double value, Field field, bool free_form, bool first) {
  char text[32];
  if (free_form) {
    std::snprintf(text, sizeof text, "%s%.*f", first ? "" : ",", field.decimals, value);
  } else {
    std::snprintf(text, sizeof text, "%*.*f", field.width, field.decimals, value);
  }
  out << text;
}

}  // namespace

ChoiceSample WriteChoiceData(const ChoiceDesign& design, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  const Variables v(design);
  out << (design.free_form ? "*" : FixedLayout(design)) << '\n';
  WriteNames(out, VariableNames(design));
  WriteNames(out, {kAlternativeNames[0], kAlternativeNames[1], kAlternativeNames[2]});

  const Coefficients& b = CoefficientsOf(design.variant);
  ChoiceSample sample;
  sample.parameters = TrueParameters(design);
  Draws draws(design.seed);
  std::vector<double> x(static_cast<std::size_t>(v.nvax) + 1);  // 1-based
  for (int t = 0; t < design.estimation + design.prediction; ++t) {
    x[1] = 1.0;
    for (int k = 0; k < kAlternatives; ++k) {
      x[Variables::Cost(k)] = Rounded(draws.Uniform(1.0, 20.0));
      x[Variables::Time(k)] = Rounded(draws.Uniform(0.2, 4.0));
    }
    x[Variables::kIncomeVariable] = Rounded(draws.Uniform(1.0, 5.0));
    if (design.box_cox) {
      for (int k = 0; k < kAlternatives; ++k) {
        const bool waits = draws.Uniform() >= 1.0 / 3.0;
        // The wait is drawn even when it is then set to 0, so the number of draws does not depend
        // on the outcome. A real wait is at least 0.10 after rounding, so wait > 0 holds exactly
        // when `waits` does.
        x[Variables::Wait(k)] = Rounded(draws.Uniform(0.1, 4.0)) * (waits ? 1.0 : 0.0);
      }
    }
    if (design.weights) x[v.weight] = Rounded(draws.Uniform(0.5, 1.5) * design.weight_scale);

    bool available[kAlternatives];
    int available_count = 0;
    // The whole set is redrawn until two alternatives remain, which makes the realised share of
    // missing ones lower than design.unavailable. That chance must be below 1 for the loop to end.
    // At 0 no number is drawn.
    do {
      available_count = 0;
      for (bool& a : available) {
        a = design.unavailable == 0 || draws.Uniform() >= design.unavailable;
        available_count += a ? 1 : 0;
      }
    } while (available_count < 2);

    double e[kAlternatives];
    for (int k = 0; k < kAlternatives; ++k) {
      double utility = b.constant[k] + b.time * x[Variables::Time(k)];
      if (k == 0) utility += kIncome * x[Variables::kIncomeVariable];
      if (design.box_cox) {
        const double wait = x[Variables::Wait(k)];
        // A zero wait adds nothing. A wait of 1.00 has a transform of 0 and adds only the dummy's
        // -0.5; a cost of 4.00 adds -0.6 * 2 = -1.2.
        utility += kBoxCoxCost * BoxCox(x[Variables::Cost(k)], kCostLambda) + kWait * BoxCox(wait, kWaitLambda) +
             (wait > 0 ? kWaitDummy : 0.0);
      } else {
        utility += b.cost * x[Variables::Cost(k)];
      }
      e[k] = std::exp(utility);
    }
    double numerator[kAlternatives];
    Numerators(design.variant, e, available, numerator);
    double total = 0;
    for (int k = 0; k < kAlternatives; ++k) total += numerator[k];
    // Scaling by the total avoids normalising the numerators. With numerators 1, 2, 1 and a
    // uniform number of 0.625, u is 2.5; the running sum passes it at 3, so BUS is picked.
    const double u = draws.Uniform() * total;
    int pick = -1;
    double cumulative = 0;
    for (int k = 0; k < kAlternatives; ++k) {
      if (!available[k]) continue;
      cumulative += numerator[k];
      // Set before the test, so pick always names an available alternative, the last one if the
      // sum never exceeds u.
      pick = k;
      if (u < cumulative) break;
    }

    // The prediction sample is the tail of the file and stays out of the log-likelihood and the
    // count of full choice sets.
    if (t < design.estimation) {
      const double weight = design.weights ? x[v.weight] : 1.0;
      sample.log_likelihood += weight * std::log(numerator[pick] / total);
      sample.full_choice_sets += available_count == kAlternatives ? 1 : 0;
    }
    for (int i = 1; i <= v.nvax; ++i) WriteValue(out, x[i], VariableField(i), design.free_form, i == 1);
    for (int k = 0; k < kAlternatives; ++k) {
      WriteValue(out, available[k] ? (k == pick ? 1.0 : 0.0) : -1.0, kChoiceField, design.free_form, false);
    }
    out << '\n';
  }
  // Closing flushes the buffer, so the check after it also catches a failure of the last writes.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return sample;
}

std::string ChoiceControlInput(const ChoiceDesign& design, const std::string& data_file,
                               const std::string& start_file, int nscale) {
  const Variables v(design);
  // The enum values 1 to 6 serve directly as NOPT, so reordering ChoiceVariant would select other
  // models.
  const int nopt = static_cast<int>(design.variant);
  const bool constrained = design.variant != ChoiceVariant::kLogit;
  std::string deck = start_file + "\n";
  deck += "&MODEL NOPT=" + std::to_string(nopt) + ", NSTEP=500, EPSI=1.0D-9, WGHT=0.1,\n";
  // Without a weight column NWT points to variable 1, the constant 1.0. NSV=2,1,0 counts the
  // variables in the specific-column rows below, and NGV the entries in each generic row.
  deck += "       NVAX=" + std::to_string(v.nvax) + ", NWT=" + std::to_string(design.weights ? v.weight : 1) +
          ", NALT=3, NDV=3, NSV=2,1,0, NGV=" + (design.box_cox ? "4" : "2") + ",\n";
  deck += std::string("       INIT=0, NCON=") + (constrained ? "1" : "0") + ", NLAM=" + (design.box_cox ? "2" : "0") +
          ", NFL=0, NSCALE=" + std::to_string(nscale) + ",\n";
  deck += "       NREAD=" + std::to_string(design.estimation + design.prediction) +
          ", NPRED=" + std::to_string(design.prediction) + ",\n";
  deck += "       NAMEVT='SYNTHETIC', NUMVT=1, NAMEDEP='MODE' /\n";
  deck += "ALTERNATIVE-SPECIFIC COLUMNS: CODE, THEN VARIABLE NUMBERS\n1 1 8\n2 1\n3\n";
  deck += design.box_cox ? "GENERIC COLUMNS: COST, TIME, WAIT, W>0\n" : "GENERIC COLUMNS: COST, TIME\n";
  for (int k = 0; k < kAlternatives; ++k) {
    deck += std::to_string(Variables::Cost(k)) + " " + std::to_string(Variables::Time(k));
    if (design.box_cox) {
      // The dummies are numbered after the last variable of the data file: 12 to 14 without
      // weights, 13 to 15 with them. The associated-dummies record further down must use the same
      // numbers.
      deck += " " + std::to_string(Variables::Wait(k)) + " " + std::to_string(v.nvax + 1 + k);
    }
    deck += "\n";
  }
  switch (design.variant) {
    case ChoiceVariant::kLogit:
      break;
    case ChoiceVariant::kStandardDogit:
      deck += "THETA OF EACH ALTERNATIVE\nINDEX, THEN STARTING VALUE\n1 2 3\n0.1 0.1 0.1\n";
      break;
    case ChoiceVariant::kGeneralizedDogit:
      deck += "THETA OF EACH PAIR\nINDEX ROWS, THEN STARTING VALUE ROWS\n0 1 2\n3 0 4\n5 6 0\n";
      deck += "0 0.1 0.1\n0.1 0 0.1\n0.1 0.1 0\n";
      break;
    case ChoiceVariant::kLinIptLogit:
      deck += "PHI, ONE SHARED BY ALL ALTERNATIVES\nINDEX, THEN STARTING VALUE\n1 1 1\n1.0 1.0 1.0\n";
      deck += "MU, ONE SHARED BY ALL ALTERNATIVES\n1 1 1\n1.0 1.0 1.0\n";
      break;
    case ChoiceVariant::kBtIptLogit:
      deck += "PHI, ONE SHARED BY ALL ALTERNATIVES\nINDEX, THEN STARTING VALUE\n1 1 1\n0.0 0.0 0.0\n";
      // Index 0 marks mu as not estimated, and 0.5 is its true value.
      deck += "MU, FIXED\n0 0 0\n0.5 0.5 0.5\n";
      break;
    case ChoiceVariant::kNestedLogit:
      deck += "NEST OF EACH ALTERNATIVE: TRAIN AND BUS TOGETHER, CAR ALONE\n1 1 0\n";
      deck += "NEST COEFFICIENT: INDEX, THEN STARTING VALUE\n1\n1.0\n";
      break;
  }
  deck += "LISTED DUMMIES: COUNT\n0\n";
  deck += "SOCIO-ECONOMIC VARIABLES: COUNT, THEN NUMBERS\n1\n8\n";
  deck += "COST VARIABLE OF EACH ALTERNATIVE\n2 4 6\n";
  if (design.box_cox) {
    // Seven columns: TRAIN constant, income, BUS constant, then cost, time, wait and W>0. Cost
    // gets group 1 and wait group 2, matching "lambda 1" and "lambda 2" in TrueParameters.
    deck += "LAMBDA GROUP OF EACH COLUMN\n0 0 0 1 0 2 0\n";
    deck += "LAMBDA TYPE AND VALUE OF EACH GROUP\n1 1.0\n1 1.0\n";
    deck += "ASSOCIATED DUMMIES: COUNT, THEN NAME, DUMMY AND SOURCE VARIABLE\n3\n";
    for (int k = 0; k < kAlternatives; ++k) {
      deck += std::string("W>0_") + kAlternativeNames[k] + " " + std::to_string(v.nvax + 1 + k) + " " +
              std::to_string(Variables::Wait(k)) + "\n";
    }
  }
  deck += "DATA FILE\n" + data_file + "\n";
  return deck;
}

}  // namespace choicefit::testing
