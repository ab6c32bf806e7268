#pragma once

// Helpers for tests that break things on purpose: scratch folders another
// user can reach, and forked children that run with limits or without root.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TABLITSA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABLITSA_UNDER_ASAN 1
#endif
#endif

namespace tablitsa::faults {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << p;
}

// The names in a folder, sorted: a failed save must leave no temporary file.
inline std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder that other users may enter (mkdtemp makes it 0700).
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tablitsa-faults-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        fs::permissions(path_, fs::perms(0755));
    }
    ~TempDir() {
        std::error_code ec;
        // Folders a test made read-only must not keep their files.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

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

struct ChildOptions {
    // Give up root for nobody (65534): root passes every permission check.
    bool asNobody = false;
    // Address space allowed beyond what the child already maps. Not under
    // AddressSanitizer, whose shadow memory takes terabytes of address space.
    std::optional<std::size_t> extraAddressSpace;
    // A file-size limit; SIGXFSZ is ignored so a write past it fails with EFBIG.
    std::optional<rlim_t> fileSizeLimit;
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
        if (options.asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0 || ::geteuid() != kNobody)) {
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
        ADD_FAILURE() << (WTERMSIG(status) == SIGALRM ? "the child hung" : "the child died of signal ")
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

}  // namespace tablitsa::faults
