#pragma once

#include <string>

namespace tablitsa {

// The program's own folders in the user's home, after the base directory
// rules.
enum class UserFolder {
    kState,   // ${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa: recovery journals
    kCopies,  // <kState>/copies: the copies a save in place keeps of a file's old content
    kConfig,  // ${XDG_CONFIG_HOME:-$HOME/.config}/tablitsa: the user's own settings
};

// The home folder of the user running the program: $HOME when it is
// absolute, else the user database's entry for the effective user. Empty when
// neither is absolute.
[[nodiscard]] std::string UserHome();

// The folder `which` of the user running the program. The XDG variable counts
// only when it is absolute (a relative or empty one is invalid and ignored);
// else the folder is in UserHome(). Empty when no absolute folder is found.
// Every variable is read with secure_getenv: a program run with raised
// rights takes no folder from its caller.
[[nodiscard]] std::string UserFolderPath(UserFolder which);

// Why a folder for the user alone could not be had.
enum class FolderFault {
    kNone,
    kAnotherUsers,  // it exists and belongs to another user
    kNotAFolder,    // something else has its name: a file, a symbolic link...
    kSystem,        // the system refused; `error` says why
};

// What PrivateFolder found or did.
struct [[nodiscard]] FolderCheck {
    FolderFault fault = FolderFault::kNone;
    int error = 0;  // the error number, for kSystem

    [[nodiscard]] bool Ok() const noexcept { return fault == FolderFault::kNone; }
    // 0 when Ok(); else the number a caller that passes on error numbers
    // gives: `error`, ENOTDIR for kNotAFolder, kFolderOfAnotherUser (see
    // SystemError.h) for kAnotherUsers.
    [[nodiscard]] int ErrorNumber() const noexcept;
};

// Makes `folder` (an absolute path) for the user alone, or checks the one
// that is there. Missing: made with mode 0700, as are its missing parents
// (as mkdir -p; parents that exist, or are symbolic links, are left as they
// are). There and the effective user's: its mode becomes 0700 if it is not.
// There and another user's, or not a folder (a symbolic link in its place is
// never followed): refused, and left as it is.
[[nodiscard]] FolderCheck PrivateFolder(const std::string& folder);

}  // namespace tablitsa
