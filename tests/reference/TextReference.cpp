/*
 * Produces complete strings in memory. The two table builders work out the byte count first,
 * reserve it and then append, while the encoder grows its output character by character and drops
 * it at the first one it cannot map.
 */
#include "TableReference.h"
#include "table/store/Arena.h"

namespace tablitsa {

std::string JoinTableLines(std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        // The 2 is for CR LF: lines "ab" and "" give 4 + 2 = 6 bytes.
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    // Must follow reserve, which fixes the buffer; the appends stay within size, so it does not
    // move.
    AdviseHugePages(text.data(), size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string BuildTableText(const StringGrid& grid, const TableTextOptions& options) {
    TableTextWriter writer(grid, options);
    const auto size = static_cast<std::size_t>(writer.TotalSize());
    std::string text;
    text.reserve(size);
    AdviseHugePages(text.data(), size);
    writer.Write(0, writer.LineCount(), text);
    return text;
}

std::optional<std::string> InEncoding(TextEncoding encoding, std::string_view utf8) {
    if (encoding == TextEncoding::Utf8) {
        return std::string(utf8);
    }
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Only two-byte sequences go on; longer ones, or a lead byte ending the input, give
        // nullopt.
        if ((b & 0xE0u) != 0xC0u || i + 1 >= utf8.size()) {
            return std::nullopt;
        }
        // Bytes D0 90 give (0x10 << 6) | 0x10 = 0x410.
        const unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        i += 2;
        unsigned char c = 0;
        // These 64 letters keep their order: 0x44F becomes 0xC0 + 0x3F = 0xFF.
        if (cp >= 0x410 && cp <= 0x44F) {
            c = static_cast<unsigned char>(0xC0 + (cp - 0x410));
        } else if (cp == 0x401) {
            c = 0xA8;  // Ё
        } else if (cp == 0x451) {
            c = 0xB8;  // ё
        } else if (cp == 0x490) {
            c = 0xA5;  // Ґ
        } else if (cp == 0x491) {
            c = 0xB4;  // ґ
        } else if (cp == 0x40E) {
            c = 0xA1;  // Ў
        } else if (cp == 0x45E) {
            c = 0xA2;  // ў
        } else {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace tablitsa
