// Runs a program as runProcess does, keeping its standard output and its
// standard error apart: a script reads the one and a user sees the other
// (POSIX test support).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace mox::testing {

struct StreamsResult {
    std::string out;     // standard output
    std::string err;     // standard error
    int status = -1;     // exit status, or -1 when killed or timed out
    bool timedOut = false;
};

// input == nullptr: standard input is /dev/null. `environment` entries are
// added to the program's environment; an entry without "=" removes that
// variable.
inline StreamsResult runProcessStreams(const std::vector<std::string>& argv, const std::string* input,
                                       const std::vector<std::string>& environment, const std::string& workDir,
                                       double timeoutSeconds = 30) {
    StreamsResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = detail::startProcess(argv, input ? in[0] : -1, out[1], err[1],
                                     {in[0], in[1], out[0], out[1], err[0], err[1]}, environment, workDir);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    detail::feedInput(in[1], input);
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(streams, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            close(streams[i].fd);
            streams[i].fd = -1;
            --open;
        }
    }
    for (const pollfd& p : streams) {
        if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace mox::testing
