#pragma once

// The shared test helpers under the names the fault tests use.

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFiles.h"

namespace tablitsa::faults {

namespace fs = std::filesystem;
using tablitsa::test::CanTestAnotherUser;
using tablitsa::test::ChildChecks;
using tablitsa::test::ChildOptions;
using tablitsa::test::kNobody;
using tablitsa::test::NamesIn;
using tablitsa::test::ReadFile;
using tablitsa::test::RunInChild;
using tablitsa::test::TempDir;
using tablitsa::test::WriteFile;

// The window fault tests' name for NamesIn.
inline std::vector<std::string> Entries(const fs::path& dir) {
    return tablitsa::test::NamesIn(dir);
}

}  // namespace tablitsa::faults
