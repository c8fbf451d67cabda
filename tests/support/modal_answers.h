#pragma once
// Answers the modal windows a test provokes (message boxes, file dialogs, the About box), one
// planned answer each in the order they come, and records what each message box showed. A
// modal window with no answer planned is dismissed and counted, and one left up for five seconds
// is closed too, so that no fault can hang a test.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

namespace lp::testing {

class ModalAnswers : public QObject {
public:
  using Answer = std::function<void(QWidget*)>;

  // A modal window as it showed; for a window that is no message box, its title in both texts.
  struct Box {
    QString text;
    QString caption;
    QString detail;  // the informative text under it
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool expected = true;  // false: no answer was planned for it
  };

  ModalAnswers() {
    qApp->installEventFilter(this);
    watchdog_.setInterval(250);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
      QWidget* m = QApplication::activeModalWidget();
      ticks_ = m && m == last_ ? ticks_ + 1 : 0;
      last_ = m;
      if (ticks_ >= 20) {
        timedOut = true;
        Close(m);
      }
    });
    watchdog_.start();
  }
  ~ModalAnswers() override { qApp->removeEventFilter(this); }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  // The answer to the next modal window.
  void plan(Answer a) { answers_.append(std::move(a)); }
  // Buttons to press, one per box, in the order the boxes come.
  void plan(const QList<QMessageBox::StandardButton>& buttons) {
    for (QMessageBox::StandardButton b : buttons) plan(Press(b));
  }
  // Runs while each message box is up, before it is answered; a box it closes needs no answer.
  void onBox(std::function<void()> f) { onBox_ = std::move(f); }

  // Message boxes, and modal windows no answer was planned for, in the order they showed.
  QList<Box> seen;
  bool timedOut = false;

  int unexpected() const {
    int n = 0;
    for (const Box& b : seen) n += b.expected ? 0 : 1;
    return n;
  }

  // Presses a message box's button; a button the box lacks is a failed answer, the box is
  // rejected.
  static Answer Press(QMessageBox::StandardButton button) {
    return [button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (QAbstractButton* b = box ? box->button(button) : nullptr)
        b->click();
      else
        Close(w);
    };
  }

  // Closes a window as Escape would.
  static void Close(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->escapeButton())
      box->escapeButton()->click();
    else if (auto* d = qobject_cast<QDialog*>(w))
      d->reject();
    else
      w->close();
  }

  // An unplanned window: a message box gets No where it has one, else OK; anything else is
  // closed.
  static void Dismiss(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    QAbstractButton* b = nullptr;
    if (box)
      b = box->button(QMessageBox::No) ? box->button(QMessageBox::No)
                                       : box->button(QMessageBox::Ok);
    if (b)
      b->click();
    else
      Close(w);
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (!w->isWindow() || !w->isModal()) return false;
    auto* box = qobject_cast<QMessageBox*>(w);
    Answer a;
    if (!answers_.isEmpty()) a = answers_.takeFirst();
    if (box)
      seen.append({box->text(), box->windowTitle(), box->informativeText(), box->icon(),
                   box->standardButtons(), bool(a)});
    else if (!a)
      seen.append({w->windowTitle(), w->windowTitle(), {}, QMessageBox::NoIcon, {}, false});
    QPointer<QWidget> guard(w);
    const int index = box ? int(seen.size()) - 1 : -1;
    // Inside the window's own loop, once it is up.
    QTimer::singleShot(0, this, [this, guard, a, index] {
      if (!guard) return;
      if (index >= 0 && onBox_) {
        onBox_();
        if (!guard || !guard->isVisible()) {
          seen[index].expected = true;  // answered by the test itself
          return;
        }
      }
      if (a)
        a(guard);
      else
        Dismiss(guard);
    });
    return false;
  }

private:
  QList<Answer> answers_;
  std::function<void()> onBox_;
  QTimer watchdog_;
  QPointer<QWidget> last_;
  int ticks_ = 0;
};

}  // namespace lp::testing
