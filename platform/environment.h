// The process environment and scratch space, for the tests and the tools.
#pragma once

#include <string>

namespace mox::platform {

// Sets (or, with nullptr, removes) an environment variable.
void setEnvironmentVariable(const char* name, const char* value);

// A new empty directory under the host's temporary directory (CP932 path).
std::string makeTemporaryDirectory();

}  // namespace mox::platform
