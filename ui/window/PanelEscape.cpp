/*
 * One event filter serves two kinds of object: each panel's first control, whose showing stamps
 * the panel from a rising counter, and the window, whose Escape presses Target matches to a panel.
 * The panel's callback does the closing, and the focus moves only if the panel is hidden
 * afterwards.
 */
#include "ui/window/PanelEscape.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace tablitsa {

PanelEscape::PanelEscape(QWidget* window, QWidget* home)
    : QObject(window), window_(window), home_(home) {
    window_->installEventFilter(this);
}

void PanelEscape::Add(std::vector<QWidget*> controls, std::function<void()> close) {
    // Needs at least one control, and must run before the move below empties the vector.
    controls.front()->installEventFilter(this);
    panels_.push_back({std::move(controls), std::move(close)});
}

bool PanelEscape::Shown(const Panel& panel) const {
    return panel.controls.front()->isVisibleTo(window_);
}

bool PanelEscape::HoldsFocus(const Panel& panel) const {
    const QWidget* focus = window_->focusWidget();
    if (focus == nullptr) {
        return false;
    }
    for (const QWidget* control : panel.controls) {
        if (control == focus || control->isAncestorOf(focus)) {
            return true;
        }
    }
    return false;
}

PanelEscape::Panel* PanelEscape::Target() {
    Panel* last = nullptr;
    for (Panel& panel : panels_) {
        if (!Shown(panel)) {
            continue;
        }
        if (HoldsFocus(panel)) {
            return &panel;
        }
        // With no focus in either, stamps 3 and 5 pick 5; on a tie the panel added first stays.
        if (last == nullptr || panel.shownAt > last->shownAt) {
            last = &panel;
        }
    }
    return last;
}

bool PanelEscape::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent) {
        for (Panel& panel : panels_) {
            if (panel.controls.front() == watched) {
                panel.shownAt = ++shows_;
            }
        }
        return false;
    }
    // Key presses in a panel's first control pass through here too, before that control has
    // handled them.
    if (watched != window_ || event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
        return false;
    }
    Panel* panel = Target();
    if (panel == nullptr) {
        return false;
    }
    // `panel` points into panels_, so the callback must not call Add.
    panel->close();
    if (!Shown(*panel)) {
        home_->setFocus();
    }
    return true;
}

}  // namespace tablitsa
