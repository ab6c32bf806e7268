#pragma once

#include <optional>
#include <string>

namespace tablitsa {

// What the window knows of the table the grid holds: the file it was loaded
// from, and whether it has changed since it was last loaded or written.
class TableDocument {
public:
    // The grid's table came from the file at `path`: it is the grid's file
    // from now on, and the table as it stands is the baseline.
    void Loaded(const std::string& path);
    // The table as it stands was written to a file (the grid's own or
    // another): it is the new baseline. The grid's file stays.
    void Written();
    // Something Save would write has changed: a cell in view or a count.
    void Edited() { unsaved_ = true; }

    // The file the grid's table was last loaded from; none for the start-up
    // grid, which came from no file.
    const std::optional<std::string>& File() const { return file_; }
    bool IsFile(const std::string& path) const { return file_ && *file_ == path; }
    bool HasUnsavedChanges() const { return unsaved_; }

private:
    std::optional<std::string> file_;
    bool unsaved_ = false;
};

}  // namespace tablitsa
