/*
 * Finds the file a save writes by walking the path through open folder descriptors, so that a step
 * starts from the folder already reached. A queue holds the entries still to visit: a folder moves
 * the walk down, ".." moves it up, and a link puts the entries of its own text at the front. The
 * open folder and its path text move together, which keeps that text free of links. A path with no
 * entries, or one ending in "..", fails with EISDIR.
 */
#include "fileio/SaveTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <vector>

#include "fileio/FileErrors.h"

namespace tablitsa {

namespace {

constexpr int kMostLinkHops = 40;

// Empty entries and "." are dropped: "/a//b/./c" gives a, b, c and "/" gives nothing. After the
// last entry `start` becomes size + 1, which ends the loop.
std::deque<std::string> Entries(const std::string& path) {
    std::deque<std::string> entries;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start && path.compare(start, end - start, ".") != 0) {
            entries.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

[[nodiscard]] FileDescriptor OpenAt(int folder, const char* name, int flags) {
    return FileDescriptor(::openat(folder, name, flags | O_CLOEXEC));
}

// The kernel's rule for links in shared folders: the sticky bit and write
// for others make a folder where anyone may plant a link.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    // Mode 01777 counts as shared; 0777 without the sticky bit and 01755 do not, so links there
    // are followed whoever owns them.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

std::string LinkText(int linkFd, const std::string& shownPath) {
    std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
    // The empty name reads the link open as `linkFd` itself, the one whose owner was checked. The
    // text comes without an end mark, hence the length from `n`.
    const ssize_t n = ::readlinkat(linkFd, "", buffer.data(), buffer.size() - 1);
    if (n < 0) {
        ThrowFileError("Не удалось сохранить файл", shownPath, errno);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::string SaveTarget::Path() const {
    return Join(folderPath, name);
}

SaveTarget ResolveSaveTarget(const std::string& path) {
    const auto fail = [&](int error) { ThrowFileError("Не удалось создать файл", path, error); };
    SaveTarget target;
    FileDescriptor folder;
    std::string folderPath;
    const auto startAt = [&](const std::string& from) {
        if (!from.empty() && from.front() == '/') {
            folder = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
            folderPath = "/";
        } else if (!folder.Valid()) {
            folder = OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
            const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0),
                                                                   &std::free);
            if (!here) {
                fail(errno);
            }
            folderPath = here.get();
        }
        if (!folder.Valid()) {
            fail(errno);
        }
    };
    startAt(path);
    std::deque<std::string> entries = Entries(path);
    if (entries.empty()) {
        fail(EISDIR);
    }
    int hops = 0;
    while (!entries.empty()) {
        const std::string entry = std::move(entries.front());
        entries.pop_front();
        const bool last = entries.empty();
        if (entry == "..") {
            // `folderPath` has its links resolved, so cutting off its last entry names the same
            // folder that ".." opens here.
            folder = OpenAt(folder.Get(), "..", O_PATH | O_DIRECTORY);
            if (!folder.Valid()) {
                fail(errno);
            }
            folderPath = Parent(folderPath);
            if (last) {
                fail(EISDIR);
            }
            continue;
        }
        // O_PATH with O_NOFOLLOW opens a link itself and needs no right to read the file. The
        // checks and the step below then use this one object.
        FileDescriptor found = OpenAt(folder.Get(), entry.c_str(), O_PATH | O_NOFOLLOW);
        struct stat st {};
        if (!found.Valid() || ::fstat(found.Get(), &st) != 0) {
            // Only a missing last entry means a new file, with `existing` left empty; a missing
            // folder on the way fails.
            if (errno == ENOENT && last) {
                target.name = entry;
                break;
            }
            fail(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat folderSt {};
            if (::fstat(folder.Get(), &folderSt) != 0) {
                fail(errno);
            }
            if (!MayFollow(folderSt, st)) {
                throw SystemError("\"" + Join(folderPath, entry) +
                                  "\" — символическая ссылка другого пользователя в общей папке; "
                                  "запись через неё запрещена.");
            }
            // 40 links pass and the 41st gives ELOOP, which also ends links that point in a
            // circle.
            if (++hops > kMostLinkHops) {
                fail(ELOOP);
            }
            const std::string text = LinkText(found.Get(), path);
            if (text.empty()) {
                fail(ENOENT);
            }
            if (last) {
                target.throughLink = true;
            }
            // With "b" still queued, a link to "x/y" makes the queue x, y, b. Relative text goes
            // on from the folder holding the link; absolute text restarts at the root.
            std::deque<std::string> more = Entries(text);
            entries.insert(entries.begin(), more.begin(), more.end());
            if (text.front() == '/') {
                startAt(text);
            }
            if (entries.empty()) {
                fail(EISDIR);  // a link to "/"
            }
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                fail(ENOTDIR);
            }
            folder = std::move(found);
            folderPath = Join(folderPath, entry);
            continue;
        }
        // The entry may also be a folder or a device: its kind is not judged here but left to the
        // caller in `existing`.
        target.name = entry;
        target.existing = st;
        break;
    }
    // Opening "." of the folder found follows nothing.
    target.folder = OpenAt(folder.Get(), ".", O_RDONLY | O_DIRECTORY);
    target.folderReadable = target.folder.Valid();
    if (!target.folderReadable) {
        // A folder of mode 0300 cannot be opened for reading, yet files can be made in it, so
        // EACCES keeps the O_PATH descriptor instead of failing.
        if (errno != EACCES) {
            fail(errno);
        }
        target.folder = std::move(folder);
    }
    target.folderPath = folderPath;
    return target;
}

}  // namespace tablitsa
