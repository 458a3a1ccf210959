#pragma once
// The analysis tests' names for the shared capture helpers: a TextChannel writing into
// a temporary file whose lines can be read back, and a builder of expected lines.
#include "results/captured_channel.h"

namespace choicefit::analysis_test {

using CapturedReport = testing::CapturedChannel;
using Columns = testing::Line;

}  // namespace choicefit::analysis_test
