/*
 * Asks about, removes, renames, cuts and syncs files by path, most of them named in CP932 and
 * converted by toHostPath just before the system call. The calls that remove, rename, cut or sync
 * consult crashPoint() first, and a nonzero value from it becomes the errno of a failed call. A
 * replacement that must outlast a power loss takes three steps in order: sync the new file,
 * replaceFile, then syncDirectoryOf, since a rename lives in the directory and not in the file.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

#ifdef PATH_MAX
constexpr std::size_t kPathMax = PATH_MAX;  // with the terminating NUL
#else
constexpr std::size_t kPathMax = 4096;
#endif
#ifdef NAME_MAX
constexpr std::size_t kNameMax = NAME_MAX;
#else
constexpr std::size_t kNameMax = 255;
#endif

}  // namespace

bool pathFits(std::string_view cp932Path) {
    // The limits count the bytes the kernel is given: a character that is
    // one byte in CP932 may be three in UTF-8.
    const std::string host = toHostPath(cp932Path);
    // kPathMax counts the NUL, so with 4096 the longest path that fits has 4095 bytes.
    if (host.size() >= kPathMax) return false;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t slash = host.find('/', start);
        if (slash == std::string::npos) slash = host.size();
        // Each component is measured alone: 86 half-width katakana are 86 bytes in CP932 but 258
        // in UTF-8, over a limit of 255.
        if (slash - start > kNameMax) return false;
        start = slash + 1;
    }
    return true;
}

// stat follows links, so a link to a regular file counts; a path that cannot be examined gives
// false, just like a missing one.
bool fileExists(std::string_view cp932Path) {
    struct stat st;
    return ::stat(toHostPath(cp932Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(std::string_view cp932Path) {
    struct stat st;
    return ::stat(toHostPath(cp932Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty file gives 0; nullopt means no regular file could be examined there.
std::optional<std::uint64_t> fileLength(std::string_view cp932Path) {
    struct stat st;
    if (::stat(toHostPath(cp932Path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool removeFile(std::string_view cp932Path) {
    if (int e = crashPoint()) {
        errno = e;
        return false;
    }
    return ::unlink(toHostPath(cp932Path).c_str()) == 0;
}

bool replaceFile(std::string_view fromCp932, std::string_view toCp932) {
    // rename(2) replaces the target atomically.
    if (int e = crashPoint()) {
        errno = e;
        return false;
    }
    return ::rename(toHostPath(fromCp932).c_str(), toHostPath(toCp932).c_str()) == 0;
}

bool truncateFile(std::string_view cp932Path, std::uint64_t length) {
    if (int e = crashPoint()) {
        errno = e;
        return false;
    }
    return ::truncate(toHostPath(cp932Path).c_str(), static_cast<off_t>(length)) == 0;
}

bool truncateFile(std::FILE* file, std::uint64_t length) {
    // Buffered bytes must reach the descriptor before the cut, or a later flush would write them
    // after it and lengthen the file again.
    if (std::fflush(file) != 0) return false;
    if (int e = crashPoint()) {
        errno = e;
        return false;
    }
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0;
}

bool syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    if (int e = crashPoint()) {
        errno = e;
        return false;
    }
    return ::fsync(::fileno(file)) == 0;
}

bool syncPath(std::string_view cp932Path) { return syncHostFile(toHostPath(cp932Path)); }

bool syncHostFile(const HostPath& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that is not there has nothing to sync and counts as success; any other open error is
    // a failure.
    if (fd < 0) return errno == ENOENT;
    if (int e = crashPoint()) {
        ::close(fd);
        errno = e;
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    // close stands left of && so that the descriptor is given back even when fsync failed.
    return ::close(fd) == 0 && ok;
}

bool syncPaths(const std::vector<std::string>& cp932Paths) {
    bool ok = true;
    std::vector<int> open;
    for (const std::string& path : cp932Paths) {
        int fd = ::open(toHostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file leaves the result as it was, so an earlier failure is kept.
            ok = errno == ENOENT && ok;
            continue;
        }
#ifdef __linux__
        // The device gets every file's data at once; each fdatasync below
        // then waits for what is already on its way.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        open.push_back(fd);
    }
    for (int fd : open) {
        if (int e = crashPoint()) {
            errno = e;
            ok = false;
            // One failure does not stop the rest from being synced, and this descriptor is still
            // closed by the last loop.
            continue;
        }
#ifdef __linux__
        // The data and what is needed to read it back (the length); the
        // times are not the catalogue's.
        ok = ::fdatasync(fd) == 0 && ok;
#else
        ok = ::fsync(fd) == 0 && ok;
#endif
    }
    for (int fd : open) ok = ::close(fd) == 0 && ok;
    return ok;
}

bool syncDirectoryOf(std::string_view cp932Path) { return syncHostDirectoryOf(toHostPath(cp932Path)); }

bool syncHostDirectoryOf(const HostPath& path) {
    std::size_t slash = path.rfind('/');
    // "a.db" gives ".", "/a.db" gives "/", and "data/a.db" gives "data".
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (int e = crashPoint()) {
        ::close(fd);
        errno = e;
        return false;
    }
    // Some file systems cannot sync a directory; what they keep is theirs.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && ok;
}

std::FILE* createTemporaryFile(std::string& cp932Path) {
    const char* base = std::getenv("TMPDIR");
    std::string host = std::string(base && *base ? base : "/tmp") + "/mox-XXXXXX";
    int fd = ::mkstemp(host.data());
    if (fd < 0) return nullptr;
    std::string name = fromHostPath(host);
    // The caller knows the file only by its CP932 name, so that name must convert back to the same
    // host path; a TMPDIR that does not survive the round trip is refused and the file removed.
    std::FILE* file = toHostPath(name) == host ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        ::close(fd);
        ::unlink(host.c_str());
        return nullptr;
    }
    // Set only on success, when the stream owns the descriptor and the caller has the file to
    // remove.
    cp932Path = name;
    return file;
}

}  // namespace mox::platform
