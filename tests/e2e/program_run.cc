/*
 * Runs the program as a child process in a work directory and collects its exit status, signal,
 * report and error text. MakeWorkDirectory lays out the input files, StartProgram writes the deck
 * and forks, and WaitForProgram reaps the child and reads its output; RunProgram joins the last
 * two. The standard streams go through files rather than pipes, so a long report cannot block the
 * child while nobody reads.
 */
#include "e2e/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace choicefit::testing {

namespace fs = std::filesystem;

std::string WithoutTiming(const std::string& report) {
  const std::size_t at = report.rfind("CPU TIME:");
  return at == std::string::npos ? report : report.substr(0, at);
}

void ExpectSameFiles(const fs::path& a, const fs::path& b, const std::vector<std::string>& files) {
  for (const std::string& file : files) EXPECT_EQ(ReadFile(b / file), ReadFile(a / file)) << file;
}

fs::path SourcePath(const std::string& relative) { return fs::path(CHOICEFIT_SOURCE_DIR) / relative; }

// A file that cannot be opened reads as an empty string, so a caller that needs it to exist has to
// check for that.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path MakeWorkDirectory(const std::string& name, const std::vector<fs::path>& files) {
  // The process id keeps concurrent test runs (several build trees) apart.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("choicefit_e2e_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  // copy_file throws if the target exists, so two inputs with the same file name cannot share a
  // directory.
  for (const fs::path& file : files) fs::copy_file(file, dir / file.filename());
  return dir;
}

// Returns while the child may still be running; its output is complete only after WaitForProgram.
// Runs that share a directory need different tags, or they overwrite each other's deck and output.
StartedProgram StartProgram(const fs::path& directory, const std::string& deck,
                            const std::vector<std::string>& arguments, const std::string& tag) {
  StartedProgram started;
  started.directory = directory;
  started.output = directory / (tag + "report.out");
  started.errors = directory / (tag + "errors.out");
  const fs::path input = directory / (tag + "deck.stdin");
  // The temporary stream closes at the end of the statement, so the deck is on disk before the
  // fork.
  std::ofstream(input, std::ios::binary) << deck;
  const std::string tmp = (directory / "tmp").string();
  fs::create_directories(tmp);

  const pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves the child without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (chdir(directory.c_str()) != 0) _exit(127);
    const int in_fd = open(input.c_str(), O_RDONLY);
    const int out_fd = open(started.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(started.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Temporary files made under TMPDIR land where LeftoverScratchFiles looks.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = CHOICEFIT_BINARY;
    argv.push_back(binary.data());
    // execv wants writable char pointers, so the arguments are copied first; argv points into
    // these strings.
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  started.pid = pid;
  return started;
}

ProgramResult WaitForProgram(const StartedProgram& started) {
  ProgramResult result;
  result.directory = started.directory;
  int status = 0;
  waitpid(started.pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.report = ReadFile(started.output);
  result.errors = ReadFile(started.errors);
  return result;
}

ProgramResult RunProgram(const fs::path& directory, const std::string& deck,
                         const std::vector<std::string>& arguments) {
  return WaitForProgram(StartProgram(directory, deck, arguments));
}

std::vector<std::string> LeftoverScratchFiles(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory / "tmp")) names.push_back(entry.path().string());
  return names;
}

// NaN means the label is absent or no number follows it.
double NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  std::size_t pos = at + label.size();
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '=' || text[pos] == ':')) ++pos;
  std::string number;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') number += text[pos++];
  // strtod does not know the Fortran exponent letter: 0.5170D+00 becomes 0.5170E+00.
  for (char& c : number) {
    if (c == 'D') c = 'E';
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  return end == number.c_str() ? std::numeric_limits<double>::quiet_NaN() : value;
}

}  // namespace choicefit::testing
