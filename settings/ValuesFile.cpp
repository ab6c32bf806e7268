/*
 * Turns the bytes of a values file into a ValuesText and back. ParseValues cuts the file at line
 * feeds and has ParseValueLine decode each line that is neither blank nor a comment, while
 * FormatValues only joins the stored line texts. A line's value and its text must therefore agree,
 * and ValuesText::Set keeps them so by making the text with FormatValueLine. Malformed input
 * raises no exception here: the parsers return false, and ParseValues records the first damaged
 * line.
 */
#include "settings/ValuesFile.h"

#include <algorithm>

namespace tablitsa {
namespace {

// Reads both cases, though kHex writes lower case. Callers must test for -1 before they use the
// result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr char kHex[] = "0123456789abcdef";

// A quoted text at `pos`; leaves `pos` after its closing quote.
[[nodiscard]] bool ParseQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') {
        return false;
    }
    ++pos;
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash that ends the line has nothing to escape, and reading on would pass the end
        // of the view.
        if (pos >= line.size()) {
            return false;
        }
        switch (line[pos++]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            // An unknown escape fails the whole line, so it is kept as damaged text instead of
            // losing a character.
            default:
                return false;
        }
    }
    return false;
}

// Comma-separated two-digit hex bytes, up to the end of the line.
[[nodiscard]] bool ParseHexBytes(std::string_view s, std::string& out) {
    if (s.empty()) {
        return true;
    }
    // A byte and its comma take three characters. For "0a,00", i is 0 and then 3, where 3 + 2
    // equals the size and ends the list. A trailing comma fails: "0a," comes round with i = 3, and
    // 5 is past its size.
    for (std::size_t i = 0;; i += 3) {
        if (i + 2 > s.size()) {
            return false;
        }
        int hi = HexDigit(s[i]);
        int lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        if (i + 2 == s.size()) {
            return true;
        }
        if (s[i + 2] != ',') {
            return false;
        }
    }
}

// Eight digits fill 32 bits exactly, so the length limit keeps the sum from overflowing.
[[nodiscard]] bool ParseHexNumber(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) {
        return false;
    }
    out = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

// On failure `value` may be partly filled, so the caller must discard it.
[[nodiscard]] bool ParseValueLine(std::string_view line, RegValue& value) {
    std::size_t pos = 0;
    if (!ParseQuoted(line, pos, value.name) || pos >= line.size() || line[pos] != '=') {
        return false;
    }
    std::string_view rest = line.substr(pos + 1);
    auto quotedToEnd = [&](std::string_view s, std::uint32_t type) {
        std::size_t p = 0;
        if (!ParseQuoted(s, p, value.data) || p != s.size()) {
            return false;
        }
        value.type = type;
        // The file leaves out the terminating zero byte; it is put back here, and FormatValueLine
        // strips it again.
        value.data += '\0';
        return true;
    };
    if (rest.starts_with('"')) {
        return quotedToEnd(rest, kRegSz);
    }
    if (rest.starts_with("str(2):")) {
        return quotedToEnd(rest.substr(7), kRegExpandSz);
    }
    if (rest.starts_with("dword:")) {
        std::uint32_t n = 0;
        // The six characters of the prefix and exactly eight digits; ParseHexNumber alone would
        // also take fewer.
        if (rest.size() != 14 || !ParseHexNumber(rest.substr(6), n)) {
            return false;
        }
        value.type = kRegDword;
        value.data = DwordData(n);
        return true;
    }
    if (rest.starts_with("hex:")) {
        value.type = kRegBinary;
        return ParseHexBytes(rest.substr(4), value.data);
    }
    if (rest.starts_with("hex(")) {
        std::size_t close = rest.find("):");
        // The first four characters are "hex(", so `close` is at least 4 and the subtraction
        // cannot wrap.
        return close != std::string_view::npos &&
               ParseHexNumber(rest.substr(4, close - 4), value.type) &&
               ParseHexBytes(rest.substr(close + 2), value.data);
    }
    return false;
}

void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

// A string's data fits the quoted form when it is one text and its zero byte.
bool IsOneText(std::string_view data) {
    // "ab" and a zero byte pass, as the zero is found at 2, the last index. Without the empty
    // test, size() - 1 would wrap to npos and match the failed search.
    return !data.empty() && data.find('\0') == data.size() - 1;
}

}  // namespace

std::string DwordData(std::uint32_t n) {
    std::string data;
    for (int i = 0; i < 4; ++i) {
        data += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return data;
}

std::uint32_t DwordOf(std::string_view data) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast, a byte of 0x80 or more could be sign-extended and overwrite the higher
        // bits.
        n = (n << 8) | static_cast<unsigned char>(data[i]);
    }
    return n;
}

// Searches backwards so that the last duplicate wins. The result points into `lines`, so a later
// Set may leave it dangling.
const RegValue* ValuesText::Find(std::string_view name) const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->value && it->value->name == name) {
            return &*it->value;
        }
    }
    return nullptr;
}

void ValuesText::Set(RegValue value) {
    // A copy, because `same` still needs the name after `value` has been moved from.
    const std::string name = value.name;
    auto same = [&](const ValuesLine& l) { return l.value && l.value->name == name; };
    ValuesLine line{std::nullopt, FormatValueLine(value)};
    line.value = std::move(value);
    auto first = std::find_if(lines.begin(), lines.end(), same);
    if (first == lines.end()) {
        lines.push_back(std::move(line));
        return;
    }
    *first = std::move(line);
    // Later duplicates must go, or Find would return an old one instead of the value just set.
    lines.erase(std::remove_if(first + 1, lines.end(), same), lines.end());
}

ValuesText ParseValues(std::string_view file) {
    ValuesText text;
    std::size_t number = 0;
    while (!file.empty()) {
        std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        // A last line without a line feed is still taken, and a final line feed adds no empty
        // line.
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        ++number;
        if (line.empty() || line.starts_with(';')) {
            text.lines.push_back({std::nullopt, std::string(line)});
            continue;
        }
        RegValue value;
        if (ParseValueLine(line, value)) {
            text.lines.push_back({std::move(value), std::string(line)});
            continue;
        }
        if (text.firstDamagedLine == 0) {
            text.firstDamagedLine = number;
        }
        text.lines.push_back({std::nullopt, ";" + std::string(line)});
    }
    return text;
}

std::string FormatValues(const ValuesText& text) {
    std::string out;
    for (const ValuesLine& line : text.lines) {
        out += line.text;
        out += '\n';
    }
    return out;
}

std::string FormatValueLine(const RegValue& value) {
    std::string out;
    AppendQuoted(out, value.name);
    out += '=';
    const std::string& d = value.data;
    // Data that is not one text with its zero byte falls through to the hex form, which keeps its
    // type and exact bytes.
    if ((value.type == kRegSz || value.type == kRegExpandSz) && IsOneText(d)) {
        if (value.type == kRegExpandSz) {
            out += "str(2):";
        }
        AppendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
        return out;
    }
    if (value.type == kRegDword && d.size() == 4) {
        out += "dword:";
        const std::uint32_t n = DwordOf(d);
        for (int shift = 28; shift >= 0; shift -= 4) {
            out += kHex[(n >> shift) & 15];
        }
        return out;
    }
    out += "hex(";
    bool digits = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        unsigned nibble = (value.type >> shift) & 15;
        // Skips leading zeros but prints at least one digit: type 0x10 gives "10" and type 0 gives
        // "0", since ParseHexNumber rejects an empty number.
        if (nibble != 0 || digits || shift == 0) {
            out += kHex[nibble];
            digits = true;
        }
    }
    out += "):";
    for (std::size_t i = 0; i < d.size(); ++i) {
        auto b = static_cast<unsigned char>(d[i]);
        if (i > 0) {
            out += ',';
        }
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace tablitsa
