/*
 * Packs the cells of rows into a list of byte strings and walks them back. AppendRow encodes its
 * cells and hands the bytes to AppendEncoded, the only writer of entries; ForEachRow decodes on
 * top of ForEachEncoded, the only reader, so a change of the entry layout has to be made in those
 * two together. An entry lies whole in one chunk, so each chunk can be read from its own start.
 */
#include "table/store/TakenCells.h"

#include "table/store/RowCodec.h"

namespace tablitsa::taken_cells {

namespace {

void PutVarint(std::string& out, std::uint32_t v) {
    unsigned char bytes[5];
    const unsigned char* end = row_codec::WriteVarint(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

}  // namespace

void AppendEncoded(std::vector<std::string>& chunks, int row, std::string_view encoded) {
    // The size is looked at before the entry is added, so a chunk one byte short of kChunkBytes
    // still takes a whole entry and ends above it.
    if (chunks.empty() || chunks.back().size() >= kChunkBytes) {
        chunks.emplace_back();
    }
    std::string& chunk = chunks.back();
    PutVarint(chunk, static_cast<std::uint32_t>(row));
    PutVarint(chunk, static_cast<std::uint32_t>(encoded.size()));
    chunk += encoded;
}

void AppendRow(std::vector<std::string>& chunks, int row, std::span<const std::string_view> cells) {
    // Measured first, so the string is allocated once; WriteCell has no bound to check, so the
    // sizes summed here must match what it writes.
    std::size_t size = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (!cells[k].empty()) {
            size += row_codec::EncodedCellSize(static_cast<int>(k), cells[k].size());
        }
    }
    if (size == 0) {
        return;
    }
    std::string encoded(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(encoded.data());
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (!cells[k].empty()) {
            out = row_codec::WriteCell(out, static_cast<int>(k), cells[k]);
        }
    }
    AppendEncoded(chunks, row, encoded);
}

void ForEachEncoded(const std::vector<std::string>& chunks,
                    const std::function<void(int row, std::string_view encoded)>& entry) {
    for (const std::string& chunk : chunks) {
        const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
        std::size_t pos = 0;
        while (pos < chunk.size()) {
            const auto row = static_cast<int>(row_codec::ReadVarint(data, pos));
            const std::uint32_t length = row_codec::ReadVarint(data, pos);
            // The view points into the chunk: it is good only while the chunks stay unchanged.
            entry(row, std::string_view(chunk).substr(pos, length));
            pos += length;
        }
    }
}

void ForEachRow(
    const std::vector<std::string>& chunks,
    const std::function<void(int row, std::span<const std::string_view> cells)>& entry) {
    std::vector<std::string_view> cells;
    ForEachEncoded(chunks, [&](int row, std::string_view encoded) {
        cells.clear();
        const auto* data = reinterpret_cast<const unsigned char*>(encoded.data());
        for (std::size_t pos = 0; pos < encoded.size();) {
            const row_codec::CellRef ref = row_codec::ReadCell(data, pos);
            // Relies on rising columns. Cells at columns 0 and 3 give four elements, with empty
            // views at 1 and 2.
            cells.resize(static_cast<std::size_t>(ref.col) + 1);
            cells.back() = row_codec::CellText(data, ref);
            pos = ref.end;
        }
        entry(row, cells);
    });
}

std::size_t HeapBytes(const std::vector<std::string>& chunks) {
    std::size_t bytes = chunks.capacity() * sizeof(std::string);
    for (const std::string& chunk : chunks) {
        bytes += chunk.capacity();
    }
    return bytes;
}

}  // namespace tablitsa::taken_cells
