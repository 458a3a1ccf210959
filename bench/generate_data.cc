// Command line of the synthetic deck writer: draws N observations from known
// parameters and writes synth.dat, synth.in, synth.csv and truth.txt into a directory,
// then prints truth.txt.
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "synthetic_deck.h"

namespace {

using choicefit::bench::DeckOptions;
using choicefit::bench::DeckDataForm;
using choicefit::bench::DeckVariant;

// Ends the process with status 2, which sets a bad command line apart from a failed write (status
// 1). Being noreturn, it lets the parsers below finish with a call to it instead of a return
// value.
[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "generate_data: " << problem << "\n"
            << "usage: generate_data --out DIR --n N [--alternatives K] [--seed S]\n"
            << "         [--unavailable P] [--weights] [--box-cox] [--income] [--no-csv] [--nstep S]\n"
            << "         [--variant logit|standard-dogit|generalized-dogit|lin-ipt-logit|bt-ipt-logit|nested-logit]\n"
            << "         [--data-form layout|free|table|long]\n";
  std::exit(2);
}

// Accepts the text only if the number uses all of it: for a long, "1e6" stops after the 1 and is
// refused, as are an empty text, a leading plus sign and a value too large for T. Whether the
// number makes sense for its option is not checked here.
template <class T>
T ParseNumber(std::string_view text, std::string_view what) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    Usage("expected a number for " + std::string(what) + ", found '" + std::string(text) + "'");
  return value;
}

// Names must match exactly, including case; anything else ends in Usage.
DeckVariant ParseVariant(std::string_view name) {
  if (name == "logit") return DeckVariant::kLogit;
  if (name == "standard-dogit") return DeckVariant::kStandardDogit;
  if (name == "generalized-dogit") return DeckVariant::kGeneralizedDogit;
  if (name == "lin-ipt-logit") return DeckVariant::kLinIptLogit;
  if (name == "bt-ipt-logit") return DeckVariant::kBtIptLogit;
  if (name == "nested-logit") return DeckVariant::kNestedLogit;
  Usage("unknown variant '" + std::string(name) + "'");
}

DeckDataForm ParseDataForm(std::string_view name) {
  if (name == "layout") return DeckDataForm::kLayout;
  if (name == "free") return DeckDataForm::kFreeForm;
  if (name == "table") return DeckDataForm::kTable;
  if (name == "long") return DeckDataForm::kLong;
  Usage("unknown data form '" + std::string(name) + "'");
}

}  // namespace

int main(int argc, char** argv) {
  DeckOptions options;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Moves the loop's own index onto the value, so it must be called exactly once for an option
    // with a value and not at all for a switch. In "--n 500 --weights" it steps to 500 and the
    // loop's increment then reaches --weights.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Usage("missing value after " + std::string(arg));
      return argv[++i];
    };
    // arg still views the option's name after value() has moved the index, so number errors name
    // the right option. When an option is repeated, the last value wins.
    if (arg == "--out") out = std::string(value());
    else if (arg == "--n") options.n = ParseNumber<long>(value(), arg);
    else if (arg == "--alternatives") options.k = ParseNumber<int>(value(), arg);
    else if (arg == "--seed") options.seed = ParseNumber<std::uint64_t>(value(), arg);
    else if (arg == "--unavailable") options.unavailable = ParseNumber<double>(value(), arg);
    else if (arg == "--nstep") options.nstep = ParseNumber<int>(value(), arg);
    else if (arg == "--weights") options.weights = true;
    else if (arg == "--box-cox") options.box_cox = true;
    else if (arg == "--income") options.income = true;
    else if (arg == "--no-csv") options.csv = false;
    else if (arg == "--variant") options.variant = ParseVariant(value());
    else if (arg == "--data-form") options.data_form = ParseDataForm(value());
    else Usage("unknown argument '" + std::string(arg) + "'");
  }
  // Checked after the loop because --out may stand anywhere among the arguments.
  if (out.empty()) Usage("--out is required");
  try {
    choicefit::bench::WriteSyntheticDeck(options, out);
  } catch (const std::invalid_argument& error) {
    // invalid_argument derives from std::exception, so its handler has to come first; otherwise
    // options refused by the writer would exit with 1 and no usage text.
    Usage(error.what());
  } catch (const std::exception& error) {
    std::cerr << "generate_data: " << error.what() << "\n";
    return 1;
  }
  // Copies the written file back instead of formatting the values again, so the printed text is
  // the file's own.
  std::ifstream truth(std::string(out) + "/truth.txt");
  std::cout << truth.rdbuf();
  return 0;
}
