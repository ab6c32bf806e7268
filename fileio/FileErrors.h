#pragma once

#include <string>

#include "fileio/SystemError.h"

namespace tablitsa {

// Throws SystemError whose message is `what` followed by the quoted path,
// e.g. «Не удалось записать файл "/x/t.txt"», carrying `error`.
[[noreturn]] inline void ThrowFileError(const std::string& what, const std::string& path,
                                        int error) {
    throw SystemError(what + " \"" + path + "\"", error);
}

}  // namespace tablitsa
