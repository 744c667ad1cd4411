#include <windows.h>

#include <string>

#include "platform/real_path.h"

namespace mox::platform {

std::optional<HostPath> realHostPath(const HostPath& path) {
    if (path.empty()) return std::nullopt;
    // No access asked for: the file is only named, and may be open
    // elsewhere for anything. Backup semantics opens a directory too.
    HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring real(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = ::GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length < real.size()) break;
        real.resize(length + 1);
    }
    ::CloseHandle(file);
    if (length == 0) return std::nullopt;
    real.resize(length);
    // The answer comes in the \\?\ form; the plain one where it is short
    // enough for every call that takes it.
    if (length < MAX_PATH) {
        if (real.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + real.substr(8);
        if (real.rfind(L"\\\\?\\", 0) == 0 && real.size() > 5 && real[5] == L':') return real.substr(4);
    }
    return real;
}

}  // namespace mox::platform
