/*
 * Converts CP932 text to the terminal's character set and writes it at once, while a whole report
 * goes through the result-file writer instead.
 */
#include "console/command_output.h"

#include <cstdio>

#include "core/messages.h"
#include "platform/cp932.h"
#include "platform/encoding.h"
#include "platform/result_file.h"

namespace mox::console {

namespace {

void writeTo(std::FILE* stream, std::string_view cp932) {
    const std::string host = platform::fromCp932(cp932, platform::terminalCharset());
    std::fwrite(host.data(), 1, host.size(), stream);
    // Flushed on each call, so a line is not left waiting in the stream's buffer while the program
    // works on.
    std::fflush(stream);
}

}  // namespace

void say(std::string_view cp932) { writeTo(stdout, std::string(cp932) + "\n"); }

void complain(std::string_view cp932) {
    std::fflush(stdout);
    writeTo(stderr, "mox: " + std::string(cp932) + "\n");
}

bool writeToStandardOutput(const std::string& report) {
    platform::ResultFileWriter out;
    out.openStandardOutput();
    out.write(report);
    // The answer is the one close gives.
    return out.close();
}

void SaidFailures::failure(const Failure& failure) { complain(messages::boxText(failure)); }

}  // namespace mox::console
