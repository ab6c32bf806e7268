#include "fileio/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fileio/SystemError.h"

namespace tablitsa {

namespace {

constexpr char kProgramFolder[] = "tablitsa";
// Whatever the umask: the folders hold what the user edits.
constexpr mode_t kPrivateMode = 0700;
// A buffer for the user database entry when the system names no size.
constexpr std::size_t kPasswdBufferSize = 16384;

bool IsAbsolute(const char* folder) {
    return folder != nullptr && folder[0] == '/';
}

// The home folder from the user database, for a session without $HOME.
std::string HomeOfUser() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : kPasswdBufferSize);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        !IsAbsolute(found->pw_dir)) {
        return {};
    }
    return found->pw_dir;
}

// Makes `folder` when it is missing, its missing parents first, each with
// kPrivateMode. Gives 0 or the error number.
[[nodiscard]] int MakeWithParents(const std::string& folder) {
    if (::mkdir(folder.c_str(), kPrivateMode) == 0 || errno == EEXIST) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return ENOENT;
    }
    if (const int error = MakeWithParents(folder.substr(0, slash)); error != 0) {
        return error;
    }
    return ::mkdir(folder.c_str(), kPrivateMode) == 0 || errno == EEXIST ? 0 : errno;
}

FolderCheck Failed(int error) {
    return {FolderFault::kSystem, error};
}

}  // namespace

std::string UserHome() {
    const char* home = ::secure_getenv("HOME");
    return IsAbsolute(home) ? std::string(home) : HomeOfUser();
}

std::string UserFolderPath(UserFolder which) {
    if (which == UserFolder::kCopies) {
        const std::string state = UserFolderPath(UserFolder::kState);
        return state.empty() ? state : state + "/copies";
    }
    struct Rule {
        const char* variable;
        const char* inHome;
    };
    const Rule rule = which == UserFolder::kState ? Rule{"XDG_STATE_HOME", "/.local/state"}
                                                  : Rule{"XDG_CONFIG_HOME", "/.config"};
    std::string base;
    if (const char* value = ::secure_getenv(rule.variable); IsAbsolute(value)) {
        base = value;
    } else {
        base = UserHome();
        if (base.empty()) {
            return {};
        }
        base += rule.inHome;
    }
    return base + "/" + kProgramFolder;
}

int FolderCheck::ErrorNumber() const noexcept {
    switch (fault) {
        case FolderFault::kNone:
            return 0;
        case FolderFault::kAnotherUsers:
            return kFolderOfAnotherUser;
        case FolderFault::kNotAFolder:
            return ENOTDIR;
        case FolderFault::kSystem:
            break;
    }
    return error;
}

FolderCheck PrivateFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') {
        return Failed(ENOENT);
    }
    if (const int error = MakeWithParents(folder); error != 0) {
        return Failed(error);
    }
    // Checked without following a link. The mode is set by name: only who may
    // write the parent could put something else there in between.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return Failed(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return {FolderFault::kNotAFolder, 0};
    }
    if (st.st_uid != ::geteuid()) {
        return {FolderFault::kAnotherUsers, 0};
    }
    if ((st.st_mode & 07777) != kPrivateMode && ::chmod(folder.c_str(), kPrivateMode) != 0) {
        return Failed(errno);
    }
    return {};
}

}  // namespace tablitsa
