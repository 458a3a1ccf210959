/*
 * Writes the whole text with one call into a staged file; a short write throws before
 * FinishStagedFile is reached.
 */
#include "publish/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/io_error.h"
#include "common/staged_file.h"

namespace choicefit {

void WriteFileAtomically(const std::string& path, std::string_view text, const std::string& what,
                         StagedFileSet* files) {
  auto staged = std::make_unique<StagedFile>(path, ErrorPlace{what, path, 0, 0}, files);
  // Cleared so that the message below cannot name an error left by an earlier call.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), staged->stream()) != text.size()) {
    throw IoError(staged->place(), "cannot write: " + std::string(std::strerror(errno)));
  }
  FinishStagedFile(std::move(staged), files);
}

}  // namespace choicefit
