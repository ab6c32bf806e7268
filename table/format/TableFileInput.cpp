#include "table/format/TableFileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/Arena.h"

namespace tablitsa {

namespace {

[[noreturn]] void FailFile(const char* what, const std::string& path, int err) {
    throw TableFileError(std::string(what) + " \"" + path + "\"", err);
}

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

// The first CR or LF at or after p, or end.
const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    // Lines are short: one look at sixteen bytes beats a library search per line.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
        if (hits != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' || *p == '\n') {
            return p;
        }
    }
    return end;
}

// The last CR or LF in [begin, end), or null.
const char* FindLastBreak(const char* begin, const char* end) {
    while (end > begin) {
        --end;
        if (*end == '\r' || *end == '\n') {
            return end;
        }
    }
    return nullptr;
}

// The first read's buffer for a file of unknown size (/proc): a piece, at
// least this much; this much alone when the whole text is one piece.
constexpr std::size_t kUnknownSizeBuffer = 64 * 1024;

}  // namespace

namespace {

// Refuses anything but a regular file open at `fd`, then lets its reads
// block; sets `size` to the file's size.
void CheckRegularFile(const FileDescriptor& fd, const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        FailFile("Не удалось прочитать файл", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        FailFile("Не удалось прочитать файл", path, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode)   ? "канал"
                           : S_ISSOCK(st.st_mode) ? "сокет"
                                                  : "устройство";
        throw TableFileError("Не удалось открыть файл \"" + path + "\": это " + kind +
                             ", а не обычный файл");
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A descriptor of its own for the file open at `file`, read from its start.
FileDescriptor ReadFromStart(int file, const std::string& path, std::uint64_t& size) {
    FileDescriptor fd(::fcntl(file, F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) {
        FailFile("Не удалось открыть файл", path, errno);
    }
    if (::lseek(fd.Get(), 0, SEEK_SET) != 0) {
        FailFile("Не удалось прочитать файл", path, errno);
    }
    CheckRegularFile(fd, path, size);
    return fd;
}

}  // namespace

FileDescriptor OpenTableFileForReading(const std::string& path, std::uint64_t& size) {
    // Linux has no share modes: the file is opened read-only, and nothing can
    // keep other programs from writing it while it is read (only those that
    // take the same locks, see FileLock). O_NONBLOCK keeps a FIFO without a
    // writer from hanging the open; only a regular file is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        FailFile("Не удалось открыть файл", path, errno);
    }
    CheckRegularFile(fd, path, size);
    return fd;
}

std::size_t ReadTableFileSome(int fd, char* buffer, std::size_t length, const std::string& path) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, length);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            FailFile("Не удалось прочитать файл", path, errno);
        }
    }
}

std::size_t CountTableLines(const char* begin, const char* end) {
    std::size_t breaks = 0;
    for (const char* p = FindBreak(begin, end); p < end; p = FindBreak(p, end)) {
        ++breaks;
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
    }
    const bool unbroken = begin < end && end[-1] != '\r' && end[-1] != '\n';
    return breaks + (unbroken ? 1 : 0);
}

void SplitTableLines(const char* begin, const char* end, std::vector<std::string_view>& lines) {
    const char* p = begin;
    while (p < end) {
        const char* stop = FindBreak(p, end);
        lines.push_back(Trim(p, stop));
        p = stop;
        if (p < end && *p == '\r') {
            ++p;
        }
        if (p < end && *p == '\n') {
            ++p;
        }
    }
}

TableFilePieces::TableFilePieces(const std::string& path, std::size_t pieceBytes, int file,
                                 std::size_t maxLineBytes)
    : path_(path),
      fd_(file >= 0 ? ReadFromStart(file, path, fileSize_)
                    : OpenTableFileForReading(path, fileSize_)),
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      maxLineBytes_(maxLineBytes) {}

void TableFilePieces::Restart() {
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) {
        FailFile("Не удалось прочитать файл", path_, errno);
    }
    start_ = filled_ = 0;
    textEnded_ = skipLf_ = nulFound_ = false;
    afterNul_ = 0;
    atStart_ = true;
    consumed_ = 0;
    linesGiven_ = 0;
    encoding_ = EncodingDetector();
}

void TableFilePieces::Grow(std::size_t most) {
    // A piece, and room to see the end of a file whose size was not known.
    std::size_t want = capacity_ == 0 ? std::max(pieceBytes_, kUnknownSizeBuffer) : capacity_ * 2;
    if (capacity_ == 0 && fileSize_ > 0) {
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fileSize_ + 1));
    } else if (capacity_ == 0 && pieceBytes_ == kWholeText) {
        want = kUnknownSizeBuffer;
    } else if (capacity_ > 0 && want > most) {
        want = std::max(most, filled_ - start_ + 1);
    }
    std::unique_ptr<char[]> grown(new (std::nothrow) char[want]);
    if (!grown) {
        FailFile("Не удалось прочитать файл", path_, ENOMEM);
    }
    AdviseHugePages(grown.get(), want);
    if (buffer_) {
        std::memcpy(grown.get(), buffer_.get() + start_, filled_ - start_);
    }
    filled_ -= start_;
    start_ = 0;
    buffer_ = std::move(grown);
    capacity_ = want;
}

bool TableFilePieces::ReadMore() {
    if (textEnded_) {
        return false;
    }
    if (filled_ == capacity_) {
        if (start_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + start_, filled_ - start_);
            filled_ -= start_;
            start_ = 0;
        } else {
            Grow();
        }
    }
    char* const at = buffer_.get() + filled_;
    const std::size_t got = ReadTableFileSome(fd_.Get(), at, capacity_ - filled_, path_);
    if (got == 0) {
        textEnded_ = true;
        return false;
    }
    // The first NUL ends the text: nothing after it is read.
    if (const void* nul = std::memchr(at, '\0', got)) {
        const auto kept = static_cast<std::size_t>(static_cast<const char*>(nul) - at);
        filled_ += kept;
        textEnded_ = nulFound_ = true;
        afterNul_ = got - kept;
        return true;
    }
    filled_ += got;
    return true;
}

std::uint64_t TableFilePieces::CountBytesAfterNul() {
    if (!nulFound_) {
        return 0;
    }
    constexpr std::size_t kScanBytes = 64 * 1024;
    std::unique_ptr<char[]> scan(new char[kScanBytes]);
    while (const std::size_t got = ReadTableFileSome(fd_.Get(), scan.get(), kScanBytes, path_)) {
        afterNul_ += got;
    }
    return afterNul_;
}

void TableFilePieces::RefuseLongLines(const char* begin, const char* end) const {
    std::size_t line = linesGiven_;
    for (const char* p = begin; p < end;) {
        ++line;
        const char* const stop = FindBreak(p, end);
        if (static_cast<std::size_t>(stop - p) > maxLineBytes_) {
            throw LineTooLong(line);
        }
        p = stop;
        if (p < end && *p == '\r') {
            ++p;
        }
        if (p < end && *p == '\n') {
            ++p;
        }
    }
}

std::unique_ptr<char[]> TableFilePieces::TakeText() {
    textEnded_ = true;
    start_ = filled_ = capacity_ = 0;
    return std::move(buffer_);
}

bool TableFilePieces::Next(std::vector<std::string_view>& lines) {
    lines.clear();
    if (start_ > 0 && !textEnded_) {
        // What is left of the last piece moves to the front, making room.
        std::memmove(buffer_.get(), buffer_.get() + start_, filled_ - start_);
        filled_ -= start_;
        start_ = 0;
    }
    if (capacity_ == 0) {
        Grow();
    }
    // Read until a piece's worth is at hand and it holds a break, or the text ends.
    const char* cut = nullptr;
    for (;;) {
        while (filled_ - start_ < pieceBytes_ && ReadMore()) {
        }
        if (textEnded_) {
            cut = buffer_.get() + filled_;
            break;
        }
        const char* const begin = buffer_.get() + start_;
        if (const char* last = FindLastBreak(begin, buffer_.get() + filled_)) {
            cut = last + 1;
            break;
        }
        // One line longer than the piece: it is given whole, unless it is
        // longer than any line taken, which is refused before it is all read.
        if (filled_ - start_ > maxLineBytes_) {
            throw LineTooLong(linesGiven_ + 1);
        }
        // Room to see it pass that length, and no more.
        Grow(maxLineBytes_ == kNoLineLimit ? kNoLineLimit : maxLineBytes_ + 1);
        ReadMore();
    }

    const char* begin = buffer_.get() + start_;
    consumed_ += static_cast<std::uint64_t>(cut - begin);
    if (skipLf_ && begin < cut && *begin == '\n') {
        ++begin;
    }
    skipLf_ = false;
    if (atStart_ && begin < cut) {
        atStart_ = false;
        begin = encoding_.Start({begin, static_cast<std::size_t>(cut - begin)}).data();
    }
    if (begin == cut && textEnded_ && static_cast<std::size_t>(cut - buffer_.get()) == filled_) {
        start_ = filled_;
        return false;
    }
    if (static_cast<std::size_t>(cut - begin) > maxLineBytes_) {
        RefuseLongLines(begin, cut);
    }
    encoding_.Feed({begin, static_cast<std::size_t>(cut - begin)});
    // A CR at the piece's end may be the first half of a CR LF.
    skipLf_ = begin < cut && cut[-1] == '\r';
    const std::size_t capacity = lines.capacity();
    lines.reserve(CountTableLines(begin, cut));
    if (lines.capacity() != capacity) {
        AdviseHugePages(lines.data(), lines.capacity() * sizeof(std::string_view));
    }
    SplitTableLines(begin, cut, lines);
    linesGiven_ += lines.size();
    start_ = static_cast<std::size_t>(cut - buffer_.get());
    return true;
}

}  // namespace tablitsa
