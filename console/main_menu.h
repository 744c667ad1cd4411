// The console program: start-up (configuration, command line, work buffer)
// and the main menu with its single-key commands.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

namespace mox {

// Runs the program on its CP932 argument vector; the exit status.
int moxMain(const std::vector<std::string>& arguments, platform::Console& console);

}  // namespace mox
