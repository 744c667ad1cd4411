// The benchmarks' front end: shows nothing, answers every question with its
// default; a report (an error of the store) goes to standard error.
#pragma once

#include <cstdio>
#include <string_view>

#include "tests/support/recording_front_end.h"

namespace mox::bench {

class QuietFrontEnd : public testing::RecordingFrontEnd {
public:
    void print(std::string_view) override {}
    void report(Marker, std::string_view text) override {
        std::fprintf(stderr, "report: %.*s", static_cast<int>(text.size()), text.data());
    }
};

}  // namespace mox::bench
