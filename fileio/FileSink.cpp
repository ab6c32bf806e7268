/*
 * Gathers the pieces of a text of a size declared beforehand and writes them at rising offsets.
 * Write takes the pieces in order, and Finish must follow the last one: it sends out what is still
 * buffered and checks that the declared size was reached.
 */
#include "fileio/FileSink.h"

#include <algorithm>
#include <cstring>

#include "fileio/FileErrors.h"
#include "fileio/Io.h"

namespace tablitsa {

FileSink::FileSink(int fd, std::uint64_t size, const std::string& shownPath, Crc32c* check)
    : fd_(fd),
      size_(size),
      capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kBufferBytes))),
      buffer_(new char[capacity_]),
      shownPath_(shownPath),
      check_(check) {}

void FileSink::Write(std::string_view bytes) {
    // Subtracting cannot wrap, as received_ is kept from passing size_, while a sum could
    // overflow. An oversized piece is refused before any of it is counted or written.
    if (bytes.size() > size_ - received_) {
        WrongSize();
    }
    received_ += bytes.size();
    if (check_ != nullptr) {
        check_->Update(bytes);
    }
    while (!bytes.empty()) {
        // Only with an empty buffer, or these bytes would overtake buffered ones. With a capacity
        // of 4, pieces of 3 and 6 bytes go out as 4 from the buffer, then 5 directly.
        if (buffered_ == 0 && bytes.size() >= capacity_) {
            // A piece as large as the buffer goes out without a copy.
            if (const int error = io::WriteAllAt(fd_, bytes, written_); error != 0) {
                ThrowFileError("Не удалось записать файл", shownPath_, error);
            }
            written_ += bytes.size();
            return;
        }
        const std::size_t piece = std::min(bytes.size(), capacity_ - buffered_);
        std::memcpy(buffer_.get() + buffered_, bytes.data(), piece);
        buffered_ += piece;
        bytes.remove_prefix(piece);
        if (buffered_ == capacity_) {
            Flush();
        }
    }
}

void FileSink::Finish() {
    Flush();
    if (received_ != size_) {
        WrongSize();
    }
}

void FileSink::Flush() {
    if (buffered_ == 0) {
        return;
    }
    if (const int error = io::WriteAllAt(fd_, {buffer_.get(), buffered_}, written_); error != 0) {
        ThrowFileError("Не удалось записать файл", shownPath_, error);
    }
    written_ += buffered_;
    buffered_ = 0;
}

void FileSink::WrongSize() const {
    // The producer broke its promise: a fault of the program, never of the disk.
    throw SystemError("Не удалось записать файл \"" + shownPath_ +
                      "\": содержимое не совпало по размеру с объявленным");
}

}  // namespace tablitsa
