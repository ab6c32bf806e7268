#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "fileio/FileDescriptor.h"

namespace tablitsa {

// The file a save of a path writes, found by walking the path one entry at a
// time from an open folder, never by name again: symbolic links are followed
// only as the kernel's protected-links rule lets the saver follow them (a link
// in a sticky folder that others may write only when its owner is the saver
// or the folder's owner), whatever the machine's own setting.
struct SaveTarget {
    // The folder holding the file: opened for reading when it may be read (so
    // that it can be flushed), else only as a place (O_PATH).
    FileDescriptor folder;
    bool folderReadable = false;
    std::string folderPath;  // absolute, as walked, links resolved
    std::string name;        // the file's entry in `folder`
    // The entry as found (not followed); nothing when there is none.
    std::optional<struct stat> existing;
    // The path ended in a link (followed to `name`).
    bool throughLink = false;

    std::string Path() const;
};

// Walks `path` (absolute, or relative to the current folder) to the file it
// names. Throws SystemError naming `path`: a refused link with its own text,
// a missing folder or one that may not be entered with the system's reason.
SaveTarget ResolveSaveTarget(const std::string& path);

}  // namespace tablitsa
