#pragma once

#include <stdexcept>
#include <string>

namespace tablitsa {

// The error number of a folder of the program's own (UserFolders.h) that
// belongs to another user: the program's own, above every number the system
// gives (the kernel's stay below 4096).
inline constexpr int kFolderOfAnotherUser = 4096 + 1;

// A failure of a file or folder access. Message() says, in Russian, what
// failed and names the file or key; ErrorNumber() says why (0: the message
// says everything). Code without Qt carries the number; the window words it
// in Russian when it shows the error. what() adds the system's own text of
// the number, for logs and tests.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& message, int errorNumber);
    explicit SystemError(const std::string& message) : SystemError(message, 0) {}

    const std::string& Message() const noexcept { return message_; }
    [[nodiscard]] int ErrorNumber() const noexcept { return errorNumber_; }

private:
    std::string message_;
    int errorNumber_;
};

}  // namespace tablitsa
