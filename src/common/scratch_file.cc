// A scratch file is written once and then reread from the start by every
// evaluation, so the common read is a pointer bump inside the mapped window. The
// window is mapped once and kept from one pass to the next (an mmap(2) and munmap(2)
// per megabyte cost a few per cent of a run, with their flushes of the processors'
// address caches); only a Write after a Rewind, which changes the file, lets it go.
// The window starts at a page boundary and records are whole doubles, so every record
// handed out is properly aligned. Its pages are mapped in and let go a stretch at a
// time, so the memory the program holds does not grow with the file.
#include "common/scratch_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/io_error.h"

namespace choicefit {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

ScratchFile::ScratchFile(int channel, std::string role, Reads reads) : ScratchFile(channel, reads) {
  role_ = std::move(role);
}

ScratchFile::ScratchFile(int channel, Reads reads) : channel_(channel), mapping_works_(reads == Reads::kMapped) {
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
  const long page = ::sysconf(_SC_PAGESIZE);
  page_bytes_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
}

ScratchFile::~ScratchFile() {
  Unmap();
  UnmapWhole();
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::Unmap() {
  if (window_ != nullptr) ::munmap(window_, window_bytes_);
  window_ = nullptr;
  window_offset_ = 0;
  window_bytes_ = 0;
  stretch_begin_ = 0;
  stretch_end_ = 0;
}

void ScratchFile::MapWhole() {
  if (!mapping_works_) return;
  struct stat status {};
  if (::fstat(fd_, &status) != 0) Fail("cannot read the scratch file: " + Reason(errno));
  const auto bytes = static_cast<std::size_t>(status.st_size);
  if (whole_ != nullptr && whole_bytes_ == bytes) return;
  UnmapWhole();
  if (bytes == 0) return;
  // Only address space: the pages come in as the threads read them. Where it cannot be
  // had, the threads copy their blocks instead.
  void* whole = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (whole == MAP_FAILED) return;
  // Without this a fault may map a whole 2 MiB page of the cache at once, and a view
  // that lets go of its part leaves the rest mapped, a little more each block.
  ::madvise(whole, bytes, MADV_NOHUGEPAGE);
  whole_ = whole;
  whole_bytes_ = bytes;
}

void ScratchFile::UnmapWhole() {
  if (whole_ != nullptr) ::munmap(whole_, whole_bytes_);
  whole_ = nullptr;
  whole_bytes_ = 0;
}

void ScratchFile::RecordView::Release() {
  // The file's pages stay in the system's cache; only this process's hold on them goes.
  if (pages_ != nullptr) ::madvise(pages_, pages_bytes_, MADV_DONTNEED);
  pages_ = nullptr;
  pages_bytes_ = 0;
  records_ = nullptr;
  count_ = 0;
}

void ScratchFile::HoldShare(RecordShare share) {
  share_ = share;
  if (leading_) leading_->HoldShare(share);
}

std::size_t ScratchFile::PlaceOf(std::size_t first, std::size_t count) const {
  if (share_.whole()) return first;
  if (!share_.Keeps(static_cast<long>(first)) ||
      (count != 0 && (first + count - 1) / kObservationsPerBlock != first / kObservationsPerBlock)) {
    throw std::logic_error("scratch channel " + std::to_string(channel_) + ": records " + std::to_string(first + 1) +
                           " to " + std::to_string(first + count) + " are not all among this process's records");
  }
  return share_.Place(first);
}

void ScratchFile::ViewRecordsAt(std::size_t first, std::size_t count, std::size_t length, double* buffer,
                                RecordView& view) const {
  const std::size_t record_bytes = length * sizeof(double);
  if (whole_ == nullptr || record_bytes == 0) {
    view.Release();
    view.records_ = buffer;
    view.count_ = ReadRecordsAt(first, count, length, buffer);
    return;
  }
  const std::size_t position = PlaceOf(first, count) * record_bytes;
  const std::size_t available = position < whole_bytes_ ? (whole_bytes_ - position) / record_bytes : 0;
  const std::size_t got = std::min(count, available);
  const auto* records = reinterpret_cast<const double*>(static_cast<const char*>(whole_) + std::min(position, whole_bytes_));
  if (got != 0) {
    // The pages to let go: those that hold the records, widened to the aligned 2 MiB
    // around them, the most a fault maps in beside the page it asks for; otherwise pages
    // brought in beside a block that was already let go would stay mapped, block after
    // block. A neighbour still reading one of them just maps it in again.
    constexpr std::uintptr_t kAround = std::uintptr_t{2} << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(whole_);
    const std::uintptr_t begin = std::max(base, (base + position) / kAround * kAround);
    const std::uintptr_t end =
        std::min(base + whole_bytes_, (base + position + got * record_bytes + kAround - 1) / kAround * kAround);
    // A view kept from one block to the next that follows it holds the pages of both,
    // up to kHeldBytes: one letting go (which flushes every thread's address cache)
    // for several blocks.
    const auto held = reinterpret_cast<std::uintptr_t>(view.pages_);
    if (held != 0 && begin >= held && begin <= held + view.pages_bytes_ && end - held <= RecordView::kHeldBytes) {
      view.pages_bytes_ = std::max<std::size_t>(view.pages_bytes_, end - held);
    } else {
      view.Release();
      view.pages_ = reinterpret_cast<void*>(begin);
      view.pages_bytes_ = end - begin;
    }
  }
  view.records_ = records;
  view.count_ = got;
}

void ScratchFile::Fail(const std::string& detail) const {
  throw IoError(ErrorPlace{"channel " + std::to_string(channel_), path_, 0, 0}, detail);
}

void ScratchFile::FailEndedEarly(int records_read, int expected) const {
  Fail((role_.empty() ? std::string("the scratch file") : "the scratch file of " + role_) + " ended after " +
       std::to_string(records_read) + " of " + std::to_string(expected) + " records");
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

void ScratchFile::KeepLeadingPart(std::size_t doubles) {
  leading_part_ = doubles;
  if (doubles == 0) {
    leading_.reset();
    return;
  }
  if (!leading_) {
    // The same channel and role: a short file of leading parts is reported as its records would be.
    leading_ = std::make_unique<ScratchFile>(channel_, role_, mapping_works_ ? Reads::kMapped : Reads::kBuffered);
  }
  leading_->HoldShare(share_);
  leading_->Rewind();
}

void ScratchFile::Rewind() {
  if (leading_) leading_->Rewind();
  if (mode_ == Mode::kWriting) Flush();
  // Reads address the file by offset; writes continue at the descriptor's position.
  if (::lseek(fd_, 0, SEEK_SET) < 0) Fail("cannot rewind the scratch file: " + Reason(errno));
  mode_ = Mode::kRewound;
  data_ = nullptr;
  data_offset_ = 0;
  begin_ = 0;
  end_ = 0;
  MapWhole();
}

void ScratchFile::RewindTo(std::size_t record, std::size_t length) {
  if (!share_.whole()) record = share_.KeptBefore(record);
  Rewind();
  struct stat status {};
  if (::fstat(fd_, &status) != 0) Fail("cannot read the scratch file: " + Reason(errno));
  file_bytes_ = static_cast<std::size_t>(status.st_size);
  // The next read refills from here; past the end of the data it finds none.
  mode_ = Mode::kReading;
  data_offset_ = record * length * sizeof(double);
}

void ScratchFile::Write(std::span<const double> record) {
  if (mode_ == Mode::kReading) {
    throw std::logic_error("scratch channel " + std::to_string(channel_) +
                           ": a write after reads needs a rewind first");
  }
  if (mode_ == Mode::kRewound) {
    // The first write after a rewind replaces the old content. A file that is still
    // empty is not truncated: some file systems (ext4) take a truncation to zero
    // followed by writes as a file being replaced, and write all of it to disk when
    // it is closed, which for a scratch file is wasted time.
    Unmap();  // the file changes
    UnmapWhole();
    struct stat status {};
    if (::fstat(fd_, &status) != 0) Fail("cannot read the scratch file: " + Reason(errno));
    if (status.st_size != 0 && ::ftruncate(fd_, 0) != 0) Fail("cannot empty the scratch file: " + Reason(errno));
    mode_ = Mode::kWriting;
    end_ = 0;
  }
  if (leading_) {
    if (record.size() < leading_part_) {
      throw std::logic_error("scratch channel " + std::to_string(channel_) + ": a record of " +
                             std::to_string(record.size()) + " values is shorter than its kept leading part");
    }
    leading_->Write(record.first(leading_part_));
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
  const std::size_t position = data_offset_ + begin_;
  if (!mapping_works_ || !MapWindow(position, bytes_needed)) FillBuffer(position, bytes_needed);
  return end_ - begin_ >= bytes_needed;
}

// Makes the part of the file from `position` on readable in the window, mapping the
// window first unless it holds that part already: from the page holding `position`
// on, kWindowBytes or more for a record that does not fit, and never beyond the end
// of the file. False when the file cannot be mapped.
bool ScratchFile::MapWindow(std::size_t position, std::size_t bytes_needed) {
  if (position >= file_bytes_) {
    // At the end: nothing to hand out, and the window stays for the next pass.
    data_ = nullptr;
    data_offset_ = position;
    begin_ = 0;
    end_ = 0;
    return true;
  }
  const std::size_t window_end = window_offset_ + window_bytes_;
  const bool held = window_ != nullptr && position >= window_offset_ &&
                    (position + bytes_needed <= window_end || window_end == file_bytes_);
  if (!held) {
    Unmap();
    const std::size_t start = position / page_bytes_ * page_bytes_;
    const std::size_t wanted = (position - start + bytes_needed + page_bytes_ - 1) / page_bytes_ * page_bytes_;
    const std::size_t length = std::min(std::max(kWindowBytes, wanted), file_bytes_ - start);
    void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(start));
    if (window == MAP_FAILED) {
      mapping_works_ = false;
      return false;
    }
    window_ = window;
    window_offset_ = start;
    window_bytes_ = length;
  }
  HandOutStretch(position, bytes_needed);
  return true;
}

// Hands out the stretch of the window holding `position` (longer when the record from
// there needs it): its pages are mapped in with one call, and those of the stretch
// handed out before are let go. Both are only advice to the system: a page let go is
// read back from the page cache if it is touched again, and one not mapped in is
// mapped at its first touch, so a failure of either changes nothing but the speed.
void ScratchFile::HandOutStretch(std::size_t position, std::size_t bytes_needed) {
  char* window = static_cast<char*>(window_);
  const std::size_t at = position - window_offset_;
  const std::size_t begin = at / kStretchBytes * kStretchBytes;
  const std::size_t needed_end = (at + bytes_needed + page_bytes_ - 1) / page_bytes_ * page_bytes_;
  const std::size_t end = std::min(window_bytes_, std::max(begin + kStretchBytes, needed_end));
  if (stretch_begin_ < begin) {
    ::madvise(window + stretch_begin_, std::min(stretch_end_, begin) - stretch_begin_, MADV_DONTNEED);
  } else if (begin < stretch_begin_ && end <= stretch_begin_) {
    ::madvise(window + stretch_begin_, stretch_end_ - stretch_begin_, MADV_DONTNEED);
  }
#ifdef MADV_POPULATE_READ
  ::madvise(window + begin, end - begin, MADV_POPULATE_READ);
#endif
  stretch_begin_ = begin;
  stretch_end_ = end;
  data_ = window;
  data_offset_ = window_offset_;
  begin_ = at;
  end_ = end;
}

// Reads the part of the file from `position` on into the buffer, grown once for an
// unusually long record.
void ScratchFile::FillBuffer(std::size_t position, std::size_t bytes_needed) {
  if (bytes_needed > capacity_) {
    capacity_ = (bytes_needed + sizeof(double) - 1) / sizeof(double) * sizeof(double);
    buffer_ = std::make_unique<double[]>(capacity_ / sizeof(double));
  }
  char* bytes = reinterpret_cast<char*>(buffer_.get());
  data_ = bytes;
  data_offset_ = position;
  begin_ = 0;
  end_ = 0;
  const std::size_t wanted = position < file_bytes_ ? std::min(capacity_, file_bytes_ - position) : 0;
  end_ = ReadBytesAt(position, wanted, bytes);
}

std::size_t ScratchFile::ReadBytesAt(std::size_t position, std::size_t wanted, char* bytes) const {
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(fd_, bytes + got, wanted - got, static_cast<off_t>(position + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read the scratch file: " + Reason(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::size_t ScratchFile::ReadRecordsAt(std::size_t first, std::size_t count, std::size_t length,
                                       double* out) const {
  const std::size_t record_bytes = length * sizeof(double);
  if (record_bytes == 0) return 0;
  first = PlaceOf(first, count);
  return ReadBytesAt(first * record_bytes, count * record_bytes, reinterpret_cast<char*>(out)) / record_bytes;
}

const double* ScratchFile::ReadRefilling(std::size_t length) {
  const std::size_t bytes = length * sizeof(double);
  if (mode_ != Mode::kReading) {
    if (mode_ == Mode::kWriting) Flush();
    struct stat status {};
    if (::fstat(fd_, &status) != 0) Fail("cannot read the scratch file: " + Reason(errno));
    file_bytes_ = static_cast<std::size_t>(status.st_size);
    // Reading right after writing: the position is at the end of the data.
    data_offset_ = mode_ == Mode::kWriting ? file_bytes_ : 0;
    data_ = nullptr;
    begin_ = 0;
    end_ = 0;
    mode_ = Mode::kReading;
  }
  // A record of no doubles still needs data left to exist.
  const std::size_t needed = bytes == 0 ? 1 : bytes;
  if (end_ - begin_ < needed && !Refill(needed)) {
    if (end_ == begin_) return nullptr;
    Fail("the scratch file ends inside a record (" + std::to_string(end_ - begin_) + " bytes left, a record has " +
         std::to_string(bytes) + ")");
  }
  const double* record = reinterpret_cast<const double*>(data_ + begin_);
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
