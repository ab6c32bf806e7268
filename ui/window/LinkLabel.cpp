/*
 * Mouse, keyboard and screen reader all end in Activate here, which only emits a signal, so what
 * happens to the address is up to whatever is connected to it. Qt builds the accessible interface
 * on demand, through a factory that the label's constructor registers, and that interface reads
 * its texts from the live label.
 */
#include "ui/window/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace tablitsa {

namespace {

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                if (const QString name = widget()->accessibleName(); !name.isEmpty()) {
                    return name;
                }
                return Link()->text();
            case QAccessible::Value:
            case QAccessible::Description:
                return Link()->Address();
            default:
                return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }

    QStringList actionNames() const override {
        // The base class's actions stay in the list; doAction hands those back to it.
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            Link()->Activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts only a LinkLabel.
    LinkLabel* Link() const { return static_cast<LinkLabel*>(widget()); }
};

// Returning nullptr for anything but a LinkLabel lets Qt go on to its other factories. Qt takes
// ownership of the interface returned.
QAccessibleInterface* LinkFactory(const QString&, QObject* object) {
    if (auto* link = qobject_cast<LinkLabel*>(object)) {
        return new LinkAccessible(link);
    }
    return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setFocusPolicy(Qt::TabFocus);
    // Installed once, however many links there are.
    QAccessible::removeFactory(LinkFactory);
    QAccessible::installFactory(LinkFactory);
}

void LinkLabel::Activate() {
    emit Activated();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier, so it has to pass as unmodified; Ctrl+Return
    // does not pass and goes on to QLabel.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (plain) {
                // Held down, the key opens the address once.
                if (!event->isAutoRepeat()) {
                    Activate();
                }
                // Repeats are accepted as well, or they would travel on to the parent widget.
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    // The text is painted first, so the focus frame lies on top of it.
    QLabel::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

}  // namespace tablitsa
