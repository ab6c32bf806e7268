/*
 * Shows a failed command's message in a box and returns once the user closes it.
 */
#include "ui/work/CommandBoundary.h"

#include <QApplication>
#include <QMessageBox>

namespace tablitsa {

void ShowErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    // Spins a nested event loop, so timers and repaints still run meanwhile.
    box.exec();
}

}  // namespace tablitsa
