// The result file of a report: a text file that the user's viewer, printer
// and editor read, so it is written in the terminal's character set with the
// host's line ends (UTF-8 and LF on POSIX; CP932 and CR LF on Windows). The
// report itself is built in CP932 with "\n" line ends.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/defaults.h"
#include "platform/encoding.h"

namespace mox::platform {

class ResultFileWriter {
public:
    ResultFileWriter();
    ~ResultFileWriter();
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;

    // Creates or empties the file; false when it cannot be opened.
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
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    bool standardOutput_ = false;
    OutputConverter converter_;
    bool failed_ = false;
};

}  // namespace mox::platform
