// The MODEL group reader. Input: the control input from its first line on (the
// starting-values file name, then the group). Errors must be IoErrors naming
// standard input; a group that reads must pass through the settings check
// without anything but IoError, and its echo must read back to the same 26
// settings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/run_settings_keys.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "fuzz_input.h"
#include "model/run_settings_check.h"

namespace {

using choicefit::RunSettings;

std::string Padded(std::string name) {
  name.resize(10, ' ');
  return name;
}

// Key by key through the group's table: reals bit for bit, names as the blank-padded
// fields they stand for.
bool SameSettings(const RunSettings& a, const RunSettings& b) {
  for (const choicefit::SettingKey& key : choicefit::kSettingKeys) {
    const bool same = std::visit(
        [&](auto member) {
          const auto& x = a.*member;
          const auto& y = b.*member;
          using Value = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<Value, double>) {
            return std::memcmp(&x, &y, sizeof x) == 0;
          } else if constexpr (std::is_same_v<Value, std::string>) {
            return Padded(x) == Padded(y);
          } else {
            return x == y;
          }
        },
        key.member);
    if (!same) return false;
  }
  return true;
}

std::string Echo(const RunSettings& settings) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* stream = open_memstream(&buffer, &length);
  if (stream == nullptr) std::abort();
  {
    choicefit::TextChannel channel(stream, "echo");
    choicefit::WriteModelGroupEcho(channel, settings);
    channel.Flush();
  }
  std::fclose(stream);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in{std::string(choicefit::fuzz::AsText(data, size))};
  choicefit::LineReader input(in, "standard input", "");
  RunSettings settings;
  try {
    const std::string name = choicefit::ReadStartingValuesFileName(input);
    if (name.empty() || name.size() > 80) choicefit::fuzz::Finding("a starting-values file name of bad length");
    settings = choicefit::ReadModelGroup(input);
  } catch (const choicefit::IoError& error) {
    if (error.place().channel != "standard input") {
      choicefit::fuzz::Finding(std::string("an input error that does not name standard input: ") + error.what());
    }
    return 0;
  }
  try {
    choicefit::ValidateRunSettings(settings);
  } catch (const choicefit::IoError&) {
  }

  const std::string echo = Echo(settings);
  std::istringstream echo_in(echo);
  choicefit::LineReader echo_input(echo_in, "echo", "");
  try {
    const RunSettings again = choicefit::ReadModelGroup(echo_input);
    if (!SameSettings(settings, again)) choicefit::fuzz::Finding("the echo reads back to other settings:\n" + echo);
  } catch (const choicefit::IoError& error) {
    choicefit::fuzz::Finding(std::string("the echo does not read back: ") + error.what() + "\n" + echo);
  }
  return 0;
}
