#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

constexpr std::size_t kLongPathMax = 32767;  // UTF-16 units with the terminating NUL
// Longest single name between two separators, in UTF-16 units.
constexpr std::size_t kComponentMax = 255;

// Windows 10 opens paths past MAX_PATH without the \\?\ form only where
// the system allows it and the program declares itself long-path aware; ntdll
// tells which holds for this process (older systems lack the call: no).
bool longPathsEnabled() {
    using Query = BOOLEAN(NTAPI*)();
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Looked up at run time, because linking to the function directly would keep the program from
    // starting on systems without it.
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlAreLongPathsEnabled") : nullptr;
    if (!found) return false;
    Query query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
    return query() != 0;
}

// A failure that a crash point injects: the error as errno gives it to the
// callers of the stdio functions.
bool failInjected(int error) {
    errno = error;
    return false;
}

}  // namespace

// Tells beforehand whether the system could open a path of this length; whether the file exists
// plays no part. Both the whole path and each component have to fit, so "DIR/" followed by 300
// letters is refused for its component even where long paths are allowed.
bool pathFits(std::string_view cp932Path) {
    const std::wstring host = toHostPath(cp932Path);
    // The limits hold for the full path the system makes of a relative one.
    std::wstring full = host;
    // The first call returns the size with the terminating NUL, the second the length without it.
    // If the first fails, the path is measured as given.
    if (DWORD size = ::GetFullPathNameW(host.c_str(), 0, nullptr, nullptr); size != 0) {
        full.assign(size, L'\0');
        DWORD length = ::GetFullPathNameW(host.c_str(), size, full.data(), nullptr);
        // A length that reaches the size means that the full path grew between the two calls, for
        // example by a change of the current directory.
        if (length == 0 || length >= size) return false;
        full.resize(length);
    }
    const bool prefixed = full.rfind(L"\\\\?\\", 0) == 0;
    if (prefixed) {
        if (full.size() >= kLongPathMax) return false;
    } else if (full.size() >= MAX_PATH) {
        // Past MAX_PATH the system opens the path in its \\?\ form.
        static const bool longPaths = longPathsEnabled();
        // The 4 units are the prefix the system adds. With >= there is room left for the NUL:
        // 32762 units pass, 32763 do not.
        if (!longPaths || full.size() + 4 >= kLongPathMax) return false;
    }
    // Starts after the prefix, then measures one component per turn: "C:\DIR\A" gives 2, 3 and 1.
    // The last component ends at full.size(), which puts start one past it and ends the loop.
    std::size_t start = prefixed ? 4 : 0;
    while (start <= full.size()) {
        std::size_t separator = full.find_first_of(L"\\/", start);
        if (separator == std::wstring::npos) separator = full.size();
        if (separator - start > kComponentMax) return false;
        start = separator + 1;
    }
    return true;
}

// False also covers a directory and a path whose attributes cannot be read, so it does not prove
// that the name is free.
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
    if (!::GetFileAttributesExW(toHostPath(cp932Path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // The size comes in two 32-bit halves. The cast must precede the shift: high 1 and low 0 give
    // 4294967296.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeFile(std::string_view cp932Path) {
    if (int e = crashPoint()) return failInjected(e);
    return ::DeleteFileW(toHostPath(cp932Path).c_str()) != 0;
}

bool replaceFile(std::string_view fromCp932, std::string_view toCp932) {
    if (int e = crashPoint()) return failInjected(e);
    return ::MoveFileExW(toHostPath(fromCp932).c_str(), toHostPath(toCp932).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool truncateFile(std::string_view cp932Path, std::uint64_t length) {
    if (int e = crashPoint()) return failInjected(e);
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
    if (int e = crashPoint()) return failInjected(e);
    return ::_chsize_s(::_fileno(file), static_cast<long long>(length)) == 0;
}

bool syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    if (int e = crashPoint()) return failInjected(e);
    return ::_commit(::_fileno(file)) == 0;
}

bool syncPath(std::string_view cp932Path) { return syncHostFile(toHostPath(cp932Path)); }

bool syncHostFile(const HostPath& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    if (int e = crashPoint()) {
        ::CloseHandle(h);
        return failInjected(e);
    }
    bool ok = ::FlushFileBuffers(h) != 0;
    ::CloseHandle(h);
    return ok;
}

bool syncPaths(const std::vector<std::string>& cp932Paths) {
    bool ok = true;
    // syncPath stands before && so that it still runs for the remaining paths after one has
    // failed.
    for (const std::string& path : cp932Paths) ok = syncPath(path) && ok;
    return ok;
}

// Windows keeps a directory's entries with the files' own metadata: a
// rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
bool syncDirectoryOf(std::string_view) { return true; }
bool syncHostDirectoryOf(const HostPath&) { return true; }

std::FILE* createTemporaryFile(std::string& cp932Path) {
    wchar_t directory[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, directory);
    if (n == 0 || n > MAX_PATH) return nullptr;
    wchar_t host[MAX_PATH + 1];
    if (::GetTempFileNameW(directory, L"MOX", 0, host) == 0) return nullptr;  // made it, empty
    std::string name = fromHostPath(host);
    // The caller gets only the CP932 name. If that name does not convert back to the same path, it
    // would lead to another file, so the new file is deleted and the call fails.
    std::FILE* file = toHostPath(name) == host ? ::_wfopen(host, L"wb") : nullptr;
    if (!file) {
        ::DeleteFileW(host);
        return nullptr;
    }
    // Set only on success; after a failure the caller's string is unchanged.
    cp932Path = name;
    return file;
}

}  // namespace mox::platform
