/*
 * Keeps one on/off flag, so SetHourglass pushes at most one wait cursor onto Qt's override stack.
 */
#include "platform/hourglass.h"

#include <QCursor>
#include <QGuiApplication>

namespace lp {

namespace {
bool g_on = false;
}

void SetHourglass(bool on) {
  if (on == g_on) return;
  g_on = on;
  if (on)
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}

bool HourglassOn() {
  return g_on;
}

}  // namespace lp
