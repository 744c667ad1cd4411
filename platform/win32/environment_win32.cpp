/*
 * Sets environment variables and creates uniquely named temporary directories through the wide
 * Win32 calls, converting names and paths with toHostPath and fromHostPath.
 */
#include "platform/environment.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

// A null value deletes the variable from both copies: _wputenv_s removes a variable given an empty
// value, SetEnvironmentVariableW one given nullptr.
void setEnvironmentVariable(const char* name, const char* value) {
    // The C runtime keeps its own copy of the environment: change both.
    std::wstring wideName = toHostPath(name);
    std::wstring wideValue = value ? toHostPath(value) : std::wstring();
    ::_wputenv_s(wideName.c_str(), wideValue.c_str());
    ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
}

std::string makeTemporaryDirectory() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) return {};
    // CreateDirectoryW fails on a name that exists, so success means this call made the directory.
    // A failure moves on to the next number, and after 1000 of them the result is empty.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::wstring path = std::wstring(base) + L"mox-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::GetTickCount() + attempt);
        if (::CreateDirectoryW(path.c_str(), nullptr)) return fromHostPath(path);
    }
    return {};
}

}  // namespace mox::platform
