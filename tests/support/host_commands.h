// Whether the host has the programs a test's fixtures are made with, so
// that a test skips rather than fails where a tool is not installed.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

namespace mox::testing {

// `names`: program names separated by spaces; true when every one is in PATH.
inline bool haveCommands(const std::string& names) {
    std::string probe;
    std::istringstream words(names);
    for (std::string w; words >> w;) probe += "command -v " + w + " >/dev/null 2>&1 && ";
    return std::system((probe + "true").c_str()) == 0;
}

}  // namespace mox::testing
