// The command interpreter: COMSPEC when set; otherwise $SHELL, then /bin/sh
// on POSIX and cmd.exe on Windows. Commands run with the console in its
// normal mode, and the program waits for them.
#pragma once

#include <string>
#include <string_view>

#include "platform/quoting.h"

namespace mox::platform {

// The interpreter's path, CP932.
std::string commandInterpreter();

// Runs a command line ("-c" on POSIX, "/C" on Windows). The interpreter's
// exit status, or -1 when it could not be started.
int runCommandLine(std::string_view cp932Command);

// Whether an exit status of runCommandLine says that the command was not
// there to run (POSIX shells: 126 and 127; cmd: 9009), or the interpreter
// itself could not be started (-1).
bool commandNotFound(int status);

// Runs the interpreter itself, without arguments (the "!" command).
int runInterpreter();
// Why the last run gave -1 (the interpreter could not be started or waited
// for, or itself ended with -1), for messages and tests; empty otherwise.
std::string lastRunFailure();


}  // namespace mox::platform
