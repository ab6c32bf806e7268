#include "settings/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "fileio/Io.h"
#include "fileio/ReplaceFile.h"
#include "fileio/UserFolders.h"

namespace tablitsa {
namespace {

constexpr const char* kRootKey = "HKEY_LOCAL_MACHINE";
constexpr const char* kValuesFile = "values.reg";
constexpr const char* kLockFile = "values.lock";
constexpr const char* kTempFile = "values.tmp";
// Keys are folders, never symbolic links: a link planted in a folder that
// other users may write would send this user's writes elsewhere.
constexpr int kKeyFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

// The lock file's mode: the folder's write bits, each with its read bit.
// Whoever may only read the key cannot open the lock, and so cannot hold it.
mode_t LockFileMode(const struct stat& folder) {
    const mode_t write = folder.st_mode & 0222;
    return write | (write << 1);
}

// Opens the lock file for writing, which an fcntl write lock needs, creating
// it on the key's first write, and sets the mode of one made by an earlier
// version where its owner may. A lock on the values file itself would be
// lost when the file is replaced. A pipe in its place does not block the
// open. Invalid with errno set when it cannot be opened.
[[nodiscard]] FileDescriptor OpenLockFile(int dir, const struct stat& folder) {
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const mode_t mode = LockFileMode(folder);
    for (;;) {
        FileDescriptor fd(::openat(dir, kLockFile, kFlags));
        struct stat st;
        if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 07777) != mode && (st.st_uid == ::geteuid() || ::geteuid() == 0)) {
            (void)!::fchmod(fd.Get(), mode);
        }
        if (fd.Valid() || errno != ENOENT) {
            return fd;
        }
        fd = FileDescriptor(::openat(dir, kLockFile, kFlags | O_CREAT | O_EXCL, mode));
        if (fd.Valid()) {
            if (::fchmod(fd.Get(), mode) != 0) {
                const int err = errno;
                fd.Drop();
                errno = err;
                return fd;
            }
            (void)!::fchown(fd.Get(), static_cast<uid_t>(-1), folder.st_gid);
            return fd;
        }
        if (errno != EEXIST) {
            return fd;
        }
    }
}

// What a key's values file holds, read without following a link and without
// waiting on a pipe put in its place.
struct ValuesFileBytes {
    int error = 0;        // why it could not be read; 0 when it was, or is absent
    bool absent = false;  // there is no values file: the key has no values
    bool regular = true;  // false: something else stands there and is not read
    std::string bytes;
};

[[nodiscard]] ValuesFileBytes ReadValuesFile(int keyFd) {
    ValuesFileBytes file;
    FileDescriptor fd(::openat(keyFd, kValuesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid()) {
        file.absent = errno == ENOENT;
        file.error = file.absent ? 0 : errno;
    } else if (::fstat(fd.Get(), &st) != 0) {
        file.error = errno;
    } else {
        file.regular = S_ISREG(st.st_mode);
        file.error = file.regular ? io::ReadToEnd(fd.Get(), file.bytes) : 0;
    }
    return file;
}

// The overlay's folders are the user's alone.
constexpr mode_t kOverlayFolderMode = 0700;

bool MayUse(int fd, int access) {
    return ::faccessat(fd, ".", access, AT_EACCESS) == 0;
}

// Walks `parts` down from the folder `from`, never through a symbolic link,
// making missing folders with `createMode` when it is given. The O_PATH
// descriptor of the last folder, or an invalid one with errno set.
[[nodiscard]] FileDescriptor WalkKey(int from, const std::vector<std::string>& parts,
                                     std::optional<mode_t> createMode) {
    FileDescriptor cur(::fcntl(from, F_DUPFD_CLOEXEC, 0));
    if (!cur.Valid()) {
        return cur;
    }
    for (const std::string& part : parts) {
        int fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        if (fd < 0 && errno == ENOENT && createMode) {
            if (::mkdirat(cur.Get(), part.c_str(), *createMode) != 0 && errno != EEXIST) {
                return {};
            }
            fd = ::openat(cur.Get(), part.c_str(), kKeyFolderFlags);
        }
        if (fd < 0) {
            return {};
        }
        cur = FileDescriptor(fd);
    }
    return cur;
}

// Whether others may write the folder at `path`, or could have: nothing in
// it may steer the user's program, and making it theirs alone now would not
// change that.
bool OthersMayWrite(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The overlay's root key, made first when `create` is set; invalid with errno
// set when there is none. An overlay that another user owns or may write is
// no overlay of this user's: what it holds must never steer their program.
[[nodiscard]] FileDescriptor OpenOverlayRoot(const std::filesystem::path& overlay, bool create) {
    if (overlay.empty()) {
        errno = ENOENT;
        return {};
    }
    if (create && !OthersMayWrite(overlay)) {
        if (const FolderCheck made = PrivateFolder(overlay.string()); !made.Ok()) {
            // Another user's overlay is refused as below.
            errno = made.fault == FolderFault::kAnotherUsers ? EPERM : made.ErrorNumber();
            return {};
        }
    }
    // A link in the overlay's place is refused when it is made, so it is
    // never read either.
    FileDescriptor folder(::open(overlay.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0) {
        return {};
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return {};
    }
    if (create && ::mkdirat(folder.Get(), kRootKey, kOverlayFolderMode) != 0 && errno != EEXIST) {
        return {};
    }
    return FileDescriptor(::openat(folder.Get(), kRootKey, kKeyFolderFlags));
}

// The two hives a key is looked for in.
enum class Hive { kMachine, kOverlay };

// A key's folder in one hive, and the hive's root key it is walked from.
struct KeyFolder {
    FileDescriptor root;  // invalid: the hive has no root key this user may use
    FileDescriptor key;   // invalid: `error` says why
    int error = 0;

    // Walks from `root` down to `parts`. With `create`, makes the missing
    // folders: the overlay's for the user alone; the machine hive's asking
    // for everything, so that the user's umask takes away what a new folder
    // of theirs should not have.
    void Walk(Hive hive, const std::vector<std::string>& parts, bool create) {
        const mode_t mode = hive == Hive::kOverlay ? kOverlayFolderMode : 0777;
        key = WalkKey(root.Get(), parts, create ? std::optional<mode_t>(mode) : std::nullopt);
        error = key.Valid() ? 0 : errno;
    }
};

// Opens `hive`'s root key at `place` (the machine hive's root key folder, or
// the overlay's folder, made first when `create` is set) and walks down to
// `parts` as KeyFolder::Walk does. The machine hive's root key is never made:
// without it the program is not installed.
[[nodiscard]] KeyFolder OpenKeyFolder(Hive hive, const std::filesystem::path& place,
                                      const std::vector<std::string>& parts, bool create) {
    KeyFolder folder;
    folder.root = hive == Hive::kOverlay
                      ? OpenOverlayRoot(place, create)
                      : FileDescriptor(::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.root.Valid()) {
        folder.error = errno;
        return folder;
    }
    folder.Walk(hive, parts, create);
    return folder;
}

// The system's answers that mean "not for you": the user may read the
// machine hive, or part of it, but not change it.
bool IsRefusal(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

std::filesystem::path Registry::DefaultOverlay() {
    return UserFolderPath(UserFolder::kConfig);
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
      machineKey_(std::move(other.machineKey_)),
      overlayKey_(std::move(other.overlayKey_)),
      keyPath_(std::move(other.keyPath_)),
      lockWait_(other.lockWait_),
      betweenTries_(std::move(other.betweenTries_)) {}

Registry& Registry::operator=(Registry&& other) noexcept {
    if (this != &other) {
        CloseKey();
        root_ = std::move(other.root_);
        overlay_ = std::move(other.overlay_);
        open_ = std::exchange(other.open_, false);
        toOverlay_ = other.toOverlay_;
        machineKey_ = std::move(other.machineKey_);
        overlayKey_ = std::move(other.overlayKey_);
        keyPath_ = std::move(other.keyPath_);
        lockWait_ = other.lockWait_;
        betweenTries_ = std::move(other.betweenTries_);
    }
    return *this;
}

void Registry::SetLockWait(std::chrono::milliseconds wait, WaitHook betweenTries) {
    lockWait_ = wait;
    betweenTries_ = std::move(betweenTries);
}

void Registry::Lock(int lockFd, const std::function<void(int)>& fail) const {
    // Short tries instead of one blocking wait: whoever holds the lock, the
    // program must not hang on it.
    constexpr auto kTry = std::chrono::milliseconds(50);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + lockWait_;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(lockFd, F_SETLK, &whole) == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EACCES) {
            fail(errno);
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            throw SettingsError("Настройки \"" + ValuesPath(toOverlay_) +
                                "\" заняты другой программой; повторите позже.");
        }
        if (betweenTries_) {
            betweenTries_();
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kTry, deadline - now));
    }
}

void Registry::CloseKey() {
    machineKey_.Drop();  // folders, only read
    overlayKey_.Drop();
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
    return place + " (файл " + Quoted(ValuesPath(inOverlay)) + ")";
}

std::string Registry::ValuesPath(bool inOverlay) const {
    // The overlay keeps the machine hive's layout under its own root key.
    std::filesystem::path path = inOverlay ? overlay_ / kRootKey : root_;
    for (const std::string& part : keyPath_) {
        path /= part;
    }
    return (path / kValuesFile).string();
}

std::string Registry::FixOrDelete(bool inOverlay) const {
    return ". Исправьте или удалите файл \"" + ValuesPath(inOverlay) + "\"";
}

bool Registry::OpenKey(std::string_view key, bool canCreate) {
    std::vector<std::string> path = open_ ? keyPath_ : std::vector<std::string>{};
    if (!SplitKey(key, path)) {
        return false;
    }
    // Without the machine hive's root key the program is not installed; the
    // overlay never stands in for it.
    KeyFolder machine = OpenKeyFolder(Hive::kMachine, root_, path, false);
    if (!machine.root.Valid()) {
        return false;
    }
    KeyFolder overlay = OpenKeyFolder(Hive::kOverlay, overlay_, path, false);

    bool toOverlay = overlay.root.Valid();
    if (!toOverlay) {
        if (!machine.key.Valid() && canCreate) {
            machine.Walk(Hive::kMachine, path, true);
        }
        // Only a refusal sends the user to the overlay; a name that is no
        // key in the machine hive (a link, a file) is no key anywhere.
        if (!machine.key.Valid() && !IsRefusal(machine.error)) {
            return false;
        }
        toOverlay = !machine.key.Valid() || !MayUse(machine.key.Get(), R_OK | W_OK | X_OK);
    }
    if (machine.key.Valid() && !MayUse(machine.key.Get(), R_OK | X_OK)) {
        machine.key.Drop();
    }
    if (toOverlay) {
        if (overlay.key.Valid()) {
            if (!MayUse(overlay.key.Get(), R_OK | W_OK | X_OK)) {
                return false;
            }
        } else if (canCreate) {
            overlay = OpenKeyFolder(Hive::kOverlay, overlay_, path, true);
            if (!overlay.key.Valid()) {
                return false;
            }
        } else if (!machine.key.Valid() || overlay_.empty()) {
            // Neither a key to read nor a place to write it.
            return false;
        }
    }

    CloseKey();
    open_ = true;
    toOverlay_ = toOverlay;
    machineKey_ = std::move(machine.key);
    overlayKey_ = std::move(overlay.key);
    keyPath_ = std::move(path);
    return true;
}

bool Registry::KeyExists(std::string_view key) const {
    std::vector<std::string> path = open_ ? keyPath_ : std::vector<std::string>{};
    if (!SplitKey(key, path)) {
        return false;
    }
    const KeyFolder machine = OpenKeyFolder(Hive::kMachine, root_, path, false);
    if (!machine.root.Valid()) {
        return false;
    }
    if (machine.key.Valid() && MayUse(machine.key.Get(), R_OK | X_OK)) {
        return true;
    }
    const KeyFolder overlay = OpenKeyFolder(Hive::kOverlay, overlay_, path, false);
    return overlay.key.Valid() && MayUse(overlay.key.Get(), R_OK | X_OK);
}

const RegValue* Registry::ReadValue(std::string_view name, ValuesText& text,
                                    bool& inOverlay) const {
    inOverlay = overlayKey_.Valid();
    if (inOverlay) {
        if (const RegValue* v = ReadValueIn(overlayKey_.Get(), name, text)) {
            return v;
        }
    }
    inOverlay = false;
    return machineKey_.Valid() ? ReadValueIn(machineKey_.Get(), name, text) : nullptr;
}

const RegValue* Registry::ReadValueIn(int keyFd, std::string_view name, ValuesText& text) const {
    const bool inOverlay = keyFd == overlayKey_.Get();
    const ValuesFileBytes file = ReadValuesFile(keyFd);
    if (file.absent) {
        return nullptr;
    }
    if (file.error != 0) {
        throw SettingsError(
            "Не удалось прочитать значение " + Quoted(name) + " раздела " + KeyPlace(inOverlay),
            file.error);
    }
    if (!file.regular) {
        throw SettingsError("Файл значений раздела " + KeyPlace(inOverlay) +
                            " не является обычным файлом; значение " + Quoted(name) +
                            " не прочитано" + FixOrDelete(inOverlay));
    }
    text = ParseValues(file.bytes);
    if (text.firstDamagedLine != 0) {
        throw SettingsError("Файл значений раздела " + KeyPlace(inOverlay) + " повреждён (строка " +
                            std::to_string(text.firstDamagedLine) + "); значение " + Quoted(name) +
                            " не прочитано" + FixOrDelete(inOverlay));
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
                            KeyPlace(inOverlay) + ": ожидалась строка" + FixOrDelete(inOverlay));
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
                            KeyPlace(inOverlay) + FixOrDelete(inOverlay));
    }
    if (v->type != kRegDword) {
        throw SettingsError("Неверный тип значения " + Quoted(name) + " в разделе " +
                            KeyPlace(inOverlay) + ": ожидалось 32-битное целое" +
                            FixOrDelete(inOverlay));
    }
    if (v->data.size() != 4) {
        throw SettingsError("Неверный размер значения " + Quoted(name) + " в разделе " +
                            KeyPlace(inOverlay) + ": ожидалось 4 байта" + FixOrDelete(inOverlay));
    }
    return static_cast<std::int32_t>(DwordOf(v->data));
}

void Registry::WriteString(std::string_view name, std::string_view text) {
    std::string data(text);
    data += '\0';
    WriteValue({std::string(name), kRegSz, std::move(data)});
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
    WriteValue({std::string(name), kRegDword, DwordData(static_cast<std::uint32_t>(value))});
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

    if (toOverlay_ && !overlayKey_.Valid()) {
        KeyFolder made = OpenKeyFolder(Hive::kOverlay, overlay_, keyPath_, true);
        if (!made.key.Valid()) {
            fail(made.error);
        }
        overlayKey_ = std::move(made.key);
    }
    const FileDescriptor& key = toOverlay_ ? overlayKey_ : machineKey_;
    FileDescriptor dir(::openat(key.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folder;
    if (!dir.Valid() || ::fstat(dir.Get(), &folder) != 0) {
        fail(errno);
    }
    const FileDescriptor lock = OpenLockFile(dir.Get(), folder);
    if (!lock.Valid()) {
        fail(errno);
    }
    Lock(lock.Get(), fail);

    // Under the lock no one else writes, so what is read here is current.
    // Something other than a file in the values file's place is replaced.
    const ValuesFileBytes old = ReadValuesFile(dir.Get());
    if (old.error != 0) {
        fail(old.error);
    }
    ValuesText text = ParseValues(old.bytes);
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
