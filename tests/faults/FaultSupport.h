#pragma once

// Helpers for tests that break things on purpose: scratch folders another
// user can reach; the forked children come from ChildProcess.h.

#include <sys/stat.h>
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

#include "ChildProcess.h"

namespace tablitsa::faults {

namespace fs = std::filesystem;
using tablitsa::test::ChildChecks;
using tablitsa::test::ChildOptions;
using tablitsa::test::kNobody;
using tablitsa::test::RunInChild;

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

// Whether a forked child can give up root: false when the tests do not run as
// root, which is the only way to see "may not write" as an error.
inline bool CanTestAnotherUser() {
    return ::geteuid() == 0;
}

}  // namespace tablitsa::faults
