#pragma once

#include <QLabel>

namespace tablitsa {

// A label that shows a web address and acts as a link to it: a left mouse
// button's release, or Return, Enter or Space while it has the focus, asks
// for it to be opened. It is reached with Tab (a click leaves the focus where
// it was), draws the focus frame while it has the focus, and screen readers
// get it as a link named by its text, with the address as its value and
// description and «press» as its action.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // The address: the text the label shows.
    QString Address() const { return text(); }
    // Asks for the address to be opened, as a click does.
    void Activate();

signals:
    void Activated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tablitsa
