#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/TableCommands.h"
#include "document/TableHistory.h"
#include "fileio/FileIdentity.h"

namespace tablitsa {

class StringGrid;

// Where a journal's changes start from: a load of the grid's file as it was
// then, or the start-up grid when there is no file.
struct JournalBase {
    std::optional<std::string> path;  // file path bytes; nothing: no file
    FileIdentity identity;            // of the file at its load or last write

    bool operator==(const JournalBase&) const = default;
};

// The journal's bytes: a line that names the format and its version, then the
// base and one record per change. Every record (the base included) is its
// payload's length and checksum (4 bytes each, little-endian), then the
// payload, so that a journal cut at any byte still reads up to its last whole
// record. Version 2 writes each change as its effect, an undo as the change
// it applies; version 1 (the previous release) wrote what the user asked
// for, undo and redo included, and is still read.
namespace journal {

constexpr int kVersion = 2;

std::string Header(const JournalBase& base);
// The record of `change` taken forward (made or redone) or back (undone).
std::string Effect(const TableChange& change, Direction direction);
// The whole table, hidden cells included, as records that a replay applies
// all at once or not at all: how a journal starts again when the history no
// longer holds every change since its base. `chunkBytes` bounds each record.
std::string Snapshot(const StringGrid& table, std::size_t chunkBytes = std::size_t{1} << 20);

// The previous release's records, for tests that hold old journals.
namespace v1 {
std::string Header(const JournalBase& base);
std::string CellEdit(int col, int row, std::string_view text);
std::string AddRow();
std::string AddColumn(std::string_view name);
std::string Sort(int col);
std::string Undo();
std::string Redo();
}  // namespace v1

}  // namespace journal

// A version 1 journal's undo and redo: the history's, at replay.
struct UndoStep {};
struct RedoStep {};
// A whole table: the counts and the snapshot records' payloads, in order.
struct TableSnapshot {
    int cols = 0;
    int rows = 0;
    std::vector<std::string_view> parts;
};
// Makes `table` (a fresh one) hold exactly the snapshot's cells and counts.
// Throws std::invalid_argument when a part does not read.
void FillFromSnapshot(const TableSnapshot& snapshot, StringGrid& table);

using JournalStep = std::variant<TableCommand, UndoStep, RedoStep, TableSnapshot>;

// A journal as read back: its base, when the header is whole, and its
// changes up to the first record that is cut off or damaged.
class JournalReader {
public:
    // `bytes` must outlive the reader and the steps it gives.
    explicit JournalReader(std::string_view bytes);

    // Nothing when the bytes do not begin with a whole header of a known
    // version.
    const std::optional<JournalBase>& Base() const { return base_; }
    // The version the first line names (0: no journal's line at all).
    int Version() const { return version_; }
    // Whether the bytes are a journal of a version this program cannot read.
    bool UnknownVersion() const {
        return version_ != 0 && version_ != 1 && version_ != journal::kVersion;
    }
    // Hands every whole step to `step` in order; gives how many. A snapshot
    // cut off before its end ends the journal before it.
    std::size_t ForEachStep(const std::function<void(JournalStep&&)>& step) const;
    // How many whole steps the journal holds.
    std::size_t Changes() const;

private:
    std::string_view bytes_;
    std::optional<JournalBase> base_;
    int version_ = 0;
    std::size_t changesStart_ = 0;
};

}  // namespace tablitsa
