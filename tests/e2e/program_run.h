#pragma once
// Runs the real choicefit binary on a deck in a fresh working directory and
// captures what it wrote, for end-to-end tests.
#include <filesystem>
#include <string>
#include <vector>

namespace choicefit::testing {

struct ProgramResult {
  int exit_status = -1;  // the exit code, or -1 when ended by a signal
  int signal = 0;        // the signal that ended it, 0 when none
  std::string report;    // standard output
  std::string errors;    // standard error
  std::filesystem::path directory;
};

// A fresh directory under the test temporary directory, holding copies of `files`.
std::filesystem::path MakeWorkDirectory(const std::string& name, const std::vector<std::filesystem::path>& files);

// Runs the binary with `deck` as standard input in `directory`, with TMPDIR set to
// a private directory (so stray scratch files can be detected), and extra arguments.
ProgramResult RunProgram(const std::filesystem::path& directory, const std::string& deck,
                         const std::vector<std::string>& arguments = {});

// A run started in the background, as RunProgram runs it; `tag` is put before the
// names of its deck, report and error files, so that several can run in one directory.
struct StartedProgram {
  int pid = -1;
  std::filesystem::path directory;
  std::filesystem::path output;
  std::filesystem::path errors;
};
StartedProgram StartProgram(const std::filesystem::path& directory, const std::string& deck,
                            const std::vector<std::string>& arguments = {}, const std::string& tag = "");
ProgramResult WaitForProgram(const StartedProgram& started);

// Files left in the private temporary directory of the last run in `directory`.
std::vector<std::string> LeftoverScratchFiles(const std::filesystem::path& directory);

std::string ReadFile(const std::filesystem::path& path);
std::filesystem::path SourcePath(const std::string& relative);

// The report without its closing timing line, which differs from run to run.
std::string WithoutTiming(const std::string& report);

// The side files of a TravelMode run with NUMVT = 1 and its starting-values file.
inline const std::vector<std::string> kTravelModeSideFiles = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                                                              "mnl.start"};

// Each of `files` holds the same bytes in directory `b` as in directory `a`.
void ExpectSameFiles(const std::filesystem::path& a, const std::filesystem::path& b,
                     const std::vector<std::string>& files);

// The number following `label` on the first report line holding it (NaN when absent).
double NumberAfter(const std::string& text, const std::string& label);

}  // namespace choicefit::testing
