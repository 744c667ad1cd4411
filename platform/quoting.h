// Text for the command interpreter: a file name quoted so that spaces and
// the interpreter's special characters in it are taken literally. Building a
// command line needs no console; running it does (platform/shell.h).
#pragma once

#include <string>
#include <string_view>

namespace mox::platform {

std::string quoteForInterpreter(std::string_view cp932Name);

}  // namespace mox::platform
