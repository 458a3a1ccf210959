#pragma once
// Synthetic choice data drawn from known parameters, written as a deck the program
// runs: the observation data file, a matching control input with the reports kept
// to the minimum, the same data as a long-format CSV for other estimation tools, and
// the true parameters.
//
// Every alternative but the last has a constant; six generic attributes (COST, TIME,
// WAIT, COMFORT, RELIAB, TRANSF) enter all alternatives. Optional: an income column
// specific to alternative 1 (socio-economic), unavailable alternatives, observation
// weights, COST and TIME Box-Cox transformed with estimated lambdas, and the variant
// whose probabilities draw the choices.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace choicefit::bench {

// kNestedLogit: the first half of the alternatives in nest 1 (coefficient 0.5), the
// rest in nest 2 (coefficient 0.8), both estimated.
enum class DeckVariant { kLogit = 1, kStandardDogit, kGeneralizedDogit, kLinIptLogit, kBtIptLogit, kNestedLogit };

// How synth.dat is written: a fixed layout (Mf8.4), the free form (layout line *,
// the same names, values separated by commas), a table with a header row, or a long
// table of one row per observation and available alternative
// (id,alt,chosen,cost,...,transf[,income][,weight], declared by a DATA group in
// synth.in; its variables are numbered column by column, so synth.in differs). The
// numbers are the same in every form.
enum class DeckDataForm { kLayout, kFreeForm, kTable, kLong };

inline constexpr int kDeckAttributeCount = 6;

struct DeckOptions {
  long n = 0;                       // observations, at least 1
  int k = 4;                        // alternatives, 2..10
  std::uint64_t seed = 20240611;
  double unavailable = 0.0;         // chance that an alternative is unavailable; two always stay
  bool weights = false;             // a WEIGHT variable in [0.5, 1.5] named by NWT
  bool box_cox = false;             // COST and TIME in two estimated lambda groups (start 1.0)
  bool income = false;              // INCOME, specific to alternative 1, socio-economic
  bool csv = true;                  // also write synth.csv
  int nstep = 500;                  // NSTEP of the control input
  DeckVariant variant = DeckVariant::kLogit;
  DeckDataForm data_form = DeckDataForm::kLayout;
  std::string data_file_name = "synth.dat";  // as written on the control input's last line
};

struct DeckSummary {
  // The parameters the choices were drawn from, in the order of the program's
  // parameter vector: specific columns, generic columns, extra parameters (theta as
  // its square root; one shared phi and one shared mu for the IPT variants; the two
  // nest coefficients), lambdas.
  std::vector<std::string> parameter_names;
  std::vector<double> parameters;
  double log_likelihood = 0;        // at the true parameters
  std::vector<long> chosen;         // per alternative
  long unavailable_pairs = 0;       // (observation, alternative) pairs
  int nvax = 0;                     // variables per observation record
  int niv = 0;                      // columns (betas)
};

// Writes synth.dat, synth.in, synth.csv (when asked) and truth.txt into `dir`, which
// is created when absent. Throws std::invalid_argument for options out of range and
// std::runtime_error when a file cannot be written.
DeckSummary WriteSyntheticDeck(const DeckOptions& options, const std::filesystem::path& dir);

}  // namespace choicefit::bench
