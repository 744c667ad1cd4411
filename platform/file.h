// A file opened by its path, read and written at offsets, every error told.
//
// The catalogue's own files (the database's, its journal, lock and
// temporaries, an image's journal) are reached only through this class, so
// that every call of the host passes a crash point (platform/files.h) and
// every failure comes back to the caller: a short read is the end of the
// file, an error is never taken for one. Each call that reaches the host
// (open, readAt, writeAt, truncate, sync, close) passes one crash point;
// length() passes none.
//
// Symbolic links: `Links::Refuse` opens only what stands at the path itself
// (POSIX: O_NOFOLLOW; Windows: a reparse point is refused), for the files
// that the program makes beside a database or an image, where a planted link
// would send its writes elsewhere. Anything else that is no plain file (a
// directory, a FIFO, a device) is refused the same way. Such a refusal gives
// kRefusedLink.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/encoding.h"

namespace mox::platform {

enum class FileOpen {
    Read,            // an existing file, read only
    Update,          // an existing file, read and write
    UpdateOrCreate,  // read and write; only a missing file is made
    CreateNew,       // made new (O_EXCL / CREATE_NEW): fails when anything stands there
};

enum class Links {
    Follow,
    Refuse,
};

// The error of an open refused because a link stands at the path.
#ifdef _WIN32
constexpr int kRefusedLink = 1921;  // ERROR_CANT_RESOLVE_FILENAME
#else
constexpr int kRefusedLink = ELOOP;  // as O_NOFOLLOW reports it
#endif
// The error of a call on a file that is closed.
#ifdef _WIN32
constexpr int kClosedFile = 6;  // ERROR_INVALID_HANDLE
#else
constexpr int kClosedFile = EBADF;
#endif

class File {
public:
    // nullptr when it cannot be opened; *error (when given) then holds the
    // host's error (errno, GetLastError). A file made here gets mode 0600
    // when `privateMode` (it holds catalogue text), else 0666 less the
    // umask (POSIX; on Windows the folder's permissions pass to it).
    // Paths are the host's own: a CP932 path is converted by the caller
    // (toHostPath). There is no CP932 form on purpose: on POSIX a HostPath
    // is a std::string, and a CP932 path held in one would silently take
    // the host's form unconverted; without a second form, such a call
    // fails to compile for Windows.
    static std::unique_ptr<File> open(const HostPath& path, FileOpen how, Links links, int* error = nullptr,
                                      bool privateMode = false);

    ~File();  // closes; use close() to know that it went well
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Up to n bytes from offset: fewer only where the file ends. nullopt on
    // an error (lastError()).
    std::optional<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n);
    // All n bytes at offset, or false.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t n);
    // nullopt on an error.
    std::optional<std::uint64_t> length();
    bool truncate(std::uint64_t length);
    // What was written, on the disk itself (the data and what is needed to
    // read it back).
    bool sync();
    // False when the host reports an error at the close. Idempotent.
    bool close();
    bool isOpen() const;

    // The host's error of the last call that failed.
    int lastError() const { return error_; }

private:
    struct Handle;
    explicit File(std::unique_ptr<Handle> handle);
    // Before each call of the host: false (lastError() set) when the file
    // is closed or the call's crash point makes it fail.
    bool beginCall(bool passCrashPoint);
    std::unique_ptr<Handle> handle_;
    int error_ = 0;
};

// Whether a host error says that the medium or the folder may not be
// written (a read-only medium, a refused permission), rather than that
// something went wrong.
bool isWriteRefusal(int error);

// What stands at a path, without following a link there.
enum class PathKind { Missing, File, Directory, Link, Other, Unknown };
PathKind pathKind(const HostPath& path);

// A file of the program's own made new at `path`: a regular file left there
// by an earlier run is removed first; a link (or anything else that is not
// a regular file) is refused and left alone (*error kRefusedLink). Then
// created exclusively, without following links. The removal passes a crash
// point of its own, before the open's. A regular file is removed whoever
// else holds it: a hard link to another file loses only this name.
std::unique_ptr<File> createOwnFile(const HostPath& path, int* error = nullptr, bool privateMode = true);

}  // namespace mox::platform
