// What the command words write: lines for the user on standard output and
// complaints on standard error, in the terminal's character set (the
// program's own text is CP932). A complaint flushes standard output first,
// so that the two streams come out in the order they were written.
#pragma once

#include <string>
#include <string_view>

#include "core/frontend.h"

namespace mox::console {

// A line on standard output.
void say(std::string_view cp932);
// "mox: " and the line on standard error.
void complain(std::string_view cp932);
// A report written whole to standard output as the result files are; false
// when it could not be written.
bool writeToStandardOutput(const std::string& report);

// The failures of a command without a user, each complained of.
class SaidFailures final : public FailureReport {
public:
    void failure(const Failure& failure) override;
};

}  // namespace mox::console
