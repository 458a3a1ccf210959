// The floor of an evaluation: the time to read a file of the prepared records' size
// once from the page cache, through a buffer of the scratch channels' size.
//
// usage: page_cache_read --bytes B --file PATH [--repeat R] [--keep]
// Writes PATH with B bytes (unless it already has that size), reads it once to
// bring it into the page cache, then times R further reads and prints the median
// seconds on a line "median_seconds <s>". The file is removed unless --keep.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "page_cache_read: %s\n", message.c_str());
  std::exit(2);
}

std::uint64_t ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) Fail("expected a count, found '" + std::string(text) + "'");
  return value;
}

void WriteFile(const std::filesystem::path& path, std::uint64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot create " + path.string());
  std::vector<double> block(kBufferBytes / sizeof(double));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.5 + static_cast<double>(i % 97);
  std::uint64_t left = bytes;
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferBytes));
    if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) Fail("cannot write " + path.string());
    left -= chunk;
  }
  ::close(fd);
}

// One sequential pass; returns the bytes read so the compiler keeps the loop.
std::uint64_t ReadOnce(const std::filesystem::path& path, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path.string());
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) Fail("cannot read " + path.string());
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 0;
  std::filesystem::path path;
  int repeat = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--bytes") bytes = ParseCount(value());
    else if (arg == "--file") path = std::string(value());
    else if (arg == "--repeat") repeat = static_cast<int>(ParseCount(value()));
    else if (arg == "--keep") keep = true;
    else Fail("unknown argument '" + std::string(arg) + "'");
  }
  if (bytes == 0 || path.empty() || repeat < 1) Fail("usage: page_cache_read --bytes B --file PATH [--repeat R] [--keep]");

  std::error_code ignored;
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path, ignored) != bytes) WriteFile(path, bytes);
  std::vector<char> buffer(kBufferBytes);
  if (ReadOnce(path, buffer) != bytes) Fail("short read of " + path.string());

  std::vector<double> seconds;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t got = ReadOnce(path, buffer);
    const auto stop = std::chrono::steady_clock::now();
    if (got != bytes) Fail("short read of " + path.string());
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("bytes %llu\nmedian_seconds %.6f\ngigabytes_per_second %.3f\n", static_cast<unsigned long long>(bytes),
              median, static_cast<double>(bytes) / median / 1e9);
  if (!keep) std::filesystem::remove(path, ignored);
  return 0;
}
