#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/format/EncodingDetect.h"
#include "table/format/LoadFinding.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/CellStore.h"

namespace tablitsa {

class Progress;
class StringGrid;

// The lines of a table file, trimmed. Owns the file's bytes; the lines are
// views into them and stay valid as long as this object (moves included).
class TableFileLines {
public:
    TableFileLines() = default;

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    std::string_view operator[](std::size_t i) const { return lines_[i]; }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    std::span<const std::string_view> Lines() const { return lines_; }
    // The encoding the file's bytes were found in. A byte-order mark is not
    // part of the first line.
    const TableTextOptions& Text() const { return text_; }

private:
    friend TableFileLines ReadTableFileLines(const std::string& path);
    std::unique_ptr<char[]> bytes_;
    std::vector<std::string_view> lines_;
    TableTextOptions text_;
};

// Reads the whole file, as one piece of the piecewise read, and splits it
// into trimmed lines. CR, LF and CR LF end a line, LF CR ends two; the first
// NUL ends the text; a break at the very end starts no further line. The
// encoding is found from the text (EncodingDetector) and a leading
// byte-order mark is dropped before the text is split. Throws TableFileError
// when the file cannot be opened or read.
TableFileLines ReadTableFileLines(const std::string& path);

// How LoadTableFile reads and parses.
struct LoadOptions {
    // The file is read and parsed in pieces of about this many bytes, each
    // cut after a line break; a longer line makes a piece of its own.
    static constexpr std::size_t kDefaultPieceBytes = std::size_t{32} << 20;
    std::size_t pieceBytes = kDefaultPieceBytes;
    // Runs of lines each piece is split into, each parsed on a thread of its
    // own; 0 picks by the cores and the piece's lines.
    int parts = 0;
    // Told the bytes done out of the file's size as the work goes; its
    // cancel is checked every few thousand lines. May be null.
    Progress* progress = nullptr;
    // Whether the load also finds what the table will not keep.
    bool findLosses = true;
    // An open descriptor of the file, read instead of opening the path (a
    // load that holds a lock on the file reads the file it locked); the path
    // then only names it. -1: the path is opened.
    int file = -1;
    // A line of more bytes than this (its break not counted) is refused as
    // soon as the read has passed that many, before the rest of it is read:
    // no row could hold it. Lower only in tests.
    std::size_t maxLineBytes = CellStore::kMaxRowBytes;
};

// What a load found in a table file besides its cells.
struct LoadedTable {
    TitleNames names;       // columns 0..n, as the title line gives them
    int lineCount = 0;      // the title line and the data lines
    TableTextOptions text;  // how the file's text was written; a save writes it back so
    LoadFinding finding;    // what the table will not keep (LoadOptions::findLosses)

    int DataLineCount() const { return lineCount - 1; }
};

// Parses a table's lines, given in pieces each cut at a line end, into
// stores of its own: each piece split into runs of lines parsed on threads
// of their own (LoadOptions::parts), then, at the end, everything moved into
// a grid in one step. The first line given is the title line.
class TableLinesParser {
public:
    explicit TableLinesParser(const LoadOptions& options);
    ~TableLinesParser();
    TableLinesParser(const TableLinesParser&) = delete;
    TableLinesParser& operator=(const TableLinesParser&) = delete;

    // Parses the next piece's lines, the data lines in `encoding`. False when
    // the title line is rejected. Throws LineTooLong for a line whose row
    // would not fit (lines count from 1), std::bad_alloc, and WorkCancelled
    // once the progress asks to stop.
    [[nodiscard]] bool Parse(std::span<const std::string_view> lines, TextEncoding encoding);

    // Whether a title line was parsed.
    bool Titled() const { return titled_; }
    // Whether a data line was parsed in UTF-8 whose odd-length cut may differ
    // in Windows-1251: it ends in a byte above 0x7F.
    bool Utf8Mattered() const;

    // Replaces the grid's table with the one parsed, in one update batch:
    // the store starts empty, the names go into row 0 (an empty name as
    // " "), ColCount becomes the number of names, every data line's values
    // go into its row (values beyond the last column stay in hidden cells),
    // and RowCount becomes the number of lines when there are data lines.
    // Gives what was found, `text` as the encoding. Only once a title line
    // was parsed.
    // With LoadOptions::findLosses, `bytesAfterNul` counts what followed the
    // text's end.
    LoadedTable Install(StringGrid& grid, const TableTextOptions& text,
                        std::uint64_t bytesAfterNul = 0);

private:
    struct Parts;
    LoadOptions options_;
    std::unique_ptr<Parts> parts_;
    TitleNames names_;
    bool titled_ = false;
    std::size_t lineCount_ = 0;
};

// Reads the table file at `path` and puts it into the grid, the file read
// and parsed a piece at a time (TableLinesParser), so that neither its bytes
// nor its lines are ever all held at once. The encoding found is
// EncodingDetector's over the whole text. Until the end, the new cells are
// kept aside: on nullopt (the title line is rejected) and on any throw the
// grid is untouched. Throws TableFileError when the file cannot be read,
// holds no line or a line whose row the store cannot hold
// (LineTooLongError), or when memory runs out (ENOMEM), naming the file in
// each; WorkCancelled once `options.progress` asks to stop.
[[nodiscard]] std::optional<LoadedTable> LoadTableFile(const std::string& path, StringGrid& grid,
                                                       const LoadOptions& options = {});

}  // namespace tablitsa
