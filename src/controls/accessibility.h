#pragma once
// How the hand-drawn controls show to assistive technology: as the stock widgets they stand in
// for (a label reads as a label with its caption).
#include <QAccessible>
#include <QLatin1String>
#include <QObject>

namespace lp {

// Qt's factory for one widget class: its widgets get Interface, made from the widget.
template <class Widget, class Interface>
QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
  if (object && object->isWidgetType() &&
      className == QLatin1String(Widget::staticMetaObject.className()))
    return new Interface(static_cast<Widget*>(object));
  return nullptr;
}

// Installs that factory, once for the process, however many widgets ask.
template <class Widget, class Interface>
void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&AccessibleFactory<Widget, Interface>);
    return true;
  }();
  Q_UNUSED(installed);
}

// Makes the interfaces of this library's controls known to Qt; called by their constructors.
void InstallControlsAccessibility();

}  // namespace lp
