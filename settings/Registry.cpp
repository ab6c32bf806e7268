#include "Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#ifndef TABLITSA_HIVE_DIR
#error "TABLITSA_HIVE_DIR must name the settings hive"
#endif

namespace tablitsa {
namespace {

constexpr const char* kRootKey = "HKEY_LOCAL_MACHINE";
constexpr const char* kValuesFile = "values.reg";
constexpr const char* kLockFile = "values.lock";
constexpr const char* kTempFile = "values.tmp";
// Keys are folders, never symbolic links: a link planted in a folder that
// other users may write would send this user's writes elsewhere.
constexpr int kKeyFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

std::string Quoted(std::string_view s) {
    return "«" + std::string(s) + "»";
}

// Key names are parts separated by '\'. A part must be a plain folder name,
// so a name can never reach outside the hive or into a key's files.
bool SplitKey(std::string_view key, std::vector<std::string>& parts) {
    if (key.empty()) {
        return true;
    }
    for (;;) {
        std::size_t end = key.find('\\');
        std::string_view part = key.substr(0, end);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
            return false;
        }
        parts.emplace_back(part);
        if (end == std::string_view::npos) {
            return true;
        }
        key.remove_prefix(end + 1);
    }
}

bool ReadAll(int fd, std::string& out) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The key's files take the folder's read and write bits and its group, so
// that whoever may write the key may take the lock and whoever may read it
// may read the values. Changing the group is best effort: only a member of
// the folder's group can do it.
bool TakeFolderRights(int fd, const struct stat& folder) {
    if (::fchmod(fd, folder.st_mode & 0666) != 0) {
        return false;
    }
    (void)!::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
    return true;
}

// Opens the lock file for writing, which an fcntl write lock needs, creating
// it on the key's first write. A lock on the values file itself would be
// lost when the file is replaced.
int OpenLockFile(int dir, const struct stat& folder) {
    for (;;) {
        int fd = ::openat(dir, kLockFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        fd = ::openat(dir, kLockFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      folder.st_mode & 0666);
        if (fd >= 0) {
            if (!TakeFolderRights(fd, folder)) {
                int err = errno;
                ::close(fd);
                errno = err;
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

}  // namespace

std::filesystem::path Registry::DefaultHive() {
    return TABLITSA_HIVE_DIR;
}

Registry::Registry() : Registry(DefaultHive()) {}

Registry::Registry(const std::filesystem::path& hive) : root_(hive / kRootKey) {}

Registry::~Registry() {
    CloseKey();
}

Registry::Registry(Registry&& other) noexcept
    : root_(std::move(other.root_)),
      keyFd_(std::exchange(other.keyFd_, -1)),
      keyPath_(std::move(other.keyPath_)) {}

Registry& Registry::operator=(Registry&& other) noexcept {
    if (this != &other) {
        CloseKey();
        root_ = std::move(other.root_);
        keyFd_ = std::exchange(other.keyFd_, -1);
        keyPath_ = std::move(other.keyPath_);
    }
    return *this;
}

void Registry::CloseKey() {
    if (keyFd_ >= 0) {
        ::close(keyFd_);
        keyFd_ = -1;
    }
    keyPath_.clear();
}

std::string Registry::KeyName() const {
    std::string name = kRootKey;
    for (const std::string& part : keyPath_) {
        name += '\\';
        name += part;
    }
    return name;
}

int Registry::OpenKeyFolder(std::string_view key, bool canCreate, int access,
                            std::vector<std::string>& path) const {
    std::vector<std::string> parts;
    if (!SplitKey(key, parts)) {
        return -1;
    }
    Fd cur;
    if (keyFd_ >= 0) {
        cur.Reset(::fcntl(keyFd_, F_DUPFD_CLOEXEC, 0));
        path = keyPath_;
    } else {
        cur.Reset(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        path.clear();
    }
    if (!cur.Valid()) {
        return -1;
    }
    for (const std::string& part : parts) {
        int fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        if (fd < 0 && errno == ENOENT && canCreate) {
            // The mode asks for everything; the user's umask takes away
            // what a new folder of theirs should not have.
            if (::mkdirat(cur.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                return -1;
            }
            fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        }
        if (fd < 0) {
            return -1;
        }
        cur.Reset(fd);
        path.push_back(part);
    }
    if (::faccessat(cur.Get(), ".", access, AT_EACCESS) != 0) {
        return -1;
    }
    return cur.Release();
}

bool Registry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path;
    int fd = OpenKeyFolder(key, canCreate, R_OK | W_OK | X_OK, path);
    if (fd < 0) {
        return false;
    }
    CloseKey();
    keyFd_ = fd;
    keyPath_ = std::move(path);
    return true;
}

bool Registry::KeyExists(std::string_view key) const {
    std::vector<std::string> path;
    Fd fd(OpenKeyFolder(key, false, R_OK | X_OK, path));
    return fd.Valid();
}

const RegValue* Registry::ReadValue(std::string_view name, ValuesText& text) const {
    if (keyFd_ < 0) {
        return nullptr;
    }
    // Not blocking: a values file replaced by a pipe must not hang the reader.
    Fd fd(::openat(keyFd_, kValuesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT) {
        return nullptr;
    }
    std::string file;
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 ||
        (S_ISREG(st.st_mode) && !ReadAll(fd.Get(), file))) {
        throw SettingsError(
            "Не удалось прочитать значение " + Quoted(name) + " раздела " + Quoted(KeyName()),
            errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw SettingsError("Файл значений раздела " + Quoted(KeyName()) +
                            " не является обычным файлом; значение " + Quoted(name) +
                            " не прочитано");
    }
    text = ParseValues(file);
    if (text.firstDamagedLine != 0) {
        throw SettingsError("Файл значений раздела " + Quoted(KeyName()) + " повреждён (строка " +
                            std::to_string(text.firstDamagedLine) + "); значение " + Quoted(name) +
                            " не прочитано");
    }
    return text.Find(name);
}

std::string Registry::ReadString(std::string_view name) const {
    ValuesText text;
    const RegValue* v = ReadValue(name, text);
    if (v == nullptr || v->data.empty()) {
        return {};
    }
    if (v->type != kRegSz && v->type != kRegExpandSz) {
        throw SettingsError("Неверный тип значения " + Quoted(name) + " в разделе " +
                            Quoted(KeyName()) + ": ожидалась строка");
    }
    return v->data.substr(0, v->data.find('\0'));
}

std::int32_t Registry::ReadInteger(std::string_view name) const {
    if (keyFd_ < 0) {
        throw SettingsError("Не удалось прочитать значение " + Quoted(name) + ": раздел не открыт");
    }
    ValuesText text;
    const RegValue* v = ReadValue(name, text);
    if (v == nullptr) {
        throw SettingsError("Значение " + Quoted(name) + " отсутствует в разделе " +
                            Quoted(KeyName()));
    }
    if (v->type != kRegDword) {
        throw SettingsError("Неверный тип значения " + Quoted(name) + " в разделе " +
                            Quoted(KeyName()) + ": ожидалось 32-битное целое");
    }
    if (v->data.size() != 4) {
        throw SettingsError("Неверный размер значения " + Quoted(name) + " в разделе " +
                            Quoted(KeyName()) + ": ожидалось 4 байта");
    }
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) {
        n = (n << 8) | static_cast<unsigned char>(v->data[i]);
    }
    return static_cast<std::int32_t>(n);
}

void Registry::WriteString(std::string_view name, std::string_view text) {
    std::string data(text);
    data += '\0';
    WriteValue({std::string(name), kRegSz, std::move(data)});
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
    auto n = static_cast<std::uint32_t>(value);
    std::string data;
    for (int i = 0; i < 4; ++i) {
        data += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    WriteValue({std::string(name), kRegDword, std::move(data)});
}

void Registry::WriteValue(RegValue value) {
    const std::string name = value.name;
    if (keyFd_ < 0) {
        throw SettingsError("Не удалось записать значение " + Quoted(name) + ": раздел не открыт");
    }
    auto fail = [&](int err) {
        throw SettingsError(
            "Не удалось записать значение " + Quoted(name) + " в раздел " + Quoted(KeyName()), err);
    };

    Fd dir(::openat(keyFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folder;
    if (!dir.Valid() || ::fstat(dir.Get(), &folder) != 0) {
        fail(errno);
    }
    Fd lock(OpenLockFile(dir.Get(), folder));
    if (!lock.Valid()) {
        fail(errno);
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(lock.Get(), F_SETLKW, &whole) != 0) {
        if (errno != EINTR) {
            fail(errno);
        }
    }

    // Under the lock no one else writes, so what is read here is current.
    ValuesText text;
    Fd old(::openat(dir.Get(), kValuesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old.Valid()) {
        struct stat st;
        std::string file;
        if (::fstat(old.Get(), &st) != 0 || (S_ISREG(st.st_mode) && !ReadAll(old.Get(), file))) {
            fail(errno);
        }
        text = ParseValues(file);
    } else if (errno != ENOENT) {
        fail(errno);
    }
    old.Reset();
    text.Set(std::move(value));
    const std::string out = FormatValues(text);

    // A temporary file left by a writer that died is only ever touched under
    // the lock, so it can be thrown away.
    if (::unlinkat(dir.Get(), kTempFile, 0) != 0 && errno != ENOENT) {
        fail(errno);
    }
    Fd tmp(
        ::openat(dir.Get(), kTempFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!tmp.Valid()) {
        fail(errno);
    }
    if (!TakeFolderRights(tmp.Get(), folder) || !WriteAll(tmp.Get(), out) ||
        ::fsync(tmp.Get()) != 0 || ::close(tmp.Release()) != 0 ||
        ::renameat(dir.Get(), kTempFile, dir.Get(), kValuesFile) != 0) {
        int err = errno;
        ::unlinkat(dir.Get(), kTempFile, 0);
        fail(err);
    }
    if (::fsync(dir.Get()) != 0) {
        fail(errno);
    }
}

}  // namespace tablitsa
