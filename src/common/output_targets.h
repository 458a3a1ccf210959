#pragma once
// The files a run replaces, checked against what it reads and against each other
// before anything is written: an output named after the deck (when standard input
// is a file), the data file or another output would replace an input or lose a
// result. Files are the same when they are one file (device and inode) or, where one
// does not exist yet, when their absolute paths name the same place.
#include <string>
#include <sys/types.h>
#include <vector>

namespace choicefit {

class OutputTargets {
 public:
  // deck_fd: the descriptor the control input is read from (standard input); it is
  // compared with the outputs only when it is a regular file.
  explicit OutputTargets(int deck_fd);

  // An input the run reads as `what` ("the model file") besides the deck; outputs
  // added later may not be it.
  void AddInput(const std::string& what, const std::string& path);
  // An output `channel` ("channel 4", "--html") writes to `path`, the run's `what`
  // ("the starting-values file"). Throws IoError naming the channel and file when the
  // file is the deck or an output named before. An empty path is ignored.
  void Add(const std::string& channel, const std::string& what, const std::string& path);
  // Throws IoError naming the output when `path`, an input the run reads as `what`
  // ("the data file"), is one of the outputs.
  void RefuseAsOutput(const std::string& what, const std::string& path) const;

 private:
  struct Target {
    std::string channel;
    std::string what;
    std::string path;
  };
  bool deck_is_file_ = false;
  dev_t deck_device_ = 0;
  ino_t deck_inode_ = 0;
  std::vector<Target> targets_;
  std::vector<Target> inputs_;  // channel unused
};

}  // namespace choicefit
