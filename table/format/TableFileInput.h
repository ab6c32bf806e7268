#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "table/format/EncodingDetect.h"

namespace tablitsa {

// Opens the table file at `path` for reading: a regular file only (a device
// may never end, a FIFO may never answer), blocking reads. Gives the
// descriptor and sets `size` to the file's size at the open. Throws
// TableFileError naming the file.
FileDescriptor OpenTableFileForReading(const std::string& path, std::uint64_t& size);

// Reads up to `length` bytes of `fd` into `buffer`, going on after EINTR.
// Gives the number read, 0 at the end of the file. Throws TableFileError
// naming `path`.
std::size_t ReadTableFileSome(int fd, char* buffer, std::size_t length, const std::string& path);

// The number of lines SplitTableLines gives for the text [begin, end).
std::size_t CountTableLines(const char* begin, const char* end);

// Appends to `lines` the trimmed lines of the text [begin, end), which holds
// no NUL: CR, LF and CR LF end a line, LF CR ends two, and a break at the very
// end starts no further line. The views point into the text.
void SplitTableLines(const char* begin, const char* end, std::vector<std::string_view>& lines);

// A table file read a piece at a time: each piece holds whole lines, at least
// one, of about the size asked for, so the file's bytes and its lines are
// never all held at once. Lines split as the whole text would split: a CR LF
// cut by a piece's end stays one break, a line longer than a piece is given
// whole. The text ends at the first NUL; a leading byte-order mark is not
// part of the first line. The file is read until read(2) says it ended,
// whatever its size was at the open.
class TableFilePieces {
public:
    // The piece size that makes the whole text one piece.
    static constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);
    // No line is too long.
    static constexpr std::size_t kNoLineLimit = static_cast<std::size_t>(-1);

    // Opens the file as OpenTableFileForReading does, or reads `file`
    // instead when it is an open descriptor of it (a duplicate of it, from
    // its start; `path` then only names it); pieces of about `pieceBytes` (at
    // least 1). A line of more than `maxLineBytes` bytes, break not counted,
    // is refused once the read has passed that length, before the rest of
    // it is read (not when the whole text is one piece). Throws
    // TableFileError.
    TableFilePieces(const std::string& path, std::size_t pieceBytes, int file = -1,
                    std::size_t maxLineBytes = kNoLineLimit);

    // Replaces `lines` with the next piece's trimmed lines; the views stay
    // valid until the next call or Restart. Returns false, with `lines`
    // empty, once the text has ended. Throws TableFileError when a read fails
    // (ENOMEM when memory for a long line runs out), LineTooLong (lines
    // counted from 1) for a line past the longest one taken.
    bool Next(std::vector<std::string_view>& lines);

    // Goes back to the start of the file, as just opened. Throws
    // TableFileError when the file cannot be rewound.
    void Restart();

    // The file's size at the open: the total for a progress bar.
    std::uint64_t FileSize() const { return fileSize_; }
    // Bytes of the file behind every piece given so far.
    std::uint64_t Consumed() const { return consumed_; }
    // What the text given so far shows of its encoding.
    const EncodingDetector& Encoding() const { return encoding_; }
    // Once the text has ended: the first NUL and every byte after it, read
    // to the file's end and counted, not kept; 0 when there is no NUL.
    // Throws TableFileError when a read fails.
    std::uint64_t CountBytesAfterNul();

    // The bytes the last piece's lines view, kept past the reader's life;
    // no piece follows.
    std::unique_ptr<char[]> TakeText();

private:
    // Reads more into the buffer after its filled part; false at the end of
    // the text (the end of the file, or a NUL).
    bool ReadMore();
    // Makes the buffer larger: twice, or the first size, but at most `most`
    // bytes when that still leaves room for one more byte.
    void Grow(std::size_t most = kNoLineLimit);
    // Throws LineTooLong for the first line of the piece [begin, end) past
    // the longest one taken: for a piece longer than that, whose lines never
    // had to outgrow the buffer.
    void RefuseLongLines(const char* begin, const char* end) const;

    std::string path_;
    std::uint64_t fileSize_ = 0;  // before fd_: the open sets it
    FileDescriptor fd_;
    std::size_t pieceBytes_;
    std::size_t maxLineBytes_;
    std::size_t linesGiven_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;   // the first byte not yet given
    std::size_t filled_ = 0;  // bytes of the buffer holding the file's text
    bool textEnded_ = false;  // nothing more to read: end of file or a NUL
    bool nulFound_ = false;
    std::uint64_t afterNul_ = 0;  // bytes from the NUL on, read so far
    bool skipLf_ = false;         // the last piece ended in CR: an LF next is its break
    bool atStart_ = true;
    std::uint64_t consumed_ = 0;
    EncodingDetector encoding_;
};

}  // namespace tablitsa
