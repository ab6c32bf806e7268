#include "RowSort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "StringGrid.h"

namespace tablitsa {

namespace {

// A key with its first bytes packed big-endian, so most comparisons of the
// sort settle on one integer compare without touching the cell bytes.
struct Key {
    std::uint64_t head;
    const char* data;
    std::uint32_t size;
    int row;

    std::string_view Text() const { return {data, size}; }
};

std::uint64_t Head(std::string_view text) {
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

// Byte order of unsigned bytes, a shorter prefix first; the row breaks ties,
// which makes the sort stable. Zero-padded heads that differ order the same
// way as the texts: the shorter text's padding byte meets a nonzero byte.
bool Before(const Key& a, const Key& b) {
    if (a.head != b.head) {
        return a.head < b.head;
    }
    // char_traits<char> compares as unsigned char.
    const int order = a.Text().compare(b.Text());
    if (order != 0) {
        return order < 0;
    }
    return a.row < b.row;
}

}  // namespace

std::vector<RowMove> PlanSortRowsByColumn(const StringGrid& grid, int col) {
    if (col < 0 || col >= grid.ColCount()) {
        throw std::out_of_range("Столбец сортировки вне таблицы");
    }
    const int n = grid.RowCount() - 1;  // data rows 1..n
    std::vector<RowMove> moves;
    if (n < 2) {
        return moves;
    }
    std::vector<Key> keys;
    keys.reserve(static_cast<std::size_t>(n));
    bool sorted = true;
    for (int r = 1; r <= n; ++r) {
        const std::string_view text = grid.Cell(col, r);
        keys.push_back({Head(text), text.data(), static_cast<std::uint32_t>(text.size()), r});
        if (sorted && r > 1 && Before(keys.back(), keys[keys.size() - 2])) {
            sorted = false;
        }
    }
    if (sorted) {
        return moves;
    }
    std::sort(keys.begin(), keys.end(), Before);

    // at[r]: first where row r ends (counted from 0), then where the insertion
    // sort puts it: 1 + (earlier rows with a key not above its own) = 1 +
    // (earlier rows of lower rank), counted with a Fenwick tree over the ranks.
    std::vector<int> at(static_cast<std::size_t>(n) + 1);
    for (int t = 0; t < n; ++t) {
        at[static_cast<std::size_t>(keys[static_cast<std::size_t>(t)].row)] = t;
    }
    {
        std::vector<int> fenwick(static_cast<std::size_t>(n) + 1, 0);
        for (int i = 1; i <= n; ++i) {
            const int rank = at[static_cast<std::size_t>(i)];
            int lower = 0;
            for (int k = rank; k > 0; k -= k & -k) {
                lower += fenwick[static_cast<std::size_t>(k)];
            }
            for (int k = rank + 1; k <= n; k += k & -k) {
                ++fenwick[static_cast<std::size_t>(k)];
            }
            at[static_cast<std::size_t>(i)] = 1 + lower;
        }
    }
    // Placing row i writes rows at[i]..i when at[i] < i, so row p is written
    // iff some i >= p has at[i] < i and at[i] <= p.
    int reach = n + 1;  // least at[i] < i over the rows i >= p
    std::size_t count = 0;
    for (int p = n; p >= 1; --p) {
        const int to = at[static_cast<std::size_t>(p)];
        if (to < p) {
            reach = std::min(reach, to);
        }
        if (reach <= p) {
            at[static_cast<std::size_t>(p)] = -1;  // marks a written row
            ++count;
        }
    }
    moves.reserve(count);
    for (int p = 1; p <= n; ++p) {
        if (at[static_cast<std::size_t>(p)] == -1) {
            moves.push_back({p, keys[static_cast<std::size_t>(p - 1)].row});
        }
    }
    return moves;
}

void SortRowsByColumn(StringGrid& grid, int col) {
    const std::vector<RowMove> moves = PlanSortRowsByColumn(grid, col);
    if (moves.empty()) {
        return;
    }
    // Every source is copied before the first write. Copying in target order
    // keeps the reads close together when the rows were nearly in order.
    std::vector<RowSlice> slices;
    slices.reserve(moves.size());
    for (const RowMove& m : moves) {
        slices.push_back(grid.RowInView(m.from));
    }
    StringGrid::UpdateBatch batch(grid);
    for (std::size_t k = 0; k < moves.size(); ++k) {
        grid.AssignRowInView(moves[k].to, slices[k]);
    }
}

}  // namespace tablitsa
