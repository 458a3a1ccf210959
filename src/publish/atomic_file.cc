/*
 * Writes to a side file named path plus ".partial" and renames it over the target only after both
 * write and close succeeded, so a failed write leaves an existing target as it was.
 */
#include "publish/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/io_error.h"

namespace choicefit {

void WriteFileAtomically(const std::string& path, std::string_view text, const std::string& what) {
  const std::string temporary = path + ".partial";
  const ErrorPlace place{what, path, 0, 0};
  errno = 0;
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) throw IoError(place, "cannot open the file for writing: " + std::string(std::strerror(errno)));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which may set errno itself.
  const int write_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    throw IoError(place, "cannot write: " + std::string(std::strerror(written ? errno : write_error)));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Kept because removing the side file can overwrite errno before the message is built.
    const int rename_error = errno;
    std::remove(temporary.c_str());
    throw IoError(place, "cannot replace the file: " + std::string(std::strerror(rename_error)));
  }
}

}  // namespace choicefit
