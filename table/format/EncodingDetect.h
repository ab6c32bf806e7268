#pragma once

#include <string_view>

namespace tablitsa {

// The encoding of a table's text. The format's own is Windows-1251; a file
// whose bytes are UTF-8 is read and written as UTF-8.
enum class TextEncoding { Windows1251, Utf8 };

// How a table's text is written: its encoding, and whether the file begins
// with the UTF-8 byte-order mark (written only for UTF-8).
struct TableTextOptions {
    TextEncoding encoding = TextEncoding::Windows1251;
    bool byteOrderMark = false;
    bool operator==(const TableTextOptions&) const = default;
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether a text written with `options` begins with the byte-order mark.
inline bool WritesByteOrderMark(const TableTextOptions& options) {
    return options.encoding == TextEncoding::Utf8 && options.byteOrderMark;
}

// Whether `text` is well-formed UTF-8: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short. An empty text is.
bool IsValidUtf8(std::string_view text);

// The encoding a load gives a text, from what was seen of it: UTF-8 with the
// mark when it begins with the byte-order mark; UTF-8 when it holds a byte
// above 0x7F and is valid UTF-8; Windows-1251 otherwise, a text of ASCII
// alone included.
TableTextOptions DecideTextEncoding(bool byteOrderMark, bool highBytes, bool validUtf8);

// Finds the encoding of a text given in pieces, each holding whole
// characters (a piece cut at a line end does). The first piece goes through
// Start, which drops a leading byte-order mark; every piece, the first one's
// rest included, through Feed.
class EncodingDetector {
public:
    // Gives the text after the byte-order mark, noting whether there was one.
    std::string_view Start(std::string_view text);
    void Feed(std::string_view text);

    bool ByteOrderMark() const { return byteOrderMark_; }
    // Whether the text fed so far holds a byte above 0x7F, and whether all of
    // it is valid UTF-8. Not looked at once the byte-order mark decided.
    bool HighBytesSoFar() const { return highBytes_; }
    bool ValidUtf8SoFar() const { return validUtf8_; }
    // The encoding of the text fed so far.
    TableTextOptions Found() const {
        return DecideTextEncoding(byteOrderMark_, highBytes_, validUtf8_);
    }

private:
    bool byteOrderMark_ = false;
    bool highBytes_ = false;
    bool validUtf8_ = true;
};

// The encoding a load gives a file's text (the bytes before the first NUL),
// as EncodingDetector finds it over the text in one piece. The load itself
// feeds the detector piece by piece; this whole-text form serves the tests
// and the benchmarks. Cheap on large
// texts: ASCII is skipped by words, and a Windows-1251 text fails at its
// first letter.
TableTextOptions DetectTextEncoding(std::string_view text);

}  // namespace tablitsa
