// A scratch file is written once and then reread from the start by every
// evaluation, so the common read is a pointer bump inside a large buffer, and
// the buffer is refilled with as few read(2) calls as possible. Records are
// whole doubles and the buffer is an array of doubles, so every record handed
// out is properly aligned.
#include "common/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/io_error.h"

namespace choicefit {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

ScratchFile::ScratchFile(int channel) : channel_(channel) {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') directory = "/tmp";
  path_ = directory;
  if (path_.back() != '/') path_ += '/';
  path_ += "choicefit-scratch-" + std::to_string(channel) + "-XXXXXX";
  std::vector<char> name(path_.begin(), path_.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  path_.assign(name.data());
  if (fd_ < 0) Fail("cannot create a scratch file: " + Reason(errno));
  // Unlinked at once: the file vanishes however the run ends.
  ::unlink(path_.c_str());
  capacity_ = kBufferBytes;
  buffer_ = std::make_unique<double[]>(capacity_ / sizeof(double));
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::Fail(const std::string& detail) const {
  throw IoError(ErrorPlace{"channel " + std::to_string(channel_), path_, 0, 0}, detail);
}

void ScratchFile::Flush() {
  const char* bytes = reinterpret_cast<const char*>(buffer_.get());
  std::size_t done = 0;
  while (done < end_) {
    const ssize_t n = ::write(fd_, bytes + done, end_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write the scratch file: " + Reason(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  end_ = 0;
}

void ScratchFile::Rewind() {
  if (mode_ == Mode::kWriting) Flush();
  if (::lseek(fd_, 0, SEEK_SET) < 0) Fail("cannot rewind the scratch file: " + Reason(errno));
  mode_ = Mode::kRewound;
  begin_ = 0;
  end_ = 0;
  at_end_of_file_ = false;
}

void ScratchFile::Write(std::span<const double> record) {
  if (mode_ == Mode::kReading) {
    throw std::logic_error("scratch channel " + std::to_string(channel_) +
                           ": a write after reads needs a rewind first");
  }
  if (mode_ == Mode::kRewound) {
    // The first write after a rewind replaces the old content.
    if (::ftruncate(fd_, 0) != 0) Fail("cannot empty the scratch file: " + Reason(errno));
    mode_ = Mode::kWriting;
    end_ = 0;
  }
  const std::size_t bytes = record.size_bytes();
  if (end_ + bytes > capacity_) Flush();
  if (bytes > capacity_) {
    // A record larger than the buffer goes straight to the file.
    const char* data = reinterpret_cast<const char*>(record.data());
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::write(fd_, data + done, bytes - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write the scratch file: " + Reason(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return;
  }
  if (bytes > 0) std::memcpy(reinterpret_cast<char*>(buffer_.get()) + end_, record.data(), bytes);
  end_ += bytes;
}

bool ScratchFile::Refill(std::size_t bytes_needed) {
  char* bytes = reinterpret_cast<char*>(buffer_.get());
  // Keep the unread tail (begin_ is a multiple of 8, so alignment holds).
  const std::size_t left = end_ - begin_;
  if (left > 0 && begin_ > 0) std::memmove(bytes, bytes + begin_, left);
  begin_ = 0;
  end_ = left;
  if (bytes_needed > capacity_) {
    // Grows once for an unusually long record; the common records are far smaller.
    const std::size_t capacity = (bytes_needed + sizeof(double) - 1) / sizeof(double) * sizeof(double);
    auto grown = std::make_unique<double[]>(capacity / sizeof(double));
    std::memcpy(grown.get(), buffer_.get(), left);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    bytes = reinterpret_cast<char*>(buffer_.get());
  }
  while (end_ < capacity_ && !at_end_of_file_) {
    const ssize_t n = ::read(fd_, bytes + end_, capacity_ - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read the scratch file: " + Reason(errno));
    }
    if (n == 0) at_end_of_file_ = true;
    end_ += static_cast<std::size_t>(n);
  }
  return end_ >= bytes_needed;
}

const double* ScratchFile::ReadRefilling(std::size_t length) {
  const std::size_t bytes = length * sizeof(double);
  if (mode_ != Mode::kReading) {
    if (mode_ == Mode::kWriting) {
      // Reading right after writing: the position is at the end of the data.
      Flush();
      mode_ = Mode::kReading;
      at_end_of_file_ = true;
      begin_ = end_ = 0;
      return nullptr;
    }
    mode_ = Mode::kReading;
  }
  // A record of no doubles still needs data left to exist.
  const std::size_t needed = bytes == 0 ? 1 : bytes;
  if (end_ - begin_ < needed && !Refill(needed)) {
    if (end_ == begin_) return nullptr;
    Fail("the scratch file ends inside a record (" + std::to_string(end_ - begin_) +
         " bytes left, a record has " + std::to_string(bytes) + ")");
  }
  const double* record = buffer_.get() + begin_ / sizeof(double);
  begin_ += bytes;
  return record;
}

bool ScratchFile::Read(std::span<double> record) {
  const double* data = Read(record.size());
  if (data == nullptr) return false;
  if (!record.empty()) std::memcpy(record.data(), data, record.size_bytes());
  return true;
}

}  // namespace choicefit
