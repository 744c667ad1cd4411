// Built-in command settings that differ between hosts.
#pragma once

#include <string>
#include <string_view>

namespace mox::platform {

// The viewer command before any setting: the host's pager reading its input.
std::string_view defaultViewerCommand();
// What the print command "COPY" stands for: a printf format taking the
// quoted result file name.
std::string_view builtInPrintFormat();

// The database of the console program when neither the command line nor
// the configuration names one (CP932): natively USER in the user's data
// folder ($XDG_DATA_HOME/mox), on Windows USER in the current directory.
std::string defaultDatabaseName();
// Makes the folder of that database when it is missing, for its first
// registration; false when it cannot be made.
bool makeDefaultDatabaseFolder();
// One line of the usage text that says where that database is (CP932).
std::string_view defaultDatabaseHelp();

// The host's line end for text files that people read: "\n" or "\r\n".
std::string_view textLineEnd();

}  // namespace mox::platform
