// The benchmarks' front end: shows nothing, answers every question with its
// default; a failure (an error of the store) goes to standard error.
#pragma once

#include "tests/support/silent_front_end.h"

namespace mox::bench {

class QuietFrontEnd : public testing::SilentFrontEnd {
public:
    QuietFrontEnd() : SilentFrontEnd(true) {}
};

}  // namespace mox::bench
