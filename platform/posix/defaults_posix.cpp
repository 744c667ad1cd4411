#include "platform/defaults.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

// $XDG_DATA_HOME/mox, or ~/.local/share/mox when it is unset or relative
// (a relative one is to be ignored, as the XDG base directories say).
// Empty when there is no home to put it in.
std::string dataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/mox";
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && *variable) {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty() || home[0] != '/') return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? std::string() : home) + "/.local/share/mox";
}

}  // namespace

std::string_view defaultViewerCommand() { return "more <"; }
std::string_view textLineEnd() { return "\n"; }
std::string_view builtInPrintFormat() { return "lpr %s"; }

std::string defaultDatabaseName() {
    const std::string folder = dataFolder();
    if (folder.empty()) return "USER";
    return fromHostPath(folder + "/USER");
}

bool makeDefaultDatabaseFolder() {
    const std::string folder = dataFolder();
    if (folder.empty()) return true;
    // Each missing folder on the way made for the owner alone: the
    // catalogue lists whatever the disks hold.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view defaultDatabaseHelp() {
    return "-F がない時のデータベース: $XDG_DATA_HOME/mox/USER（未設定なら ~/.local/share/mox/USER）";
}

}  // namespace mox::platform
