#pragma once

// Whole-content saves for the tests: the program itself always streams what
// it saves (SaveTableFile, ReplaceFileAt with a producer).

#include <sys/types.h>

#include <string>
#include <string_view>

#include "fileio/FileIdentity.h"

namespace tablitsa {

// SaveTableFile for content that is at hand.
FileIdentity WriteTableFile(const std::string& path, std::string_view bytes);

// ReplaceFileAt for content that is at hand, with the given permission bits.
FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::string_view bytes,
                           mode_t mode, const std::string& shownPath);

}  // namespace tablitsa
