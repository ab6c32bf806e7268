#include "table/format/LoadFinding.h"
#include "table/format/TableFormat.h"

#include <algorithm>
#include <cstring>

namespace tablitsa {

namespace {

// A line's text kept for the message: a huge line is shown by its start.
constexpr std::size_t kKeptLineBytes = 4096;

std::string_view ValueAt(std::span<const std::string_view> values, std::size_t i) {
    return i < values.size() ? values[i] : std::string_view();
}

// A cheap proof that `line` is its values written as a data line, at most
// `columns` of them: " (" after the key, ", " between values and ")" at the
// end, each exactly where the values' sizes put it. The values come from the
// line with "(", ")" and "," removed, split at spaces; had a stretch between
// those separators held a separator or a space, the values would not have
// these sizes. A line of odd length gets a last, empty value from the odd-
// length step, whose ")" it drops. False says nothing: the full check follows.
bool SeparatorsWhereWritten(std::string_view line, std::span<const std::string_view> values,
                            std::size_t columns) {
    std::size_t k = values.size();
    if (line.size() % 2 == 1) {
        if (k < 2 || !values[k - 1].empty()) {
            return false;
        }
        --k;
    }
    if (k < 2 || k > columns) {
        return false;
    }
    const char* const p = line.data();
    const std::size_t size = line.size();
    std::size_t pos = values[0].size();
    if (pos + 2 > size || p[pos] != ' ' || p[pos + 1] != '(') {
        return false;
    }
    pos += 2 + values[1].size();
    for (std::size_t i = 2; i < k; ++i) {
        if (pos + 2 > size || p[pos] != ',' || p[pos + 1] != ' ') {
            return false;
        }
        pos += 2 + values[i].size();
    }
    return pos + 1 == size && p[pos] == ')';
}

// Whether `line` is exactly the values 0..k-1 written as a data line
// ("v0 (v1, v2)", "v0 ()" for k = 1) without its first `skip` bytes. Every
// line of a load comes here: plain pointers, no string of its own.
bool IsWrittenForm(std::string_view line, std::span<const std::string_view> values, std::size_t k,
                   std::size_t skip) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto take = [&](const char* piece, std::size_t size) {
        if (skip > 0) {
            const std::size_t skipped = std::min(skip, size);
            piece += skipped;
            size -= skipped;
            skip -= skipped;
        }
        // An empty value may have no data pointer at all: nothing to compare.
        if (static_cast<std::size_t>(end - p) < size ||
            (size > 0 && std::memcmp(p, piece, size) != 0)) {
            return false;
        }
        p += size;
        return true;
    };
    const std::string_view key = ValueAt(values, 0);
    if (!take(key.data(), key.size()) || !take(" (", 2)) {
        return false;
    }
    for (std::size_t i = 1; i < k; ++i) {
        const std::string_view value = ValueAt(values, i);
        if (i > 1) {
            if (end - p < 2 || p[0] != ',' || p[1] != ' ') {
                return false;
            }
            p += 2;
        }
        if (!take(value.data(), value.size())) {
            return false;
        }
    }
    return end - p == 1 && *p == ')';
}

// The reasons a line that is written otherwise shows in its own text.
unsigned SeparatorLosses(std::string_view line) {
    unsigned losses = kNoLoss;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            const bool afterComma = i > 0 && line[i - 1] == ',';
            const bool beforeParen = i + 1 < line.size() && line[i + 1] == '(';
            if (!afterComma && !beforeParen) {
                losses |= kSplitAtSpace;
            }
        } else if (line[i] == ',' && (i + 1 == line.size() || line[i + 1] != ' ')) {
            losses |= kJoinedValues;
        }
    }
    return losses;
}

}  // namespace

std::string WrittenDataLine(std::span<const std::string_view> values, std::size_t columns) {
    std::string line(ValueAt(values, 0));
    line += " (";
    for (std::size_t i = 1; i < columns; ++i) {
        if (i > 1) {
            line += ", ";
        }
        line += ValueAt(values, i);
    }
    line += ')';
    return line;
}

unsigned DataLineLoss(std::string_view line, std::span<const std::string_view> values,
                      std::size_t columns) {
    columns = std::max<std::size_t>(columns, 1);
    // Most lines: all their values written as they are.
    if (SeparatorsWhereWritten(line, values, columns)) {
        return kNoLoss;
    }
    bool hidden = false;
    for (std::size_t j = columns; j < values.size(); ++j) {
        hidden |= !values[j].empty();
    }
    if (!hidden) {
        // The values the line must show: up to its last one that is not empty.
        const std::size_t shown = std::min(columns, values.size());
        std::size_t least = 1;
        std::size_t total = 0;
        for (std::size_t j = 0; j < shown; ++j) {
            total += values[j].size();
            if (!values[j].empty()) {
                least = j + 1;
            }
        }
        // A key alone, or no text at all: every value is missing.
        if (least == 1 && line == ValueAt(values, 0)) {
            return kNoLoss;
        }
        // The trim takes from the written line what the key begins with at
        // or below a space, and the space after an empty key.
        const std::string_view key = ValueAt(values, 0);
        std::size_t lead = 0;
        while (lead < key.size() && static_cast<unsigned char>(key[lead]) <= 0x20) {
            ++lead;
        }
        if (lead == key.size()) {
            ++lead;
        }
        // "v0 ()" and "v0 (v1)" are three bytes longer than their values;
        // each further value adds two.
        const std::size_t size = line.size() + lead;
        if (size >= total + 3 && (size - total - 3) % 2 == 0) {
            const std::size_t k = (size - total - 3) / 2 + 2;
            for (std::size_t candidate : {k, k == 2 ? std::size_t{1} : k}) {
                if (candidate >= least && candidate <= columns &&
                    IsWrittenForm(line, values, candidate, lead)) {
                    return kNoLoss;
                }
            }
        }
    }
    unsigned losses = SeparatorLosses(line);
    if (hidden) {
        losses |= kHiddenValues;
    }
    if (line.starts_with('(')) {
        losses |= kEmptyKey;
    }
    if (line.size() % 2 == 1 && line.back() != ')') {
        losses |= kOddLengthDrop;
    }
    return losses == kNoLoss ? kOtherChange : losses;
}

// The check of a title line for any list of names: a span of strings or TitleNames.
template <class Names>
void LoadFinding::CheckTitle(std::uint64_t number, std::string_view line, const Names& names) {
    // Compared piece by piece first: a title line of 300,000 names need not
    // be written out again to be found unchanged.
    std::size_t pos = 0;
    auto follows = [&](std::string_view piece) {
        if (line.substr(pos, piece.size()) != piece) {
            return false;
        }
        pos += piece.size();
        return true;
    };
    bool same =
        follows("--") && follows(names.empty() ? std::string_view() : names[0]) && follows(" (");
    for (std::size_t i = 1; same && i < names.size(); ++i) {
        same = (i == 1 || follows(", ")) && follows(names[i]);
    }
    if (same && follows(")--") && pos == line.size()) {
        return;
    }
    std::string written = "--";
    written += names.empty() ? std::string() : names[0];
    written += " (";
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (i > 1) {
            written += ", ";
        }
        written += names[i];
    }
    written += ")--";
    if (written != line) {
        const unsigned losses = SeparatorLosses(line.substr(std::min<std::size_t>(2, line.size())));
        Add(number, line, std::move(written), losses == kNoLoss ? kOtherChange : losses);
    }
}

void LoadFinding::CheckTitleLine(std::uint64_t number, std::string_view line,
                                 std::span<const std::string> names) {
    CheckTitle(number, line, names);
}

void LoadFinding::CheckTitleLine(std::uint64_t number, std::string_view line,
                                 const TitleNames& names) {
    CheckTitle(number, line, names);
}

void LoadFinding::CheckDataLine(std::uint64_t number, std::string_view line,
                                std::span<const std::string_view> values, std::size_t columns) {
    const unsigned losses = DataLineLoss(line, values, columns);
    if (losses != kNoLoss) {
        Add(number, line, first_.size() < kLinesKept ? WrittenDataLine(values, columns) : "",
            losses);
    }
}

void LoadFinding::Add(std::uint64_t number, std::string_view line, std::string written,
                      unsigned losses) {
    ++differing_;
    if (first_.size() < kLinesKept) {
        written.resize(std::min(written.size(), kKeptLineBytes));
        first_.push_back(
            {number, std::string(line.substr(0, kKeptLineBytes)), std::move(written), losses});
    }
}

void LoadFinding::Merge(const LoadFinding& other) {
    differing_ += other.differing_;
    bytesAfterNul_ += other.bytesAfterNul_;
    first_.insert(first_.end(), other.first_.begin(), other.first_.end());
    std::stable_sort(first_.begin(), first_.end(),
                     [](const FoundLine& a, const FoundLine& b) { return a.number < b.number; });
    if (first_.size() > kLinesKept) {
        first_.resize(kLinesKept);
    }
}

}  // namespace tablitsa
