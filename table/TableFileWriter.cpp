/*
 * Replaces a file's content through a temporary sibling, so a reader finds either the old bytes or
 * the new ones. The path is first resolved through symbolic links, and its folder and existing
 * file are checked. A guard object then owns the temporary file while the bytes are written, given
 * their mode, flushed and closed. Only then does the rename put them in place. A failure up to the
 * rename throws, and unwinding removes the temporary file.
 */
#include "TableFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TableFormat.h"

namespace tablitsa {

namespace {

// Being [[noreturn]] lets ResolveTarget end in a call to it without a return value.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw TableFileError(what + " \"" + path + "\"", error);
}

// The file a write really replaces: a symbolic link is followed to the file
// it names, so that the link itself stays.
std::string ResolveTarget(const std::string& path) {
    std::string target = path;
    // Bounds the walk so that links forming a circle end in ELOOP; a chain of 40 links fails as
    // well.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A missing name is returned too, so a link to a file not yet there leads to that file
        // being created.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            Fail("Не удалось сохранить файл", path, errno);
        }
        // readlink adds no NUL, so the length has to come from n.
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        // A relative link counts from the folder holding it: "a/link" naming "b.txt" becomes
        // "a/b.txt".
        if (link.empty() || link.front() != '/') {
            const auto slash = target.rfind('/');
            link =
                (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
        target = std::move(link);
    }
    Fail("Не удалось сохранить файл", path, ELOOP);
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", where cutting at the slash would leave an
// empty name.
std::string FolderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Owns both the descriptor and the name on disk; the destructor deletes the file unless
// Committed() was called.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& target, const std::string& shownPath) {
        const auto slash = target.rfind('/');
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        // It sits in the target's own folder because rename cannot cross file systems.
        path_ = (folder == "/" ? "/" : folder + "/") + "." + name + ".XXXXXX";
        // mkostemp overwrites the X's in path_ itself, so path_ then holds the real name.
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            Fail("Не удалось создать файл", shownPath, errno);
        }
    }
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Closes the descriptor and reports whether the close went well.
    int Close() {
        const int result = ::close(fd_);
        // Cleared even when close fails, so the destructor does not close the same number again.
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void Committed() { committed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

void WriteTableFile(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    const std::string folder = FolderOf(target);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        Fail("Не удалось создать файл", path, errno);
    }
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            Fail("Не удалось создать файл", path, EISDIR);
        }
        if (!S_ISREG(old.st_mode)) {
            throw TableFileError("Не удалось сохранить файл \"" + path + "\": это не обычный файл");
        }
        // Replacing by rename would get past a file's own read-only bits.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            Fail("Не удалось создать файл", path, errno);
        }
    }

    TempFile temp(folder, target, path);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take only part of the bytes, so the loop goes on from where it stopped; empty
    // input skips it and yields an empty file.
    while (left > 0) {
        const ssize_t n = ::write(temp.Fd(), data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Не удалось записать файл", path, errno);
        }
        if (n == 0) {
            Fail("Не удалось записать файл", path, EIO);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }

    mode_t mode = 0666;
    if (exists) {
        // Drops the file type bits: 0100640 becomes 0640.
        mode = old.st_mode & 07777;
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Only a privileged writer can keep another owner; others keep theirs.
            [[maybe_unused]] const int ignored = ::fchown(temp.Fd(), old.st_uid, old.st_gid);
        }
    } else {
        // The mask can be read only by setting it, so it is put back at once; with 022 a new file
        // gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    // mkostemp creates the file as 0600, so the mode must be set explicitly, and after fchown,
    // which may clear the set-ID bits.
    if (::fchmod(temp.Fd(), mode) != 0) {
        Fail("Не удалось записать файл", path, errno);
    }
    // Flushed before the rename, or a crash could leave the target's name on incomplete data.
    if (::fdatasync(temp.Fd()) != 0) {
        Fail("Не удалось записать файл", path, errno);
    }
    if (const int error = temp.Close(); error != 0) {
        Fail("Не удалось записать файл", path, error);
    }
    if (::rename(temp.Path().c_str(), target.c_str()) != 0) {
        Fail("Не удалось сохранить файл", path, errno);
    }
    // The temporary name no longer exists, so the destructor must not unlink it.
    temp.Committed();

    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors here are not reported, since the new content is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tablitsa
