#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/encoding.h"

namespace mox::platform {

namespace {

std::string hostInterpreter() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/bin/sh";
}

// Runs the interpreter with the given arguments and waits, as system(3)
// does: Ctrl-C and Ctrl-\ reach the command, not the program.
std::string failure;

int runInterpreterWith(const std::vector<std::string>& arguments) {
    failure.clear();
    std::vector<std::string> words{hostInterpreter()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int failurePipe[2];
    if (pipe2(failurePipe, O_CLOEXEC) != 0) {
        failure = "pipe2: " + std::string(std::strerror(errno));
        return -1;
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInt {}, oldQuit {};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigset_t childSignal, oldMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &oldMask);

    std::fflush(nullptr);
    suspendConsole();
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        close(failurePipe[0]);
        execvp(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = ::write(failurePipe[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(failurePipe[1]);

    int result = -1;
    if (pid < 0) failure = "fork: " + std::string(std::strerror(errno));
    if (pid > 0) {
        int error = 0;
        ssize_t n;
        do n = ::read(failurePipe[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        int status = 0;
        pid_t waited;
        do waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof error) && waited == pid) {
            // A command killed by a signal gives the shell's 128 + signal.
            if (WIFEXITED(status)) result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
        } else if (n == static_cast<ssize_t>(sizeof error)) {
            failure = argv[0] + std::string(": ") + std::strerror(error);
        } else {
            failure = "waitpid: " + std::string(std::strerror(errno));
        }
    }
    close(failurePipe[0]);

    resumeConsole();
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
}

}  // namespace

std::string commandInterpreter() { return fromHostPath(hostInterpreter()); }

int runCommandLine(std::string_view cp932Command) {
    // UTF-8 like every host path: the file names in the command must be the
    // names under which the program made its files.
    return runInterpreterWith({"-c", toHostPath(cp932Command)});
}

int runInterpreter() { return runInterpreterWith({}); }

std::string lastRunFailure() { return failure; }

bool commandNotFound(int status) { return status == -1 || status == 126 || status == 127; }

}  // namespace mox::platform
