#include "table/format/ReadBackCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "table/format/EncodingDetect.h"
#include "table/format/TableTextWriter.h"
#include "table/format/Utf8Scan.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// What a byte means to the reader, as flags that a cell's bytes OR together.
enum ByteClass : std::uint8_t {
    kBreak = 1,      // CR, LF, NUL: end the line or the text
    kSeparator = 2,  // space, comma, parentheses: split or vanish
    kHyphen = 4,     // ends the last name
    kHigh = 8,       // above 0x7F: decides the encoding
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    classes['\0'] = kBreak;
    classes['\r'] = kBreak;
    classes['\n'] = kBreak;
    classes[' '] = kSeparator;
    classes[','] = kSeparator;
    classes['('] = kSeparator;
    classes[')'] = kSeparator;
    classes['-'] = kHyphen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        classes[static_cast<std::size_t>(b)] = kHigh;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

unsigned ClassesOf(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    unsigned classes = 0;
    std::size_t i = 0;
    // Four lookups at a time keep the loads independent of one another.
    for (; i + 4 <= n; i += 4) {
        classes |= kByteClasses[p[i]] | kByteClasses[p[i + 1]] | kByteClasses[p[i + 2]] |
                   kByteClasses[p[i + 3]];
    }
    for (; i < n; ++i) {
        classes |= kByteClasses[p[i]];
    }
    return classes;
}

// A quick look at a cell, eight bytes at a time: whether it holds a byte below
// 0x2D (every byte the reader treats as structure but the hyphen is one), and
// whether it holds a byte above 0x7F. Words overlap rather than read past the
// cell, so a short cell's bytes are repeated, never padded.
struct Glance {
    bool low = false;
    bool high = false;
};

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t Load64(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint64_t Load32(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The bytes of a cell of one to seven bytes spread over a word.
std::uint64_t ShortWord(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 4) {
        return Load32(p) | Load32(p + n - 4) << 32;
    }
    const std::uint64_t first = static_cast<unsigned char>(p[0]);
    const std::uint64_t middle = static_cast<unsigned char>(p[n / 2]);
    const std::uint64_t last = static_cast<unsigned char>(p[n - 1]);
    return (first * kOnes & ~std::uint64_t{0xFFFF00}) | middle << 8 | last << 16;
}

[[gnu::always_inline]] inline void Look(std::uint64_t word, std::uint64_t& low,
                                        std::uint64_t& high) {
    // Exact as a yes or no: a byte below 0x2D borrows, no other byte does.
    low |= (word - 0x2D * kOnes) & ~word;
    high |= word;
}

[[gnu::always_inline]] inline Glance GlanceAt(std::string_view text) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    const std::size_t n = text.size();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            Look(Load64(text.data() + i), low, high);
        }
        Look(Load64(text.data() + n - 8), low, high);
    } else if (n > 0) {
        Look(ShortWord(text), low, high);
    }
    return {(low & kHighBits) != 0, (high & kHighBits) != 0};
}

struct CellPos {
    int col;
    int row;
};

// Follows what the load's encoding detection will find in the written text:
// a byte above 0x7F, and whether every cell is valid UTF-8 (the format's own
// bytes are ASCII and lie between cells, so the text is valid exactly when
// every cell is).
class EncodingWatch {
public:
    explicit EncodingWatch(const TableTextOptions& options)
        : utf8_(options.encoding == TextEncoding::Utf8),
          // The byte-order mark decides the load alone.
          decided_(utf8_ && options.byteOrderMark) {}

    void See(CellPos pos, std::string_view text, unsigned classes) {
        if (decided_ || (classes & kHigh) == 0) {
            return;
        }
        if (!firstHigh_) {
            firstHigh_ = pos;
        }
        if (valid_ && !IsValidUtf8(text)) {
            valid_ = false;
            firstInvalid_ = pos;
        }
    }

    // See for each cell of data row `row` that holds no byte below 0x2D;
    // high[c] says whether cell c holds a byte above 0x7F.
    void SeeRow(int row, std::span<const std::string_view> cells, const char* high) {
        if (!Open()) {
            return;
        }
        if (firstHigh_) {
            // Only validity is left to find: one scan over the row's cells,
            // and the cells one by one only for a row that fails.
            Utf8Scan scan;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (high[c] != 0) {
                    scan.Feed(cells[c]);
                    scan.EndText();
                }
            }
            if (scan.AtBoundary()) {
                return;
            }
        }
        for (std::size_t c = 0; c < cells.size(); ++c) {
            See({static_cast<int>(c), row}, cells[c], high[c] != 0 ? kHigh : 0);
        }
    }

    // Whether the cells still to come can change the answer.
    bool Open() const { return !decided_ && (valid_ || !firstHigh_); }

    // Takes in what `later` saw of the rows after this one's.
    void Append(const EncodingWatch& later) {
        if (decided_) {
            return;
        }
        if (!firstHigh_) {
            firstHigh_ = later.firstHigh_;
        }
        if (valid_ && !later.valid_) {
            valid_ = false;
            firstInvalid_ = later.firstInvalid_;
        }
    }

    // The cell to name when the load would find the other encoding.
    std::optional<CellPos> Changed() const {
        // A text of ASCII alone reads the same in both.
        if (!firstHigh_) {
            return std::nullopt;
        }
        const TextEncoding found = DecideTextEncoding(decided_, true, valid_).encoding;
        if (found == (utf8_ ? TextEncoding::Utf8 : TextEncoding::Windows1251)) {
            return std::nullopt;
        }
        return utf8_ ? firstInvalid_ : firstHigh_;
    }

private:
    bool utf8_;
    bool decided_;
    bool valid_ = true;
    std::optional<CellPos> firstHigh_;
    std::optional<CellPos> firstInvalid_;
};

// The reason a cell of `row` does not read back, judged by the classes of its
// bytes alone. `lastName` says whether it holds the last column's name.
std::optional<ReadBackReason> CellReason(bool lastName, unsigned classes) {
    if ((classes & kBreak) != 0) {
        return ReadBackReason::LineBreak;
    }
    if ((classes & kSeparator) != 0) {
        return ReadBackReason::Separator;
    }
    if (lastName && (classes & kHyphen) != 0) {
        return ReadBackReason::HyphenInLastName;
    }
    return std::nullopt;
}

bool HoldsValues(std::span<const std::string_view> cells) {
    for (std::size_t c = 1; c < cells.size(); ++c) {
        if (!cells[c].empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// What the check found in a run of rows.
struct RowsChecked {
    explicit RowsChecked(const TableTextOptions& options) : encoding(options) {}
    std::vector<ReadBackProblem> problems;
    EncodingWatch encoding;
    std::exception_ptr error;    // what checking the run threw
    std::uint64_t textSize = 0;  // of the run's lines, when no problem was found
};

// Checks rows [first, end) into `found`, stopping once it holds `limit`
// problems (limit > 0).
void CheckRows(const StringGrid& grid, int first, int end, std::size_t limit, RowsChecked& found) {
    std::vector<ReadBackProblem>& problems = found.problems;
    EncodingWatch& encoding = found.encoding;
    const int cols = grid.ColCount();
    std::vector<std::string_view> cells(static_cast<std::size_t>(cols));
    std::vector<char> high(cells.size());
    for (int r = first; r < end; ++r) {
        grid.ReadRow(r, cells);
        found.textSize += TableLineSize(r, cells);
        if (r > 0 && !cells[0].empty()) {
            // Most rows hold nothing the reader could trip on: a glance at
            // each cell tells, and only the rest are looked at byte by byte.
            bool low = false;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const Glance cell = GlanceAt(cells[c]);
                low = low || cell.low;
                high[c] = cell.high;
            }
            if (!low) {
                encoding.SeeRow(r, cells, high.data());
                continue;
            }
        }
        for (int c = 0; c < cols; ++c) {
            const std::string_view text = cells[static_cast<std::size_t>(c)];
            if (r == 0 && text == " ") {
                continue;  // an empty name, written as one
            }
            const unsigned classes = ClassesOf(text);
            encoding.See({c, r}, text, classes);
            // With one column the name before " ()" is the first, not the last.
            const bool lastName = r == 0 && c == cols - 1 && cols > 1;
            std::optional<ReadBackReason> reason = CellReason(lastName, classes);
            if (!reason && r > 0 && c == 0) {
                // Trimming takes a line's leading bytes up to 0x20: the key's
                // own, or with an empty key the space before its values.
                if (text.empty() ? HoldsValues(cells)
                                 : static_cast<unsigned char>(text[0]) <= 0x20) {
                    reason = text.empty() ? ReadBackReason::EmptyKey
                                          : ReadBackReason::KeyStartsWithControl;
                }
            }
            if (reason) {
                problems.push_back({c, r, *reason});
                if (problems.size() >= limit) {
                    return;
                }
            }
        }
    }
}

}  // namespace

std::vector<ReadBackProblem> CheckReadBack(const StringGrid& grid, const TableTextOptions& options,
                                           std::size_t limit, std::uint64_t* textSize) {
    // Rows lie anywhere in memory after a sort; two threads wait on twice
    // as many of them at once.
    constexpr int kMinRowsPerPart = 100'000;
    return CheckReadBackInParts(grid, options, limit,
                                grid.RowCount() >= 2 * kMinRowsPerPart ? 2 : 1, textSize);
}

std::vector<ReadBackProblem> CheckReadBackInParts(const StringGrid& grid,
                                                  const TableTextOptions& options,
                                                  std::size_t limit, int parts,
                                                  std::uint64_t* textSize) {
    std::vector<ReadBackProblem> problems;
    if (limit == 0) {
        return problems;
    }
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    auto full = [&](CellPos pos, ReadBackReason reason) {
        problems.push_back({pos.col, pos.row, reason});
        return problems.size() >= limit;
    };
    if (cols == 1 && full({0, 0}, ReadBackReason::OneColumn)) {
        return problems;
    }
    if (rows == 1 && full({0, 0}, ReadBackReason::NoDataRow)) {
        return problems;
    }
    const std::size_t room = limit - problems.size();
    const int count = std::clamp(parts, 1, std::max(rows, 1));
    std::vector<RowsChecked> found(static_cast<std::size_t>(count), RowsChecked(options));
    {
        std::vector<std::jthread> helpers;
        for (int k = 1; k < count; ++k) {
            helpers.emplace_back([&, k] {
                RowsChecked& part = found[static_cast<std::size_t>(k)];
                try {
                    CheckRows(grid, rows * k / count, rows * (k + 1) / count, room, part);
                } catch (...) {
                    part.error = std::current_exception();
                }
            });
        }
        CheckRows(grid, 0, rows / count, room, found[0]);
    }
    // In row order, as one pass would have found them.
    EncodingWatch encoding(options);
    for (const RowsChecked& part : found) {
        if (part.error) {
            std::rethrow_exception(part.error);
        }
        for (const ReadBackProblem& p : part.problems) {
            if (full({p.col, p.row}, p.reason)) {
                return problems;
            }
        }
        encoding.Append(part.encoding);
    }
    if (const auto pos = encoding.Changed()) {
        problems.push_back({pos->col, pos->row, ReadBackReason::EncodingChanges});
    }
    if (textSize != nullptr && problems.empty()) {
        *textSize = WritesByteOrderMark(options) ? kUtf8ByteOrderMark.size() : 0;
        for (const RowsChecked& part : found) {
            *textSize += part.textSize;
        }
    }
    return problems;
}

}  // namespace tablitsa
