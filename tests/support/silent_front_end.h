// A front end that shows nothing and answers every question with its
// default, for tests and benches of the core alone. Failures can be kept
// (the store's tests look at them) or written to standard error (benches).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"
#include "core/messages.h"

namespace mox::testing {

class SilentFrontEnd : public FrontEnd {
public:
    explicit SilentFrontEnd(bool failuresToStandardError = false) : toStandardError_(failuresToStandardError) {}

    int ask(const Question& question) override { return question.defaultAnswer; }
    void failure(const Failure& failure) override {
        std::string text = messages::boxText(failure);
        if (toStandardError_) std::fprintf(stderr, "failure: %s\n", text.c_str());
        failures.push_back(text);
    }
    void status(const Status&) override {}
    void logLine(std::string_view) override {}
    void progressStart(std::string_view, std::uint32_t) override {}
    void progressStep(long) override {}
    void passStart(std::uint32_t, std::string_view) override {}
    void passProgress(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void passEnd() override {}
    bool goOn() override { return true; }
    void prescanStep(std::string_view, char) override {}
    void prescanHits(std::uint32_t) override {}
    void volumeCount(std::string_view, int) override {}
    int chooseDrive(const DrivePrompt&) override { return kEsc; }
    std::string promptLine(const LinePrompt&) override { return {}; }
    void diskDone(const DiskSummary&) override {}

    std::vector<std::string> failures;

private:
    bool toStandardError_;
};

}  // namespace mox::testing
