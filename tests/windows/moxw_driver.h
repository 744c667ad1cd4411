// Driving MOXW.EXE from a test process: the program started and ended,
// its windows found, list boxes, texts and the clipboard read.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"
#include "windows/list_font.h"
#include "windows/resources/resource.h"

namespace mox::testing::moxw {

using platform::win32::wideToCp932;
using Clock = std::chrono::steady_clock;

// The commands of the menus and the controls of the window and dialogs
// that the tests work.
constexpr UINT kOpen = IDM_OPEN;
constexpr UINT kOptions = IDM_OPTIONS;
constexpr UINT kAbout = IDM_ABOUT;
constexpr UINT kHelpContents = IDM_HELP_CONTENTS;
constexpr UINT kHelpKeyword = IDM_HELP_KEYWORD;
constexpr UINT kHelpOnHelp = IDM_HELP_ON_HELP;
constexpr UINT kRegister = IDM_REGISTER;
constexpr UINT kView = IDM_VIEW;
constexpr UINT kDelete = IDM_DELETE;
constexpr UINT kSearch = IDM_SEARCH;
constexpr UINT kRebuild = IDM_REBUILD;
constexpr UINT kExtract = IDM_EXTRACT;
constexpr int kListId = IDC_LIST;
constexpr int kStatusId = IDC_STATUS_TEXT;
constexpr int kArchives = IDC_ARCHIVES;
constexpr int kSearchText = IDC_SEARCH_TEXT;
constexpr int kLabel = IDC_DISK_LABEL;
constexpr int kWild = IDC_KIND_WILD;
constexpr int kGrep = IDC_KIND_GREP;
constexpr int kDesc = IDC_KIND_DESC;
constexpr int kDirectories = IDC_DIRECTORIES;
constexpr int kFirstLine = IDC_QUESTION_LINE;
constexpr int kFileName = IDC_FILE_NAME;
constexpr int kCurrentDirectory = IDC_CURRENT_DIRECTORY;
constexpr int kFileDate = IDC_FILE_DATE;
constexpr int kFileSize = IDC_FILE_SIZE;
constexpr int kFileList = IDC_FILE_LIST;
constexpr int kDirectoryList = IDC_DIRECTORY_LIST;
constexpr int kDriveList = IDC_DRIVE_LIST;
constexpr int kHitList = IDC_HIT_LIST;
constexpr int kHitSource = IDC_HIT_SOURCE;
constexpr int kTargetFolder = IDC_TARGET_FOLDER;

inline std::wstring moduleDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

inline std::string text(HWND window) {
    int length = ::GetWindowTextLengthW(window);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    buffer.resize(static_cast<std::size_t>(::GetWindowTextW(window, buffer.data(), length + 1)));
    return wideToCp932(buffer, '?');
}

inline std::vector<std::string> listLines(HWND list) {
    std::vector<std::string> lines;
    LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
        length = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
        lines.push_back(wideToCp932(line, '?'));
    }
    return lines;
}

// The first top-level window of the process for which `wanted` holds.
template <typename Wanted>
HWND findTopLevel(DWORD process, Wanted wanted) {
    struct Search {
        DWORD process;
        Wanted& wanted;
        HWND found;
    } search{process, wanted, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != s->process || !s->wanted(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline bool hasClass(HWND window, const wchar_t* className) {
    wchar_t name[64];
    return ::GetClassNameW(window, name, 64) && lstrcmpW(name, className) == 0;
}

// The first top-level window of the process with the class name.
inline HWND findWindow(DWORD process, const wchar_t* className) {
    return findTopLevel(process, [&](HWND window) { return hasClass(window, className); });
}

// The first dialog (or box) of the process with the caption that holds
// the control `control`.
inline HWND findDialog(DWORD process, const wchar_t* caption, int control) {
    return findTopLevel(process, [&](HWND window) {
        wchar_t title[128];
        return hasClass(window, L"#32770") && ::GetWindowTextW(window, title, 128) >= 0 &&
               lstrcmpW(title, caption) == 0 && ::GetDlgItem(window, control) != nullptr;
    });
}

template <typename Condition>
bool waitFor(Condition condition, double seconds = 20) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

inline std::optional<std::string> clipboardText() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::OpenClipboard(nullptr)) {
            std::optional<std::string> result;
            if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
                if (auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
                    result = wideToCp932(chars, '?');
                    ::GlobalUnlock(data);
                }
            }
            ::CloseClipboard();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// The widest of the lines in pixels, drawn in the main window's list font.
inline int widestInListFont(const std::vector<std::string>& lines) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = mox::moxw::createListFont();
    HGDIOBJ old = ::SelectObject(dc, font);
    int widest = 0;
    for (const std::string& line : lines) {
        widest = std::max(widest, mox::moxw::textWidth(dc, platform::win32::cp932ToWide(line, L'?')));
    }
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    return widest;
}

inline std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// A path of the build host as wine's Z: drive shows it.
inline std::string hostPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Runs a console program with `keys` as its input; what it wrote.
inline std::optional<std::string> runConsole(const std::wstring& commandLine, const std::string& directory,
                                             std::string_view keys) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0)) return std::nullopt;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) return std::nullopt;
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    std::wstring folder = platform::win32::cp932ToWide(directory, L'?');
    BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                    folder.c_str(), &startup, &process);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    if (!started) {
        ::CloseHandle(inWrite);
        ::CloseHandle(outRead);
        return std::nullopt;
    }
    DWORD written = 0;
    ::WriteFile(inWrite, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
    ::CloseHandle(inWrite);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    ::CloseHandle(outRead);
    ::WaitForSingleObject(process.hProcess, 60000);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return output;
}

// Files dropped onto a window of `process` as the shell drops them: a
// DROPFILES block of wide paths, written into the program's memory (a
// handle of ours means nothing there) and posted as WM_DROPFILES.
inline bool postDrop(HANDLE process, HWND window, const std::vector<std::wstring>& paths) {
    std::vector<wchar_t> names;
    for (const std::wstring& path : paths) names.insert(names.end(), path.c_str(), path.c_str() + path.size() + 1);
    names.push_back(L'\0');
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::vector<char> block(sizeof header + names.size() * sizeof(wchar_t));
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
    void* there = ::VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!there) return false;
    SIZE_T written = 0;
    if (!::WriteProcessMemory(process, there, block.data(), block.size(), &written) || written != block.size()) {
        return false;
    }
    return ::PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(there), 0) != 0;
}

// The window program, ended at the latest when the test ends.
class Program {
public:
    bool start(const std::wstring& commandLine) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring line = commandLine;
        return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &info_) != 0;
    }
    ~Program() {
        if (info_.hProcess) {
            if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info_.hProcess, 99);
            ::CloseHandle(info_.hProcess);
            ::CloseHandle(info_.hThread);
        }
    }
    DWORD id() const { return info_.dwProcessId; }
    HANDLE handle() const { return info_.hProcess; }
    // Closes the program through its main window, with the exit code.
    // WM_CLOSE is refused while a command is still ending (its last status
    // lets messages run), so it is posted again until the program ends.
    std::optional<DWORD> close(HWND main) {
        std::optional<DWORD> code;
        for (int attempt = 0; attempt < 10 && !code; ++attempt) {
            ::PostMessageW(main, WM_CLOSE, 0, 0);
            code = wait(2000);
        }
        return code;
    }
    // The exit code, or nothing when it did not end in time.
    std::optional<DWORD> wait(DWORD milliseconds) {
        if (::WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
};

inline void writeFile(const std::wstring& path, std::string_view bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
}

inline std::string readFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A control's text through WM_GETTEXT: GetWindowText does not ask another
// process's edit for its text.
inline std::string itemText(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    if (!item) return {};
    LRESULT length = ::SendMessageW(item, WM_GETTEXTLENGTH, 0, 0);
    std::wstring buffer(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
    length = ::SendMessageW(item, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return wideToCp932(buffer, '?');
}

// One run of the window program: its main window, list and status, and
// the dialogs and boxes it shows.
class Session {
public:
    static constexpr int kListId = moxw::kListId;
    static constexpr int kStatusId = moxw::kStatusId;

    // Started with a command line; true once its list and status are there.
    bool start(const std::wstring& commandLine) {
        if (!program.start(commandLine)) return false;
        return waitFor([&] {
            main = findWindow(program.id(), L"MOXCLASS");
            status = main ? ::GetDlgItem(main, kStatusId) : nullptr;
            list = main ? ::GetDlgItem(main, kListId) : nullptr;
            return status && list && !text(status).empty();
        });
    }

    // The command's dialog, shown (its start done). The window drops a
    // command that comes while the one before is still ending (its last
    // status lets messages run), so the command is posted again until the
    // dialog is there.
    HWND runDialog(UINT command, const wchar_t* caption, int control) {
        HWND dialog = nullptr;
        for (int attempt = 0; attempt < 10 && !dialog; ++attempt) {
            ::PostMessageW(main, WM_COMMAND, command, 0);
            waitFor(
                [&] {
                    dialog = findDialog(program.id(), caption, control);
                    return dialog && ::IsWindowVisible(dialog);
                },
                3);
            if (dialog && !::IsWindowVisible(dialog)) dialog = nullptr;
        }
        return dialog;
    }

    // The next message box (its text is static 0xFFFF), nullptr when none
    // comes within `seconds`.
    HWND nextBox(double seconds = 20) {
        HWND box = nullptr;
        waitFor([&] { return (box = findDialog(program.id(), L"MOX for Windows", 0xFFFF)) != nullptr; }, seconds);
        return box;
    }

    // A command that asks first: posted again, as runDialog does, until its
    // box is there (nullptr when none comes).
    HWND commandBox(UINT command) {
        HWND box = nullptr;
        for (int attempt = 0; attempt < 10 && !box; ++attempt) {
            ::PostMessageW(main, WM_COMMAND, command, 0);
            waitFor([&] { return (box = findDialog(program.id(), L"MOX for Windows", 0xFFFF)) != nullptr; }, 3);
        }
        return box;
    }

    // The text of the next box, which is then answered with `button`.
    std::optional<std::string> answerBox(int button = IDOK) {
        HWND box = nextBox();
        if (!box) return std::nullopt;
        std::string said;
        waitFor([&] { return !(said = itemText(box, 0xFFFF)).empty(); });
        ::PostMessageW(box, WM_COMMAND, button, 0);
        if (!waitFor([&] { return !::IsWindow(box); })) return std::nullopt;
        return said;
    }

    // Files dropped onto the main window, as the shell drops them.
    bool drop(const std::vector<std::wstring>& paths) { return postDrop(program.handle(), main, paths); }

    bool closeDialog(HWND dialog, int button) {
        ::PostMessageW(dialog, WM_COMMAND, button, 0);
        return waitFor([&] { return !::IsWindow(dialog); });
    }

    Program program;
    HWND main = nullptr;
    HWND status = nullptr;
    HWND list = nullptr;
};

}  // namespace mox::testing::moxw
