/*
 * Builds the text of what() from a message and an error number, while Message() keeps the message
 * alone.
 */
#include "fileio/SystemError.h"

#include <cstring>

namespace tablitsa {

namespace {

std::string WithReason(const std::string& message, int errorNumber) {
    if (errorNumber == 0) {
        return message;
    }
    if (errorNumber == kFolderOfAnotherUser) {
        return message + ": folder belongs to another user";
    }
    char buffer[256];
    // The GNU form may return a fixed string and leave `buffer` unused, so only its result counts.
    return message + ": " + strerror_r(errorNumber, buffer, sizeof buffer);  // GNU form
}

}  // namespace

SystemError::SystemError(const std::string& message, int errorNumber)
    : std::runtime_error(WithReason(message, errorNumber)),
      message_(message),
      errorNumber_(errorNumber) {}

}  // namespace tablitsa
