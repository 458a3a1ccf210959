// Entry point: runs the program and turns failures into one message on standard
// error and a non-zero exit status.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "common/io_error.h"
#include "common/staged_file_set.h"
#include "driver/command_line.h"
#include "driver/interrupt_watcher.h"
#include "driver/model_file_input.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  const choicefit::CommandLine command = choicefit::ParseCommandLine(argc, argv);
  if (command.action != choicefit::CommandLine::Action::kRun) {
    return choicefit::RunCommandLineAction(command, stdout, stderr);
  }
  // The run's side files, and the watcher that removes what a failed run removes
  // when SIGTERM or SIGINT ends the run; made before any thread starts.
  choicefit::StagedFileSet files;
  const choicefit::InterruptWatcher watcher(files);
  try {
    std::ios::sync_with_stdio(false);
    const choicefit::RunOptions& options = command.options;
    if (options.print_deck) return choicefit::PrintModelFileDeck(options.model_file, stdout);
    if (!options.model_file.empty()) {
      choicefit::ModelFileInput model(options.model_file, &files);
      choicefit::RunOptions model_options = options;
      model_options.model_data_file = model.data_file();
      model_options.parameter_names = model.parameter_names();
      return choicefit::Run(model.deck(), stdout, model_options, nullptr, &files);
    }
    return choicefit::Run(std::cin, stdout, options, nullptr, &files);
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
