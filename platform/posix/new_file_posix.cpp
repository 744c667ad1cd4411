/*
 * Creates a file in a directory so that its name appears only once the contents are complete. The
 * bytes go to a temporary beside the target, are synced and stamped, and the temporary is then
 * linked or renamed to the final name. The overload taking a string wraps it in a producer and
 * leaves the work to the other one. CP932 names become host paths before any system call sees
 * them.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

namespace {

// Empty means the current directory: joined as it stands, "" + "/" + name would land in the root.
std::string hostDirectory(std::string_view cp932Directory) {
    return cp932Directory.empty() ? std::string(".") : toHostPath(cp932Directory);
}

// DOS keeps local time; the host's clock counts from the epoch.
std::time_t hostTime(DosDateTime stamp) {
    std::tm fields{};
    // tm_year counts from 1900 and DOS from 1980, hence 80: date 0x5A21 gives year 80 + 45, month
    // 1 - 1 and day 1, which is 1 January 2025.
    fields.tm_year = 80 + (stamp.date >> 9);
    fields.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    fields.tm_mday = stamp.date & 0x1F;
    fields.tm_hour = stamp.time >> 11;
    fields.tm_min = (stamp.time >> 5) & 0x3F;
    fields.tm_sec = (stamp.time & 0x1F) * 2;
    // -1 leaves it to mktime to find whether daylight saving applied.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool nameTaken(std::string_view cp932Directory, std::string_view cp932Name) {
    struct stat st;
    const std::string path = hostDirectory(cp932Directory) + "/" + toHostPath(cp932Name);
    // lstat, so that a dangling link counts as a taken name too.
    return ::lstat(path.c_str(), &st) == 0;
}

NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name, std::string_view bytes,
                           DosDateTime stamp, bool replace) {
    return writeNewFile(
        cp932Directory, cp932Name, [bytes](const BytesSink& write) { return write(bytes); }, stamp, replace);
}

NewFileResult writeNewFile(std::string_view cp932Directory, std::string_view cp932Name,
                           const std::function<bool(const BytesSink&)>& produce, DosDateTime stamp, bool replace) {
    const std::string directory = hostDirectory(cp932Directory);
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NewFileResult::NotFound;
    const std::string target = directory + "/" + toHostPath(cp932Name);

    std::random_device random;
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name already there, so a collision draws another number; any other error
    // ends the attempts at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = directory + "/.mox-" + std::to_string(random()) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return NewFileResult::Failed;
    }
    if (fd < 0) return NewFileResult::Failed;
    const std::time_t when = hostTime(stamp);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // A date of 0 is no date (DOS counts days from 1): the file keeps the
    // time it was written.
    bool written = true;
    // Once a piece fails, written stays false and later pieces are skipped, even if the producer
    // ignores the result.
    const bool given = produce([&](std::string_view piece) { return written = written && writeAll(fd, piece); });
    // The times are set after the last write, which would otherwise change them again.
    bool whole = given && written && ::fsync(fd) == 0 && (stamp.date == 0 || ::futimens(fd, times) == 0);
    // close stands first so that it runs even when whole is already false.
    whole = ::close(fd) == 0 && whole;
    if (!whole) {
        ::unlink(temporary.c_str());
        return NewFileResult::Failed;
    }

    NewFileResult result = NewFileResult::Written;
    if (replace) {
        // rename(2) replaces a link itself, not what it points at.
        if (::rename(temporary.c_str(), target.c_str()) != 0) result = NewFileResult::Failed;
    } else if (::link(temporary.c_str(), target.c_str()) == 0) {
        // link(2) never replaces a name, and counts a dangling link as one.
        ::unlink(temporary.c_str());
    } else if (errno == EEXIST) {
        result = NewFileResult::Exists;
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) {
        // A file system without hard links (FAT, some network ones): the
        // name is tested first, which leaves a moment between test and
        // rename that the link closes elsewhere.
        if (::lstat(target.c_str(), &st) == 0) {
            result = NewFileResult::Exists;
        } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
            result = NewFileResult::Failed;
        }
    } else {
        result = NewFileResult::Failed;
    }
    // After success the temporary's name is already gone, by rename or unlink.
    if (result != NewFileResult::Written) ::unlink(temporary.c_str());
    syncDirectory(directory);
    return result;
}

}  // namespace mox::platform
