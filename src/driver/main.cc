// Entry point: runs the program and turns failures into one message on standard
// error and a non-zero exit status.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "common/io_error.h"
#include "driver/command_line.h"
#include "driver/model_file_input.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  const choicefit::CommandLine command = choicefit::ParseCommandLine(argc, argv);
  if (command.action != choicefit::CommandLine::Action::kRun) {
    return choicefit::RunCommandLineAction(command, stdout, stderr);
  }
  try {
    std::ios::sync_with_stdio(false);
    const choicefit::RunOptions& options = command.options;
    if (options.print_deck) return choicefit::PrintModelFileDeck(options.model_file, stdout);
    if (!options.model_file.empty()) {
      choicefit::ModelFileInput model(options.model_file);
      return choicefit::Run(model.deck(), stdout, options);
    }
    return choicefit::Run(std::cin, stdout, options);
  } catch (const choicefit::IoError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "choicefit: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "choicefit: out of memory\n");
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "choicefit: %s\n", e.what());
  }
  return 1;
}
