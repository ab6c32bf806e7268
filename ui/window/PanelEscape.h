#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QWidget;

namespace tablitsa {

// Escape closes one of the window's panels: the one that holds the focus,
// else the one shown last; the focus then goes to `home`. Only an Escape that
// no control used counts, so an open cell editor keeps it for cancelling its
// edit. With no panel shown, Escape goes on as if this were not there.
// Lives as a child of `window`.
class PanelEscape : public QObject {
    Q_OBJECT
public:
    PanelEscape(QWidget* window, QWidget* home);

    // A panel of `controls`, each a child of the window, the first one shown
    // whenever the panel is: the panel counts as shown from the moment that
    // control appears, and holds the focus while one of the controls or a
    // control inside them has it. `close` hides it.
    void Add(std::vector<QWidget*> controls, std::function<void()> close);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel {
        std::vector<QWidget*> controls;
        std::function<void()> close;
        unsigned long long shownAt = 0;  // when it last appeared; 0 never
    };

    bool Shown(const Panel& panel) const;
    bool HoldsFocus(const Panel& panel) const;
    // The panel Escape closes now; nullptr when none is shown.
    Panel* Target();

    QWidget* window_;
    QWidget* home_;
    std::vector<Panel> panels_;
    unsigned long long shows_ = 0;
};

}  // namespace tablitsa
