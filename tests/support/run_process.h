// Runs a program with the given standard input and environment additions and
// returns what it wrote (POSIX test support).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace mox::testing {

// Forks and execs a program, feeds it the whole input through one pipe, then gathers standard
// output and standard error, in the order they arrive, through another until end of file or the
// timeout. The child is reaped before the result is returned. If a pipe cannot be made, the result
// keeps its defaults: status -1 with timedOut false.
struct ProcessResult {
    std::string output;  // standard output and standard error
    int status = -1;     // exit status, or -1 when killed or timed out
    bool timedOut = false;
    double seconds = 0;
};

// input == nullptr: standard input is /dev/null.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::string* input,
                                const std::vector<std::string>& environment, const std::string& workDir,
                                double timeoutSeconds = 10) {
    ProcessResult result;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (input) {
            dup2(in[0], 0);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        dup2(out[1], 1);
        dup2(out[1], 2);
        // The child goes on with descriptors 0 to 2 alone of the pipes. A copy of in[1] left open
        // here would keep its own standard input from ever ending.
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        // putenv keeps the pointer itself; the strings stay alive in the child until execv takes
        // them over.
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (input) {
        // A child that exits without reading its input would otherwise end the test process by
        // signal; ignored, the write fails and the loop stops.
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input->size()) {
            ssize_t n = write(in[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    close(in[1]);
    char buffer[4096];
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Waiting at most 100 ms brings a silent child back to the timeout check.
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace mox::testing
