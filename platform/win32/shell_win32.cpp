#include "platform/shell.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/win32/wide.h"

namespace mox::platform {

namespace {

std::wstring environmentValue(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return value;
}

// The system's own cmd.exe by its full path: a bare "cmd.exe" would be
// looked for beside the program and in the current directory first.
std::wstring interpreterPath() {
    std::wstring comspec = environmentValue(L"COMSPEC");
    if (!comspec.empty()) return comspec;
    wchar_t system[MAX_PATH + 1];
    UINT length = ::GetSystemDirectoryW(system, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return L"cmd.exe";
    return std::wstring(system, length) + L"\\cmd.exe";
}

bool isCmd(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    return ::lstrcmpiW(name.c_str(), L"cmd.exe") == 0 || ::lstrcmpiW(name.c_str(), L"cmd") == 0;
}

std::wstring quotedProgram(const std::wstring& path) { return L"\"" + path + L"\""; }

std::string failure;

std::string describe(const char* call) { return std::string(call) + " failed, error " + std::to_string(::GetLastError()); }

int run(std::wstring commandLine) {
    failure.clear();
    std::fflush(nullptr);
    suspendConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command shares the program's console and standard handles, as a
    // DOS program's child does.
    int status = -1;
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
        ::CloseHandle(process.hThread);
        if (::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED) failure = describe("WaitForSingleObject");
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) {
            status = static_cast<int>(code);
            // Told apart from a start that failed, for the messages of tests.
            if (status == -1 && failure.empty()) failure = "the interpreter itself ended with exit code 0xFFFFFFFF";
        } else if (failure.empty()) {
            failure = describe("GetExitCodeProcess");
        }
        ::CloseHandle(process.hProcess);
    } else {
        failure = describe("CreateProcessW");
    }
    resumeConsole();
    return status;
}

}  // namespace

std::string commandInterpreter() { return win32::wideToCp932(interpreterPath(), '?'); }

int runCommandLine(std::string_view cp932Command) {
    std::wstring interpreter = interpreterPath();
    std::wstring command = win32::cp932ToWide(cp932Command, L'?');
    if (isCmd(interpreter)) {
        // /S with one pair of quotes around the command: cmd takes off exactly
        // that pair and nothing else, so a command that itself begins with a
        // quoted program name keeps its quotes. /V:OFF keeps "!" literal in
        // quoted names whatever the registry says.
        return run(quotedProgram(interpreter) + L" /V:OFF /S /C \"" + command + L"\"");
    }
    return run(quotedProgram(interpreter) + L" /C " + command);
}

int runInterpreter() { return run(quotedProgram(interpreterPath())); }

std::string lastRunFailure() { return failure; }

bool commandNotFound(int status) { return status == -1 || status == 9009; }

}  // namespace mox::platform
