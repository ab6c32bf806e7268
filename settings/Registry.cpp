#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "ReplaceFile.h"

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

// The overlay's folders are the user's alone.
constexpr mode_t kOverlayFolderMode = 0700;

bool MayUse(int fd, int access) {
    return ::faccessat(fd, ".", access, AT_EACCESS) == 0;
}

// Walks `parts` down from the folder `from`, never through a symbolic link,
// making missing folders with `createMode` when it is given. The O_PATH
// descriptor of the last folder, or -1 with errno set.
int WalkKey(int from, const std::vector<std::string>& parts, std::optional<mode_t> createMode) {
    Fd cur(::fcntl(from, F_DUPFD_CLOEXEC, 0));
    if (!cur.Valid()) {
        return -1;
    }
    for (const std::string& part : parts) {
        int fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        if (fd < 0 && errno == ENOENT && createMode) {
            if (::mkdirat(cur.Get(), part.c_str(), *createMode) != 0 && errno != EEXIST) {
                return -1;
            }
            fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        }
        if (fd < 0) {
            return -1;
        }
        cur.Reset(fd);
    }
    return cur.Release();
}

// Makes `folder` and its missing parents for the user alone, as mkdir -p
// would with mode 0700.
bool MakeOwnFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), kOverlayFolderMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// The overlay's root key, made first when `create` is set; -1 with errno set
// when there is none. An overlay that another user owns or may write is no
// overlay of this user's: what it holds must never steer their program.
int OpenOverlayRoot(const std::filesystem::path& overlay, bool create) {
    if (overlay.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (create && !MakeOwnFolders(overlay)) {
        return -1;
    }
    Fd folder(::open(overlay.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0) {
        return -1;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return -1;
    }
    if (create && ::mkdirat(folder.Get(), kRootKey, kOverlayFolderMode) != 0 && errno != EEXIST) {
        return -1;
    }
    return ::openat(folder.Get(), kRootKey, kKeyFolderFlags);
}

// The home folder from the user database, for a session without $HOME.
std::filesystem::path HomeOfUser() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

// The system's answers that mean "not for you": the user may read the
// machine hive, or part of it, but not change it.
bool IsRefusal(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

bool IsAbsolute(const char* folder) {
    return folder != nullptr && folder[0] == '/';
}

}  // namespace

std::filesystem::path Registry::DefaultOverlay() {
    constexpr const char* kOverlayFolder = "tablitsa";
    // A relative XDG_CONFIG_HOME is invalid and ignored, as for every
    // program that follows the base directory rules.
    const char* config = ::secure_getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(config)) {
        return std::filesystem::path(config) / kOverlayFolder;
    }
    const char* home = ::secure_getenv("HOME");
    std::filesystem::path base = IsAbsolute(home) ? std::filesystem::path(home) : HomeOfUser();
    if (!base.is_absolute()) {
        return {};
    }
    return base / ".config" / kOverlayFolder;
}

Registry::Registry(const std::filesystem::path& hive) : Registry(hive, DefaultOverlay()) {}

Registry::Registry(const std::filesystem::path& hive, const std::filesystem::path& overlay)
    : root_(hive / kRootKey), overlay_(overlay) {}

Registry::~Registry() {
    CloseKey();
}

Registry::Registry(Registry&& other) noexcept
    : root_(std::move(other.root_)),
      overlay_(std::move(other.overlay_)),
      open_(std::exchange(other.open_, false)),
      toOverlay_(other.toOverlay_),
      machineFd_(std::exchange(other.machineFd_, -1)),
      overlayFd_(std::exchange(other.overlayFd_, -1)),
      keyPath_(std::move(other.keyPath_)) {}

Registry& Registry::operator=(Registry&& other) noexcept {
    if (this != &other) {
        CloseKey();
        root_ = std::move(other.root_);
        overlay_ = std::move(other.overlay_);
        open_ = std::exchange(other.open_, false);
        toOverlay_ = other.toOverlay_;
        machineFd_ = std::exchange(other.machineFd_, -1);
        overlayFd_ = std::exchange(other.overlayFd_, -1);
        keyPath_ = std::move(other.keyPath_);
    }
    return *this;
}

void Registry::CloseKey() {
    for (int* fd : {&machineFd_, &overlayFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    open_ = false;
    toOverlay_ = false;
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

std::string Registry::KeyPlace(bool inOverlay) const {
    std::string place = Quoted(KeyName());
    if (inOverlay) {
        place += " в личных настройках " + Quoted(overlay_.string());
    }
    return place;
}

bool Registry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path = open_ ? keyPath_ : std::vector<std::string>{};
    if (!SplitKey(key, path)) {
        return false;
    }
    // Without the machine hive's root key the program is not installed; the
    // overlay never stands in for it.
    Fd machineRoot(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!machineRoot.Valid()) {
        return false;
    }
    Fd machine(WalkKey(machineRoot.Get(), path, std::nullopt));
    int machineError = machine.Valid() ? 0 : errno;
    Fd overlayRoot(OpenOverlayRoot(overlay_, false));
    Fd overlay(overlayRoot.Valid() ? WalkKey(overlayRoot.Get(), path, std::nullopt) : -1);

    bool toOverlay = overlayRoot.Valid();
    if (!toOverlay) {
        if (!machine.Valid() && canCreate) {
            // The mode asks for everything; the user's umask takes away
            // what a new folder of theirs should not have.
            machine.Reset(WalkKey(machineRoot.Get(), path, 0777));
            machineError = machine.Valid() ? 0 : errno;
        }
        // Only a refusal sends the user to the overlay; a name that is no
        // key in the machine hive (a link, a file) is no key anywhere.
        if (!machine.Valid() && !IsRefusal(machineError)) {
            return false;
        }
        toOverlay = !machine.Valid() || !MayUse(machine.Get(), R_OK | W_OK | X_OK);
    }
    if (machine.Valid() && !MayUse(machine.Get(), R_OK | X_OK)) {
        machine.Reset();
    }
    if (toOverlay) {
        if (overlay.Valid()) {
            if (!MayUse(overlay.Get(), R_OK | W_OK | X_OK)) {
                return false;
            }
        } else if (canCreate) {
            overlayRoot.Reset(OpenOverlayRoot(overlay_, true));
            if (!overlayRoot.Valid()) {
                return false;
            }
            overlay.Reset(WalkKey(overlayRoot.Get(), path, kOverlayFolderMode));
            if (!overlay.Valid()) {
                return false;
            }
        } else if (!machine.Valid() || overlay_.empty()) {
            // Neither a key to read nor a place to write it.
            return false;
        }
    }

    CloseKey();
    open_ = true;
    toOverlay_ = toOverlay;
    machineFd_ = machine.Release();
    overlayFd_ = overlay.Release();
    keyPath_ = std::move(path);
    return true;
}

bool Registry::KeyExists(std::string_view key) const {
    std::vector<std::string> path = open_ ? keyPath_ : std::vector<std::string>{};
    if (!SplitKey(key, path)) {
        return false;
    }
    Fd machineRoot(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!machineRoot.Valid()) {
        return false;
    }
    Fd machine(WalkKey(machineRoot.Get(), path, std::nullopt));
    if (machine.Valid() && MayUse(machine.Get(), R_OK | X_OK)) {
        return true;
    }
    Fd overlayRoot(OpenOverlayRoot(overlay_, false));
    Fd overlay(overlayRoot.Valid() ? WalkKey(overlayRoot.Get(), path, std::nullopt) : -1);
    return overlay.Valid() && MayUse(overlay.Get(), R_OK | X_OK);
}

const RegValue* Registry::ReadValue(std::string_view name, ValuesText& text,
                                    bool& inOverlay) const {
    inOverlay = overlayFd_ >= 0;
    if (inOverlay) {
        if (const RegValue* v = ReadValueIn(overlayFd_, name, text)) {
            return v;
        }
    }
    inOverlay = false;
    return machineFd_ >= 0 ? ReadValueIn(machineFd_, name, text) : nullptr;
}

const RegValue* Registry::ReadValueIn(int keyFd, std::string_view name, ValuesText& text) const {
    // Not blocking: a values file replaced by a pipe must not hang the reader.
    Fd fd(::openat(keyFd, kValuesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT) {
        return nullptr;
    }
    std::string file;
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 ||
        (S_ISREG(st.st_mode) && !ReadAll(fd.Get(), file))) {
        throw SettingsError("Не удалось прочитать значение " + Quoted(name) + " раздела " +
                                KeyPlace(keyFd == overlayFd_),
                            errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw SettingsError("Файл значений раздела " + KeyPlace(keyFd == overlayFd_) +
                            " не является обычным файлом; значение " + Quoted(name) +
                            " не прочитано");
    }
    text = ParseValues(file);
    if (text.firstDamagedLine != 0) {
        throw SettingsError("Файл значений раздела " + KeyPlace(keyFd == overlayFd_) +
                            " повреждён (строка " + std::to_string(text.firstDamagedLine) +
                            "); значение " + Quoted(name) + " не прочитано");
    }
    return text.Find(name);
}

std::string Registry::ReadString(std::string_view name) const {
    ValuesText text;
    bool inOverlay = false;
    const RegValue* v = ReadValue(name, text, inOverlay);
    if (v == nullptr || v->data.empty()) {
        return {};
    }
    if (v->type != kRegSz && v->type != kRegExpandSz) {
        throw SettingsError("Неверный тип значения " + Quoted(name) + " в разделе " +
                            KeyPlace(inOverlay) + ": ожидалась строка");
    }
    return v->data.substr(0, v->data.find('\0'));
}

std::int32_t Registry::ReadInteger(std::string_view name) const {
    if (!open_) {
        throw SettingsError("Не удалось прочитать значение " + Quoted(name) + ": раздел не открыт");
    }
    ValuesText text;
    bool inOverlay = false;
    const RegValue* v = ReadValue(name, text, inOverlay);
    if (v == nullptr) {
        throw SettingsError("Значение " + Quoted(name) + " отсутствует в разделе " +
                            KeyPlace(inOverlay));
    }
    if (v->type != kRegDword) {
        throw SettingsError("Неверный тип значения " + Quoted(name) + " в разделе " +
                            KeyPlace(inOverlay) + ": ожидалось 32-битное целое");
    }
    if (v->data.size() != 4) {
        throw SettingsError("Неверный размер значения " + Quoted(name) + " в разделе " +
                            KeyPlace(inOverlay) + ": ожидалось 4 байта");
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

int Registry::OverlayKeyForWriting() {
    if (overlayFd_ < 0) {
        Fd root(OpenOverlayRoot(overlay_, true));
        if (!root.Valid()) {
            return -1;
        }
        overlayFd_ = WalkKey(root.Get(), keyPath_, kOverlayFolderMode);
    }
    return overlayFd_;
}

void Registry::WriteValue(RegValue value) {
    const std::string name = value.name;
    if (!open_) {
        throw SettingsError("Не удалось записать значение " + Quoted(name) + ": раздел не открыт");
    }
    auto fail = [&](int err) {
        throw SettingsError(
            "Не удалось записать значение " + Quoted(name) + " в раздел " + KeyPlace(toOverlay_),
            err);
    };

    const int keyFd = toOverlay_ ? OverlayKeyForWriting() : machineFd_;
    if (keyFd < 0) {
        fail(errno);
    }
    Fd dir(::openat(keyFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

    // Under the lock the temporary file has a fixed name: one left by a
    // writer that died is thrown away.
    // The values file takes the folder's read and write bits, and its group
    // where the writer may give it (a set-group-ID folder gives it anyway).
    ReplaceOptions options;
    options.mode = folder.st_mode & 0666;
    if (::geteuid() == 0) {
        options.owner = FileOwner{0, folder.st_gid};
    }
    options.shownPath = kValuesFile;
    options.tempName = kTempFile;
    try {
        ReplaceFileAt(
            dir.Get(), kValuesFile, out.size(), [&out](ByteSink& sink) { sink.Write(out); },
            options);
    } catch (const SystemError& e) {
        fail(e.ErrorNumber());
    }
}

}  // namespace tablitsa
