#pragma once
// The IDs of a long table's observations met so far, to tell an ID that comes
// back after another (rows not grouped) from a new one. IDs are texts, equal when
// written alike. Whole numbers written plainly (digits, no leading zero) that come
// in increasing order, as most tables number their observations, are kept as
// numbers in one sorted list, appended at its end; every other ID goes to a hash
// set: the texts stand one after another in one buffer, found through an
// open-addressing table of their positions. Memory grows with the number of
// observations, by doubling, never per row.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace choicefit {

class ObservationIdSet {
 public:
  // Adds `id`; false when it is there already.
  bool Insert(std::string_view id);
  void Clear();

 private:
  bool InsertText(std::string_view id);
  std::string_view Text(std::uint32_t index) const;
  void Grow();

  std::vector<std::uint64_t> increasing_;  // plain whole numbers, each above the one before

  std::string texts_;                // every ID, one after another
  std::vector<std::uint64_t> ends_;  // ends_[i]: the end of ID i in texts_
  std::vector<std::uint32_t> slots_; // 0: empty; else the index of an ID + 1
};

}  // namespace choicefit
