#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileIdentity.h"
#include "LoadFinding.h"
#include "TableFormat.h"

namespace tablitsa {

// What the window knows of the table the grid holds: the file it was loaded
// from and how that file looked then, the encoding its text is kept in, and
// whether it has changed since it was last loaded or written. The table's
// state is told as its place in the history of changes: the same place, the
// same table.
class TableDocument {
public:
    using Place = std::uint64_t;

    // The grid's table came from the file at `path`, which had identity
    // `identity` (taken before it was read) and text `text`: it is the grid's
    // file from now on, and the table as it stands, at `place`, is the
    // baseline.
    void Loaded(const std::string& path, const FileIdentity& identity, const TableTextOptions& text,
                Place place);
    // The table as it stands, at `place`, was written to the file at `path`
    // (the grid's own or another), which now has identity `written`: it is the
    // new baseline. The grid's file stays; when `path` is it (by name, or by
    // the identity it now has), its identity becomes `written`. Never throws.
    // Tells whether the file written was the grid's file.
    bool Written(const std::string& path, const FileIdentity& written, Place place);
    // The table's cells were recoded and are kept in `text`'s encoding now.
    void Recoded(const TableTextOptions& text) { text_ = text; }
    // The table now stands at `place` in its history.
    void MovedTo(Place place) { place_ = place; }
    // Whether the cell being edited differs from its text before the edit.
    void SetEditPending(bool pending) { editPending_ = pending; }
    // Something Save would write has changed outside the history: the table
    // differs from the baseline until the next load or write.
    void EditedOutsideHistory() { untracked_ = true; }

    // The file the grid's table was last loaded from; none for the start-up
    // grid, which came from no file.
    const std::optional<std::string>& File() const { return file_; }
    bool IsFile(const std::string& path) const { return file_ && *file_ == path; }
    bool HasUnsavedChanges() const { return untracked_ || editPending_ || place_ != baseline_; }
    // How Save writes the table's text: as its file was found (Windows-1251
    // for the start-up grid).
    const TableTextOptions& Text() const { return text_; }

    // Whether another program has replaced or rewritten the grid's file since
    // it was last loaded or written here. A file that is gone has not: writing
    // it anew overwrites nothing. False without a file. Throws SystemError
    // naming the file when it cannot be looked at.
    bool FileChangedElsewhere() const;

    // What the last load found that the table will not keep, told again at
    // the first save over the grid's file; a load starts with none, and a
    // write of the grid's file ends it.
    void SetLoadFinding(LoadFinding finding) { finding_ = std::move(finding); }
    // The finding to repeat before writing the file at `path`: null unless it
    // names the grid's file (by name, or as the same file) and one is pending.
    const LoadFinding* FindingBefore(const std::string& path) const;

private:
    std::optional<std::string> file_;
    FileIdentity identity_;
    TableTextOptions text_;
    Place baseline_ = 0;
    Place place_ = 0;
    bool editPending_ = false;
    bool untracked_ = false;
    LoadFinding finding_;
};

}  // namespace tablitsa
