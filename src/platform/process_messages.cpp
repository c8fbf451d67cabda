#include "platform/process_messages.h"

#include <QCoreApplication>

namespace lp {

void ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace lp
