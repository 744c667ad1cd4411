// The result file of a report: a text file that the user's viewer, printer
// and editor read, so it is written in the terminal's character set with the
// host's line ends (UTF-8 and LF on POSIX; CP932 and CR LF on Windows). The
// report itself is built in CP932 with "\n" line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/defaults.h"
#include "platform/encoding.h"
#include "platform/file.h"

namespace mox::platform {

class ResultFileWriter {
public:
    ResultFileWriter();
    ~ResultFileWriter();
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;

    // Makes the file new beside the database, readable by this user only
    // (createOwnFile of file.h): one left there by an earlier run is removed
    // first, and a link or anything else that is no plain file at the path
    // is refused and left as it is. False when it cannot be made.
    bool open(std::string_view cp932Path);
    // Creates a file of a new name in the host's temporary directory instead
    // (createTemporaryFile of files.h); its path goes to `cp932Path`.
    bool openTemporary(std::string& cp932Path);
    // Writes to the program's standard output instead (left open at the
    // close; its own text mode gives the host's line ends).
    bool openStandardOutput();
    void write(std::string_view cp932);
    // Flushes and closes; false when something could not be written.
    bool close();
    bool isOpen() const { return file_ != nullptr || own_ != nullptr; }

private:
    void put(std::string_view host);

    std::unique_ptr<File> own_;  // the file of open()
    std::uint64_t written_ = 0;
    std::FILE* file_ = nullptr;  // the temporary file or the standard output
    bool standardOutput_ = false;
    OutputConverter converter_;
    bool failed_ = false;
};

}  // namespace mox::platform
