#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/FileDescriptor.h"
#include "fileio/SystemError.h"
#include "settings/ValuesFile.h"

namespace tablitsa {

// A failed read or write of a settings value. what() is UTF-8 Russian text
// that names the value (and the key, or the system's reason, where they help).
class SettingsError : public SystemError {
public:
    using SystemError::SystemError;
};

// Accessor of the machine-wide settings hive, on its root key
// HKEY_LOCAL_MACHINE, with a per-user overlay of the same layout.
//
// A hive is a folder and every key a folder inside its parent key:
// <hive>/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex. A key's values are the text file
// "values.reg" in its folder (format in ValuesFile.h). A key's rights are its
// folder's: it exists for whoever may enter and read the folder, and may be
// written by whoever may also write it. The values file takes the folder's
// read and write bits and group; the lock file only its write bits, made
// readable and writable (0755 gives 0600, 0775 gives 0660), so no one who
// may not write the key can hold its lock.
//
// Everyone reads the machine hive; whoever may not write a key there writes
// their own copy in the overlay, <overlay>/HKEY_LOCAL_MACHINE/..., a folder
// only they can enter. A key's value is read from the overlay first and from
// the machine hive when the overlay does not hold it. A key exists when it
// exists in either. Writes go to the machine hive while the user may write
// the key there (or create it) and has no overlay; once the overlay exists,
// every write goes there. The overlay is used only when it belongs to the
// user and no one else may write it, so no user changes what another reads.
//
// A writer locks "values.lock" in the key's folder, waiting for another
// writer at most LockWait (then the write fails), re-reads the values,
// changes one, writes "values.tmp", flushes it, renames it over "values.reg"
// and flushes the folder. A reader sees the old file or the new one, never a
// torn one, and no writer loses another writer's value.
class Registry {
public:
    // How long a writer waits at most for the lock another one holds.
    static constexpr std::chrono::milliseconds kLockWait{10'000};
    // Called between two tries at the lock, for a window to repaint meanwhile.
    using WaitHook = std::function<void()>;

    // The overlay of the user running the program: their config folder,
    // UserFolderPath(UserFolder::kConfig). Empty when no absolute folder can
    // be found.
    static std::filesystem::path DefaultOverlay();

    // An accessor with no key open, on the hive `hive`, and on the default
    // overlay or on `overlay` (empty: no overlay; the user then writes only
    // what they may write in the machine hive).
    explicit Registry(const std::filesystem::path& hive);
    Registry(const std::filesystem::path& hive, const std::filesystem::path& overlay);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    Registry(Registry&& other) noexcept;
    Registry& operator=(Registry&& other) noexcept;

    // Opens `key` for reading and writing, creating missing keys when
    // `canCreate` is set. The name's parts are separated by '\' and taken
    // from the current key, or from the root when none is open; an empty
    // name is that key itself. Fails when the machine hive has no root key.
    // A key that must be written in the overlay is created there now when
    // `canCreate` is set, else at its first write; the overlay's folders are
    // made 0700. On success the key becomes the current key; on failure
    // nothing changes. Never throws.
    [[nodiscard]] bool OpenKey(std::string_view key, bool canCreate);

    // Whether `key`, named as for OpenKey, can be opened for reading in the
    // machine hive or in the overlay. Leaves the current key as it is. Never
    // throws.
    bool KeyExists(std::string_view key) const;

    // The text of a string or expandable string value, up to its first zero
    // byte, unexpanded. Empty for an absent value, a value with no data, or
    // no current key. Throws SettingsError for a value of another type and
    // for a values file that cannot be read or is damaged.
    std::string ReadString(std::string_view name) const;

    // A 32-bit integer value, read as signed. Throws SettingsError when the
    // value is absent, of another type or not 4 bytes long, when no key is
    // open, and as ReadString does.
    std::int32_t ReadInteger(std::string_view name) const;

    // Create or replace a value in the current key, in the overlay or the
    // machine hive as OpenKey chose. Throw SettingsError if it cannot be
    // written, also when no key is open.
    void WriteString(std::string_view name, std::string_view text);
    void WriteInteger(std::string_view name, std::int32_t value);

    // Closes the current key.
    void CloseKey();

    // A write waits for the lock at most `wait` (kLockWait unless set),
    // trying again every few dozen milliseconds and calling `betweenTries`
    // (may be empty) in between.
    void SetLockWait(std::chrono::milliseconds wait, WaitHook betweenTries);

private:
    // The value from the overlay, else from the machine hive; `inOverlay`
    // says where it was found.
    const RegValue* ReadValue(std::string_view name, ValuesText& text, bool& inOverlay) const;
    const RegValue* ReadValueIn(int keyFd, std::string_view name, ValuesText& text) const;
    void WriteValue(RegValue value);
    std::string KeyName() const;
    // The key's name in quotes, and the overlay's folder when it is read or
    // written there.
    std::string KeyPlace(bool inOverlay) const;
    // Takes the write lock on `lockFd`, waiting as SetLockWait says. Throws
    // SettingsError once the wait is over.
    void Lock(int lockFd, const std::function<void(int)>& fail) const;
    // The open key's values file in the overlay or the machine hive, and what
    // to do with it when a value cannot be read from it.
    std::string ValuesPath(bool inOverlay) const;
    std::string FixOrDelete(bool inOverlay) const;

    std::filesystem::path root_;     // <hive>/HKEY_LOCAL_MACHINE
    std::filesystem::path overlay_;  // empty: none
    bool open_ = false;
    bool toOverlay_ = false;            // where the current key is written
    FileDescriptor machineKey_;         // O_PATH descriptors of the current key's folders,
    FileDescriptor overlayKey_;         // invalid where it cannot be read (or is not made yet)
    std::vector<std::string> keyPath_;  // its parts below the root
    std::chrono::milliseconds lockWait_ = kLockWait;
    WaitHook betweenTries_;
};

}  // namespace tablitsa
