// Drives the host console for console_pty_test: each argument is one step,
// and every step prints a marker before it waits, so the test knows when to
// type. Results are printed as "=<value>\n".
//   text   prints a CP932 text (to see the conversion)
//   key    read key            poll   poll key
//   line   read line (80), printed as hex of its CP932 bytes
//   ahead  waits until two bytes are typed, then reads a key
//   remove:PATH  PATH (ASCII) is to go when a signal ends the probe
//   busy   prints "[busy]", then neither prints nor reads for 3 seconds,
//          then prints "[awake]"
//   raise:TERM  prints "[held]", then sends itself SIGTERM at once
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "platform/console.h"
#include "platform/cp932.h"

namespace {

std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += mox::format("%02x", c);
    return out;
}

void waitForTypedBytes(int count) {
    int waiting = 0;
    for (int ms = 0; ms < 10000 && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting < count; ++ms)
        usleep(1000);
}

// Busy for `ms` milliseconds, whatever signals come meanwhile.
void stayBusy(long ms) {
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        usleep(10000);
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

}  // namespace

int main(int argc, char** argv) {
    auto& console = mox::platform::hostConsole();
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        if (step == "text") {
            console.write("表示①\n");
        } else if (step == "key" || step == "ahead") {
            if (step == "ahead") {
                console.write("[ahead]");
                waitForTypedBytes(2);
            }
            console.write("[key]");
            console.write(mox::format("=%d\n", console.readKey()));
        } else if (step.rfind("remove:", 0) == 0) {
            mox::platform::removeWhenInterrupted(step.substr(7));
        } else if (step == "poll") {
            console.write("[poll]");
            console.write(mox::format("=%d\n", console.pollKey()));
        } else if (step == "busy") {
            console.write("[busy]");
            stayBusy(3000);
            console.write("[awake]");
        } else if (step == "raise:TERM") {
            console.write("[held]");
            std::raise(SIGTERM);
        } else if (step == "line") {
            console.write("[line]");
            console.write("=" + hex(console.readLine(80)) + "\n");
        }
    }
    console.write("[done]\n");
    return 0;
}
