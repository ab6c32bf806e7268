#pragma once

namespace tablitsa {

// The one owner of an open file descriptor: closes it when it goes out of
// scope. Move-only, so a descriptor has exactly one owner at a time.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    // Takes ownership of `fd`; a negative value holds nothing.
    explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~FileDescriptor();

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // The descriptor, -1 when none is held.
    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then must close it.
    int Release() noexcept;
    // Closes the descriptor and says how that went: 0, or the error number of
    // close(2) (a delayed write error surfaces here). Holds nothing afterwards,
    // whatever the result; closing an empty holder gives 0.
    [[nodiscard]] int Close() noexcept;
    // Closes a descriptor whose close has nothing to report: one only read,
    // one whose writes were flushed or checked, or one given up after a
    // failure already reported. Holds nothing afterwards.
    void Drop() noexcept { (void)Close(); }

private:
    int fd_ = -1;
};

}  // namespace tablitsa
