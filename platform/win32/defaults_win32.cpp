#include "platform/defaults.h"

namespace mox::platform {

std::string_view defaultViewerCommand() { return "MORE <"; }
std::string_view textLineEnd() { return "\r\n"; }
std::string_view builtInPrintFormat() { return "copy %s PRN"; }

// As the DOS program had it: USER in the current directory.
std::string defaultDatabaseName() { return "USER"; }
bool makeDefaultDatabaseFolder() { return true; }
std::string_view defaultDatabaseHelp() { return "-F がない時のデータベース: カレントディレクトリの USER"; }

}  // namespace mox::platform
