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

#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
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

bool SameSettings(const RunSettings& a, const RunSettings& b) {
  return a.nopt == b.nopt && a.nlist == b.nlist && a.nstep == b.nstep &&
         std::memcmp(&a.epsi, &b.epsi, sizeof a.epsi) == 0 && std::memcmp(&a.wght, &b.wght, sizeof a.wght) == 0 &&
         a.nvax == b.nvax && a.nwt == b.nwt && a.nalt == b.nalt && a.ndv == b.ndv && a.nsv == b.nsv &&
         a.ngv == b.ngv && a.init == b.init && a.ncon == b.ncon && a.nlam == b.nlam && a.nfl == b.nfl &&
         a.nprint == b.nprint && a.nelast == b.nelast && a.nmrs == b.nmrs && a.nres == b.nres &&
         a.ncor == b.ncor && a.nscale == b.nscale && a.nread == b.nread && a.npred == b.npred &&
         Padded(a.namevt) == Padded(b.namevt) && a.numvt == b.numvt && Padded(a.namedep) == Padded(b.namedep);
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
