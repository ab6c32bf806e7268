#include "document/CellSearch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "table/format/TableFormat.h"
#include "table/store/Progress.h"
#include "table/store/RowCodec.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// Windows-1251: each upper-case letter's byte to its lower-case one.
constexpr std::array<unsigned char, 256> MakeFold1251() {
    std::array<unsigned char, 256> fold{};
    for (int b = 0; b < 256; ++b) {
        fold[b] = static_cast<unsigned char>(b);
    }
    for (int b = 'A'; b <= 'Z'; ++b) {
        fold[b] = static_cast<unsigned char>(b + 0x20);
    }
    for (int b = 0xC0; b <= 0xDF; ++b) {  // А-Я
        fold[b] = static_cast<unsigned char>(b + 0x20);
    }
    // Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ
    constexpr unsigned char kPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                           {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                           {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                           {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    for (const auto& pair : kPairs) {
        fold[pair[0]] = pair[1];
    }
    return fold;
}

constexpr std::array<unsigned char, 256> kFold1251 = MakeFold1251();

// The upper-case byte that folds to `lower`, or `lower` itself.
unsigned char Unfold1251(unsigned char lower) {
    for (int b = 0; b < 256; ++b) {
        if (kFold1251[b] == lower && b != lower) {
            return static_cast<unsigned char>(b);
        }
    }
    return lower;
}

unsigned char FoldAscii(unsigned char b) {
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 0x20) : b;
}

// UTF-8 letters of two bytes (U+0080 to U+07FF), by their code point.
std::uint32_t Fold2(std::uint32_t cp) {
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {  // À-Þ, not ×
        return cp + 0x20;
    }
    if (cp >= 0x400 && cp <= 0x40F) {  // Ѐ-Џ, Ё among them
        return cp + 0x50;
    }
    if (cp >= 0x410 && cp <= 0x42F) {  // А-Я
        return cp + 0x20;
    }
    if (cp == 0x490) {  // Ґ
        return 0x491;
    }
    return cp;
}

std::uint32_t Unfold2(std::uint32_t lower) {
    if (lower >= 0xE0 && lower <= 0xFE && lower != 0xF7) {
        return lower - 0x20;
    }
    if (lower >= 0x450 && lower <= 0x45F) {
        return lower - 0x50;
    }
    if (lower >= 0x430 && lower <= 0x44F) {
        return lower - 0x20;
    }
    if (lower == 0x491) {
        return 0x490;
    }
    return lower;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

bool IsTwoByteLead(unsigned char b) {
    return (b & 0xE0) == 0xC0;
}

std::uint32_t Decode2(unsigned char lead, unsigned char next) {
    return (static_cast<std::uint32_t>(lead & 0x1F) << 6) | (next & 0x3F);
}

void Encode2(std::uint32_t cp, unsigned char* out) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
}

// How often a byte is met in cell text, roughly: the byte looked for first
// is the needle's rarest, so that few places need a closer look.
int Commonness(unsigned char b, TextEncoding encoding) {
    if (b >= '0' && b <= '9') {
        return 120;
    }
    if (b >= 'a' && b <= 'z') {
        return 100;
    }
    if (b >= 'A' && b <= 'Z') {
        return 50;
    }
    if (b < 0x80) {
        return 30;
    }
    if (encoding == TextEncoding::Utf8) {
        // Every Cyrillic letter starts with 0xD0 or 0xD1.
        return IsContinuation(b) ? 40 : 250;
    }
    return b >= 0xE0 ? 80 : 40;
}

}  // namespace

TextMatcher::TextMatcher(std::string_view needle, TextEncoding encoding, bool matchCase)
    : encoding_(encoding), matchCase_(matchCase), needle_(needle) {
    auto* bytes = reinterpret_cast<unsigned char*>(needle_.data());
    const std::size_t size = needle_.size();
    // The bytes that can stand at each place of a match.
    std::vector<std::array<unsigned char, 2>> variants(size);
    std::vector<int> counts(size, 1);
    for (std::size_t i = 0; i < size;) {
        if (matchCase_) {
            variants[i] = {bytes[i], bytes[i]};
            ++i;
        } else if (encoding_ == TextEncoding::Windows1251) {
            bytes[i] = kFold1251[bytes[i]];
            variants[i] = {bytes[i], Unfold1251(bytes[i])};
            ++i;
        } else if (bytes[i] < 0x80) {
            bytes[i] = FoldAscii(bytes[i]);
            const unsigned char upper = bytes[i] >= 'a' && bytes[i] <= 'z'
                                            ? static_cast<unsigned char>(bytes[i] - 0x20)
                                            : bytes[i];
            variants[i] = {bytes[i], upper};
            ++i;
        } else if (IsTwoByteLead(bytes[i]) && i + 1 < size && IsContinuation(bytes[i + 1])) {
            const std::uint32_t lower = Fold2(Decode2(bytes[i], bytes[i + 1]));
            Encode2(lower, bytes + i);
            unsigned char upper[2];
            Encode2(Unfold2(lower), upper);
            variants[i] = {bytes[i], upper[0]};
            variants[i + 1] = {bytes[i + 1], upper[1]};
            i += 2;
        } else {
            variants[i] = {bytes[i], bytes[i]};
            ++i;
        }
    }
    int best = 0;
    for (std::size_t i = 0; i < size; ++i) {
        counts[i] = variants[i][0] == variants[i][1] ? 1 : 2;
        int score = 0;
        for (int v = 0; v < counts[i]; ++v) {
            score += Commonness(variants[i][static_cast<std::size_t>(v)], encoding_);
        }
        if (i == 0 || score <= best) {
            best = score;
            pivot_ = i;
        }
    }
    if (size != 0) {
        pivotBytes_ = variants[pivot_];
    }
}

bool TextMatcher::MatchesAt(const unsigned char* text, std::size_t at) const {
    const auto* needle = reinterpret_cast<const unsigned char*>(needle_.data());
    const std::size_t size = needle_.size();
    const unsigned char* p = text + at;
    if (matchCase_) {
        return std::memcmp(p, needle, size) == 0;
    }
    if (encoding_ == TextEncoding::Windows1251) {
        for (std::size_t i = 0; i < size; ++i) {
            if (kFold1251[p[i]] != needle[i]) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (FoldAscii(b) != needle[i]) {
                return false;
            }
            ++i;
        } else if (IsTwoByteLead(b) && i + 1 < size && IsContinuation(p[i + 1])) {
            unsigned char folded[2];
            Encode2(Fold2(Decode2(b, p[i + 1])), folded);
            if (folded[0] != needle[i] || folded[1] != needle[i + 1]) {
                return false;
            }
            i += 2;
        } else {
            if (b != needle[i]) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

namespace {

// Sixteen bytes at once, as the compiler's vector extension gives them on
// every target: rows are short, and most hold no pivot byte.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kChunk = sizeof(Bytes16);

Bytes16 Splat(unsigned char b) {
    Bytes16 v;
    for (std::size_t i = 0; i < kChunk; ++i) {
        v[i] = b;
    }
    return v;
}

bool AnySet(Bytes16 v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace

std::size_t TextMatcher::Find(std::string_view text, std::size_t from) const {
    const std::size_t size = needle_.size();
    if (size == 0 || text.size() < size || from > text.size() - size) {
        return npos;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // The pivot byte of a match starting in [from, last] lies in [begin, end).
    const std::size_t begin = from + pivot_;
    const std::size_t end = text.size() - size + pivot_ + 1;
    const unsigned char v0 = pivotBytes_[0];
    const unsigned char v1 = pivotBytes_[1];
    const auto at = [&](std::size_t pos) {
        const unsigned char b = data[pos];
        return (b == v0 || b == v1) && MatchesAt(data, pos - pivot_);
    };
    const Bytes16 want0 = Splat(v0);
    const Bytes16 want1 = Splat(v1);
    std::size_t pos = begin;
    for (; end - pos >= kChunk; pos += kChunk) {
        Bytes16 chunk;
        std::memcpy(&chunk, data + pos, kChunk);
        const auto hits = (chunk == want0) | (chunk == want1);
        if (!AnySet(reinterpret_cast<const Bytes16&>(hits))) {
            continue;
        }
        for (std::size_t k = pos; k < pos + kChunk; ++k) {
            if (at(k)) {
                return k - pivot_;
            }
        }
    }
    for (; pos < end; ++pos) {
        if (at(pos)) {
            return pos - pivot_;
        }
    }
    return npos;
}

std::size_t TextMatcher::Replace(std::string_view text, std::string_view with,
                                 std::string& out) const {
    std::size_t at = Find(text);
    if (at == npos) {
        return 0;
    }
    std::string result;
    result.reserve(text.size() + with.size());
    std::size_t count = 0;
    std::size_t done = 0;
    while (at != npos) {
        result.append(text.substr(done, at - done));
        result.append(with);
        done = at + needle_.size();
        ++count;
        at = Find(text, done);
    }
    result.append(text.substr(done));
    out = std::move(result);
    return count;
}

std::string_view SearchedText(std::string_view text, int row) {
    return row == 0 && text == TitleNames::kEmptyNameCell ? std::string_view() : text;
}

namespace {

// Rows are fetched this far ahead of the one looked at: after a sort they lie
// anywhere in memory, and reads asked for early overlap.
constexpr int kFetchAhead = 32;
// The progress is told, a cancel looked for and a stop asked for noticed,
// once per this many rows.
constexpr int kRowsPerReport = 1 << 14;
// Past this many rows a search splits its rows in two halves, one for a
// thread of its own.
constexpr int kRowsToSplit = 1 << 18;

// Walks the rows of a search, telling the progress. One per thread.
class RowWalk {
public:
    RowWalk(const StringGrid& grid, const TextMatcher& matcher, Progress* progress,
            const std::atomic<bool>* stop = nullptr)
        : grid_(grid), matcher_(matcher), progress_(progress), stop_(stop) {}

    // Calls visit(col, text) for each cell in [colBegin, colEnd) of `row`
    // whose text holds a match, from the left, until it gives false.
    template <class Visit>
    void Matches(int row, int colBegin, int colEnd, Visit&& visit) {
        Count();
        const std::string_view encoded = grid_.EncodedRow(row);
        // A match in a cell is a match in the row's bytes: most rows are
        // passed over with this one look.
        if (colBegin >= colEnd || matcher_.Find(encoded) == TextMatcher::npos) {
            return;
        }
        const auto* data = reinterpret_cast<const unsigned char*>(encoded.data());
        for (std::size_t pos = 0; pos < encoded.size();) {
            const row_codec::CellRef ref = row_codec::ReadCell(data, pos);
            if (ref.col >= colEnd) {
                return;
            }
            const std::string_view text = row_codec::CellText(data, ref);
            if (ref.col >= colBegin && matcher_.In(SearchedText(text, row)) &&
                !visit(ref.col, text)) {
                return;
            }
            pos = ref.end;
        }
    }

    // The first (Next) or last (Previous) column in [colBegin, colEnd) of
    // `row` whose cell holds a match.
    std::optional<int> InRow(int row, int colBegin, int colEnd, SearchDirection direction) {
        std::optional<int> found;
        Matches(row, colBegin, colEnd, [&](int col, std::string_view) {
            found = col;
            return direction == SearchDirection::Previous;
        });
        return found;
    }

    // Rows [first, last) from the top (Next) or from the bottom (Previous),
    // whole: the first cell with a match met. Many rows are split in two
    // halves, the far one searched on a thread of its own meanwhile.
    std::optional<CellPlace> InRows(int first, int last, SearchDirection direction) {
        if (last - first < kRowsToSplit || stop_ != nullptr) {
            return InRowsHere(first, last, direction);
        }
        const int middle = first + (last - first) / 2;
        const bool down = direction == SearchDirection::Next;
        const int nearFirst = down ? first : middle;
        const int nearLast = down ? middle : last;
        const int farFirst = down ? middle : first;
        const int farLast = down ? last : middle;
        std::atomic<bool> stop{false};
        std::optional<CellPlace> farFound;
        std::exception_ptr farError;
        std::thread far([&] {
            try {
                RowWalk walk(grid_, matcher_, progress_, &stop);
                farFound = walk.InRowsHere(farFirst, farLast, direction);
            } catch (...) {
                farError = std::current_exception();
            }
        });
        std::optional<CellPlace> nearFound;
        try {
            nearFound = InRowsHere(nearFirst, nearLast, direction);
        } catch (...) {
            stop = true;
            far.join();
            throw;
        }
        if (nearFound) {
            stop = true;  // what the far half holds comes later
        }
        far.join();
        if (nearFound) {
            return nearFound;
        }
        if (farError) {
            std::rethrow_exception(farError);
        }
        return farFound;
    }

private:
    std::optional<CellPlace> InRowsHere(int first, int last, SearchDirection direction) {
        const int cols = grid_.ColCount();
        if (direction == SearchDirection::Next) {
            for (int row = first; row < last && !Stopped(); ++row) {
                grid_.PrefetchRow(row + kFetchAhead);
                if (const std::optional<int> col = InRow(row, 0, cols, direction)) {
                    return CellPlace{*col, row};
                }
            }
        } else {
            for (int row = last; row-- > first && !Stopped();) {
                grid_.PrefetchRow(row - kFetchAhead);
                if (const std::optional<int> col = InRow(row, 0, cols, direction)) {
                    return CellPlace{*col, row};
                }
            }
        }
        return std::nullopt;
    }

    bool Stopped() const {
        return stop_ != nullptr && counted_ % kRowsPerReport == 0 &&
               stop_->load(std::memory_order_relaxed);
    }

    void Count() {
        if (++counted_ % kRowsPerReport == 0 && progress_ != nullptr) {
            progress_->Advance(kRowsPerReport);
            progress_->ThrowIfCancelled();
        }
    }

    const StringGrid& grid_;
    const TextMatcher& matcher_;
    Progress* progress_;
    const std::atomic<bool>* stop_;
    std::uint64_t counted_ = 0;
};

// Sets the progress's total to the rows in view.
void StartProgress(const StringGrid& grid, Progress* progress) {
    if (progress != nullptr) {
        progress->SetTotal(static_cast<std::uint64_t>(grid.RowCount()));
        progress->SetDone(0);
    }
}

}  // namespace

std::optional<CellPlace> FindCell(const StringGrid& grid, const TextMatcher& matcher,
                                  CellPlace from, SearchDirection direction, Progress* progress) {
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    if (matcher.Empty() || cols <= 0 || rows <= 0) {
        return std::nullopt;
    }
    from.col = std::clamp(from.col, 0, cols - 1);
    from.row = std::clamp(from.row, 0, rows - 1);
    StartProgress(grid, progress);
    RowWalk walk(grid, matcher, progress);
    auto at = [&](std::optional<int> col) { return CellPlace{*col, from.row}; };
    if (direction == SearchDirection::Next) {
        if (const std::optional<int> col = walk.InRow(from.row, from.col + 1, cols, direction)) {
            return at(col);
        }
        if (auto found = walk.InRows(from.row + 1, rows, direction)) {
            return found;
        }
        if (auto found = walk.InRows(0, from.row, direction)) {
            return found;
        }
        if (const std::optional<int> col = walk.InRow(from.row, 0, from.col + 1, direction)) {
            return at(col);
        }
        return std::nullopt;
    }
    if (const std::optional<int> col = walk.InRow(from.row, 0, from.col, direction)) {
        return at(col);
    }
    if (auto found = walk.InRows(0, from.row, direction)) {
        return found;
    }
    if (auto found = walk.InRows(from.row + 1, rows, direction)) {
        return found;
    }
    if (const std::optional<int> col = walk.InRow(from.row, from.col, cols, direction)) {
        return at(col);
    }
    return std::nullopt;
}

void ForEachMatchingCell(const StringGrid& grid, const TextMatcher& matcher,
                         const std::function<void(CellPlace, std::string_view)>& found,
                         Progress* progress) {
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    if (matcher.Empty()) {
        return;
    }
    StartProgress(grid, progress);
    RowWalk walk(grid, matcher, progress);
    for (int row = 0; row < rows; ++row) {
        grid.PrefetchRow(row + kFetchAhead);
        walk.Matches(row, 0, cols, [&](int col, std::string_view text) {
            found(CellPlace{col, row}, text);
            return true;
        });
    }
}

}  // namespace tablitsa
