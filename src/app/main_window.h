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
class QWindow;

namespace lp {

class Picture;
class MenuStyler;
class PreviewPane;
class RoundButton;
class XPButton;
class XPLabel;

// Texts of the About box and the help window, filled by setUpWindow.
extern QString HelpText;
extern QString HelpCloseCaption;
extern QString HelpCaption;
extern QString AboutDedication;
extern QString AboutSystemInfo;
extern QString AboutCaption;
// Index in iconFrames of the next taskbar icon frame (0..6).
extern int IconFrame;

// The window's font, chosen among the installed font families.
QFont LayoutFont(const QStringList& families);

class MainWindow : public QWidget {
  Q_OBJECT
public:
  // Loads a named bitmap resource; throws when it is missing.
  using BitmapLoader = std::function<QImage(const QString& name)>;

  explicit MainWindow(BitmapLoader loadBitmap = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Layout, bottom of the stacking order first.
  Picture* backgroundPicture;
  XPLabel* sourceLabel;
  XPLabel* destLabel;
  XPLabel* statusLabel;
  XPLabel* previewLabel;
  QToolButton* lineUpButton;
  QToolButton* lineDownButton;
  Picture* iconFrame1;
  Picture* iconFrame2;
  Picture* iconFrame3;
  Picture* iconFrame4;
  Picture* iconFrame5;
  Picture* iconFrame6;
  Picture* iconFrame7;
  Picture* lineUpPicture;
  Picture* lineDownPicture;
  XPButton* aboutButton;
  XPButton* convertButton;
  XPButton* chooseDestButton;
  XPButton* chooseSourceButton;
  RoundButton* viewerButton;
  RoundButton* minimiseButton;
  RoundButton* closeButton;
  QLineEdit* sourceEdit;
  QLineEdit* destEdit;
  QProgressBar* progressBar;
  PreviewPane* preview;

  // Components without a place on screen.
  QMenu* previewMenu;
  QAction* copyMenuItem;
  QAction* menuSeparator;
  QFileDialog* sourceDialog;
  QFileDialog* destDialog;
  QObject* actions;
  QAction* openTextAction;
  QAction* openPageAction;
  QAction* copyAction;
  QList<QIcon> iconFrames;
  QTimer* iconTimer;
  QMenuBar* hiddenMenuBar;
  QMenu* hiddenMenu;
  QAction* helpAction;

  // The last run's paths (sourceFileName, destFileName).
  RunPaths lastPaths;

  QRegion windowRegion;
  MenuStyler* menuStyler = nullptr;  // made when the window is first shown

  // Length of the opening and closing caption flights in ms; 0 skips them.
  static int captionFlightMs;

  // Shows a file dialog; true with the chosen name when confirmed. Tests put in their own.
  using DialogRunner = std::function<bool(QFileDialog& dialog, QString* fileName)>;
  DialogRunner sourceDialogRunner;
  DialogRunner destDialogRunner;

  // Hand the window's move to the window manager (false where none takes it), and end one
  // still waiting for its release. Tests put in their own.
  static std::function<bool(QWindow* window)> systemMove;
  static std::function<void(QWindow* window)> cancelSystemMove;

  // Takes a file named on the command line as the open dialog takes a confirmed one.
  void openFile(const QString& path);

  // Closed since it was last shown: a conversion under way stops.
  bool isClosed() const { return closed_; }

public slots:
  void windowMouseDown(QMouseEvent* e);
  void backgroundMouseDown(QMouseEvent* e);
  void convertClicked();
  void lineUpClicked();
  void lineDownClicked();
  void minimiseClicked();
  void closeClicked();
  void nextIconFrame();
  void statusLabelMouseMove(QMouseEvent* e);
  void copySelection();
  void updateCopyAction();
  void chooseSourceClicked();
  void chooseDestClicked();
  void openText();
  void openPage();
  void aboutClicked();
  void showHelp();

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void setUpWindow();
  void tearDown();
  void firstShown();
  void playClosingAnimation();
  void sourceChosen();
  bool takesInput() const;
  // The controls at their places, with their looks and wiring.
  void createLayout();
  void setUpLooks();
  void placeControls();
  void setUpPictures();
  void setUpButtons();
  void setUpFields();
  void createActions();
  void createPreviewMenu();
  void createDialogsAndTimer();
  void createHelpKey();
  void applyShape();
  void clipToOutline();
  void setUpControls();
  // Connects a signal to a handler whose failures go to the default error report right
  // there: an exception must not unwind through Qt's signal and event delivery.
  template <class Sender, class Signal>
  void bindReported(Sender* sender, Signal signal, void (MainWindow::*handler)());
  void startMove(Qt::MouseButton button, const QPoint& globalPos);
  bool dragTo(const QPoint& globalPos);
  void endMove();
  QWidget* copyTarget() const;
  void focusChanged(QWidget* now);

  BitmapLoader loadBitmap_;
  bool shown_ = false;
  bool closed_ = false;
  bool dragging_ = false;
  bool managerMoves_ = false;  // the window manager took the move of the last press
  QPoint dragOffset_;
  QPointer<QWidget> copyTarget_;
  QList<QPointer<QWidget>> hiddenWithMinimise_;  // shown again when the window is restored
  bool leftSinceMinimise_ = false;  // the window has lost the keyboard since "_" was pressed
};

extern MainWindow* TheMainWindow;

}  // namespace lp
