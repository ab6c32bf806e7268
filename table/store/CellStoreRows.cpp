// CellStore: reading, writing and permuting the cells of rows left of a column.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "table/store/Arena.h"
#include "table/store/CellStore.h"
#include "table/store/CellStoreBlock.h"
#include "table/store/RowCodec.h"

namespace tablitsa {

// Reads, replaces and permutes the part of rows left of a column, while cells at or right of it
// stay in their rows. Since cells are kept in column order, a row splits at one offset into a head
// and a tail, and a new row is one row's head joined to another's tail. PermuteRowsBefore checks
// its moves, then copies widely scattered rows, moves whole blocks where no tail is involved, and
// otherwise joins heads and tails into new blocks.
std::string CellStore::RowBytesBefore(int row, int colEnd) const {
    const Block* block = FindBlock(row);
    if (block == nullptr) {
        return {};
    }
    return std::string(block->Bytes().substr(0, block->LowerBound(colEnd)));
}

// Replaces the cells left of colEnd and keeps the others; an empty encoded just removes them. The
// tail is a view into the old block, so the joined block is built before InstallBlock replaces
// that one.
void CellStore::AssignRowBefore(int row, std::string_view encoded, int colEnd) {
    // Bytes taken while more columns were in view bring only those left of colEnd.
    const std::string_view head = encoded.substr(0, row_codec::LowerBound(encoded, colEnd));
    std::string_view tail;
    const Block* old = FindBlock(row);
    if (old != nullptr) {
        tail = old->Bytes().substr(old->LowerBound(colEnd));
    }
    InstallBlock(row, old, JoinedBlock(head, tail));
}

// Row m.to receives the head of row m.from, and the rows read must be exactly the rows written,
// each once. All checks come before the first change.
void CellStore::PermuteRowsBefore(std::span<const RowMove> moves, int colEnd) {
    if (moves.empty()) {
        return;
    }
    int lo = moves[0].to;
    int hi = moves[0].to;
    for (const RowMove& m : moves) {
        if (m.to < 0 || m.from < 0) {
            throw std::invalid_argument("Перестановка строк вне таблицы");
        }
        lo = std::min(lo, m.to);
        hi = std::max(hi, m.to);
    }
    const std::size_t range = static_cast<std::size_t>(hi) - static_cast<std::size_t>(lo) + 1;
    // Per-row bookkeeping over the rows moved; rows scattered far apart take
    // the plain copying path instead.
    constexpr std::size_t kSpreadPerMove = 4;
    constexpr std::size_t kSpreadSlack = 4096;
    // Swapping rows 0 and 1000000 gives a range of 1000001 against 4 * 2 + 4096 = 4104, so it is
    // done by copying rather than with arrays over the whole range.
    if (range > kSpreadPerMove * moves.size() + kSpreadSlack) {
        PermuteRowsByCopy(moves, colEnd);
        return;
    }
    // kWritten and kRead serve the checks; kBeyondView marks a row with cells at or right of
    // colEnd, and kMoved a block that lives on in a target row.
    enum : std::uint8_t { kWritten = 1, kRead = 2, kBeyondView = 4, kMoved = 8 };
    std::vector<std::uint8_t> state;
    state.reserve(range);
    // The advice comes between reserve and resize, before the memory is first written.
    AdviseHugePages(state.data(), range);
    state.resize(range, 0);
    auto at = [lo](int row) { return static_cast<std::size_t>(row - lo); };
    for (const RowMove& m : moves) {
        std::uint8_t& st = state[at(m.to)];
        if ((st & kWritten) != 0) {
            throw std::invalid_argument("Строка перестановки записана дважды");
        }
        st |= kWritten;
    }
    for (const RowMove& m : moves) {
        // A source must be a written row not read before. As there are as many reads as writes,
        // the two sets are then equal. Moves 3 to 5 and 5 to 3 pass; 3 to 5 and 3 to 3 fail at the
        // second read of 3.
        if (m.from < lo || m.from > hi || (state[at(m.from)] & (kWritten | kRead)) != kWritten) {
            throw std::invalid_argument("Строки перестановки не те, что записаны");
        }
        state[at(m.from)] |= kRead;
    }

    if (colEnd_ <= colEnd) {
        // No row has a cell at or right of colEnd: every row's block moves whole.
        std::vector<Block*> taken;
        taken.reserve(moves.size());
        AdviseHugePages(taken.data(), moves.size() * sizeof(Block*));
        for (const RowMove& m : moves) {
            // All pointers are collected before any slot is written, since each target is also a
            // source.
            taken.push_back(FindBlock(m.from));
        }
        for (std::size_t k = 0; k < moves.size(); ++k) {
            if (taken[k] != nullptr) {
                RowSlot(moves[k].to);  // pages made now cannot fail below
            }
        }
        for (std::size_t k = 0; k < moves.size(); ++k) {
            // Skipped when both are empty, so no page is made for nothing. A block overwritten
            // here is not lost: another move has taken it.
            if (taken[k] != nullptr || FindBlock(moves[k].to) != nullptr) {
                RowSlot(moves[k].to).block = taken[k];
            }
        }
        cacheRow_ = -1;
        return;
    }

    // Every block as it was, and whether it holds cells at or right of colEnd.
    std::vector<Block*> old;
    old.reserve(range);
    AdviseHugePages(old.data(), range * sizeof(Block*));
    old.resize(range, nullptr);
    for (const RowMove& m : moves) {
        // The sources are the same rows as the targets, so this covers them too.
        Block* block = FindBlock(m.to);
        old[at(m.to)] = block;
        if (block != nullptr && block->LowerBound(colEnd) < block->size) {
            state[at(m.to)] |= kBeyondView;
        }
    }
    // Nothing is changed until every new block exists.
    std::vector<Block*> fresh;
    fresh.reserve(moves.size());
    AdviseHugePages(fresh.data(), moves.size() * sizeof(Block*));
    fresh.resize(moves.size(), nullptr);
    std::size_t made = 0;
    try {
        for (; made < moves.size(); ++made) {
            const RowMove& m = moves[made];
            const Block* src = old[at(m.from)];
            const Block* dst = old[at(m.to)];
            // With colEnd 5, row 1 holding columns 0 and 7 and row 2 holding 0 and 1, a swap joins
            // both: row 1 gets columns 0 and 1 and keeps its 7, row 2 gets just the 0.
            if (((state[at(m.from)] | state[at(m.to)]) & kBeyondView) == 0) {
                continue;  // the whole row is left of colEnd: its block moves
            }
            const std::string_view head = src == nullptr
                                              ? std::string_view()
                                              : src->Bytes().substr(0, src->LowerBound(colEnd));
            const std::string_view tail =
                dst == nullptr ? std::string_view() : dst->Bytes().substr(dst->LowerBound(colEnd));
            fresh[made] = JoinedBlock(head, tail);
        }
        for (const RowMove& m : moves) {
            if (old[at(m.from)] != nullptr) {
                RowSlot(m.to);  // pages made now cannot fail below
            }
        }
    } catch (...) {
        for (std::size_t k = 0; k < made; ++k) {
            if (fresh[k] != nullptr) {
                DeleteBlock(fresh[k]);
            }
        }
        throw;
    }
    // Old blocks enter fresh only now, when nothing can throw any more; earlier, the cleanup above
    // would have deleted blocks still in use.
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const RowMove& m = moves[k];
        if (((state[at(m.from)] | state[at(m.to)]) & kBeyondView) == 0) {
            fresh[k] = old[at(m.from)];
            state[at(m.from)] |= kMoved;
        }
    }
    for (std::size_t k = 0; k < moves.size(); ++k) {
        if (fresh[k] != nullptr || old[at(moves[k].to)] != nullptr) {
            RowSlot(moves[k].to).block = fresh[k];
        }
    }
    for (std::size_t i = 0; i < range; ++i) {
        // Blocks whose cells were copied into joined ones are deleted; those marked kMoved belong
        // to their new rows.
        if ((state[i] & kWritten) != 0 && (state[i] & kMoved) == 0 && old[i] != nullptr) {
            DeleteBlock(old[i]);
        }
    }
    cacheRow_ = -1;
}

// Needs memory by the number of moves, not by their range. Equal sorted lists without duplicates
// prove the permutation.
void CellStore::PermuteRowsByCopy(std::span<const RowMove> moves, int colEnd) {
    std::vector<int> to;
    std::vector<int> from;
    to.reserve(moves.size());
    from.reserve(moves.size());
    for (const RowMove& m : moves) {
        to.push_back(m.to);
        from.push_back(m.from);
    }
    std::sort(to.begin(), to.end());
    std::sort(from.begin(), from.end());
    if (to != from || std::adjacent_find(to.begin(), to.end()) != to.end()) {
        throw std::invalid_argument("Строки перестановки не те, что записаны");
    }
    std::vector<std::string> rows;
    rows.reserve(moves.size());
    for (const RowMove& m : moves) {
        // Every head is copied out first, because the assignments below overwrite rows that are
        // still to be read.
        rows.push_back(RowBytesBefore(m.from, colEnd));
    }
    for (std::size_t k = 0; k < moves.size(); ++k) {
        AssignRowBefore(moves[k].to, rows[k], colEnd);
    }
}

}  // namespace tablitsa
