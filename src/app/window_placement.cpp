#include "app/window_placement.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace lp {

void KeepUntilQuit(QWidget* window, QWidget* owner) {
  if (!owner) QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
}

void CentreOn(QWidget* window, QWidget* mainWindow) {
  QRect area;
  if (mainWindow)
    area = mainWindow->frameGeometry();
  else if (QScreen* s = window->screen() ? window->screen() : QApplication::primaryScreen())
    area = s->availableGeometry();
  if (area.isNull()) return;
  // move() places the frame's corner, so centre the frame, not the client area.
  const QSize frame = window->frameGeometry().size();
  window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

OuterSizeKeeper::OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow)
    : window_(window), outer_(outer), main_(mainWindow) {}

void OuterSizeKeeper::fit() {
  if (!handle_ && window_->windowHandle()) {
    handle_ = window_->windowHandle();
    handle_->installEventFilter(this);
  }
  const QSize frame = window_->frameGeometry().size() - window_->size();
  const QSize inner(outer_.width() > 0 ? outer_.width() - frame.width() : window_->width(),
                    outer_.height() > 0 ? outer_.height() - frame.height() : window_->height());
  if (window_->minimumSize() != inner || window_->maximumSize() != inner)
    window_->setFixedSize(inner);
  if (frame != frame_) {
    frame_ = frame;
    CentreOn(window_, main_);
  }
}

bool OuterSizeKeeper::eventFilter(QObject* watched, QEvent* e) {
  // Exposed means mapped, but the frame's size may reach us a little later: look again
  // after the exposure has been handled and twice more shortly after.
  if (watched == handle_ && e->type() == QEvent::Expose && window_->isVisible())
    for (int ms : {0, 100, 400})
      QTimer::singleShot(ms, this, [this] {
        if (window_->isVisible()) fit();
      });
  return QObject::eventFilter(watched, e);
}

}  // namespace lp
