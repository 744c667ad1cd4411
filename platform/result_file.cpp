/*
 * Converts CP932 report text to the terminal's character set and writes it to a named file, a
 * temporary file or standard output. Each opening call first closes the previous target and clears
 * the failure flag. Failed writes only set that flag, which the close reports.
 */
#include "platform/result_file.h"

#include <string>

#include "platform/files.h"
#include "platform/host.h"

namespace mox::platform {

ResultFileWriter::ResultFileWriter() : converter_(terminalCharset()) {}

ResultFileWriter::~ResultFileWriter() { close(); }

bool ResultFileWriter::open(std::string_view cp932Path) {
    close();
    failed_ = false;
    file_ = openFile(cp932Path, "wb");
    return file_ != nullptr;
}

bool ResultFileWriter::openTemporary(std::string& cp932Path) {
    close();
    failed_ = false;
    file_ = createTemporaryFile(cp932Path);
    return file_ != nullptr;
}

bool ResultFileWriter::openStandardOutput() {
    close();
    failed_ = false;
    file_ = stdout;
    standardOutput_ = true;
    return true;
}

void ResultFileWriter::write(std::string_view cp932) {
    if (!file_) return;
    std::string host = converter_.convert(cp932);
    std::string_view lineEnd = standardOutput_ ? std::string_view("\n") : textLineEnd();
    if (lineEnd != "\n") {
        std::string withEnds;
        // Room for one added byte per 32: 3200 bytes reserve 3300, and shorter lines make it grow.
        withEnds.reserve(host.size() + host.size() / 32);
        for (char c : host) {
            if (c == '\n') withEnds += lineEnd;
            else withEnds += c;
        }
        host.swap(withEnds);
    }
    if (!host.empty() && std::fwrite(host.data(), 1, host.size(), file_) != host.size()) failed_ = true;
}

bool ResultFileWriter::close() {
    // A repeated close gives the first one's result again.
    if (!file_) return !failed_;
    std::string rest = converter_.finish();
    if (!rest.empty() && std::fwrite(rest.data(), 1, rest.size(), file_) != rest.size()) failed_ = true;
    // Buffered bytes may fail only here, so the flush counts too.
    if (standardOutput_) {
        if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    } else if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    standardOutput_ = false;
    return !failed_;
}

}  // namespace mox::platform
