/*
 * Keeps a run from writing over its own inputs or sending two outputs to one file. Inputs must be
 * added before the outputs they are checked against; one learnt of later goes to RefuseAsOutput,
 * which looks back over the recorded outputs. Both checks compare paths through SameFile, while
 * the deck, known only by its descriptor, is matched by the device and inode the constructor took.
 */
#include "common/output_targets.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/io_error.h"

namespace choicefit {
namespace {

// The place a path names, with the links of the folders above it resolved, for
// files that do not exist yet.
std::filesystem::path Place(const std::string& path) {
  std::error_code error;
  const std::filesystem::path place = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  // If links cannot be resolved, only the text is normalized: /a/x/../out becomes /a/out even
  // where x is a link.
  return error ? std::filesystem::absolute(path).lexically_normal() : place;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  // Inode numbers repeat across file systems, so the device must match too; hard and symbolic
  // links to one file then compare equal.
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists != b_exists) return false;
  return Place(a) == Place(b);
}

}  // namespace

OutputTargets::OutputTargets(int deck_fd) {
  struct stat deck {};
  // For a pipe, a terminal or a failed fstat the flag stays false and Add skips the deck
  // comparison.
  if (::fstat(deck_fd, &deck) == 0 && S_ISREG(deck.st_mode)) {
    deck_is_file_ = true;
    deck_device_ = deck.st_dev;
    deck_inode_ = deck.st_ino;
  }
}

void OutputTargets::AddInput(const std::string& what, const std::string& path) {
  inputs_.push_back(Target{"", what, path});
}

void OutputTargets::Add(const std::string& channel, const std::string& what, const std::string& path) {
  if (path.empty()) return;
  const ErrorPlace place{channel, path, 0, 0};
  struct stat file {};
  if (deck_is_file_ && ::stat(path.c_str(), &file) == 0 && file.st_dev == deck_device_ &&
      file.st_ino == deck_inode_) {
    throw IoError(place, "the file for " + what +
                             " is the control input on standard input: a run may not replace what it reads");
  }
  for (const Target& input : inputs_) {
    if (SameFile(input.path, path)) {
      throw IoError(place, "the file for " + what + " is " + input.what + ": a run may not replace what it reads");
    }
  }
  for (const Target& target : targets_) {
    if (SameFile(target.path, path)) {
      throw IoError(place, "the file for " + what + " is already the file for " + target.what + " (" +
                               target.channel + "): each output needs a file of its own");
    }
  }
  // Reached only when no check threw, so a refused output is not recorded.
  targets_.push_back(Target{channel, what, path});
}

void OutputTargets::RefuseAsOutput(const std::string& what, const std::string& path) const {
  for (const Target& target : targets_) {
    if (SameFile(target.path, path)) {
      throw IoError(ErrorPlace{target.channel, target.path, 0, 0},
                    "the file for " + target.what + " is " + what + ": a run may not replace what it reads");
    }
  }
}

}  // namespace choicefit
