/*
 * Reads the head of the control input and writes the settings back to the report. The file name
 * has to be read before the MODEL group, because both come from the same LineReader in input
 * order. The echo visits the settings and picks the text form of a value by its C++ type.
 */
#include "driver/control_input.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/keyword_group.h"
#include "common/run_settings_keys.h"

namespace choicefit {
namespace {

constexpr std::size_t kFileNameLength = 80;

}  // namespace

std::string ReadStartingValuesFileName(LineReader& input) {
  std::string line;
  input.RequireLine(line, "the starting-values file name (first line)");
  // The cut comes before the trimming, so blanks left at the end of the cut piece go too, while
  // leading blanks stay.
  std::string name = line.substr(0, std::min(line.size(), kFileNameLength));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) input.Fail("the first line must name the starting-values file; it is blank");
  return name;
}

RunSettings ReadModelGroup(LineReader& input, InputWarnings* warnings) {
  RunSettings settings;
  KeywordGroupScanner scanner(input, "MODEL");
  scanner.Start();
  ReadKeywordGroup(scanner, std::span<const SettingKey>(kSettingKeys), settings, warnings);
  return settings;
}

namespace {

// Shortest text that reads back as the same double, with a capital E: 3 gives 3.0, 1e+30 gives
// 1E+30. The letters n and i catch nan and inf, which must not get a ".0".
std::string RealText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  bool has_point = false;
  for (char& c : text) {
    if (c == 'e') c = 'E';
    if (c == '.' || c == 'E' || c == 'n' || c == 'i') has_point = true;
  }
  if (!has_point) text += ".0";
  return text;
}

std::string QuotedName(const std::string& name) {
  std::string text = "'";
  for (char c : name) {
    text += c;
    // A quote inside the name is doubled, so it's becomes 'it''s'.
    if (c == '\'') text += c;
  }
  return text + "'";
}

}  // namespace

void WriteModelGroupEcho(TextChannel& report, const RunSettings& settings) {
  auto line = [&](const std::string& text) { report.WriteFreeForm(Values(text)); };
  line("&MODEL");
  VisitSettings(settings, [&](std::string_view key, const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    std::string text = std::string(key) + "=";
    if constexpr (std::is_same_v<Value, int>) {
      text += std::to_string(value) + ",";
    } else if constexpr (std::is_same_v<Value, double>) {
      text += RealText(value) + ",";
    } else if constexpr (std::is_same_v<Value, std::string>) {
      text += QuotedName(value) + ",";
    } else {
      // A list setting writes its elements one after another behind a single key, as KEY=4,7,.
      for (int element : value) text += std::to_string(element) + ",";
    }
    line(text);
  });
  line("/");
}

}  // namespace choicefit
