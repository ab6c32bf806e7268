#pragma once

// Whether a grid loads back as shown, found the long way: the file built,
// read back through the real reader into a fresh store, and compared. The
// unit tests and the fuzz target hold the read-back check to it.

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TableReference.h"
#include "table/format/TableFormat.h"
#include "table/format/TableLoad.h"
#include "table/store/StringGrid.h"

namespace tablitsa::truth {

// An in-memory file that the reader opens by path, as it opens any file.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("read-back", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("memfd_create failed");
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Holding(std::string_view bytes) const {
        if (::ftruncate(fd_, 0) != 0 ||
            ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("cannot fill the memory file");
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

// What Save then a load give: the file built from the grid, read back into
// a fresh store.
struct LoadedBack {
    std::string text;
    std::optional<TableFile> file;
    std::unique_ptr<StringGrid> grid = std::make_unique<StringGrid>();
};

inline LoadedBack SaveAndLoad(const StringGrid& grid, const TableTextOptions& options,
                              const MemoryFile& file) {
    LoadedBack back;
    back.text = BuildTableText(grid, options);
    back.file = ReadTableFile(file.Holding(back.text));
    if (back.file) {
        PutTableIntoGrid(*back.file, *back.grid);
    }
    return back;
}

inline std::string_view Name(std::string_view cell) {
    return cell.empty() ? " " : cell;
}

// The truth the check stands for, found the long way: the counts and every
// cell in view the same, and the same encoding unless the text is ASCII alone.
inline bool LoadsBackAsShown(const StringGrid& grid, const TableTextOptions& options,
                             const LoadedBack& back) {
    if (!back.file || back.grid->ColCount() != grid.ColCount() ||
        back.grid->RowCount() != grid.RowCount()) {
        return false;
    }
    for (int r = 0; r < grid.RowCount(); ++r) {
        for (int c = 0; c < grid.ColCount(); ++c) {
            const std::string_view shown = grid.Cell(c, r);
            const std::string_view loaded = back.grid->Cell(c, r);
            if (r == 0 ? Name(shown) != Name(loaded) : shown != loaded) {
                return false;
            }
        }
    }
    std::string_view text = back.text;
    if (options.encoding == TextEncoding::Utf8 && options.byteOrderMark) {
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    bool high = false;
    for (const char ch : text) {
        high = high || static_cast<unsigned char>(ch) > 0x7F;
    }
    return back.file->text.encoding == options.encoding || !high;
}

}  // namespace tablitsa::truth
