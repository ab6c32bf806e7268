#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tablitsa {

// What the user agreed to before a save (SaveFile), and who is told what on
// its way.
struct SaveOptions {
    // The file that a link to no file names may be created: its path, as
    // PreviewSave gave it (the saver was asked).
    std::optional<std::string> createLinkTarget;
    // The copy a cut-off save left may be removed: its path, as PreviewSave
    // gave it (the saver was asked).
    std::optional<std::string> leftCopyToRemove;
    // Told, before the content is first asked for, how many times it will
    // be: twice for a save in place, whose copy records the new text's
    // checks before the file changes.
    std::function<void(int passes)> onPasses = {};
    // Told, instead of a failure, when the file is written whole but a copy
    // of its old content (its path) could not be removed, and why.
    std::function<void(const std::string& copy, int error)> onCopyLeft = {};
};

}  // namespace tablitsa
