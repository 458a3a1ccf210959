#pragma once
// Free-form lists of the model definition records: each reads one list that starts
// on a new line, fills the values in order and skips the rest of its last line.
// A slash ends a list early and leaves the remaining values unchanged. `what`
// names the list in error messages; reading errors throw IoError from the reader.
#include <span>
#include <string_view>

#include "common/free_form_reader.h"

namespace choicefit {

void ReadIntegerList(FreeFormReader& input, std::string_view what, std::span<int> values);
void ReadDoubleList(FreeFormReader& input, std::string_view what, std::span<double> values);
// A list holding one count; a count below 0 or above `limit` is rejected.
int ReadCount(FreeFormReader& input, std::string_view what, int limit);

}  // namespace choicefit
