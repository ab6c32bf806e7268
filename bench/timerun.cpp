// Runs one command and reports its wall time and peak memory:
//   tablitsa-timerun [--stdout FILE] -- COMMAND ARGS...
// prints "wall_ms=N.NNN max_rss_mb=N exit=N" on stderr. The command's standard
// input is /dev/null; its standard output goes to FILE when given.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BenchArguments.h"

// Forks a child that redirects its descriptors and becomes the command, while the parent waits for
// it and reports. The clock runs from before the fork until the wait returns, so the wall time
// includes starting the process. The parent then ends with the command's own code, which lets a
// calling script test it as if it had run the command directly.
int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<tablitsa::bench::Arguments> arguments = tablitsa::bench::ReadArguments(
        argc, argv,
        {.usage = "usage: tablitsa-timerun [--stdout FILE] -- COMMAND ARGS...\n"
                  "Runs COMMAND with its standard input from /dev/null and its standard\n"
                  "output to FILE when given, then prints on standard error\n"
                  "\"wall_ms=N.NNN max_rss_mb=N exit=N\" and ends with the command's exit code.",
         .options = {{"--stdout", true}},
         .minOperands = 1,
         .maxOperands = static_cast<std::size_t>(argc)},
        &exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::optional<std::string> stdoutFile = arguments->Value("--stdout");
    const char* outPath = stdoutFile ? stdoutFile->c_str() : nullptr;
    std::vector<char*> command;
    for (const std::string& operand : arguments->operands) {
        // execvp wants char*, hence the cast; the pointers borrow from `arguments`, which must
        // outlive the exec.
        command.push_back(const_cast<char*>(operand.c_str()));
    }
    // execvp finds the end of the argument list by this null pointer.
    command.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) {
            ::dup2(in, 0);
        }
        if (outPath != nullptr) {
            // Opened in the child, so the parent's own standard output stays as it was. On failure
            // the command never runs and the report shows exit=127.
            const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) {
                std::perror(outPath);
                ::_exit(127);
            }
            ::dup2(out, 1);
        }
        ::execvp(command[0], command.data());
        // Reached only when execvp fails, since on success it does not return.
        std::perror(command[0]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the exit status and this child's resource usage in one call.
    if (::wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    const double ms = std::chrono::duration<double, std::milli>(wall).count();
    // A command killed by a signal gets 128 plus its number: signal 9 gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "wall_ms=%.3f max_rss_mb=%ld exit=%d\n", ms, usage.ru_maxrss / 1024, code);
    return code;
}
