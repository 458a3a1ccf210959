#pragma once
// Choice data drawn from known parameters, for whole runs of the program whose
// estimates can be checked against the truth.
//
// Three alternatives, TRAIN, BUS and CAR, each with a cost (1..20) and a time
// (0.2..4); TRAIN and BUS have constants, TRAIN also the traveller's income
// (1..5, socio-economic); COST and TIME are generic. Optional: a WEIGHT per
// observation, alternatives missing from the choice set, and Box-Cox columns
// (COST with an estimated lambda, and a WAIT time that is 0 for a third of the
// alternatives, with an estimated lambda and the associated dummy W>0 for its
// positive values). The choices follow the probabilities of the chosen variant.
//
// The data file is written in a fixed layout or free form (layout line '*',
// comma-separated values), values rounded to 2 decimals before the choices are
// drawn, so that the file holds exactly the numbers the choices came from. The
// log-likelihood at the true parameters is computed here, independently of the
// program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace choicefit::testing {

// kNestedLogit: TRAIN and BUS share a nest (coefficient 0.5), CAR is alone.
enum class ChoiceVariant { kLogit = 1, kStandardDogit, kGeneralizedDogit, kLinIptLogit, kBtIptLogit, kNestedLogit };

struct ChoiceDesign {
  ChoiceVariant variant = ChoiceVariant::kLogit;
  int estimation = 2000;    // observations of the estimation sample
  int prediction = 0;       // further observations, the prediction sample
  std::uint64_t seed = 1;
  bool weights = false;     // WEIGHT in [0.5, 1.5] times weight_scale, the observation's weight (NWT)
  double weight_scale = 1;  // at most 6, so that WEIGHT fits its field
  double unavailable = 0;   // chance that an alternative is missing; two always stay
  bool box_cox = false;     // COST and WAIT Box-Cox transformed, lambdas estimated
  bool free_form = false;   // data written comma-separated under the layout line '*'
};

// One free parameter as the parameter report labels it: "TRAIN/CONSTANT" for a
// beta (alternative/variable, the first alternative it enters), "theta 1",
// "theta 1 2", "phi 1", "mu 1", "nest 1", "lambda 2" for the others. Theta is the value,
// not its square root.
struct TrueParameter {
  std::string label;
  double value = 0;
};

struct ChoiceSample {
  std::vector<TrueParameter> parameters;  // in the order of the parameter vector
  double log_likelihood = 0;              // of the estimation sample at the truth
  int full_choice_sets = 0;               // estimation observations with every alternative
};

// Writes the data file `path` and returns the truth. Throws std::runtime_error when
// the file cannot be written.
ChoiceSample WriteChoiceData(const ChoiceDesign& design, const std::filesystem::path& path);

// A control input that estimates the design's own model from `data_file` (NSTEP
// 500, EPSI 1e-9, WGHT 0.1, NSCALE `nscale`, reports at their minimum), with
// starting-values file `start_file`. Constraint records start the dogit thetas at
// 0.1 (from 0 the search can stall); the IPT variants share one phi over the
// alternatives, LIN-IPT also one mu, both started at the logit point 1; BT-IPT
// starts phi at 0 and holds mu fixed at its true value, which its likelihood
// hardly tells apart from 0. The nested logit starts its nest coefficient at 1.
std::string ChoiceControlInput(const ChoiceDesign& design, const std::string& data_file,
                               const std::string& start_file = "synthetic.start", int nscale = 0);

}  // namespace choicefit::testing
