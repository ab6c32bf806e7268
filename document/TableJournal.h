#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FileIdentity.h"

namespace tablitsa {

class StringGrid;

// Where a journal's changes start from: a load of the grid's file as it was
// then, or the start-up grid when there is no file.
struct JournalBase {
    std::optional<std::string> path;  // file path bytes; nothing: no file
    FileIdentity identity;            // of the file at its load or last write

    bool operator==(const JournalBase&) const = default;
};

// What replaying a journal does, change by change, in order. The window
// replays through its own commands (and its history); tests through a plain
// grid (GridJournalTarget).
class JournalReplayTarget {
public:
    virtual ~JournalReplayTarget() = default;
    // The edit of one cell gave it `text`.
    virtual void SetCell(int col, int row, std::string_view text) = 0;
    // Add row.
    virtual void AddRow() = 0;
    // Add column, with `name` as it went into the title cell.
    virtual void AddColumn(std::string_view name) = 0;
    // A sort of the data rows by column `col` that moved rows.
    virtual void SortByColumn(int col) = 0;
    // The last change was undone; the last change undone was redone.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
};

// The journal's bytes: a header that names the format and the base, then one
// record per change. Every record (the base included) is its payload's length
// and CRC-32 (4 bytes each, little-endian), then the payload, so that a
// journal cut at any byte still reads up to its last whole record.
namespace journal {

std::string Header(const JournalBase& base);
std::string CellEdit(int col, int row, std::string_view text);
std::string AddRow();
std::string AddColumn(std::string_view name);
std::string Sort(int col);
std::string Undo();
std::string Redo();

}  // namespace journal

// A journal as read back: its base, when the header is whole, and its
// changes up to the first record that is cut off or damaged.
class JournalReader {
public:
    // `bytes` must outlive the reader.
    explicit JournalReader(std::string_view bytes);

    // Nothing when the bytes do not begin with a whole header.
    const std::optional<JournalBase>& Base() const { return base_; }
    // Replays every whole change in order onto `target`; gives how many. The
    // exceptions of `target` pass through.
    std::size_t Replay(JournalReplayTarget& target) const;
    // How many whole changes the journal holds.
    std::size_t Changes() const;

private:
    std::string_view bytes_;
    std::optional<JournalBase> base_;
    std::size_t changesStart_ = 0;
};

// Replays changes onto a plain grid as the window makes them: a row and a
// column added at the end of the counts, the name written into the new
// column's title cell (one space for an empty name), rows sorted as the sort
// does. Has no history: Undo and Redo throw std::logic_error.
class GridJournalTarget : public JournalReplayTarget {
public:
    explicit GridJournalTarget(StringGrid& grid) : grid_(grid) {}
    void SetCell(int col, int row, std::string_view text) override;
    void AddRow() override;
    void AddColumn(std::string_view name) override;
    void SortByColumn(int col) override;
    void Undo() override;
    void Redo() override;

private:
    StringGrid& grid_;
};

}  // namespace tablitsa
