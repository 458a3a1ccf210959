// The temporary is opened with O_CREAT | O_EXCL | O_NOFOLLOW under a random name and
// locked with flock; the lock is what tells a killed run's leftover (unlocked) from a
// live run's temporary, whatever process ids and hosts the runs have.
#include "common/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <mutex>
#include <utility>
#include <vector>

#include "common/staged_file_set.h"

namespace choicefit {
namespace {

constexpr const char* kInfix = ".choicefit-";
constexpr std::size_t kRandomLength = 6;
constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kAttempts = 100;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// The folder holding `target` ("." for a bare name) and its last component.
void SplitTarget(const std::string& target, std::string& folder, std::string& base) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    base = target;
  } else {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kRandomLength || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (std::strchr(kLetters, name[i]) == nullptr || name[i] == '\0') return false;
  }
  return true;
}

// Removes `path` when it is a regular file that nobody holds locked: the lock is
// taken on the file opened, and the name is checked to still stand for that file.
bool RemoveIfUnlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

int RemoveLeftoverTemporaries(const std::string& target) {
  std::string folder;
  std::string base;
  SplitTarget(target, folder, base);
  const std::string prefix = base + kInfix;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsTemporaryName(name, prefix)) names.push_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : names) {
    if (RemoveIfUnlocked(folder == "/" ? "/" + name : folder + "/" + name)) ++removed;
  }
  return removed;
}

StagedFile::StagedFile(std::string target, ErrorPlace place, StagedFileSet* set)
    : target_(std::move(target)), place_(std::move(place)), set_(set) {
  if (target_.empty() || target_.back() == '/') Fail("cannot open the file for writing: no file name", 0);
  // A directory under the target's name would only refuse the rename at the end; a
  // device or a pipe the rename would replace (it is no file that holds a result).
  // A symbolic link is replaced, not followed.
  struct stat existing {};
  const bool exists = ::lstat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail("cannot open the file for writing", EISDIR);
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    Fail("cannot open the file for writing: it is not a regular file, which a side file replaces whole", 0);
  }
  RemoveLeftoverTemporaries(target_);

  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = target_ + kInfix;
    for (std::size_t i = 0; i < kRandomLength; ++i) name += kLetters[letter(random)];
    std::unique_lock<std::mutex> lock;
    if (set_ != nullptr) lock = set_->Lock();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail("cannot open the file for writing", errno);
    }
    // Blocks only while a later run looks at a leftover of this name; when it found
    // the file unlocked and removed it, another name is taken. Where the file system
    // has no locks the temporary goes unlocked (and is never taken for a leftover).
    struct stat opened {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && opened.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    // The new file keeps the permissions of the one it replaces.
    if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(fd, existing.st_mode & 07777);
    // The lock belongs to the open file, which the second descriptor keeps open
    // after the stream is closed, up to the rename.
    held_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    stream_ = held_ >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      if (held_ >= 0) ::close(held_);
      held_ = -1;
      ::unlink(name.c_str());
      Fail("cannot open the file for writing", error);
    }
    temporary_ = std::move(name);
    if (set_ != nullptr) set_->Track(temporary_);
    return;
  }
  Fail("cannot open the file for writing: no free temporary name beside it", 0);
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Fail(const std::string& detail, int error) {
  throw IoError(place_, error != 0 ? detail + ": " + Reason(error) : detail);
}

void StagedFile::Finish() {
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  errno = 0;
  bool written = std::fflush(stream) == 0;
  int error = errno;
  // On the disk before the rename, so that the name never stands for a file whose
  // data a crash could still lose.
  if (written && ::fsync(::fileno(stream)) != 0) {
    written = false;
    error = errno;
  }
  errno = 0;
  if (std::fclose(stream) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    Discard();
    Fail("cannot write", error);
  }
}

void StagedFile::Commit() {
  Finish();
  if (temporary_.empty()) Fail("cannot replace the file: the new file is gone", 0);
  std::unique_lock<std::mutex> lock;
  if (set_ != nullptr) lock = set_->Lock();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    Release();
    Fail("cannot replace the file", error);
  }
  Release();
}

void StagedFile::Discard() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (temporary_.empty()) return;
  std::unique_lock<std::mutex> lock;
  if (set_ != nullptr) lock = set_->Lock();
  ::unlink(temporary_.c_str());
  Release();
}

void StagedFile::Release() noexcept {
  if (set_ != nullptr) set_->Untrack(temporary_);
  temporary_.clear();
  if (held_ >= 0) ::close(held_);
  held_ = -1;
}

}  // namespace choicefit
