#pragma once

#include <QObject>

class QWidget;

namespace tablitsa {

// Runs the window's shortcut of the same key when Ctrl and a letter are
// pressed under a Cyrillic layout and no shortcut took the key: the window
// system gives the key as the Cyrillic letter, and not every keyboard map
// offers the Latin one beside it.
class CyrillicLayoutShortcuts : public QObject {
    Q_OBJECT
public:
    explicit CyrillicLayoutShortcuts(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The Latin key on the same key of a Russian (ЙЦУКЕН) keyboard as the
    // Cyrillic letter `key`, or 0.
    static int LatinKeyOf(int key);

private:
    QWidget* window_;
};

}  // namespace tablitsa
