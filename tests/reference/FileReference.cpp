/*
 * Turns content already in memory into the size and producer that the streaming saves take,
 * writing it in one piece.
 */
#include "FileReference.h"

#include <optional>

#include "fileio/ByteSink.h"
#include "fileio/ReplaceFile.h"
#include "table/format/TableFileWriter.h"

namespace tablitsa {

FileIdentity WriteTableFile(const std::string& path, std::string_view bytes) {
    return SaveTableFile(path, bytes.size(), [bytes](ByteSink& sink) { sink.Write(bytes); });
}

FileIdentity ReplaceFileAt(int folderFd, const std::string& name, std::string_view bytes,
                           mode_t mode, const std::string& shownPath) {
    // The size and the producer select the streaming overload, so this does not call itself.
    return ReplaceFileAt(folderFd, name, bytes.size(),
                         [bytes](ByteSink& sink) { sink.Write(bytes); },
                         {mode, std::nullopt, shownPath, std::nullopt});
}

}  // namespace tablitsa
