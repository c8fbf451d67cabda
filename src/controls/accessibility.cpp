#include "controls/accessibility.h"

#include <QAccessibleWidget>
#include <QPointer>

#include "controls/xp_label.h"

namespace lp {
namespace {

// An XP label reads as a stock label: its caption is its name, and it names its buddy.
class XPLabelAccessible : public QAccessibleWidget {
public:
  explicit XPLabelAccessible(XPLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString own = widget()->accessibleName();
      return own.isEmpty() ? label()->caption() : own;
    }
    return QAccessibleWidget::text(t);
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out =
        QAccessibleWidget::relations(match);
    if ((match & QAccessible::Labelled) && label()->buddy())
      if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
        out.append({buddy, QAccessible::Labelled});
    return out;
  }

private:
  XPLabel* label() const { return static_cast<XPLabel*>(widget()); }
};

}  // namespace

void InstallControlsAccessibility() {
  InstallAccessibleFactory<XPLabel, XPLabelAccessible>();
}

}  // namespace lp
