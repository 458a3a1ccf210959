// The whole first entry and everything after it: a control input and a small
// data file given as one input, split at the line "#DATA" (the data file follows
// it and is written as data.txt in a private working directory). The run must
// end normally, with an IoError or with the refusal of a required point; it must
// leave no scratch file behind, and a failed run must leave an existing
// starting-values file exactly as it was.
//
// File names come from the input, so the deck is kept inside the working
// directory: a line that starts with '/' gets a leading blank and ".." becomes
// ". " (a leading blank makes a relative name; neither changes how the records
// read).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "common/io_error.h"
#include "driver/run.h"
#include "fuzz_input.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartingValues = "start.txt";
constexpr const char* kKnownRecord = " -10.5 0.5 0.01 0.4 0.3 -0.01 -0.02 0 0 0 0 0 0\n";

// Start-up makes a private working directory the current one, with the scratch
// directory beside it, out of the deck's reach; each input finds them there.
const fs::path kScratch = "../scratch";

std::string KeepInside(std::string_view deck) {
  std::string out;
  out.reserve(deck.size() + 16);
  bool line_start = true;
  for (std::size_t i = 0; i < deck.size(); ++i) {
    const char c = deck[i];
    if (line_start && c == '/') out += ' ';
    if (c == '.' && i + 1 < deck.size() && deck[i + 1] == '.') {
      out += ". ";
      ++i;
      line_start = false;
      continue;
    }
    out += c;
    line_start = c == '\n' || c == '\r';
  }
  return out;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ClearWorkingDirectory() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(".", ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "choicefit_fuzz_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path base = pattern;
  fs::create_directory(base / "work");
  fs::create_directory(base / "scratch");
  if (chdir((base / "work").c_str()) != 0) std::abort();
  setenv("TMPDIR", (base / "scratch").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const choicefit::fuzz::SplitText parts = choicefit::fuzz::SplitAtMarkerLine(choicefit::fuzz::AsText(data, size),
                                                                              "#DATA");
  ClearWorkingDirectory();
  std::ofstream("data.txt", std::ios::binary) << parts.after;
  std::ofstream(kStartingValues, std::ios::binary) << kKnownRecord;

  std::FILE* report = std::fopen("/dev/null", "w");
  if (report == nullptr) std::abort();
  std::istringstream deck(KeepInside(parts.before));
  bool failed = false;
  try {
    choicefit::Run(deck, report);
  } catch (const choicefit::IoError&) {
    failed = true;
  } catch (const std::runtime_error& error) {
    // A required point outside the admissible region ends the run with a plain
    // runtime_error; any other exception type is a fault.
    if (typeid(error) != typeid(std::runtime_error)) throw;
    failed = true;
  }
  std::fclose(report);

  if (!fs::is_empty(kScratch)) choicefit::fuzz::Finding("a scratch file was left in the temporary directory");
  if (failed && Contents(kStartingValues) != kKnownRecord) {
    choicefit::fuzz::Finding("a failed run changed the starting-values file");
  }
  return 0;
}
