#pragma once

// A settings hive as the program finds it after a run that opened a table.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/Registry.h"

namespace tablitsa::test {

// The counts the program writes beside a table's path on Open.
inline constexpr int kRememberedRows = 10;
inline constexpr int kRememberedColumns = 8;

// Makes the folders above the program's key, as an installed hive has them:
// the program makes its own key there, never the hive.
inline void PrepareHive(const std::filesystem::path& hive) {
    std::filesystem::create_directories(hive / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
}

// Writes the settings a run that opened `table` leaves: its path and the
// counts; the next start loads that table.
inline void RememberTable(const std::filesystem::path& hive, const std::string& table,
                          int rows = kRememberedRows, int columns = kRememberedColumns) {
    Registry settings(hive);
    ASSERT_TRUE(settings.OpenKey("SOFTWARE\\Mervex", true));
    settings.WriteString("BaseFilePath", table);
    settings.WriteInteger("countRows", rows);
    settings.WriteInteger("countColumns", columns);
}

}  // namespace tablitsa::test
