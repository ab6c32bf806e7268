#pragma once

#include <QString>

namespace tablitsa {

class SystemError;

// The system's reason for error number `errorNumber`, in Russian whatever the
// locale: Qt's own translation where Qt has one loaded, else the program's
// own wording; a number without a wording gives a general text that shows the
// number. 0 gives the empty text.
QString SystemReasonText(int errorNumber);

// What an error box shows for `error`: its message, then ": " and the reason
// for its error number when it carries one.
QString SystemErrorText(const SystemError& error);

}  // namespace tablitsa
