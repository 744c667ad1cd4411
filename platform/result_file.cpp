/*
 * Converts CP932 report text to the terminal's character set and sends it to one target at a time:
 * a file written at explicit offsets, a temporary file or standard output. write() converts and
 * put() stores; the first failure stays in failed_, stops further output and is returned by
 * close().
 */
#include "platform/result_file.h"

#include <string>

#include "platform/files.h"
#include "platform/host.h"

namespace mox::platform {

ResultFileWriter::ResultFileWriter() : converter_(terminalCharset()) {}

ResultFileWriter::~ResultFileWriter() { close(); }

bool ResultFileWriter::open(std::string_view cp932Path) {
    // Comes before failed_ is cleared, since closing the previous target may set it.
    close();
    failed_ = false;
    written_ = 0;
    own_ = createOwnFile(toHostPath(cp932Path));
    return own_ != nullptr;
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
    if (!isOpen()) return;
    std::string host = converter_.convert(cp932);
    std::string_view lineEnd = standardOutput_ ? std::string_view("\n") : textLineEnd();
    if (lineEnd != "\n") {
        std::string withEnds;
        // Room for one extra byte in 32: 3200 bytes reserve 3300, and more line ends just make the
        // string grow.
        withEnds.reserve(host.size() + host.size() / 32);
        for (char c : host) {
            if (c == '\n') withEnds += lineEnd;
            else withEnds += c;
        }
        host.swap(withEnds);
    }
    put(host);
}

void ResultFileWriter::put(std::string_view host) {
    // After a failed write nothing more: the file is already told short.
    if (host.empty() || failed_) return;
    if (own_) {
        if (!own_->writeAt(written_, host.data(), host.size())) failed_ = true;
        written_ += host.size();
    } else if (std::fwrite(host.data(), 1, host.size(), file_) != host.size()) {
        failed_ = true;
    }
}

bool ResultFileWriter::close() {
    if (!isOpen()) return !failed_;
    // What the converter still returns must go out while the target is open.
    put(converter_.finish());
    if (own_) {
        if (!own_->close()) failed_ = true;
        own_.reset();
    } else if (standardOutput_) {
        // Standard output is only flushed; ferror also catches an earlier write error.
        if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    } else if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    standardOutput_ = false;
    return !failed_;
}

}  // namespace mox::platform
