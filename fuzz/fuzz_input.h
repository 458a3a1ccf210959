#pragma once
// Helpers shared by the fuzz targets: the input bytes as text, split into parts
// at marker lines, and the one way a target reports a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace choicefit::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first line that is exactly `marker` (its line break
// included in neither part) and the text after that line; `after` is empty and
// `found` false when no such line exists.
struct SplitText {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
SplitText SplitAtMarkerLine(std::string_view text, std::string_view marker);

// A property of the program failed: prints what and aborts, which libFuzzer
// records as a crash with the input that caused it.
[[noreturn]] void Finding(const std::string& what);

}  // namespace choicefit::fuzz
