#include "model/observation_id_set.h"

#include <algorithm>

namespace choicefit {
namespace {

// FNV-1a, 64 bits.
std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The value of `text` when it is a whole number written plainly: digits without a
// leading zero (or "0"), at most 18 of them. Two such texts are alike exactly when
// their values are.
bool PlainWholeNumber(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string_view ObservationIdSet::Text(std::uint32_t index) const {
  const std::uint64_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(texts_).substr(start, ends_[index] - start);
}

void ObservationIdSet::Clear() {
  increasing_.clear();
  texts_.clear();
  ends_.clear();
  slots_.clear();
}

void ObservationIdSet::Grow() {
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t i = 0; i < ends_.size(); ++i) {
    std::size_t slot = Hash(Text(i)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = i + 1;
  }
}

bool ObservationIdSet::Insert(std::string_view id) {
  std::uint64_t value = 0;
  if (PlainWholeNumber(id, value)) {
    // A number above the last of the list is new: every number in the hash set
    // was at most the last of the list when it came.
    if (increasing_.empty() || value > increasing_.back()) {
      increasing_.push_back(value);
      return true;
    }
    if (std::binary_search(increasing_.begin(), increasing_.end(), value)) return false;
  }
  return InsertText(id);
}

bool ObservationIdSet::InsertText(std::string_view id) {
  // At most half full: probe sequences stay short.
  if ((ends_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = Hash(id) & mask;
  while (slots_[slot] != 0) {
    if (Text(slots_[slot] - 1) == id) return false;
    slot = (slot + 1) & mask;
  }
  texts_.append(id);
  ends_.push_back(texts_.size());
  slots_[slot] = static_cast<std::uint32_t>(ends_.size());
  return true;
}

}  // namespace choicefit
