// Runs one command and reports its wall time and peak memory:
//   tablitsa-timerun [--stdout FILE] -- COMMAND ARGS...
// prints "wall_ms=N.NNN max_rss_mb=N exit=N" on stderr. The command's standard
// input is /dev/null; its standard output goes to FILE when given.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) {
        if (std::strcmp(argv[first], "--stdout") == 0 && first + 1 < argc) {
            outPath = argv[first + 1];
            first += 2;
        } else {
            std::fprintf(stderr, "usage: %s [--stdout FILE] -- COMMAND ARGS...\n", argv[0]);
            return 2;
        }
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--stdout FILE] -- COMMAND ARGS...\n", argv[0]);
        return 2;
    }
    char** command = argv + first + 1;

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
            const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) {
                std::perror(outPath);
                ::_exit(127);
            }
            ::dup2(out, 1);
        }
        ::execvp(command[0], command);
        std::perror(command[0]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    const double ms = std::chrono::duration<double, std::milli>(wall).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "wall_ms=%.3f max_rss_mb=%ld exit=%d\n", ms, usage.ru_maxrss / 1024, code);
    return code;
}
