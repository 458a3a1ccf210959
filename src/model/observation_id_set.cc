#include "model/observation_id_set.h"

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

}  // namespace

std::string_view ObservationIdSet::Text(std::uint32_t index) const {
  const std::uint64_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(texts_).substr(start, ends_[index] - start);
}

void ObservationIdSet::Clear() {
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
