/*
 * Writes a new file so that its final name appears only once the contents are complete. The bytes
 * go to a temporary in the same directory, are flushed, stamped and closed, and then the temporary
 * is renamed to the target. Any failure after the temporary is made deletes it again. Both
 * writeNewFile forms share this path, the one with ready bytes wrapping them in a producer.
 */
#include "platform/new_file.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

std::wstring hostDirectory(std::string_view cp932Directory) {
    // An empty directory name means the current directory.
    return cp932Directory.empty() ? std::wstring(L".") : toHostPath(cp932Directory);
}

// A separator is added where none stands: "." and "A.TXT" give ".\A.TXT", while "C:\" gets no
// second backslash.
std::wstring inDirectory(const std::wstring& directory, std::wstring_view name) {
    std::wstring path = directory;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += name;
    return path;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so 2.5 GiB goes as pieces of 1, 1 and 0.5 GiB.
        const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

// Anything under that name counts, a directory too.
bool nameTaken(std::string_view cp932Directory, std::string_view cp932Name) {
    const std::wstring path = inDirectory(hostDirectory(cp932Directory), toHostPath(cp932Name));
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name, std::string_view bytes,
                           DosDateTime stamp, bool replace) {
    return writeNewFile(
        cp932Directory, cp932Name, [bytes](const BytesSink& write) { return write(bytes); }, stamp, replace);
}

NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name,
                           const std::function<bool(const BytesSink&)>& produce, DosDateTime stamp, bool replace) {
    const std::wstring directory = hostDirectory(cp932Directory);
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return NewFileResult::NotFound;
    }
    const std::wstring target = inDirectory(directory, toHostPath(cp932Name));

    std::random_device random;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a name that is already in use earns another random one, up to 16 tries; other errors
    // end the call at once.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = inDirectory(directory, L"~mox" + std::to_wstring(random()) + L".tmp");
        // CREATE_NEW makes the file or fails: nothing that stands there
        // (a link too) is opened.
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return NewFileResult::Failed;
    }
    if (file == INVALID_HANDLE_VALUE) return NewFileResult::Failed;
    FILETIME local, utc;
    // A date of 0 is no date (DOS counts days from 1): the file keeps the
    // time it was written.
    bool written = true;
    // The first failed piece makes written false for good: later pieces are skipped, and the file
    // is given up even if produce ignores the result and returns true.
    const bool given = produce([&](std::string_view piece) { return written = written && writeAll(file, piece); });
    // The time after the last write and flush: either may stamp the file
    // with the time of day.
    bool whole = given && written && ::FlushFileBuffers(file) &&
                 (stamp.date == 0 || (::DosDateTimeToFileTime(stamp.date, stamp.time, &local) &&
                                      ::LocalFileTimeToFileTime(&local, &utc) &&
                                      ::SetFileTime(file, nullptr, &utc, &utc)));
    // CloseHandle stands first so that it runs even when whole is already false; an open handle
    // with no sharing would also block the delete and the rename.
    whole = ::CloseHandle(file) && whole;
    if (!whole) {
        ::DeleteFileW(temporary.c_str());
        return NewFileResult::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the rename itself fails on a taken name, so a target that
    // appeared during the writing is not overwritten.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(temporary.c_str(), target.c_str(), flags)) return NewFileResult::Written;
    // Saved before DeleteFileW can change it.
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return NewFileResult::Exists;
    return NewFileResult::Failed;
}

}  // namespace mox::platform
