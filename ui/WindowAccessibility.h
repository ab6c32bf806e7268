#pragma once

class QWidget;

namespace tablitsa {

// Makes screen readers announce `window` as a frame (a window of its own,
// named by its accessible name or title) instead of an unnamed filler, which
// is what they make of a plain top-level widget.
void ExposeAsFrame(QWidget* window);

}  // namespace tablitsa
