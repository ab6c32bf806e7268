#pragma once

#include <QString>

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "fileio/SystemError.h"
#include "table/store/Progress.h"
#include "ui/base/SystemErrorText.h"

class QWidget;

namespace tablitsa {

// Ends a command without any message.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "silent abort"; }
};

// The error box: modal, captioned with the application title, stop icon, OK.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs one command to its end. A failure shows the error box and the program
// goes on; a silent abort, or work the user cancelled, shows nothing. Nothing is rolled back. A
// system failure's reason is shown in Russian, never in the system's own words.
template <typename Command>
void RunCommand(QWidget* parent, Command&& command) {
    try {
        std::forward<Command>(command)();
    } catch (const SilentAbort&) {
    } catch (const WorkCancelled&) {
    } catch (const SystemError& e) {
        ShowErrorBox(parent, SystemErrorText(e));
    } catch (const std::bad_alloc&) {
        ShowErrorBox(parent, SystemReasonText(ENOMEM));
    } catch (const std::exception& e) {
        ShowErrorBox(parent, QString::fromUtf8(e.what()));
    }
}

}  // namespace tablitsa
