#include "TableDocument.h"

#include "SystemError.h"

namespace tablitsa {

void TableDocument::Loaded(const std::string& path, const FileIdentity& identity,
                           const TableTextOptions& text, Place place) {
    file_ = path;
    identity_ = identity;
    text_ = text;
    baseline_ = place;
    place_ = place;
    editPending_ = false;
    untracked_ = false;
    finding_ = {};
}

bool TableDocument::Written(const std::string& path, const FileIdentity& written, Place place) {
    baseline_ = place;
    place_ = place;
    untracked_ = false;
    if (!file_) {
        return false;
    }
    bool sameFile = *file_ == path;
    if (!sameFile) {
        // Another name for the same file (a link, a relative path) counts too.
        try {
            sameFile = IdentityOf(*file_) == written;
        } catch (const SystemError&) {
        }
    }
    if (sameFile) {
        identity_ = written;
        finding_ = {};
    }
    return sameFile;
}

const LoadFinding* TableDocument::FindingBefore(const std::string& path) const {
    if (!file_ || finding_.Empty()) {
        return nullptr;
    }
    bool sameFile = *file_ == path;
    if (!sameFile) {
        try {
            const std::optional<FileIdentity> target = IdentityOf(path);
            sameFile = target && IdentityOf(*file_) == target;
        } catch (const SystemError&) {
        }
    }
    return sameFile ? &finding_ : nullptr;
}

bool TableDocument::FileChangedElsewhere() const {
    if (!file_) {
        return false;
    }
    const std::optional<FileIdentity> now = IdentityOf(*file_);
    return now && *now != identity_;
}

}  // namespace tablitsa
