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

namespace detail {

// The child's side of a run: standard input from inputFd (/dev/null when
// inputFd is -1), standard output and standard error to outFd and errFd,
// every pipe end in `pipes` closed, then the environment additions (an entry
// without "=" removes that variable) and the working directory.
inline pid_t startProcess(const std::vector<std::string>& argv, int inputFd, int outFd, int errFd,
                          const std::vector<int>& pipes, const std::vector<std::string>& environment,
                          const std::string& workDir) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (inputFd >= 0) {
        dup2(inputFd, 0);
    } else {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
    }
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd : pipes) close(fd);
    for (const std::string& e : environment) {
        if (e.find('=') == std::string::npos) {
            unsetenv(e.c_str());
        } else {
            putenv(const_cast<char*>(e.c_str()));
        }
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Writes all of `input` (if any) into fd, as far as the program reads it,
// and closes fd so that the program sees the end of its input.
inline void feedInput(int fd, const std::string* input) {
    if (input) {
        signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < input->size()) {
            ssize_t n = write(fd, input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
}

}  // namespace detail

// input == nullptr: standard input is /dev/null.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::string* input,
                                const std::vector<std::string>& environment, const std::string& workDir,
                                double timeoutSeconds = 10) {
    ProcessResult result;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = detail::startProcess(argv, input ? in[0] : -1, out[1], out[1], {in[0], in[1], out[0], out[1]},
                                     environment, workDir);
    close(in[0]);
    close(out[1]);
    detail::feedInput(in[1], input);
    char buffer[4096];
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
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
