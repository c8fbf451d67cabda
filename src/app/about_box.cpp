#include "app/about_box.h"

#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace lp {
namespace {

const char16_t kCopyrightLine[] = u"Copyright \u00A9 2026 LeafPress developers";
const char16_t kRightsLine[] = u"All rights reserved.";

class AboutBox : public QMessageBox {
public:
  AboutBox(QWidget* owner, QWidget* mainWindow)
      : QMessageBox(owner), keeper_(this, QSize(0, kAboutBoxHeight), mainWindow) {}

protected:
  bool event(QEvent* e) override {
    const bool done = QMessageBox::event(e);  // a layout request sizes the box to its text
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::LayoutRequest:
      case QEvent::Move:
      case QEvent::Resize:
        // The height is fixed whatever the text needs; the width stays as computed.
        if (isVisible()) keeper_.fit();
        break;
      default:
        break;
    }
    return done;
  }

private:
  OuterSizeKeeper keeper_;
};

}  // namespace

QString AboutMessage(const QString& dedication, const QString& systemInfo) {
  const QString pair = QStringLiteral("\n\r");
  return dedication + pair + pair + systemInfo + pair + pair + QString::fromUtf16(kCopyrightLine) +
         pair + QString::fromUtf16(kRightsLine);
}

QMessageBox* MakeAboutBox(const QString& caption, const QString& message, QWidget* owner,
                          QWidget* mainWindow) {
  auto* box = new AboutBox(owner, mainWindow);
  box->setIcon(QMessageBox::Information);
  box->setTextFormat(Qt::PlainText);
  box->setText(MessageBoxText(message));  // each LF CR pair is one line break
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  // A tool window: thin caption with only a close box, fixed size.
  box->setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
  QPalette pal = box->palette();
  pal.setColor(QPalette::Window, Qt::white);
  box->setPalette(pal);
  box->setAutoFillBackground(true);
  box->setWindowTitle(caption);
  KeepUntilQuit(box, owner);
  return box;
}

void ShowAboutBox(const QString& caption, const QString& message, QWidget* owner,
                  QWidget* mainWindow) {
  // Not deleted here: it stays with its owner until the program ends.
  MakeAboutBox(caption, message, owner, mainWindow)->exec();
}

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
