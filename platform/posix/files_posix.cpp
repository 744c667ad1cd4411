#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/encoding.h"

namespace mox::platform {

bool fileExists(std::string_view cp932Path) {
    struct stat st;
    return ::stat(toHostPath(cp932Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(std::string_view cp932Path) {
    struct stat st;
    return ::stat(toHostPath(cp932Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> fileLength(std::string_view cp932Path) {
    struct stat st;
    if (::stat(toHostPath(cp932Path).c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool removeFile(std::string_view cp932Path) { return ::unlink(toHostPath(cp932Path).c_str()) == 0; }

bool replaceFile(std::string_view fromCp932, std::string_view toCp932) {
    // rename(2) replaces the target atomically.
    return ::rename(toHostPath(fromCp932).c_str(), toHostPath(toCp932).c_str()) == 0;
}

bool truncateFile(std::string_view cp932Path, std::uint64_t length) {
    return ::truncate(toHostPath(cp932Path).c_str(), static_cast<off_t>(length)) == 0;
}

bool truncateFile(std::FILE* file, std::uint64_t length) {
    if (std::fflush(file) != 0) return false;
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0;
}

std::FILE* createTemporaryFile(std::string& cp932Path) {
    const char* base = std::getenv("TMPDIR");
    std::string host = std::string(base && *base ? base : "/tmp") + "/mox-XXXXXX";
    int fd = ::mkstemp(host.data());
    if (fd < 0) return nullptr;
    std::string name = fromHostPath(host);
    std::FILE* file = toHostPath(name) == host ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        ::close(fd);
        ::unlink(host.c_str());
        return nullptr;
    }
    cp932Path = name;
    return file;
}

}  // namespace mox::platform
