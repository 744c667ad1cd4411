// Built-in command settings that differ between hosts.
#pragma once

#include <string_view>

namespace mox::platform {

// The viewer command before any setting: the host's pager reading its input.
std::string_view defaultViewerCommand();
// What the print command "COPY" stands for: a printf format taking the
// quoted result file name.
std::string_view builtInPrintFormat();

// The host's line end for text files that people read: "\n" or "\r\n".
std::string_view textLineEnd();

}  // namespace mox::platform
