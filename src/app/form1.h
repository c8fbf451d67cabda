#pragma once
// The main window: a frameless window shaped like its background picture, with its layout
// fields, its handlers and the module's variables.
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>

#include "convert/conversion_run.h"

class QAction;
class QFileDialog;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTimer;
class QToolButton;

namespace lp {

class Picture;
class TRyMenu;
class PreviewPane;
class RoundButton;
class XPButton;
class XPLabel;

// Texts of the About box and the help window, filled by FormCreate.
extern QString HelpText;
extern QString HelpCloseCaption;
extern QString HelpCaption;
extern QString AboutDedication;
extern QString AboutSystemInfo;
extern QString AboutCaption;
// Index in ImageList1 of the next taskbar icon frame (0..6).
extern int IconFrame;

// The window's font, chosen among the installed font families.
QFont LayoutFont(const QStringList& families);

class TForm1 : public QWidget {
  Q_OBJECT
public:
  // Loads a named bitmap resource; throws when it is missing.
  using BitmapLoader = std::function<QImage(const QString& name)>;

  explicit TForm1(BitmapLoader loadBitmap = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Layout, bottom of the stacking order first.
  Picture* Image;
  XPLabel* XPLabel2;
  XPLabel* XPLabel3;
  XPLabel* LabelCommand;
  XPLabel* XPLabel5;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  Picture* Image1;
  Picture* Image2;
  Picture* Image3;
  Picture* Image4;
  Picture* Image5;
  Picture* Image6;
  Picture* Image7;
  Picture* Image8;
  Picture* Image9;
  XPButton* XPButton1;
  XPButton* XPButton2;
  XPButton* XPButton3;
  XPButton* btnConvert;
  RoundButton* DdhRoundBtn1;
  RoundButton* DdhRoundBtn2;
  RoundButton* DdhRoundBtn3;
  QLineEdit* edSourceFileName;
  QLineEdit* edDestFileName;
  QProgressBar* pbrConvert;
  PreviewPane* RichEdit1;

  // Components without a place on screen.
  QMenu* PopupMenu2;
  QAction* N3;
  QAction* N4;
  QFileDialog* dlgSourceFile;
  QFileDialog* HtmlFileSave;
  QObject* ActionList1;
  QAction* Action1;
  QAction* Action2;
  QAction* EditCopy1;
  QList<QIcon> ImageList1;
  QTimer* TimerIcoMove;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* Help1;

  // The last run's paths (SourceFileName, DestFileName).
  RunPaths Paths;

  QRegion FRegion;
  TRyMenu* FMenuStyler = nullptr;  // made when the window is first shown

  // Length of the opening and closing caption flights in ms; 0 skips them.
  static int CaptionFlightMs;

  // Shows a file dialog; true with the chosen name when confirmed. Tests put in their own.
  using DialogRunner = std::function<bool(QFileDialog& dialog, QString* fileName)>;
  DialogRunner SourceDialogRunner;
  DialogRunner DestDialogRunner;

  // Takes a file named on the command line as the open dialog takes a confirmed one.
  void OpenFile(const QString& path);

public slots:
  void FormMouseDown(QMouseEvent* e);
  void ImageMouseDown(QMouseEvent* e);
  void XPButton2Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void DdhRoundBtn2Click();
  void DdhRoundBtn3Click();
  void TimerIcoMoveTimer();
  void LabelCommandMouseMove(QMouseEvent* e);
  void EditCopy1Execute();
  void EditCopy1Update();
  void btnConvertClick();
  void XPButton3Click();
  void Action1Execute();
  void Action2Execute();
  void XPButton1Click();
  void Help1Click();

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void FormCreate();
  void FormDestroy();
  void FormShow();
  void FormClose();
  void SourceChosen();
  bool MainWindowEnabled() const;
  void CreateLayout();
  void FormCreateShape();
  void FormCreateSetUp();
  // Connects a signal to a handler whose failures go to the default error report right
  // there: an exception must not unwind through Qt's signal and event delivery.
  template <class Sender, class Signal>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());
  void StartMove(Qt::MouseButton button, const QPoint& globalPos);
  bool DragTo(const QPoint& globalPos);
  QWidget* CopyTarget() const;
  void FocusChanged(QWidget* now);

  BitmapLoader loadBitmap_;
  bool shown_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
  QPointer<QWidget> copyTarget_;
  QList<QPointer<QWidget>> hiddenWithMinimise_;  // shown again when the window is restored
};

extern TForm1* Form1;

}  // namespace lp
