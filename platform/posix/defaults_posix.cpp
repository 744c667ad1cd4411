/*
 * Supplies the POSIX host's text defaults as views of literals, valid throughout the run.
 */
#include "platform/defaults.h"

namespace mox::platform {

std::string_view defaultViewerCommand() { return "more <"; }
std::string_view textLineEnd() { return "\n"; }
std::string_view builtInPrintFormat() { return "lpr %s"; }

}  // namespace mox::platform
