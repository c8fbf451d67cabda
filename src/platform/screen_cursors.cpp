#include "platform/screen_cursors.h"

#include <QHash>

namespace lp::screen {

namespace {
QHash<int, QCursor>& Table() {
  static QHash<int, QCursor> table;
  return table;
}
}  // namespace

QCursor Cursor(int id) {
  return Table().value(id, QCursor(Qt::ArrowCursor));
}

void SetCursor(int id, const QCursor& cursor) {
  Table().insert(id, cursor);
}

}  // namespace lp::screen
