#include "fileio/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace tablitsa {

FileDescriptor::~FileDescriptor() {
    Drop();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Drop();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileDescriptor::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    // Linux frees the descriptor even when close fails, EINTR included: never
    // retry, another thread may already own the number.
    const int result = ::close(Release());
    return result == 0 ? 0 : errno;
}

}  // namespace tablitsa
