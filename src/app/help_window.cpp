#include "app/help_window.h"

#include "platform/window_placement.h"
#include "platform/window_system.h"
#include "util/scope_guard.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <functional>

namespace lp {
namespace {

// The label's lines each on a line of their own where they fit in the window, running up to its
// edge if need be; with wider fonts than the original's, wrapped with even margins rather than cut.
void FitText(QLabel* label, int windowWidth) {
  const QFontMetrics fm(label->font());
  int widest = 0;
  for (const QString& line : label->text().split(u'\n'))
    widest = std::max(widest, fm.horizontalAdvance(line));
  const int room = windowWidth - label->x();
  label->setWordWrap(widest > room);
  if (!label->wordWrap()) {
    label->adjustSize();
    label->resize(std::min(label->width(), room), label->height());
    return;
  }
  const int wrapAt = windowWidth - 2 * label->x();
  label->resize(wrapAt, label->heightForWidth(wrapAt));
}

// The button's place in the design, moved down below a text that runs deeper (a large font), and
// grown to hold its caption.
void PlaceButton(QPushButton* button, const QLabel* label) {
  const QSize hint = button->sizeHint();
  const int top = std::max(kHelpButtonTop, label->geometry().bottom() + 1 + kHelpTextGap);
  button->setGeometry(8, top, std::max(100, hint.width()), std::max(25, hint.height()));
}

class HelpWindow : public QDialog {
public:
  HelpWindow(QWidget* owner, QWidget* mainWindow, std::function<void()> onHelpKey)
      : QDialog(owner),
        keeper_(this, QSize(kHelpWindowWidth, kHelpWindowHeight), mainWindow,
                [this] { return leastInside(); }),
        onHelpKey_(std::move(onHelpKey)) {
    setObjectName(QStringLiteral("helpWindow"));
  }

protected:
  bool event(QEvent* e) override {
    const bool done = QDialog::event(e);
    const auto t = e->type();
    // Outer size and place count the frame, which the window manager adds after mapping.
    if ((t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) && isVisible())
      keeper_.fit();
    if (t == QEvent::Resize) layOut();
    return done;
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {  // the close button is no cancel button
      e->ignore();
      return;
    }
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
      if (onHelpKey_) onHelpKey_();
      e->accept();
      return;
    }
    QDialog::keyPressEvent(e);  // Enter presses the default button
  }

private:
  void layOut() {
    auto* text = findChild<QLabel*>(QStringLiteral("helpText"));
    auto* button = findChild<QPushButton*>(QStringLiteral("closeButton"));
    if (!text || !button) return;
    FitText(text, width());
    PlaceButton(button, text);
  }

  // The whole button inside, with the margin the design leaves under it.
  QSize leastInside() const {
    const auto* button = findChild<QPushButton*>(QStringLiteral("closeButton"));
    return button ? QSize(0, button->geometry().bottom() + 1 + kHelpBottomMargin) : QSize();
  }

  OuterSizeKeeper keeper_;
  std::function<void()> onHelpKey_;
};

}  // namespace

QWidget* ShowHelpWindow(const HelpWindowSetup& setup, QWidget* owner, QWidget* mainWindow) {
  auto* window = new HelpWindow(owner, mainWindow, setup.onHelpKey);
  KeepUntilQuit(window, owner);
  auto* button = new QPushButton(window);
  auto* label = new QLabel(window);
  const auto cursor = [&setup](int id) { return setup.cursor ? setup.cursor(id) : QCursor(); };
  {
    // Shown even when setting it up fails, as far as it got.
    const ScopeExit show([window] { window->show(); });
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    AskForCloseBoxOnly(window);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Qt::white);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->setWindowTitle(setup.caption);
    window->setFont(setup.font);
    window->setFixedSize(kHelpWindowWidth, kHelpWindowHeight);  // less the frame when shown
    window->setCursor(cursor(kHelpWindowCursor));

    button->setObjectName(QStringLiteral("closeButton"));
    button->setIcon(window->style()->standardIcon(QStyle::SP_DialogCloseButton));
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    button->setText(setup.closeCaption);
    button->setGeometry(8, kHelpButtonTop, 100, 25);
    button->setDefault(true);
    button->setCursor(cursor(kHelpButtonCursor));

    label->setObjectName(QStringLiteral("helpText"));
    QPalette textPal = label->palette();
    textPal.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    label->setPalette(textPal);
    label->setTextFormat(Qt::PlainText);
    label->setText(setup.text);
    label->move(8, 8);
    FitText(label, window->width());
    PlaceButton(button, label);
  }
  // Shown as a window that takes the keyboard, so Enter closes it right away.
  window->activateWindow();
  return window;
}

}  // namespace lp
