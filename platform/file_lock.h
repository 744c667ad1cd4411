// A lock on a file that every program on the machine (and, on a network
// share, every machine) sees: the catalogue's programs take it on the
// database's lock file, exclusive to write and shared to read. POSIX: an
// fcntl record lock on byte 0; Windows: LockFileEx on byte 0. A lock never
// outlives its process.
#pragma once

#include <memory>
#include <string_view>

namespace mox::platform {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Result {
        Taken,
        Busy,        // another process holds a lock that excludes this one
        CannotOpen,  // the lock file can be neither opened nor made
    };

    virtual ~FileLock() = default;  // releases the lock

    // Takes the lock without waiting; the lock file is made when missing.
    static Result acquire(std::string_view cp932Path, Mode mode, std::unique_ptr<FileLock>& lock);
};

}  // namespace mox::platform
