#pragma once
// A double written in the fewest digits that read back as the same double, as an
// analyst would write it: 100, 0.02, 1.5e-07.
#include <string>

namespace choicefit::modelfile {

std::string ShortestNumber(double v);

}  // namespace choicefit::modelfile
