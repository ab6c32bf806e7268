#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "fileio/FileDescriptor.h"

namespace tablitsa {

// The temporary file a save fills before it gives it its name: unnamed
// (O_TMPFILE) where the file system allows, else named
// ".<name>.tablitsa-save-XXXXXX" after the file it is for. A named one is
// held under an open-file-description lock while it lives, so that a later
// save can tell one a killed writer left from one still being written.
class SaveTemp {
public:
    // Makes the temporary file for the entry `forName` of the open folder
    // `folderFd`, empty, opened for reading and writing, with `mode`. Throws
    // SystemError naming `shownPath`.
    SaveTemp(int folderFd, const std::string& forName, mode_t mode, const std::string& shownPath);
    // Removes the named file unless Kept.
    ~SaveTemp();
    SaveTemp(const SaveTemp&) = delete;
    SaveTemp& operator=(const SaveTemp&) = delete;

    int Fd() const { return fd_.Get(); }
    // Closes the file, keeping its lock (and so its claim on its name) until
    // the object goes. Gives 0 or close(2)'s error number.
    [[nodiscard]] int Close() noexcept;
    // Gives an unnamed file a locked name of the form above; a named one
    // keeps its own. 0 or the error number.
    [[nodiscard]] int GiveName() noexcept;
    // The file's name in the folder; empty while it has none.
    const std::string& Name() const { return name_; }
    // The name now belongs to the file it was renamed to: nothing to remove.
    void Keep() { kept_ = true; }
    // Hands the open file (and its lock) over to the caller.
    FileDescriptor TakeFd() { return std::move(fd_); }

    // Removes the named temporary files for `forName` in the folder that a
    // save killed meanwhile left: those of the user's that nobody holds
    // locked. Anything else is left alone.
    static void RemoveStale(int folderFd, const std::string& forName) noexcept;

    // For tests: behave as on a file system without unnamed files.
    static void RefuseUnnamedForTests(bool refuse) noexcept;
    static bool UnnamedAllowed() noexcept;

private:
    int folderFd_;
    std::string forName_;
    std::string name_;
    FileDescriptor fd_;
    FileDescriptor lock_;
    bool kept_ = false;
};

}  // namespace tablitsa
