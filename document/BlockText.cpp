/*
 * Turns tab-separated block text into cells to write, and cells of a grid back into block text. On
 * the way in, ParseBlockText gives lines of unquoted values, CleanBlock can edit them in place,
 * and BlockCells then moves the strings out, so cleaning has to come before it. On the way out,
 * FormatBlock, FormatBlockSize and EmptiedCells pass a callback to ForEachRow, which reads the
 * rows and deals with progress and cancelling. No state is kept between calls.
 */
#include "document/BlockText.h"

#include <algorithm>
#include <span>
#include <utility>

#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

constexpr char kQuote = '"';
constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr char kReturn = '\r';
// U+FEFF in UTF-8.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Rows between two looks at the progress and its cancel.
constexpr int kRowsPerCheck = 4096;

// `at` must lie inside the text. A "\r" without "\n" after it is no line end and stays part of its
// value.
bool IsLineEnd(std::string_view text, std::size_t at) {
    return text[at] == kLineFeed ||
           (text[at] == kReturn && at + 1 < text.size() && text[at + 1] == kLineFeed);
}

// Holds only where IsLineEnd is true: anything but "\n" is taken for the two bytes of "\r\n".
std::size_t LineEndLength(std::string_view text, std::size_t at) {
    return text[at] == kLineFeed ? 1 : 2;
}

// Where the quote opened at `open` closes, or npos when it never does.
std::size_t ClosingQuote(std::string_view text, std::size_t open) {
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] != kQuote) {
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == kQuote) {
            ++at;  // a quote inside, doubled
            continue;
        }
        return at;
    }
    return std::string_view::npos;
}

// A lone "\r" counts too: unquoted at the end of a row, it would join the "\n" written after it
// and be read back as one "\r\n".
bool MustQuote(std::string_view value) {
    return value.find_first_of("\t\n\r\"") != std::string_view::npos;
}

// The byte is taken as unsigned so that UTF-8 bytes from 0x80 up are kept; as negative chars they
// would pass for values below 0x20.
bool IsDropped(unsigned char byte) {
    return byte < 0x20 || byte == ' ' || byte == ',' || byte == '(' || byte == ')';
}

// Calls `row(r, cells)` for each row of `range`, cells holding its texts.
template <typename RowFn>
void ForEachRow(const StringGrid& grid, const CellRange& range, Progress* progress, RowFn&& row) {
    if (progress != nullptr) {
        progress->SetTotal(static_cast<std::uint64_t>(std::max(range.rows, 0)));
    }
    // Room for the columns from 0 to the range's right edge, as the range is cut out at index
    // range.col: col 3 and cols 2 give five views, of which the callback gets the last two. The
    // next row overwrites them, so a callback must use them before it returns.
    std::vector<std::string_view> cells(static_cast<std::size_t>(range.col) +
                                        static_cast<std::size_t>(std::max(range.cols, 0)));
    for (int i = 0; i < range.rows; ++i) {
        // Looked at before the row is read, row 0 included, so a cancel already asked for stops
        // the work before any reading.
        if (progress != nullptr && i % kRowsPerCheck == 0) {
            progress->SetDone(static_cast<std::uint64_t>(i));
            progress->ThrowIfCancelled();
        }
        grid.ReadRow(range.row + i, cells);
        row(std::span<const std::string_view>(cells).subspan(static_cast<std::size_t>(range.col)));
    }
    if (progress != nullptr) {
        progress->SetDone(static_cast<std::uint64_t>(std::max(range.rows, 0)));
    }
}

}  // namespace

std::size_t BlockLines::Width() const {
    std::size_t width = 0;
    for (const auto& line : lines) {
        width = std::max(width, line.size());
    }
    return width;
}

// Each line gets at least one value, so "a\n\nb" gives three lines, the middle one holding one
// empty text. Empty input gives no lines.
BlockLines ParseBlockText(std::string_view text) {
    BlockLines block;
    std::size_t at = 0;
    while (at < text.size()) {
        std::vector<std::string>& line = block.lines.emplace_back();
        // One value each turn; the line ends at a line end or the text's end.
        while (true) {
            std::string& value = line.emplace_back();
            if (at < text.size() && text[at] == kQuote) {
                // With no closing quote `at` stays on the opening one, which the unquoted reading
                // below then keeps as text, splitting at tabs and line ends as usual.
                if (const std::size_t close = ClosingQuote(text, at);
                    close != std::string_view::npos) {
                    for (std::size_t k = at + 1; k < close; ++k) {
                        value += text[k];
                        // Steps over the second quote of a doubled pair: in "a""b" the closing
                        // quote is at 5, the quote at 2 is kept, the one at 3 skipped, giving a"b.
                        k += text[k] == kQuote ? 1 : 0;
                    }
                    at = close + 1;
                }
            }
            // Unquoted text, or what follows a closing quote, as it stands.
            const std::size_t start = at;
            while (at < text.size() && text[at] != kTab && !IsLineEnd(text, at)) {
                ++at;
            }
            value.append(text.substr(start, at - start));
            // Another value follows even when the tab ends the text: "a\t" gives "a" and an empty
            // value.
            if (at < text.size() && text[at] == kTab) {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size()) {
            at += LineEndLength(text, at);
        }
    }
    return block;
}

bool CleanBlockValue(std::string& value) {
    const std::size_t before = value.size();
    std::size_t mark = 0;
    // The search goes on from where the mark was cut out, so a second one right behind it is found
    // too.
    while ((mark = value.find(kByteOrderMark, mark)) != std::string::npos) {
        value.erase(mark, kByteOrderMark.size());
    }
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) { return IsDropped(static_cast<unsigned char>(c)); }),
                value.end());
    // Bytes are only ever removed, so an equal size means an unchanged value.
    return value.size() != before;
}

BlockCleaning CleanBlock(BlockLines& block) {
    BlockCleaning cleaning;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        auto& line = block.lines[i];
        for (std::size_t j = 0; j < line.size(); ++j) {
            // The count is raised only for a changed value, and its old value of 0 marks the first
            // one. With a count of 0 the two positions say nothing.
            if (CleanBlockValue(line[j]) && cleaning.values++ == 0) {
                cleaning.firstLine = i;
                cleaning.firstValue = j;
            }
        }
    }
    return cleaning;
}

std::vector<CellText> BlockCells(BlockLines&& block, int col, int row) {
    std::size_t count = 0;
    for (const auto& line : block.lines) {
        count += line.size();
    }
    std::vector<CellText> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        auto& line = block.lines[i];
        for (std::size_t j = 0; j < line.size(); ++j) {
            cells.push_back(
                {col + static_cast<int>(j), row + static_cast<int>(i), std::move(line[j])});
        }
    }
    block.lines.clear();
    return cells;
}

void AppendBlockValue(std::string& out, std::string_view value) {
    if (!MustQuote(value)) {
        out.append(value);
        return;
    }
    out += kQuote;
    for (const char c : value) {
        out += c;
        if (c == kQuote) {
            out += kQuote;
        }
    }
    out += kQuote;
}

std::string FormatBlock(const StringGrid& grid, const CellRange& range,
                        const CellStore::ByteMap* map, Progress* progress) {
    std::string out;
    std::string mapped;
    ForEachRow(grid, range, progress, [&](std::span<const std::string_view> cells) {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k > 0) {
                out += kTab;
            }
            std::string_view value = cells[k];
            // Mapping comes before quoting, so the mapped text decides on the quotes. `value` then
            // views `mapped`, which the next cell clears, so it must be appended first.
            if (map != nullptr) {
                mapped.clear();
                for (const char c : value) {
                    mapped += (*map)[static_cast<unsigned char>(c)];
                }
                value = mapped;
            }
            AppendBlockValue(out, value);
        }
        out += kLineFeed;
    });
    return out;
}

std::vector<CellText> EmptiedCells(const StringGrid& grid, const CellRange& range,
                                   Progress* progress) {
    std::vector<CellText> cells;
    // ForEachRow passes no row number, so it is counted here, in step with its walk down from
    // range.row.
    int row = range.row;
    ForEachRow(grid, range, progress, [&](std::span<const std::string_view> values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Cells already empty are left out, so the result can be much smaller than the range.
            if (!values[k].empty()) {
                cells.push_back({range.col + static_cast<int>(k), row, {}});
            }
        }
        ++row;
    });
    return cells;
}

std::uint64_t FormatBlockSize(const StringGrid& grid, const CellRange& range,
                              const CellStore::ByteMap* map, Progress* progress) {
    std::uint64_t size = 0;
    ForEachRow(grid, range, progress, [&](std::span<const std::string_view> cells) {
        // The tabs between the values and the line end after them.
        size += cells.size();
        for (const std::string_view value : cells) {
            if (map == nullptr) {
                size += value.size();
            } else {
                for (const char c : value) {
                    size += (*map)[static_cast<unsigned char>(c)].size();
                }
            }
            if (MustQuote(value)) {
                // Two enclosing quotes and one more for each quote doubled: a"b takes 3 + 2 + 1 =
                // 6 bytes.
                size +=
                    2 + static_cast<std::uint64_t>(std::count(value.begin(), value.end(), kQuote));
            }
        }
    });
    return size;
}

}  // namespace tablitsa
