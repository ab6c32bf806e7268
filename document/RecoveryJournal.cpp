#include "document/RecoveryJournal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "fileio/BackgroundAppender.h"
#include "fileio/FileErrors.h"
#include "fileio/Io.h"
#include "fileio/StableHash.h"
#include "fileio/SystemError.h"
#include "fileio/UserFolders.h"

namespace tablitsa {

namespace {

constexpr std::string_view kSuffix = ".journal";
constexpr std::string_view kNoFile = "nofile";

// What a journal's name begins with: a hash of the path, so that the
// journals of one file are found without reading the others.
std::string NamePrefix(const std::optional<std::string>& path) {
    return path ? StableHashText(*path) : std::string(kNoFile);
}

}  // namespace

RecoveryJournal::RecoveryJournal(std::string folder) : folder_(std::move(folder)) {}

RecoveryJournal::~RecoveryJournal() {
    Stop();
}

std::string RecoveryJournal::DefaultFolder() {
    return UserFolderPath(UserFolder::kState);
}

void RecoveryJournal::Restart(const JournalBase& base) {
    Stop();
    if (!folder_.empty()) {
        base_ = base;
    }
}

void RecoveryJournal::Stop() {
    for (auto* writer : {&writer_, &kept_}) {
        if (*writer) {
            // A journal that cannot be removed is offered at the next load.
            (void)(*writer)->Remove();
            writer->reset();
        }
    }
    base_.reset();
    wholeTable_ = false;
}

void RecoveryJournal::Check() {
    if (!writer_) {
        return;
    }
    if (const int error = writer_->Error(); error != 0) {
        trouble_ = JournalTrouble{folder_, error};
        if (kept_) {
            (void)writer_->Remove();  // holds no more than the kept one
        } else {
            kept_ = std::move(writer_);
        }
        writer_.reset();
        wholeTable_ = true;
        return;
    }
    if (kept_ && writer_->AllFlushed()) {
        (void)kept_->Remove();
        kept_.reset();
        trouble_.reset();
        told_.reset();
    }
}

bool RecoveryJournal::NeedsWholeTable() {
    Check();
    return base_ && wholeTable_;
}

void RecoveryJournal::Append(const std::string& record) {
    if (!base_) {
        return;
    }
    Check();
    if (!writer_) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::string name =
            NamePrefix(base_->path) + "-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
            "-" + std::to_string(begun_++) + std::string(kSuffix);
        writer_ = std::make_unique<BackgroundAppender>(folder_, name);
        writer_->Append(journal::Header(*base_));
        wholeTable_ = false;
    }
    writer_->Append(record);
}

std::optional<JournalTrouble> RecoveryJournal::TakeTrouble() {
    Check();
    if (!trouble_ || trouble_ == told_) {
        return std::nullopt;
    }
    told_ = trouble_;
    return trouble_;
}

int RecoveryJournal::Flush() {
    if (!writer_) {
        return kept_ ? kept_->Error() : 0;
    }
    const int error = writer_->Flush();
    Check();
    return error;
}

std::string RecoveryJournal::Path() const {
    return writer_ ? writer_->Path() : std::string();
}

std::vector<FoundJournal> FindJournals(const std::string& folder,
                                       const std::optional<std::string>& path) {
    std::vector<FoundJournal> found;
    if (folder.empty()) {
        return found;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return found;  // no folder, no journals; making one is told at the first change
        }
        ThrowFileError("Не удалось прочитать папку", folder, errno);
    }
    const std::string prefix = NamePrefix(path) + "-";
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && name.find(kSuffix) != std::string_view::npos) {
            names.emplace_back(name);
        }
    }
    for (const std::string& name : names) {
        FoundJournal journal;
        journal.path = folder + "/" + name;
        // Another user's entry, a link or anything but a plain file of ours
        // is none of our journals: skipped, never opened.
        struct stat entry {};
        if (::lstat(journal.path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) ||
            entry.st_uid != ::geteuid() || entry.st_nlink != 1) {
            continue;
        }
        std::optional<FileDescriptor> lock;
        try {
            lock = TryLockFile(journal.path);
        } catch (const SystemError&) {
            continue;
        }
        if (!lock) {
            continue;
        }
        struct stat st {};
        if (::fstat(lock->Get(), &st) != 0 || st.st_uid != ::geteuid() ||
            st.st_ino != entry.st_ino || io::ReadToEnd(lock->Get(), journal.bytes) != 0) {
            continue;
        }
        const JournalReader reader(journal.bytes);
        if (reader.UnknownVersion()) {
            journal.unknownVersion = true;
        } else if (!reader.Base() || reader.Base()->path != path) {
            continue;
        } else {
            journal.base = *reader.Base();
            journal.changes = reader.Changes();
        }
        journal.modifiedNs =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        journal.lock = std::move(*lock);
        found.push_back(std::move(journal));
    }
    std::sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) {
        return a.modifiedNs < b.modifiedNs;
    });
    return found;
}

int RemoveJournal(FoundJournal& found) {
    const int error = RemoveFile(found.path);
    found.lock.Drop();  // only read
    return error;
}

}  // namespace tablitsa
