// The console program's report routing: the result file is shown with the
// viewer command at once, and then printed, copied to a file of the user's,
// shown again or edited, as often as the user asks, until the user declines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console_ui.h"
#include "core/settings/settings.h"

namespace mox {

// Runs one command line through the command interpreter and waits for it:
// the interpreter's exit status, or -1 when it could not be started.
using CommandRunner = std::function<int(std::string_view cp932CommandLine)>;

// The host's command interpreter.
int runThroughInterpreter(std::string_view cp932CommandLine);

// The command line that runs `command` on the result file: the command as
// the user wrote it, a space and the file name quoted for the interpreter.
// The print command "COPY" (in any case) stands for the host's built-in
// print command.
std::string commandOnFile(std::string_view command, std::string_view resultFile);
std::string printCommandOnFile(std::string_view printCommand, std::string_view resultFile);

// The dialogue on a closed result file (CP932 path, already in the host's
// text form). The caller deletes the file afterwards.
void routeResultFile(std::string_view verb, std::string_view resultFile, const Settings& settings, ConsoleUi& ui,
                     const CommandRunner& run = runThroughInterpreter);

}  // namespace mox
