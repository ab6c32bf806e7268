#pragma once

#include <QString>

class QWidget;

namespace tablitsa {

// Makes screen readers announce `window` as a frame (a window of its own,
// named by its accessible name or title) instead of an unnamed filler, which
// is what they make of a plain top-level widget.
void ExposeAsFrame(QWidget* window);
// Makes screen readers announce the container `panel` as a panel named
// `name` that groups its controls, instead of an unnamed filler.
void ExposeAsPanel(QWidget* panel, const QString& name);

}  // namespace tablitsa
