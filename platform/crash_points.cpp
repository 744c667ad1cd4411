/*
 * Counts calls to crashPoint() and makes the chosen one end the process or return an error.
 */
#include <cstdlib>

#include "platform/files.h"

namespace mox::platform {

namespace {

unsigned long passed = 0;
unsigned long stopAt = 0;
unsigned long failAt = 0;
int failWith = 0;

}  // namespace

int crashPoint() {
    ++passed;
    // _Exit skips destructors and atexit handlers.
    if (stopAt != 0 && passed == stopAt) std::_Exit(kCrashStatus);
    if (failAt != 0 && passed == failAt) return failWith;
    return 0;
}

void stopAtCrashPoint(unsigned long n) {
    passed = 0;
    stopAt = n;
}

void failAtCrashPoint(unsigned long n, int error) {
    // Counting restarts, so n = 1 fails the next call; 0 fails none.
    passed = 0;
    failAt = n;
    failWith = error;
}

unsigned long crashPointsPassed() { return passed; }

}  // namespace mox::platform
