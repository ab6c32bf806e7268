#pragma once

#include <filesystem>
#include <string>

#include "fileio/ByteSink.h"
#include "fileio/FileIdentity.h"
#include "fileio/SaveFile.h"

namespace tablitsa::test {

// Saves `bytes` to `path` as the window saves a table's text.
inline FileIdentity Save(const std::filesystem::path& path, const std::string& bytes) {
    return SaveFile(path.string(), bytes.size(), [&](ByteSink& sink) { sink.Write(bytes); });
}

}  // namespace tablitsa::test
