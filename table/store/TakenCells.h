#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The cells of whole rows or columns taken out of the store, or to be put
// into it, kept compactly: a list of chunks of about a megabyte, each a run of
// entries in rising row order. An entry is a row (a varint), the length of
// its cells' bytes (a varint), then the cells as the row codec encodes them.
// Rows count from the first row of the range for rows, and are the store's
// rows for columns; columns count from the first column of the range for
// columns, and are the store's columns for rows.
namespace tablitsa::taken_cells {

inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Appends an entry whose cells are already encoded.
void AppendEncoded(std::vector<std::string>& chunks, int row, std::string_view encoded);
// Appends an entry of cells[k] at column k; empty ones are not written, and
// a row without a text is not written at all.
void AppendRow(std::vector<std::string>& chunks, int row, std::span<const std::string_view> cells);
// Calls `entry` with each entry's row and encoded cells, in order.
void ForEachEncoded(const std::vector<std::string>& chunks,
                    const std::function<void(int row, std::string_view encoded)>& entry);
// Calls `entry` with each entry's row and its cells, cells[k] at column k up
// to its last cell.
void ForEachRow(const std::vector<std::string>& chunks,
                const std::function<void(int row, std::span<const std::string_view> cells)>& entry);
// The bytes the chunks hold, with their strings.
std::size_t HeapBytes(const std::vector<std::string>& chunks);

}  // namespace tablitsa::taken_cells
