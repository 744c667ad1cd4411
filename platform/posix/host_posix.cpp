#include "platform/host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include <pwd.h>
#include <unistd.h>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/files.h"

namespace mox::platform {

namespace {

// An unset or empty HOME falls back to the user database; if that has no entry either, the result
// is empty.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

// The host form of the directory last shown, for a directory whose name has
// characters that CP932 cannot hold (its text has '_' in their place).
std::string gShownDirectory;
std::string gShownDirectoryHost;

}  // namespace

// The signal's default action ends the process. Ignored, a write beyond the file size limit fails
// with EFBIG and is handled like other write errors.
void prepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(toCp932(argv[i], terminalCharset(), '?'));
    return arguments;
}

std::string configurationPath(std::string_view) {
    std::string base;
    // A relative XDG_CONFIG_HOME is to be ignored (XDG Base Directory).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        base = homeDirectory() + "/.config";
    }
    // With HOME=/home/u and no usable XDG_CONFIG_HOME this is /home/u/.config/mox/MOX.CFG.
    return fromHostPath(base + "/mox/MOX.CFG");
}

std::size_t databaseNameCaseStart(std::string_view name) {
    // No CP932 trail byte is '/' (they start at 0x40).
    std::size_t slash = name.rfind('/');
    // "data/Stock" gives 5, the index of the S.
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string currentDirectoryText() {
    std::string host(256, '\0');
    while (getcwd(host.data(), host.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it is doubled from 256 to 512 and so on; other
        // errors give an empty text.
        if (errno != ERANGE) return {};
        host.resize(host.size() * 2);
    }
    host.resize(host.find('\0'));
    gShownDirectoryHost = host;
    gShownDirectory = fromHostPath(host);
    return gShownDirectory;
}

bool restoreCurrentDirectory(std::string_view text) {
    if (text.empty()) return false;
    // Only the text shown last has its exact host bytes kept; another text is converted, and '_'
    // in it then means '_'.
    HostPath host = text == gShownDirectory ? gShownDirectoryHost : toHostPath(text);
    return chdir(host.c_str()) == 0;
}

std::FILE* openFile(std::string_view cp932Path, const char* mode) {
    return std::fopen(toHostPath(cp932Path).c_str(), mode);
}

std::optional<UserTextFile> UserTextFile::open(std::string_view cp932Path) {
    std::FILE* f = openFile(cp932Path, "rb");
    if (!f) return std::nullopt;
    // An editor's byte order mark is no part of the first line.
    int c1 = std::getc(f), c2 = c1 == 0xEF ? std::getc(f) : EOF, c3 = c2 == 0xBB ? std::getc(f) : EOF;
    // Only the full mark EF BB BF is skipped; after a partial match the bytes are text and reading
    // starts over.
    if (!(c1 == 0xEF && c2 == 0xBB && c3 == 0xBF)) std::rewind(f);
    return UserTextFile(f);
}

UserTextFile::~UserTextFile() {
    if (file_) std::fclose(file_);
}

// Returns false only when nothing is left. A line that ended in a newline keeps it and a last line
// without one comes back bare, so the caller can tell them apart; "a\r\n" gives "a\n".
bool UserTextFile::readLine(std::string& line) {
    line.clear();
    if (!file_) return false;
    std::string host;
    int c;
    bool ended = false;
    while ((c = std::getc(file_)) != EOF) {
        if (c == '\n') {
            ended = true;
            break;
        }
        host.push_back(static_cast<char>(c));
    }
    if (!ended && host.empty()) return false;
    if (ended && !host.empty() && host.back() == '\r') host.pop_back();
    line = toCp932(host, Charset::Utf8, '?');
    if (ended) line.push_back('\n');
    return true;
}

bool UserTextFile::write(std::string_view cp932Path, std::string_view cp932Text) {
    std::string temporary = std::string(cp932Path) + ".$$$";
    // Made new where nothing but an earlier run's temporary stands: a link
    // in its place is refused, not written through.
    std::unique_ptr<File> f = createOwnFile(toHostPath(temporary), nullptr, false);
    if (!f) return false;
    std::string host = fromCp932(cp932Text, Charset::Utf8);
    bool written = f->writeAt(0, host.data(), host.size());
    written = f->sync() && written;
    written = f->close() && written;
    if (!written || !replaceFile(temporary, cp932Path)) {
        removeFile(temporary);
        return false;
    }
    syncDirectoryOf(cp932Path);
    return true;
}

}  // namespace mox::platform
