#include "table/store/RowSort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "table/store/Arena.h"
#include "table/store/Progress.h"
#include "table/store/StringGrid.h"

namespace tablitsa {

namespace {

// The progress counter is shared with the thread that draws the bar: it is
// raised once per block of rows, which costs nothing next to the rows.
constexpr std::size_t kProgressBlock = std::size_t{1} << 16;

// The sort's passes over the data rows, weighted by what one row costs in
// each as measured at a million rows: reading the keys out of the store,
// counting the bytes of the heads, each of the eight radix passes, the runs of
// equal heads, the ranks and the moves they give, and moving the rows in the
// store, which touches every cell of a written row and takes about half of
// the whole.
constexpr std::uint64_t kReadKeysWeight = 5;
constexpr std::uint64_t kCountWeight = 3;
constexpr std::uint64_t kRadixPasses = 8;
constexpr std::uint64_t kPassWeight = 1;
constexpr std::uint64_t kMoveWeight = 16;
constexpr std::uint64_t kRowWeight =
    kReadKeysWeight + kCountWeight + (kRadixPasses + 2) * kPassWeight + kMoveWeight;

// Counts the rows a sort has gone through into an optional Progress.
class SortMeter {
public:
    // `progress` may be null; otherwise its total becomes the work for `rows`
    // data rows and its done starts at 0.
    SortMeter(Progress* progress, std::size_t rows)
        : progress_(progress), total_(std::max<std::uint64_t>(1, rows * kRowWeight)) {
        if (progress_ != nullptr) {
            progress_->SetDone(0);
            progress_->SetTotal(total_);
        }
    }
    // `count` rows went through a pass of the given weight.
    void Rows(std::size_t count, std::uint64_t weight) {
        if (progress_ != nullptr && count != 0) {
            progress_->Advance(count * weight);
        }
    }
    // The work is done, whatever passes it could skip.
    void Finish() {
        if (progress_ != nullptr) {
            progress_->SetDone(total_);
        }
    }

private:
    Progress* progress_;
    std::uint64_t total_;
};

// Calls body(i) for i from begin to end - 1, counting the rows by blocks into
// a pass of the given weight.
template <typename Body>
void ForRows(std::size_t begin, std::size_t end, SortMeter& meter, std::uint64_t weight,
             Body&& body) {
    while (begin < end) {
        const std::size_t stop = std::min(end, begin + kProgressBlock);
        for (std::size_t i = begin; i < stop; ++i) {
            body(i);
        }
        meter.Rows(stop - begin, weight);
        begin = stop;
    }
}

// A key's first eight bytes packed big-endian, zero-padded: two heads that
// differ order the same way as their texts, since the shorter text's padding
// byte meets a nonzero byte. Equal heads settle it unless both texts are
// longer than eight bytes. Twelve bytes, not sixteen: at ten million rows the
// keys and their spare copy are the sort's peak beside the store.
class Key {
public:
    Key() = default;
    Key(std::uint64_t head, std::uint32_t row, bool longer)
        : high_(static_cast<std::uint32_t>(head >> 32)),
          low_(static_cast<std::uint32_t>(head)),
          row_(row | (longer ? kLongerBit : 0)) {}

    std::uint64_t Head() const { return (std::uint64_t{high_} << 32) | low_; }
    // The head's byte b, 0 the lowest.
    unsigned Byte(int b) const {
        return ((b < 4 ? low_ >> (8 * b) : high_ >> (8 * (b - 4)))) & 0xFF;
    }
    std::uint32_t Row() const { return row_ & ~kLongerBit; }
    // The text is longer than its head.
    bool Longer() const { return (row_ & kLongerBit) != 0; }

private:
    // Rows are ints, so the top bit of a row number is free.
    static constexpr std::uint32_t kLongerBit = std::uint32_t{1} << 31;
    std::uint32_t high_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t row_ = 0;
};
static_assert(sizeof(Key) == 12);

std::uint64_t HeadOf(std::string_view text) {
    unsigned char bytes[8] = {};
    if (!text.empty()) {
        std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
    }
    std::uint64_t head = 0;
    for (unsigned char b : bytes) {
        head = (head << 8) | b;
    }
    return head;
}

// Text a sorts before text b: unsigned bytes, a shorter prefix first.
bool TextBefore(std::uint64_t headA, std::string_view a, std::uint64_t headB, std::string_view b) {
    if (headA != headB) {
        return headA < headB;
    }
    // char_traits<char> compares as unsigned char.
    return a.size() > 8 && b.size() > 8 ? a.substr(8) < b.substr(8) : a.size() < b.size();
}

// Stable sort of keys by text, keys given in row order. A least significant
// byte first radix sort of the heads keeps equal heads in row order; only
// runs of equal heads with longer texts are then sorted by the rest of their
// text. Returns where the sorted keys are: `keys` or `spare`.
std::vector<Key>& SortKeys(std::vector<Key>& keys, std::vector<Key>& spare, const StringGrid& grid,
                           int col, SortMeter& meter) {
    const std::size_t n = keys.size();
    std::vector<std::size_t> counts(8 * 256, 0);
    for (const Key& k : keys) {
        const std::uint64_t head = k.Head();
        for (int b = 0; b < 8; ++b) {
            ++counts[static_cast<std::size_t>(b) * 256 + ((head >> (8 * b)) & 0xFF)];
        }
    }
    meter.Rows(n, kCountWeight);
    std::vector<Key>* from = &keys;
    std::vector<Key>* to = &spare;
    for (int b = 0; b < 8; ++b) {
        std::size_t* count = &counts[static_cast<std::size_t>(b) * 256];
        if (std::find(count, count + 256, n) != count + 256) {
            meter.Rows(n, kPassWeight);
            continue;  // every key has the same byte here
        }
        std::size_t at = 0;
        for (int v = 0; v < 256; ++v) {
            const std::size_t c = count[v];
            count[v] = at;
            at += c;
        }
        Key* out = to->data();
        const Key* const in = from->data();
        for (std::size_t begin = 0; begin < n; begin += kProgressBlock) {
            const Key* const stop = in + std::min(n, begin + kProgressBlock);
            for (const Key* k = in + begin; k != stop; ++k) {
                out[count[k->Byte(b)]++] = *k;
            }
            meter.Rows(static_cast<std::size_t>(stop - in) - begin, kPassWeight);
        }
        std::swap(from, to);
    }
    std::vector<Key>& sorted = *from;
    std::vector<std::pair<std::string_view, Key>> run;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n;) {
        if (i - counted >= kProgressBlock) {
            meter.Rows(i - counted, kPassWeight);
            counted = i;
        }
        std::size_t j = i + 1;
        const std::uint64_t head = sorted[i].Head();
        bool longer = sorted[i].Longer();
        while (j < n && sorted[j].Head() == head) {
            longer = longer || sorted[j].Longer();
            ++j;
        }
        if (longer && j - i > 1) {
            run.clear();
            for (std::size_t t = i; t < j; ++t) {
                run.emplace_back(grid.Cell(col, static_cast<int>(sorted[t].Row())), sorted[t]);
            }
            std::stable_sort(run.begin(), run.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t t = i; t < j; ++t) {
                sorted[t] = run[t - i].second;
            }
        }
        i = j;
    }
    meter.Rows(n - counted, kPassWeight);
    return sorted;
}

template <typename T>
void ReserveLarge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    AdviseHugePages(v.data(), n * sizeof(T));
}

void CheckSortColumn(const StringGrid& grid, int col) {
    if (col < 0 || col >= grid.ColCount()) {
        throw std::out_of_range("Столбец сортировки вне таблицы");
    }
}

std::vector<RowMove> PlanSort(const StringGrid& grid, int col, SortMeter& meter) {
    CheckSortColumn(grid, col);
    const int n = grid.RowCount() - 1;  // data rows 1..n
    std::vector<RowMove> moves;
    if (n < 2) {
        return moves;
    }
    std::vector<Key> keys;
    ReserveLarge(keys, static_cast<std::size_t>(n));
    bool sorted = true;
    std::string_view previous;
    ForRows(1, static_cast<std::size_t>(n) + 1, meter, kReadKeysWeight, [&](std::size_t i) {
        const int r = static_cast<int>(i);
        const std::string_view text = grid.Cell(col, r);
        keys.emplace_back(HeadOf(text), static_cast<std::uint32_t>(r), text.size() > 8);
        // Equal keys in row order are in order: the sort is stable.
        if (sorted && r > 1 &&
            TextBefore(keys.back().Head(), text, keys[keys.size() - 2].Head(), previous)) {
            sorted = false;
        }
        previous = text;
    });
    if (sorted) {
        return moves;
    }
    std::vector<Key> spare;
    ReserveLarge(spare, keys.size());
    spare.resize(keys.size());
    std::vector<Key>& order = SortKeys(keys, spare, grid, col, meter);
    // The other copy goes before the ranks come, so the peak stays two copies.
    std::vector<Key>().swap(&order == &keys ? spare : keys);

    // With the row as tie-break every key is distinct, so the insertion sort
    // is the textbook one over the ranks. It never writes row p exactly when
    // rows 1..p already hold the p smallest keys and row p the largest of
    // them: then nothing after p sorts before row p and nothing reaches it.
    // A later row that sorts before row p would be inserted at or above p.
    std::vector<int> rank;
    ReserveLarge(rank, static_cast<std::size_t>(n) + 1);
    rank.resize(static_cast<std::size_t>(n) + 1);
    for (int t = 0; t < n; ++t) {
        rank[order[static_cast<std::size_t>(t)].Row()] = t;
    }
    int prefixMax = -1;
    std::size_t count = 0;
    ForRows(1, static_cast<std::size_t>(n) + 1, meter, kPassWeight, [&](std::size_t i) {
        const int p = static_cast<int>(i);
        const int r = rank[i];
        prefixMax = std::max(prefixMax, r);
        const bool stays = r == p - 1 && prefixMax == p - 1;
        rank[i] = stays ? 0 : -1;  // -1 marks a written row
        count += stays ? 0 : 1;
    });
    ReserveLarge(moves, count);
    for (int p = 1; p <= n; ++p) {
        if (rank[static_cast<std::size_t>(p)] == -1) {
            moves.push_back({p, static_cast<int>(order[static_cast<std::size_t>(p - 1)].Row())});
        }
    }
    return moves;
}

}  // namespace

std::vector<RowMove> PlanSortRowsByColumn(const StringGrid& grid, int col) {
    SortMeter meter(nullptr, 0);
    return PlanSort(grid, col, meter);
}

void SortRowsByColumn(StringGrid& grid, int col) {
    const std::vector<RowMove> moves = PlanSortRowsByColumn(grid, col);
    // The written rows are exactly the rows they take their cells from.
    grid.PermuteRowsInView(moves);
}

bool SortRowsByColumn(StringGrid& grid, int col, Progress& progress) {
    std::vector<RowMove> written;
    return SortRowsByColumn(grid, col, progress, written);
}

bool SortRowsByColumn(StringGrid& grid, int col, Progress& progress,
                      std::vector<RowMove>& written) {
    CheckSortColumn(grid, col);
    SortMeter meter(&progress, static_cast<std::size_t>(std::max(0, grid.RowCount() - 1)));
    written = PlanSort(grid, col, meter);
    grid.PermuteRowsInView(written);
    meter.Finish();
    return !written.empty();
}

}  // namespace tablitsa
