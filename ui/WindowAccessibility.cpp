#include "WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tablitsa {

namespace {

// Marks the windows that ExposeAsFrame was given.
constexpr char kFrameProperty[] = "tablitsaAccessibleFrame";

QAccessibleInterface* FrameFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        !object->property(kFrameProperty).toBool()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void ExposeAsFrame(QWidget* window) {
    window->setProperty(kFrameProperty, true);
    // Installed once, however many windows ask.
    QAccessible::removeFactory(FrameFactory);
    QAccessible::installFactory(FrameFactory);
}

}  // namespace tablitsa
