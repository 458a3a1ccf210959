/*
 * Hands each list to FreeFormReader in the order BeginList, Read per value, EndList, and stops at
 * the first Read that returns false, so the remaining values keep what the caller put there.
 */
#include "model/definition_lists.h"

#include <string>

namespace choicefit {

void ReadIntegerList(FreeFormReader& input, std::string_view what, std::span<int> values) {
  input.BeginList(what, static_cast<int>(values.size()));
  for (int& value : values) {
    if (!input.Read(value)) break;
  }
  input.EndList();
}

void ReadDoubleList(FreeFormReader& input, std::string_view what, std::span<double> values) {
  input.BeginList(what, static_cast<int>(values.size()));
  for (double& value : values) {
    if (!input.Read(value)) break;
  }
  input.EndList();
}

int ReadCount(FreeFormReader& input, std::string_view what, int limit) {
  int count = 0;
  // The count starts at 0, so a slash in place of the number means none.
  ReadIntegerList(input, what, std::span<int>(&count, 1));
  if (count < 0 || count > limit) {
    input.lines().Fail(std::string(what) + ": " + std::to_string(count) + " is outside the allowed range 0.." +
                           std::to_string(limit),
                       1);
  }
  return count;
}

}  // namespace choicefit
