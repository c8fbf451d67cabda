#pragma once
// Answers the modal boxes a test provokes, records what each showed, and closes any box it was
// not told about so that no test hangs on one.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

struct SeenBox {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool expected = true;  // false: no answer was planned for it
};

class ModalBoxes : public QObject {
public:
  ModalBoxes() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalBoxes::poll);
    timer_.start();
  }

  // Buttons to press, one per box, in the order the boxes come.
  void plan(QList<QMessageBox::StandardButton> answers) { answers_ = std::move(answers); }
  // Runs while a box is up, before it is answered.
  void onBox(std::function<void()> f) { onBox_ = std::move(f); }

  QList<SeenBox> seen;
  int unexpected() const {
    int n = 0;
    for (const SeenBox& b : seen) n += b.expected ? 0 : 1;
    return n;
  }

private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == current_) return;
    current_ = modal;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {  // some other dialog: never meant to be up in these tests
      seen.append({modal->windowTitle(), modal->windowTitle(), QMessageBox::NoIcon, {}, false});
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      return;
    }
    SeenBox s{box->text(), box->windowTitle(), box->icon(), box->standardButtons(), true};
    if (onBox_) onBox_();
    QMessageBox::StandardButton answer;
    if (!answers_.isEmpty()) {
      answer = answers_.takeFirst();
    } else {
      s.expected = false;
      answer = box->standardButtons().testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    }
    seen.append(s);
    if (QAbstractButton* b = box->button(answer))
      b->click();
    else
      box->reject();
  }

  QTimer timer_;
  QPointer<QWidget> current_;
  QList<QMessageBox::StandardButton> answers_;
  std::function<void()> onBox_;
};
