#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "settings/Registry.h"

namespace tablitsa {

// The window's settings: the table file to load at the next start and the two
// table sizes up to which the window grows with its table, kept in the
// program's key SOFTWARE\Mervex of a settings hive. Each access opens the key
// afresh, starting on the machine-wide root with "SOFTWARE" opened, never
// created. When that fails the program's key counts as absent: nothing is
// ever read from or written to the root itself. A key that exists but cannot
// be opened counts as absent too.
class WindowSettings {
public:
    // The access at window creation: the key stays open as long as this
    // lives, through the load that follows the reads.
    class AtStart {
    public:
        // Whether the program's key exists; nothing is read otherwise.
        bool Found() const { return opened_; }
        // Reads BaseFilePath, countRows and countColumns, in this order, each
        // into its variable as soon as it is read: when a read fails, the
        // variables not yet reached keep their values. Throws SettingsError.
        void Read(std::string& tablePath, std::int32_t& countRows,
                  std::int32_t& countColumns) const;

    private:
        friend class WindowSettings;
        AtStart(Registry values, bool opened) : values_(std::move(values)), opened_(opened) {}

        Registry values_;
        bool opened_;
    };

    // The settings in the hive folder `hive`.
    explicit WindowSettings(std::filesystem::path hive) : hive_(std::move(hive)) {}

    // Opens the key for the access at window creation; never creates it.
    AtStart OpenAtStart() const;
    // The stored BaseFilePath, for a load that has no path and for Save;
    // nullopt when the key is absent. Throws SettingsError.
    std::optional<std::string> StoredTablePath() const;
    // At Open: writes BaseFilePath, countColumns and countRows, in this
    // order, creating the key when it is missing. Throws SettingsError when
    // the key cannot be opened or created, or a value cannot be written (the
    // first write's error names its value when "SOFTWARE" did not open).
    void RememberTable(const std::string& tablePath, std::int32_t countColumns,
                       std::int32_t countRows) const;

private:
    std::filesystem::path hive_;
};

}  // namespace tablitsa
