#pragma once
// The About box: an information message with one OK button, shown modally.
#include <QString>
#include <QWidget>

class QMessageBox;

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

}  // namespace lp
