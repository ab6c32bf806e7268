/*
 * Clears the unsaved flag; a load also sets the file.
 */
#include "TableDocument.h"

namespace tablitsa {

void TableDocument::Loaded(const std::string& path) {
    file_ = path;
    unsaved_ = false;
}

void TableDocument::Written() {
    unsaved_ = false;
}

}  // namespace tablitsa
