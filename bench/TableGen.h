#pragma once

// A deterministic table for the benchmarks: the same seed and size give the
// same bytes on every machine. Cells are Windows-1251 text (Cyrillic, Latin,
// digits), or the same letters in UTF-8, and never hold a separator or a byte
// at or below 0x2C, so every line reads back as written and the lines order
// the same under a plain byte sort of the line's second space-separated field
// as under a sort of column 1.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablitsa::bench {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // splitmix64: fixed by its definition, unlike the standard engines' distributions.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint32_t Below(std::uint32_t n) {
        return static_cast<std::uint32_t>((Next() >> 32) * n >> 32);
    }

private:
    std::uint64_t state_;
};

inline constexpr int kColumns = 8;

// Windows-1251: А-Я 0xC0-0xDF, а-я 0xE0-0xFF, Ё 0xA8, ё 0xB8.
inline void AppendCyrillicWord(std::string& out, std::uint64_t id, int length, bool capital) {
    Rng word(id * 0x2545F4914F6CDD1DULL + 17);
    for (int i = 0; i < length; ++i) {
        const std::uint32_t pick = word.Below(66);
        unsigned char c;
        if (pick == 64) {
            c = 0xB8;  // ё
        } else if (pick == 65) {
            c = 0xA8;  // Ё
        } else {
            c = static_cast<unsigned char>(0xC0 + pick);
        }
        if (i == 0 && capital && c >= 0xE0) {
            c = static_cast<unsigned char>(c - 0x20);
        }
        out.push_back(static_cast<char>(c));
    }
}

// The cells of one data row, columns 0 to kColumns - 1.
struct RowTexts {
    std::string cells[kColumns];
};

// rows: the number of data rows; the key pool is a third of that, so keys repeat.
inline void MakeRow(Rng& rng, std::uint32_t rows, RowTexts& row) {
    for (auto& cell : row.cells) {
        cell.clear();
    }
    const std::uint32_t keyPool = rows / 3 + 1;
    const std::uint32_t key = rng.Below(keyPool);
    AppendCyrillicWord(row.cells[0], key, 4 + static_cast<int>(key % 4), true);
    row.cells[0] += std::to_string(key % 97);
    // Column 1: a town-like name out of 2,000, one in twenty empty.
    if (rng.Below(20) != 0) {
        const std::uint32_t town = rng.Below(2000);
        AppendCyrillicWord(row.cells[1], 1'000'000'000ULL + town, 4 + static_cast<int>(town % 5),
                           true);
    }
    for (int c = 2; c < kColumns; ++c) {
        const std::uint32_t kind = rng.Below(10);
        std::string& cell = row.cells[c];
        if (kind == 0) {
            continue;  // empty
        }
        if (kind <= 4) {
            cell = std::to_string(rng.Below(100000));
        } else if (kind <= 7) {
            AppendCyrillicWord(cell, rng.Next(), 2 + static_cast<int>(rng.Below(5)), false);
        } else {
            const int length = 2 + static_cast<int>(rng.Below(5));
            for (int i = 0; i < length; ++i) {
                cell.push_back(static_cast<char>('a' + rng.Below(26)));
            }
        }
    }
}

inline std::string TitleLine() {
    // "--Ключ (Город, Поле2, ..., Поле7)--"
    std::string line = "--\xCA\xEB\xFE\xF7 (\xC3\xEE\xF0\xEE\xE4";
    for (int c = 2; c < kColumns; ++c) {
        line += ", \xCF\xEE\xEB\xE5";
        line += std::to_string(c);
    }
    line += ")--";
    return line;
}

inline void AppendDataLine(std::string& out, const RowTexts& row) {
    out += row.cells[0];
    out += " (";
    for (int c = 1; c < kColumns; ++c) {
        if (c > 1) {
            out += ", ";
        }
        out += row.cells[c];
    }
    out += ')';
}

inline void AppendTsvLine(std::string& out, const RowTexts& row) {
    for (int c = 0; c < kColumns; ++c) {
        if (c > 0) {
            out += '\t';
        }
        out += row.cells[c];
    }
}

inline std::string TsvTitleLine() {
    std::string line = "\xCA\xEB\xFE\xF7\t\xC3\xEE\xF0\xEE\xE4";
    for (int c = 2; c < kColumns; ++c) {
        line += "\t\xCF\xEE\xEB\xE5";
        line += std::to_string(c);
    }
    return line;
}

enum class TextKind { kTable, kUtf8Table, kTsv };

// Appends `text`, Windows-1251 letters of the generator's (Cyrillic А-я, Ё,
// ё, and ASCII), to `out` in UTF-8.
inline void AppendAsUtf8(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out.push_back(ch);
            continue;
        }
        // А (0xC0) is U+0410; Ё (0xA8) is U+0401, ё (0xB8) is U+0451.
        const unsigned code = byte == 0xA8   ? 0x401u
                              : byte == 0xB8 ? 0x451u
                                             : 0x410u + (byte - 0xC0u);
        out.push_back(static_cast<char>(0xC0u | (code >> 6)));
        out.push_back(static_cast<char>(0x80u | (code & 0x3Fu)));
    }
}

// Gives the text a few MB at a time to flush(const std::string&), so a table
// of ten million rows never sits in memory whole. kTable: the file as the
// program writes it, CR LF after every line. kTsv: the same table as
// tab-separated values, the names, then the cells of each row, as other
// table programs read it. kUtf8Table: kTable with its letters in UTF-8 (no
// byte-order mark), as a file of another program would hold them.
template <class Flush>
void GenerateText(std::uint32_t rows, std::uint64_t seed, TextKind kind, Flush&& flush) {
    constexpr std::size_t kChunk = std::size_t{4} << 20;
    const bool tsv = kind == TextKind::kTsv;
    const char* const lineEnd = tsv ? "\n" : "\r\n";
    Rng rng(seed);
    std::string text;
    text.reserve(kChunk + 4096);
    std::string utf8;
    // The same rows from the same seed, recoded a chunk at a time.
    auto give = [&]() {
        if (kind != TextKind::kUtf8Table) {
            flush(text);
            return;
        }
        utf8.clear();
        AppendAsUtf8(utf8, text);
        flush(utf8);
    };
    text += tsv ? TsvTitleLine() : TitleLine();
    text += lineEnd;
    RowTexts row;
    for (std::uint32_t r = 0; r < rows; ++r) {
        MakeRow(rng, rows, row);
        if (tsv) {
            AppendTsvLine(text, row);
        } else {
            AppendDataLine(text, row);
        }
        text += lineEnd;
        if (text.size() >= kChunk) {
            give();
            text.clear();
        }
    }
    give();
}

inline std::string MakeText(std::uint32_t rows, std::uint64_t seed, TextKind kind) {
    std::string whole;
    whole.reserve(static_cast<std::size_t>(rows) * 56 + 64);
    GenerateText(rows, seed, kind, [&whole](const std::string& part) { whole += part; });
    return whole;
}

inline std::string MakeTableFile(std::uint32_t rows, std::uint64_t seed) {
    return MakeText(rows, seed, TextKind::kTable);
}

inline std::string MakeTsvFile(std::uint32_t rows, std::uint64_t seed) {
    return MakeText(rows, seed, TextKind::kTsv);
}

}  // namespace tablitsa::bench
