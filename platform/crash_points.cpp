/*
 * Counts passes through marked points and ends the process at a chosen one, without running
 * destructors or exit handlers.
 */
#include <cstdlib>

#include "platform/files.h"

namespace mox::platform {

namespace {

unsigned long passed = 0;
unsigned long stopAt = 0;

}  // namespace

void crashPoint() {
    ++passed;
    if (stopAt != 0 && passed == stopAt) std::_Exit(kCrashStatus);
}

void stopAtCrashPoint(unsigned long n) {
    passed = 0;
    stopAt = n;
}

unsigned long crashPointsPassed() { return passed; }

}  // namespace mox::platform
