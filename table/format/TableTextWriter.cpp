/*
 * Turns grid rows into lines of the file's text. A row is first read into one reused vector of
 * views, then encoded from that vector, so encoding uses whichever row was read last. Lengths
 * follow the same punctuation rules as the text, which lets totals and reservations be worked out
 * without building it.
 */
#include "table/format/TableTextWriter.h"

#include <algorithm>

#include "table/store/Arena.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

std::uint64_t TableLineSize(int row, std::span<const std::string_view> cells) {
    std::uint64_t size = (row == 0 ? 7 : 3) + 2;  // "--", " (", ")--" or " (", ")"; CR LF
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // A load keeps an empty name as one space, and it is written as nothing.
        const bool emptyName = row == 0 && cells[c] == " ";
        // The separator counts from column 2 on, since " (" already stands between columns 0 and
        // 1: data cells "k", "a", "b" give 5 + 3 + 2 = 10, for "k (a, b)" and CR LF.
        size += (emptyName ? 0 : cells[c].size()) + (c > 1 ? 2 : 0);
    }
    return size;
}

// The column count is taken once, here; a negative one becomes 0 before the cast could turn it
// into a huge size.
TableTextWriter::TableTextWriter(const StringGrid& grid, const TableTextOptions& options)
    : grid_(grid),
      options_(options),
      cells_(static_cast<std::size_t>(std::max(grid.ColCount(), 0))) {}

int TableTextWriter::LineCount() const {
    return grid_.RowCount();
}

std::size_t TableTextWriter::ReadCells(int row) {
    grid_.ReadRow(row, cells_);
    if (row == 0) {
        // A load keeps an empty name as a single space; written as the space,
        // it would read back as two empty names.
        for (auto& name : cells_) {
            if (name == " ") {
                // Only the view is emptied; the grid's cell keeps its space.
                name = {};
            }
        }
    }
    return static_cast<std::size_t>(TableLineSize(row, cells_) - 2);
}

void TableTextWriter::Encode(int row, std::string& out) const {
    if (row == 0) {
        if (WritesByteOrderMark(options_)) {
            out += kUtf8ByteOrderMark;
        }
        out += "--";
    }
    out += cells_[0];
    out += " (";
    for (std::size_t c = 1; c < cells_.size(); ++c) {
        if (c > 1) {
            out += ", ";
        }
        out += cells_[c];
    }
    out += row == 0 ? ")--" : ")";
}

std::uint64_t TableTextWriter::TotalSize() {
    // Counted once here, because ReadCells leaves the mark out of row 0's length.
    std::uint64_t size = WritesByteOrderMark(options_) ? kUtf8ByteOrderMark.size() : 0;
    for (int r = 0; r < LineCount(); ++r) {
        size += ReadCells(r) + 2;
    }
    return size;
}

void TableTextWriter::Write(int first, int end, std::string& out) {
    for (int r = first; r < end; ++r) {
        ReadCells(r);
        Encode(r, out);
        out += "\r\n";
    }
}

std::string TableTextWriter::Line(int row) {
    const bool mark = row == 0 && WritesByteOrderMark(options_);
    std::string line;
    // ReadCells must come before Encode: it fills cells_ as well as giving the length to reserve.
    line.reserve(ReadCells(row) + (mark ? kUtf8ByteOrderMark.size() : 0));
    Encode(row, line);
    return line;
}

std::uint64_t TableTextSize(const StringGrid& grid, const TableTextOptions& options) {
    return TableTextWriter(grid, options).TotalSize();
}

std::vector<std::string> BuildTableLines(const StringGrid& grid, const TableTextOptions& options) {
    TableTextWriter writer(grid, options);
    const int rows = writer.LineCount();
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(rows));
    AdviseHugePages(lines.data(), lines.capacity() * sizeof(std::string));
    for (int r = 0; r < rows; ++r) {
        lines.push_back(writer.Line(r));
    }
    return lines;
}

}  // namespace tablitsa
