#pragma once
// The About box: an information message with one OK button, shown modally.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QMessageBox;
class QWindow;

namespace lp {

inline constexpr int kAboutBoxHeight = 210;

// The About message: the dedication, the system information and the copyright lines,
// joined with LF CR pairs.
QString AboutMessage(const QString& dedication, const QString& systemInfo);

// A new, set-up About box, centred on mainWindow when shown; not shown yet. Never reused:
// owner keeps it, or without an owner the application deletes it when the program ends.
QMessageBox* MakeAboutBox(const QString& caption, const QString& message, QWidget* owner,
                          QWidget* mainWindow);

// Makes a new About box and shows it modally; returns when it is closed.
void ShowAboutBox(const QString& caption, const QString& message, QWidget* owner,
                  QWidget* mainWindow);

// Without an owner, the window is deleted when the application quits.
void KeepUntilQuit(QWidget* window, QWidget* owner);

// Places a window of the given outer size centred on mainWindow (on the screen without one).
void CentreOn(QWidget* window, QWidget* mainWindow);

// Holds a window at an outer size, frame included (a side <= 0 stays as the window sets it),
// and centres it on mainWindow whenever its frame changes. The window manager frames a
// window only after mapping it, so the window calls fit() after its own handling of show,
// layout, move and resize events, and the keeper fits again once the window is exposed.
class OuterSizeKeeper : public QObject {
public:
  OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow);
  void fit();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QWidget* window_;
  QSize outer_;
  QPointer<QWidget> main_;
  QSize frame_;  // as last seen; invalid until the first fit
  QPointer<QWindow> handle_;
};

}  // namespace lp
