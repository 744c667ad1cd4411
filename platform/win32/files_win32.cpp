#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

bool fileExists(std::string_view cp932Path) {
    DWORD attributes = ::GetFileAttributesW(toHostPath(cp932Path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(std::string_view cp932Path) {
    DWORD attributes = ::GetFileAttributesW(toHostPath(cp932Path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> fileLength(std::string_view cp932Path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(toHostPath(cp932Path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeFile(std::string_view cp932Path) {
    crashPoint();
    return ::DeleteFileW(toHostPath(cp932Path).c_str()) != 0;
}

bool replaceFile(std::string_view fromCp932, std::string_view toCp932) {
    crashPoint();
    return ::MoveFileExW(toHostPath(fromCp932).c_str(), toHostPath(toCp932).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool truncateFile(std::string_view cp932Path, std::uint64_t length) {
    crashPoint();
    HANDLE h = ::CreateFileW(toHostPath(cp932Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    bool ok = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    ::CloseHandle(h);
    return ok;
}

bool truncateFile(std::FILE* file, std::uint64_t length) {
    if (std::fflush(file) != 0) return false;
    crashPoint();
    return ::_chsize_s(::_fileno(file), static_cast<long long>(length)) == 0;
}

bool syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    crashPoint();
    return ::_commit(::_fileno(file)) == 0;
}

bool syncPath(std::string_view cp932Path) {
    HANDLE h = ::CreateFileW(toHostPath(cp932Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    crashPoint();
    bool ok = ::FlushFileBuffers(h) != 0;
    ::CloseHandle(h);
    return ok;
}

// Windows keeps a directory's entries with the files' own metadata: a
// rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
bool syncDirectoryOf(std::string_view) { return true; }

std::FILE* createTemporaryFile(std::string& cp932Path) {
    wchar_t directory[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, directory);
    if (n == 0 || n > MAX_PATH) return nullptr;
    wchar_t host[MAX_PATH + 1];
    if (::GetTempFileNameW(directory, L"MOX", 0, host) == 0) return nullptr;  // made it, empty
    std::string name = fromHostPath(host);
    std::FILE* file = toHostPath(name) == host ? ::_wfopen(host, L"wb") : nullptr;
    if (!file) {
        ::DeleteFileW(host);
        return nullptr;
    }
    cp932Path = name;
    return file;
}

}  // namespace mox::platform
