#include "app/window_accessible.h"

#include <QAccessibleWidget>
#include <QWidget>

#include "app/main_window.h"
#include "controls/accessibility.h"

namespace lp {
namespace {

// Stock interfaces list every child widget, hidden or not; a control hidden on purpose is
// nothing a user can reach.
class MainWindowAccessible : public QAccessibleWidget {
public:
  explicit MainWindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}

  int childCount() const override { return int(shown().size()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> kids = shown();
    if (index < 0 || index >= kids.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(kids[index]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    return int(shown().indexOf(qobject_cast<QWidget*>(child->object())));
  }

private:
  QList<QWidget*> shown() const {
    QList<QWidget*> out;
    for (QObject* o : widget()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && !w->isWindow() && !w->isHidden()) out.append(w);
    }
    return out;
  }
};

}  // namespace

void InstallWindowAccessibility() {
  InstallAccessibleFactory<MainWindow, MainWindowAccessible>();
}

}  // namespace lp
