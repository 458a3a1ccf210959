#pragma once
// Binary scratch channel of fixed-length records of doubles. The file is created
// in the temporary directory and unlinked at once, so it disappears when closed
// and also when the run ends in any other way. Writes go through one large buffer.
// Reads look at the file through a window mapped into memory, the whole file up to
// a gigabyte, mapped once and kept from one pass to the next: an evaluation rereads
// the whole file every time, and the records are then used where the system keeps
// them, without a copy. Where a file cannot be mapped, reads fill the buffer instead.
// Threads that read blocks at once view them in a mapping of the whole file, each
// letting its block's pages go when done with it.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/record_share.h"

namespace choicefit {

class ScratchFile {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;  // gathered writes; buffered reads
  static constexpr std::size_t kWindowBytes = std::size_t{1} << 30;  // mapped at a time
  // The window is handed out a stretch at a time: the stretch's pages are mapped in
  // at once, and the last stretch's are let go, so the pages of the window that count
  // as the program's memory stay few whatever the size of the file.
  static constexpr std::size_t kStretchBytes = std::size_t{4} << 20;

  // How reads reach the file: through the mapped window, or (where mapping fails, and
  // for tests) by filling the buffer.
  enum class Reads { kMapped, kBuffered };

  explicit ScratchFile(int channel, Reads reads = Reads::kMapped);  // opens; throws IoError when it cannot
  // `role` says what the file holds, for messages: "probabilities" gives "the scratch
  // file of probabilities ended after ...".
  ScratchFile(int channel, std::string role, Reads reads = Reads::kMapped);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Back to the start. The next Write after a Rewind discards the old content.
  void Rewind();
  void Write(std::span<const double> record);
  // Next record of `length` doubles, valid until the next call on this file;
  // nullptr at the end of the data. A partial record throws IoError.
  const double* Read(std::size_t length) {
    // The common case, inline: the record lies whole in the window.
    const std::size_t bytes = length * sizeof(double);
    if (mode_ == Mode::kReading && bytes != 0 && end_ - begin_ >= bytes) {
      const double* record = reinterpret_cast<const double*>(data_ + begin_);
      begin_ += bytes;
      return record;
    }
    return ReadRefilling(length);
  }
  bool Read(std::span<double> record);  // copying form; false at the end
  // Next record of `length` doubles where the reader needs `expected` records and this
  // is record `record_number` (0-based, counted from the start of the file): at the end
  // of the data it throws the IoError of FailEndedEarly.
  const double* ReadRequired(std::size_t length, int record_number, int expected) {
    const double* record = Read(length);
    if (record == nullptr) FailEndedEarly(record_number, expected);
    return record;
  }
  // The one error for a file that holds fewer records than its reader needs:
  // "<channel> (file ...): the scratch file of <role> ended after <read> of <expected> records".
  [[noreturn]] void FailEndedEarly(int records_read, int expected) const;

  // A second, smaller file beside the records, for passes that read only the start of
  // each record: every record written after this call (made before the records are
  // written, after a Rewind) also leaves its first `doubles` values there. Rewind
  // rewinds both. 0 keeps none.
  void KeepLeadingPart(std::size_t doubles);
  std::size_t leading_part() const { return leading_part_; }
  // The leading part of the next record (leading_part() must not be 0), as Read gives a
  // whole record: valid until the next call on this file, nullptr at the end of the data.
  const double* ReadLeadingPart() { return leading_->Read(leading_part_); }

  int channel() const { return channel_; }

  // Which observations' records the file holds (by default all): set before they are
  // written, and kept by the file of leading parts too. The reads by record number
  // (ReadRecordsAt, ViewRecordsAt) take observation numbers and find the records
  // where the share puts them; asking for a record the file does not keep is a fault
  // of the program. Read and Write go through the records the file holds in order.
  void HoldShare(RecordShare share);
  const RecordShare& share() const { return share_; }

  // Reading from several threads at once: up to `count` records of `length` doubles
  // from record number `first` on (all of one block, where the file holds a share), copied into `out` (count * length doubles); the
  // number of whole records read. Reads only what was written before the last
  // Rewind and touches no state of the file, so any number of threads may call it
  // at once (between a Rewind and the next Write). Throws IoError on a read failure.
  std::size_t ReadRecordsAt(std::size_t first, std::size_t count, std::size_t length, double* out) const;

  // One thread's records from ViewRecordsAt: in place in the file's mapping, or copied
  // into the thread's buffer. The mapped pages are let go when the view ends (or at
  // Release), so the pages that count as the program's memory stay a few megabytes per
  // thread whatever the size of the file. A view kept for the next block of a thread
  // that reads its blocks in file order holds both blocks' pages, up to kHeldBytes. A
  // view must be let go before the file is written, rewound or closed.
  class RecordView {
   public:
    static constexpr std::size_t kHeldBytes = std::size_t{8} << 20;

    RecordView() = default;
    ~RecordView() { Release(); }
    RecordView(const RecordView&) = delete;
    RecordView& operator=(const RecordView&) = delete;
    const double* records() const { return records_; }
    std::size_t count() const { return count_; }  // whole records
    void Release();

   private:
    friend class ScratchFile;
    const double* records_ = nullptr;
    std::size_t count_ = 0;
    void* pages_ = nullptr;  // the mapped pages that hold the records, if mapped
    std::size_t pages_bytes_ = 0;
  };
  // As ReadRecordsAt, and as safe from several threads at once, but where the file
  // could be mapped at the last Rewind the records are used where the system keeps
  // them, without a copy; otherwise they are copied into `buffer` (count * length
  // doubles). A copy of a block costs about a fifth of evaluating it.
  void ViewRecordsAt(std::size_t first, std::size_t count, std::size_t length, double* buffer,
                     RecordView& view) const;
  // The file of leading parts (leading_part() must not be 0).
  const ScratchFile& leading() const { return *leading_; }
  // Rewinds and positions the reads at record number `record` of `length` doubles:
  // for a reader that goes on where a pass through ReadRecordsAt ended (in a file that
  // holds a share, `record` ends the estimation records: the reads go on after the
  // last of them the file keeps).
  void RewindTo(std::size_t record, std::size_t length);

 private:
  enum class Mode { kRewound, kWriting, kReading };

  const double* ReadRefilling(std::size_t length);
  void Flush();                           // writes the buffered bytes out
  bool Refill(std::size_t bytes_needed);  // false when fewer bytes are left in the file
  bool MapWindow(std::size_t position, std::size_t bytes_needed);
  void HandOutStretch(std::size_t position, std::size_t bytes_needed);
  void FillBuffer(std::size_t position, std::size_t bytes_needed);
  // Up to `wanted` bytes from `position` on; the number read (fewer at the end).
  std::size_t ReadBytesAt(std::size_t position, std::size_t wanted, char* bytes) const;
  void Unmap();
  // The whole file mapped for ViewRecordsAt: made at a Rewind after writes, let go at
  // the next write.
  void MapWhole();
  void UnmapWhole();
  [[noreturn]] void Fail(const std::string& detail) const;

  int channel_;
  int fd_ = -1;
  std::string path_;  // unlinked at once; kept for messages
  std::string role_;  // what the file holds, for messages; empty when not given
  Mode mode_ = Mode::kRewound;
  std::unique_ptr<double[]> buffer_;
  std::size_t capacity_ = 0;  // bytes in buffer_
  // Writing: end_ bytes pending in buffer_. Reading: data_[begin_, end_) is the part of
  // the file from offset data_offset_ + begin_ on that is at hand, in the mapped window
  // or in buffer_.
  const char* data_ = nullptr;
  std::size_t data_offset_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t file_bytes_ = 0;  // reading: the size of the file
  void* window_ = nullptr;      // the mapped window, if any; kept over a Rewind until the next Write
  std::size_t window_offset_ = 0;
  std::size_t window_bytes_ = 0;
  std::size_t stretch_begin_ = 0;  // the part of the window last handed out, offsets in the window
  std::size_t stretch_end_ = 0;
  std::size_t page_bytes_ = 0;
  void* whole_ = nullptr;
  std::size_t whole_bytes_ = 0;
  bool mapping_works_;  // false once a mapping failed: reads fill the buffer
  std::size_t leading_part_ = 0;
  std::unique_ptr<ScratchFile> leading_;
  RecordShare share_;
  // Where record number `first` lies in the file, under the share.
  std::size_t PlaceOf(std::size_t first, std::size_t count) const;  // the leading parts, when kept
};

}  // namespace choicefit
