/*
 * Gives marked widgets a chosen accessible role: a dynamic property set on the widget is the mark,
 * and a factory registered with Qt reads it when an accessible interface is requested.
 */
#include "ui/window/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tablitsa {

namespace {

// Marks the windows that ExposeAsFrame was given.
constexpr char kFrameProperty[] = "tablitsaAccessibleFrame";

// Marks the panels that ExposeAsPanel was given.
constexpr char kPanelProperty[] = "tablitsaAccessiblePanel";

// Ignores the class name, since the mark belongs to one object, not its class; null leaves the
// object to Qt's other factories.
QAccessibleInterface* FrameFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    // Tested first, so a widget carrying both marks is a window.
    if (object->property(kFrameProperty).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    if (object->property(kPanelProperty).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    }
    return nullptr;
}

void InstallFactory() {
    // Installed once, however many widgets ask.
    QAccessible::removeFactory(FrameFactory);
    QAccessible::installFactory(FrameFactory);
}

}  // namespace

void ExposeAsFrame(QWidget* window) {
    window->setProperty(kFrameProperty, true);
    InstallFactory();
}

void ExposeAsPanel(QWidget* panel, const QString& name) {
    // Qt caches interfaces, so the mark has to be set before the panel's first one is requested.
    panel->setProperty(kPanelProperty, true);
    panel->setAccessibleName(name);
    InstallFactory();
}

}  // namespace tablitsa
