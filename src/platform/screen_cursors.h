#pragma once
// The screen's cursor table: custom cursors by number (22, 44, 66, 88).
#include <QCursor>

namespace lp::screen {

// The cursor entered under id; the default arrow for an empty slot.
QCursor Cursor(int id);
void SetCursor(int id, const QCursor& cursor);

}  // namespace lp::screen
