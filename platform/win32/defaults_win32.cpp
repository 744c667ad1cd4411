/*
 * Gives the Windows texts as views of literals, valid throughout the run.
 */
#include "platform/defaults.h"

namespace mox::platform {

std::string_view defaultViewerCommand() { return "MORE <"; }
std::string_view textLineEnd() { return "\r\n"; }
std::string_view builtInPrintFormat() { return "copy %s PRN"; }

}  // namespace mox::platform
