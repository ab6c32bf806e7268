#pragma once

// Forked children for tests that need another user's rights or limits of
// their own: root passes every permission check, and a limit must not bind
// the test runner.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TABLITSA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABLITSA_UNDER_ASAN 1
#endif
#endif

namespace tablitsa::test {

// Checks made in a child, reported through its exit code; each failure is
// printed to stderr, which the test output shows.
struct ChildChecks {
    int failed = 0;
    void Expect(bool ok, const char* what, const char* file, int line) {
        if (!ok) {
            ++failed;
            std::fprintf(stderr, "%s:%d: check failed in the child: %s\n", file, line, what);
        }
    }
};
#define CHILD_EXPECT(c, cond) (c).Expect((cond), #cond, __FILE__, __LINE__)

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;  // a second unprivileged user

struct ChildOptions {
    // Give up root for this unprivileged user: root passes every permission
    // check.
    std::optional<uid_t> asUser;
    // Address space allowed beyond what the child already maps. Not under
    // AddressSanitizer, whose shadow memory takes terabytes of address space.
    std::optional<std::size_t> extraAddressSpace;
    // A file-size limit; SIGXFSZ is ignored so a write past it fails with EFBIG.
    std::optional<rlim_t> fileSizeLimit;
    // Variables set in the child's environment (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // A child still running after this long has hung (a load that never ends);
    // far beyond what any case needs.
    unsigned hangSeconds = 300;
};

inline std::size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `body` in a forked child with the options' limits and rights. Failed
// checks, an exception, a crash and a hang all fail the calling test.
inline void RunInChild(const std::string& what, const ChildOptions& options,
                       const std::function<void(ChildChecks&)>& body) {
    SCOPED_TRACE(what);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(options.hangSeconds);
        const uid_t user = options.asUser.value_or(0);
        if (options.asUser && (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
                               ::setresuid(user, user, user) != 0 || ::geteuid() != user)) {
            ::_exit(101);
        }
#ifndef TABLITSA_UNDER_ASAN
        if (options.extraAddressSpace) {
            const rlim_t limit = MappedBytes() + *options.extraAddressSpace;
            const struct rlimit as = {limit, limit};
            if (::setrlimit(RLIMIT_AS, &as) != 0) {
                ::_exit(102);
            }
        }
#endif
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit fsize {};
            ::getrlimit(RLIMIT_FSIZE, &fsize);
            fsize.rlim_cur = *options.fileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
                ::_exit(102);
            }
        }
        ChildChecks checks;
        try {
            body(checks);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: the child threw: %s\n", what.c_str(), e.what());
            std::fflush(stderr);
            ::_exit(100);
        }
        std::fflush(nullptr);
        ::_exit(std::min(checks.failed, 99));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << (WTERMSIG(status) == SIGALRM ? "the child hung"
                                                      : "the child died of signal ")
                      << (WTERMSIG(status) == SIGALRM ? "" : std::to_string(WTERMSIG(status)));
        return;
    }
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 101) << "the child could not give up root";
    EXPECT_NE(code, 102) << "the child could not set its limits";
    EXPECT_NE(code, 100) << "the child threw (its message is above)";
    EXPECT_EQ(code, 0) << code << " checks failed in the child (their messages are above)";
}

// Whether a forked child can give up root: false when the tests do not run as
// root, which is the only way to see "may not write" as an error.
inline bool CanTestAnotherUser() {
    return ::geteuid() == 0;
}

// Starts `body` in a forked child that runs beside the test (several
// processes at once); the child ends with body's result, 100 if it threw.
inline pid_t Spawn(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "process %d threw: %s\n", ::getpid(), e.what());
        }
        ::_exit(code);
    }
    return pid;
}

// Waits for a spawned child: its exit code, or -1 when it died of a signal.
inline int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace tablitsa::test
