// Field layout parser and writer. Input: the first line is the layout text; the
// bytes after it choose a list of values (integers, doubles including NaN,
// infinities and extremes, texts, arrays). A malformed layout or values of the
// wrong kind must end in LayoutError; anything else that escapes, a sanitizer
// report, a text of the wrong length or output beyond the layout's bounds is a
// finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "fuzz_input.h"

namespace choicefit::fuzz {
namespace {

constexpr int kMaxArrayLength = 64;
constexpr std::size_t kMaxTextLength = 300;

double InterestingDouble(FuzzedDataProvider& bytes) {
  switch (bytes.ConsumeIntegralInRange(0, 7)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return bytes.ConsumeBool() ? HUGE_VAL : -HUGE_VAL;
    case 2: return std::numeric_limits<double>::denorm_min();
    case 3: return bytes.ConsumeBool() ? 1e300 : -1e-300;
    case 4: return -0.0;
    case 5: {
      const std::uint64_t bits = bytes.ConsumeIntegral<std::uint64_t>();
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default: return bytes.ConsumeFloatingPoint<double>();
  }
}

// Storage for the values; reserved up front so the views FieldValues keeps stay valid.
struct ValueStore {
  std::vector<std::string> texts;
  std::vector<std::vector<int>> int_arrays;
  std::vector<std::vector<double>> double_arrays;
  std::vector<std::vector<std::string>> text_arrays;
  ValueStore() {
    texts.reserve(FieldValues::kCapacity);
    int_arrays.reserve(FieldValues::kCapacity);
    double_arrays.reserve(FieldValues::kCapacity);
    text_arrays.reserve(FieldValues::kCapacity);
  }
};

FieldValues ChooseValues(FuzzedDataProvider& bytes, ValueStore& store) {
  FieldValues values;
  while (bytes.remaining_bytes() > 0 && values.item_count() < FieldValues::kCapacity) {
    switch (bytes.ConsumeIntegralInRange(0, 5)) {
      case 0: values.Add(bytes.ConsumeIntegral<long long>()); break;
      case 1: values.Add(InterestingDouble(bytes)); break;
      case 2:
        store.texts.push_back(bytes.ConsumeRandomLengthString(kMaxTextLength));
        values.Add(std::string_view(store.texts.back()));
        break;
      case 3: {
        std::vector<int>& array = store.int_arrays.emplace_back(bytes.ConsumeIntegralInRange(0, kMaxArrayLength));
        for (int& v : array) v = bytes.ConsumeIntegral<int>();
        values.Add(std::span<const int>(array));
        break;
      }
      case 4: {
        std::vector<double>& array =
            store.double_arrays.emplace_back(bytes.ConsumeIntegralInRange(0, kMaxArrayLength));
        for (double& v : array) v = InterestingDouble(bytes);
        values.Add(std::span<const double>(array));
        break;
      }
      default: {
        std::vector<std::string>& array =
            store.text_arrays.emplace_back(bytes.ConsumeIntegralInRange(0, kMaxArrayLength));
        for (std::string& v : array) v = bytes.ConsumeRandomLengthString(20);
        values.Add(std::span<const std::string>(array));
        break;
      }
    }
  }
  return values;
}

}  // namespace
}  // namespace choicefit::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace choicefit;
  using namespace choicefit::fuzz;
  const std::string_view text = AsText(data, size);
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  const std::string_view layout_text = text.substr(0, line_end);
  FuzzedDataProvider bytes(data + std::min(size, line_end + 1), size - std::min(size, line_end + 1));

  std::optional<FieldLayout> layout;
  try {
    layout.emplace(layout_text);
  } catch (const LayoutError&) {
    return 0;
  }
  const std::size_t length = bytes.ConsumeIntegralInRange<std::size_t>(0, 200);
  ValueStore store;
  const FieldValues values = ChooseValues(bytes, store);

  // Every value writes at most one field of kMaxWidth columns after a position of
  // at most kMaxPosition; texts, blanks and slashes between two fields expand to
  // at most kMaxExpandedText characters.
  const std::size_t bound = (values.value_count() + 2) *
                            (FieldLayout::kMaxExpandedText + FieldLayout::kMaxPosition + FieldLayout::kMaxWidth + 1);
  std::string out;
  bool written = false;
  try {
    layout->Format(values, out);
    written = true;
  } catch (const LayoutError&) {
  }
  if (out.size() > bound) Finding("Format wrote " + std::to_string(out.size()) + " characters");
  if (written && (out.empty() || out.back() != '\n')) Finding("Format left a record without its line break");

  try {
    const std::string first = layout->FormatToText(values, length);
    if (first.size() != length) Finding("FormatToText gave " + std::to_string(first.size()) + " characters, not " +
                                        std::to_string(length));
  } catch (const LayoutError&) {
  }

  std::string free_form;
  FormatFreeForm(values, free_form);
  if (free_form.empty() || free_form.front() != ' ' || free_form.back() != '\n') {
    Finding("a free-form record must start with a blank and end with its line break");
  }
  return 0;
}
