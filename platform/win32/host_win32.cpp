#include "platform/host.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/win32/wide.h"

namespace mox::platform {

namespace {

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

// Element 0 is the program's full path, as DOS gives it: the configuration
// file lies beside the program, however the program was started ("mox" typed
// in a console gives no path and no extension on the command line).
void prepareProcess() {}

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i) arguments.push_back(win32::wideToCp932(wide[i], '?'));
        ::LocalFree(wide);
    } else {
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    }
    std::wstring self = modulePath();
    if (!self.empty()) {
        if (arguments.empty()) arguments.emplace_back();
        arguments[0] = win32::wideToCp932(self, '?');
    }
    return arguments;
}

std::string configurationPath(std::string_view argv0) {
    std::string path(argv0);
    if (path.empty()) path = win32::wideToCp932(modulePath(), '?');
    if (path.size() < 3) return "MOX.CFG";
    path.replace(path.size() - 3, 3, "CFG");
    return path;
}

std::size_t databaseNameCaseStart(std::string_view) { return 0; }

std::string currentDirectoryText() {
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring directory(size, L'\0');
    DWORD length = ::GetCurrentDirectoryW(size, directory.data());
    if (length == 0 || length >= size) return {};
    directory.resize(length);
    return win32::wideToCp932(directory, '?');
}

bool restoreCurrentDirectory(std::string_view text) {
    // A directory whose name CP932 cannot hold has no text to go back by; it
    // is still the current one when nothing changed it.
    if (text == currentDirectoryText()) return true;
    return ::SetCurrentDirectoryW(toHostPath(text).c_str()) != 0;
}

std::FILE* openFile(std::string_view cp932Path, const char* mode) {
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return ::_wfopen(toHostPath(cp932Path).c_str(), wideMode.c_str());
}

std::optional<UserTextFile> UserTextFile::open(std::string_view cp932Path) {
    // Text mode: CR LF is read as "\n", and a Ctrl-Z that DOS editors left
    // at the end is the end of the file.
    std::FILE* f = openFile(cp932Path, "r");
    if (!f) return std::nullopt;
    return UserTextFile(f);
}

UserTextFile::~UserTextFile() {
    if (file_) std::fclose(file_);
}

bool UserTextFile::readLine(std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(file_)) != EOF;) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

bool UserTextFile::write(std::string_view cp932Path, std::string_view cp932Text) {
    std::string temporary = std::string(cp932Path) + ".$$$";
    // Made new where nothing but an earlier run's temporary stands: a link
    // in its place is refused, not written through.
    std::unique_ptr<File> f = createOwnFile(toHostPath(temporary), nullptr, false);
    if (!f) return false;
    // Each "\n" becomes CR LF, as the reading's text mode expects.
    std::string text;
    text.reserve(cp932Text.size() + cp932Text.size() / 16);
    for (char c : cp932Text) {
        if (c == '\n') text += '\r';
        text += c;
    }
    bool written = f->writeAt(0, text.data(), text.size());
    written = f->sync() && written;
    written = f->close() && written;
    if (!written || !replaceFile(temporary, cp932Path)) {
        removeFile(temporary);
        return false;
    }
    return true;
}

}  // namespace mox::platform
