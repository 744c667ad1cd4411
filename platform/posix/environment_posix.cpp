/*
 * Sets or clears environment variables and makes a new private temporary directory, handing back
 * its path in CP932.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

void setEnvironmentVariable(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

std::string makeTemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mox-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place; failure gives an empty path.
    if (!::mkdtemp(pattern.data())) return {};
    return fromHostPath(pattern);
}

}  // namespace mox::platform
