#include "TableFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "StringGrid.h"
#include "mervsym.h"

namespace tablitsa {

namespace {

std::string FileMessage(const char* what, const std::string& path, int err) {
    return std::string(what) + " \"" + path + "\": " + std::generic_category().message(err);
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Trims bytes 0x00-0x20 at both ends; bytes above 0x7F stay.
std::string_view Trim(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 0x20) {
        --end;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

const char* Find(const char* from, const char* end, char c) {
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit == nullptr ? end : static_cast<const char*>(hit);
}

// The number of lines SplitLines gives: every CR and every LF ends a line,
// except an LF right after a CR; a last line without a break counts too.
std::size_t CountLines(const char* begin, const char* end) {
    std::size_t breaks = static_cast<std::size_t>(std::count(begin, end, '\n'));
    for (const char* cr = Find(begin, end, '\r'); cr < end; cr = Find(cr + 1, end, '\r')) {
        if (cr + 1 == end || cr[1] != '\n') {
            ++breaks;
        }
    }
    const bool unbroken = begin < end && end[-1] != '\r' && end[-1] != '\n';
    return breaks + (unbroken ? 1 : 0);
}

std::vector<std::string_view> SplitLines(const char* begin, const char* end) {
    end = Find(begin, end, '\0');
    std::vector<std::string_view> lines;
    // Exactly as many as needed: a file of empty lines costs one view per
    // line, never the doubling's spare half on top.
    lines.reserve(CountLines(begin, end));
    // The next CR and the next LF are each searched again only once passed,
    // so the whole split stays one pass over the bytes.
    const char* nextCr = Find(begin, end, '\r');
    const char* nextLf = Find(begin, end, '\n');
    const char* p = begin;
    while (p < end) {
        if (nextCr < p) {
            nextCr = Find(p, end, '\r');
        }
        if (nextLf < p) {
            nextLf = Find(p, end, '\n');
        }
        const char* stop = std::min(nextCr, nextLf);
        lines.push_back(Trim(p, stop));
        p = stop;
        if (p < end && *p == '\r') {
            ++p;
        }
        if (p < end && *p == '\n') {
            ++p;
        }
    }
    return lines;
}

// Per-thread strings that the line parsers reuse, so a line costs no
// allocation beyond its values.
struct Scratch {
    std::string text;
    std::string other;

    // A huge line's buffers are not kept for the lines after it.
    void Shrink() {
        constexpr std::size_t kKeep = 1 << 20;
        if (text.capacity() > kKeep) {
            std::string().swap(text);
        }
        if (other.capacity() > kKeep) {
            std::string().swap(other);
        }
    }
};
thread_local Scratch scratch;

const char* Checked(const char* result) {
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

// Removes every "(", then every ")", then every "," through the library,
// copying each result at once. The result ends up in text.
void RemoveSeparators(std::string& text, std::string& other) {
    other.assign(Checked(delSymbols(text.c_str(), "(")));
    text.assign(Checked(delSymbols(other.c_str(), ")")));
    other.assign(Checked(delSymbols(text.c_str(), ",")));
    text.swap(other);
}

}  // namespace

std::vector<std::string> BuildTableLines(const StringGrid& grid) {
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(rows));
    std::vector<std::string_view> cells(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        std::size_t size = r == 0 ? 7 : 3;  // "--", " (", ")--" or " (", ")"
        for (int c = 0; c < cols; ++c) {
            cells[static_cast<std::size_t>(c)] = grid.Cell(c, r);
            size += cells[static_cast<std::size_t>(c)].size() + (c > 1 ? 2 : 0);
        }
        std::string line;
        line.reserve(size);
        if (r == 0) {
            line += "--";
        }
        line += cells[0];
        line += " (";
        for (int c = 1; c < cols; ++c) {
            if (c > 1) {
                line += ", ";
            }
            line += cells[static_cast<std::size_t>(c)];
        }
        line += r == 0 ? ")--" : ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string JoinTableLines(std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

TableFileLines ReadTableFileLines(const std::string& path) {
    // Linux has no share modes: the file is opened read-only, and nothing can
    // keep other programs from writing it while it is read. O_NONBLOCK keeps a
    // FIFO without a writer from hanging the open; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw TableFileError(FileMessage("Не удалось открыть файл", path, errno));
    }
    FdCloser closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw TableFileError(FileMessage("Не удалось прочитать файл", path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
        throw TableFileError(FileMessage("Не удалось прочитать файл", path, EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        // A device may never end (/dev/zero) and a FIFO may never answer.
        const char* kind = S_ISFIFO(st.st_mode)   ? "канал"
                           : S_ISSOCK(st.st_mode) ? "сокет"
                                                  : "устройство";
        throw TableFileError("Не удалось открыть файл \"" + path + "\": это " + kind +
                             ", а не обычный файл");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // A file too large for the memory left gets the system's reason, not a
    // bare allocation failure.
    try {
        std::size_t capacity = 64 * 1024;
        if (st.st_size > 0) {
            // One byte more, so the end of the file shows without a regrowth.
            capacity = static_cast<std::size_t>(st.st_size) + 1;
        }
        TableFileLines result;
        result.bytes_.reset(static_cast<char*>(std::malloc(capacity)));
        if (!result.bytes_) {
            throw std::bad_alloc();
        }
        std::size_t size = 0;
        for (;;) {
            if (size == capacity) {
                // The file grew meanwhile, or its size was not known (/proc).
                char* grown = static_cast<char*>(std::realloc(result.bytes_.get(), capacity * 2));
                if (grown == nullptr) {
                    throw std::bad_alloc();
                }
                result.bytes_.release();
                result.bytes_.reset(grown);
                capacity *= 2;
            }
            const ssize_t got = ::read(fd, result.bytes_.get() + size, capacity - size);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw TableFileError(FileMessage("Не удалось прочитать файл", path, errno));
            }
            if (got == 0) {
                break;
            }
            size += static_cast<std::size_t>(got);
        }
        result.lines_ = SplitLines(result.bytes_.get(), result.bytes_.get() + size);
        return result;
    } catch (const std::bad_alloc&) {
        throw TableFileError(FileMessage("Не удалось прочитать файл", path, ENOMEM));
    }
}

std::optional<std::vector<std::string>> ParseTitleLine(std::string_view line) {
    std::string& text = scratch.text;
    text.assign(line);
    RemoveSeparators(text, scratch.other);
    // "--" and "---" pass: the two pairs may overlap.
    if (!text.starts_with("--") || !text.ends_with("--")) {
        return std::nullopt;
    }
    const std::int32_t spaces = countSymbols(text.c_str(), " ");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(spaces) + 1);
    // The first name starts after the leading "--"; each space ends a name.
    std::size_t pos = 2;
    for (std::int32_t i = 0; i < spaces; ++i) {
        std::size_t space = text.find(' ', pos);
        if (space == std::string::npos) {
            space = text.size();
        }
        names.emplace_back(text, pos, space - pos);
        pos = std::min(space + 1, text.size());
    }
    // The last name runs up to the first hyphen of what is left, which always
    // ends in "--". With no space at all this is the text between the leading
    // "--" and the next hyphen: "--Key--" gives "Key", "--", "---" and "----"
    // give an empty name.
    const std::size_t hyphen = text.find('-', pos);
    names.emplace_back(text, pos, (hyphen == std::string::npos ? text.size() : hyphen) - pos);
    scratch.Shrink();
    return names;
}

std::vector<std::string> ParseDataLine(std::string_view line) {
    std::string& text = scratch.text;
    text.assign(line);
    // A written line ends in ")": with an odd length that ")" gives way to a
    // space, which adds one empty value after the last.
    if (text.size() % 2 == 1) {
        text.pop_back();
        text += " )";
    }
    RemoveSeparators(text, scratch.other);
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t space = text.find(' ', pos);
        if (space == std::string::npos) {
            values.emplace_back(text, pos);
            scratch.Shrink();
            return values;
        }
        values.emplace_back(text, pos, space - pos);
        pos = space + 1;
    }
}

}  // namespace tablitsa
