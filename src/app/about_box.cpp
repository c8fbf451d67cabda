#include "app/about_box.h"

#include <QEvent>
#include <QLayout>
#include <QMessageBox>

#include "platform/message_box.h"
#include "platform/window_placement.h"
#include "platform/window_system.h"

namespace lp {
namespace {

const char16_t kCopyrightLine[] = u"Copyright \u00A9 2026 LeafPress developers";
const char16_t kRightsLine[] = u"All rights reserved.";

class AboutBox : public QMessageBox {
public:
  AboutBox(QWidget* owner, QWidget* mainWindow)
      : QMessageBox(owner),
        keeper_(this, QSize(0, kAboutBoxHeight), mainWindow, [this] { return leastInside(); }) {}

protected:
  bool event(QEvent* e) override {
    const bool done = QMessageBox::event(e);  // a layout request sizes the box to its text
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::LayoutRequest:
      case QEvent::Move:
      case QEvent::Resize:
        // The designed height, or more where the text needs it; the width stays as computed.
        if (isVisible()) keeper_.fit();
        break;
      default:
        break;
    }
    return done;
  }

private:
  // The height the box's own layout gives its text, icon and button at its width.
  QSize leastInside() const {
    const QLayout* l = layout();
    if (!l) return {};
    return {0, l->hasHeightForWidth() ? l->totalHeightForWidth(width())
                                      : l->totalMinimumSize().height()};
  }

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
  AskForCloseBoxOnly(box);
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

}  // namespace lp
