// The window's layout: every control at its place and size, with its looks and its wiring.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include "app/form1.h"
#include "controls/picture.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "convert/colors.h"
#include "convert/errors.h"
#include "platform/application.h"
#include "preview/preview_pane.h"
#include "resources/resources.h"

namespace lp {

namespace {

// Sets the object name and the geometry in parent coordinates, then returns the same pointer typed
// as W, so a new control can go straight into its field. For example, XPLabel2 ends up at x 16, y
// 14, 178 by 13 pixels.
template <class W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(QLatin1String(name));
  w->setGeometry(left, top, width, height);
  return w;
}

// The layout holds its own copies of the pictures.
QImage LayoutPicture(const char* name) {
  // Only Error is caught. A missing picture leaves a null QImage and the layout still builds. Any
  // other exception leaves CreateLayout.
  try {
    return res::LoadBitmap(QLatin1String(name));
  } catch (const Error&) {
    return {};
  }
}

// Builds a 33 by 33 round button on the row at y 224. The two callers place them at x 413 and 449,
// which leaves a 3-pixel gap (413 + 33 = 446). The caption is bold cream on a navy face.
RoundButton* SmallRoundButton(QWidget* parent, const char* name, int left, const char* caption) {
  auto* b = Place(new RoundButton(parent), name, left, 224, 33, 33);
  b->setText(QString::fromUtf8(caption));
  QFont f = b->font();
  f.setBold(true);
  b->setFont(f);
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, ToColor<QColor>(clCream));
  b->setPalette(pal);
  b->setFaceColor(ToColor<QColor>(clNavy));
  return b;
}

}  // namespace

QFont LayoutFont(const QStringList& families) {
  // The original's face, else one with its (Arial's) metrics, at its pixel height, so that the
  // captions fit the widths the layout gives them.
  for (const char* name : {"MS Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans"}) {
    // Names are tried in the order given and must match a family exactly. The first one present
    // wins: with Arial and Nimbus Sans installed but no MS Sans Serif, the result is Arial at 11
    // pixels.
    if (!families.contains(QLatin1String(name))) continue;
    QFont f{QString::fromLatin1(name)};
    f.setPixelSize(11);
    return f;
  }
  // No listed family is installed. An 8-point request with the sans-serif style hint lets Qt's
  // font matching pick a sans face.
  QFont f(QStringLiteral("Sans Serif"), 8);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// Every emission of the signal runs the handler inside Reported, and the lambda takes no
// arguments, so a signal's own arguments such as clicked's bool are dropped. The form is the
// connection's context, so the connection goes away with the form.
template <class Sender, class Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  connect(sender, signal, this,
          [this, handler] { Reported([this, handler] { (this->*handler)(); }); });
}

// Children created later stack above earlier siblings, which is why Image comes first and lies
// under every other control. Texts, icons, cursors and dialog options are filled in later by
// FormCreateSetUp.
void TForm1::CreateLayout() {
  setObjectName(QStringLiteral("Form1"));
  // The taskbar's and the task switcher's text; never drawn on the frameless window.
  setWindowTitle(QString::fromUtf8(kAppTitle));
  // Without auto-fill, the maroon Window colour set below would not be painted behind the
  // controls.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToColor<QColor>(clMaroon));
  setPalette(pal);
  setFont(LayoutFont(QFontDatabase::families()));
  resize(492, 292);

  // Image covers the whole client area, and resizeEvent keeps it matching rect(). A press arrives
  // through mouseDown and starts a move. The event filter then carries the drag on its moves and
  // ends it on the release of the last button.
  Image = Place(new Picture(this), "Image", 0, 0, 492, 292);
  Image->setPicture(LayoutPicture("MAIN"), true);
  Image->installEventFilter(this);
  connect(Image, &Picture::mouseDown, this, &TForm1::ImageMouseDown);

  XPLabel2 = Place(new XPLabel(this), "XPLabel2", 16, 14, 178, 13);
  XPLabel3 = Place(new XPLabel(this), "XPLabel3", 16, 60, 170, 13);
  LabelCommand = Place(new XPLabel(this), "LabelCommand", 40, 248, 75, 13);
  // Tracking makes mouseMoved arrive with no button held, so the tooltip is refreshed from the
  // current caption on every pass of the pointer.
  LabelCommand->setMouseTracking(true);
  connect(LabelCommand, &XPLabel::mouseMoved, this, &TForm1::LabelCommandMouseMove);
  XPLabel5 = Place(new XPLabel(this), "XPLabel5", 16, 112, 52, 13);

  SpeedButton1 = Place(new QToolButton(this), "SpeedButton1", 230, 96, 30, 30);
  SpeedButton2 = Place(new QToolButton(this), "SpeedButton2", 262, 100, 30, 30);
  // These tool buttons are never shown and take no focus. Image8 and Image9 below are the visible
  // line-up and line-down controls and call the same handlers.
  for (QToolButton* b : {SpeedButton1, SpeedButton2}) {
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
  }
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);

  // Hidden holders of the seven icon frames. FormCreateSetUp copies their icons into ImageList1
  // for the taskbar animation. The name is built per index, so i 0 gives "Image1".
  Picture** frames[] = {&Image1, &Image2, &Image3, &Image4, &Image5, &Image6, &Image7};
  const int lefts[] = {8, 48, 80, 112, 144, 176, 208};
  for (int i = 0; i < 7; ++i) {
    const QByteArray name = "Image" + QByteArray::number(i + 1);
    *frames[i] = Place(new Picture(this), name.constData(), lefts[i], 320, 25, 25);
    (*frames[i])->hide();
  }

  Image8 = Place(new Picture(this), "Image8", 324, 128, 33, 33);
  Image8->setPicture(LayoutPicture("LINEUP"), true);
  connect(Image8, &Picture::clicked, this, &TForm1::SpeedButton1Click);
  Image9 = Place(new Picture(this), "Image9", 324, 184, 33, 33);
  Image9->setPicture(LayoutPicture("LINEDOWN"), true);
  connect(Image9, &Picture::clicked, this, &TForm1::SpeedButton2Click);

  // The four command buttons go through Bind because their handlers open dialogs or run the
  // conversion and may throw. Directly connected handlers get no such report.
  XPButton1 = Place(new XPButton(this), "XPButton1", 368, 163, 105, 25);
  XPButton2 = Place(new XPButton(this), "XPButton2", 368, 118, 105, 25);
  Bind(XPButton1, &QAbstractButton::clicked, &TForm1::XPButton1Click);
  Bind(XPButton2, &QAbstractButton::clicked, &TForm1::XPButton2Click);
  XPButton3 = Place(new XPButton(this), "XPButton3", 368, 72, 105, 26);
  Bind(XPButton3, &QAbstractButton::clicked, &TForm1::XPButton3Click);
  btnConvert = Place(new XPButton(this), "btnConvert", 368, 25, 105, 27);
  Bind(btnConvert, &QAbstractButton::clicked, &TForm1::btnConvertClick);

  // No click handler is connected here. FormCreateSetUp gives this button Action1, and
  // pointViewerAtPage switches it to Action2 after a conversion.
  DdhRoundBtn1 = Place(new RoundButton(this), "DdhRoundBtn1", 344, 216, 49, 49);
  QPalette aqua = DdhRoundBtn1->palette();
  aqua.setColor(QPalette::ButtonText, ToColor<QColor>(clAqua));
  DdhRoundBtn1->setPalette(aqua);
  DdhRoundBtn2 = SmallRoundButton(this, "DdhRoundBtn2", 413, "_");
  connect(DdhRoundBtn2, &QAbstractButton::clicked, this, &TForm1::DdhRoundBtn2Click);
  DdhRoundBtn3 = SmallRoundButton(this, "DdhRoundBtn3", 449, "X");
  connect(DdhRoundBtn3, &QAbstractButton::clicked, this, &TForm1::DdhRoundBtn3Click);
  for (RoundButton* b : {DdhRoundBtn1, DdhRoundBtn2, DdhRoundBtn3})
    b->setCursor(Qt::PointingHandCursor);

  edSourceFileName = Place(new QLineEdit(this), "edSourceFileName", 16, 28, 337, 21);
  edDestFileName = Place(new QLineEdit(this), "edDestFileName", 16, 74, 337, 21);

  pbrConvert = Place(new QProgressBar(this), "pbrConvert", 40, 264, 259, 16);
  // Starts empty on 0..100; setProgressMax replaces the range for each run.
  pbrConvert->setRange(0, 100);
  pbrConvert->setValue(0);
  pbrConvert->setTextVisible(false);
  pbrConvert->setAttribute(Qt::WA_NoMousePropagation);  // a press on it never moves the window

  RichEdit1 = Place(new PreviewPane(this), "RichEdit1", 16, 128, 305, 105);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);

  // Tab moves XPButton1, XPButton2, XPButton3, btnConvert, the three round buttons, both path
  // fields, then the preview.
  setTabOrder(XPButton1, XPButton2);
  setTabOrder(XPButton2, XPButton3);
  setTabOrder(XPButton3, btnConvert);
  setTabOrder(btnConvert, DdhRoundBtn1);
  setTabOrder(DdhRoundBtn1, DdhRoundBtn2);
  setTabOrder(DdhRoundBtn2, DdhRoundBtn3);
  setTabOrder(DdhRoundBtn3, edSourceFileName);
  setTabOrder(edSourceFileName, edDestFileName);
  setTabOrder(edDestFileName, RichEdit1);

  // A plain QObject that only parents the actions, so they are deleted with the form.
  ActionList1 = new QObject(this);
  ActionList1->setObjectName(QStringLiteral("ActionList1"));
  Action1 = new QAction(QStringLiteral("TEXT"), ActionList1);
  Action1->setObjectName(QStringLiteral("Action1"));
  Action2 = new QAction(QStringLiteral("HTML"), ActionList1);
  Action2->setObjectName(QStringLiteral("Action2"));
  Bind(Action1, &QAction::triggered, &TForm1::Action1Execute);
  Bind(Action2, &QAction::triggered, &TForm1::Action2Execute);
  EditCopy1 = new QAction(QStringLiteral("Копирование"), ActionList1);
  EditCopy1->setObjectName(QStringLiteral("EditCopy1"));
  EditCopy1->setToolTip(QStringLiteral("Копирование"));
  EditCopy1->setStatusTip(QStringLiteral("Копирование выделения в буфер обмена"));
  EditCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  // Starts disabled; EditCopy1Update enables it while the control that receives copies has a
  // selection.
  EditCopy1->setEnabled(false);
  addAction(EditCopy1);  // Ctrl+C anywhere in the window
  connect(EditCopy1, &QAction::triggered, this, &TForm1::EditCopy1Execute);

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  // N3 is the context-menu copy of EditCopy1. Its widget-only shortcut context keeps it from
  // answering Ctrl+C in the window alongside EditCopy1, while the shortcut still appears as a
  // label in the menu.
  N3 = new QAction(PopupMenu2);
  N3->setObjectName(QStringLiteral("N3"));
  N3->setShortcutContext(Qt::WidgetShortcut);
  N3->setShortcutVisibleInContextMenu(true);
  auto syncN3 = [this] {
    N3->setText(EditCopy1->text());
    N3->setToolTip(EditCopy1->toolTip());
    N3->setStatusTip(EditCopy1->statusTip());
    N3->setShortcut(EditCopy1->shortcut());
    N3->setEnabled(EditCopy1->isEnabled());
  };
  syncN3();
  // Every change of EditCopy1, such as EditCopy1Update enabling it, is mirrored into N3.
  // Triggering N3 triggers EditCopy1, so the copy runs once.
  connect(EditCopy1, &QAction::changed, N3, syncN3);
  connect(N3, &QAction::triggered, EditCopy1, &QAction::trigger);
  PopupMenu2->addAction(N3);
  N4 = PopupMenu2->addSeparator();
  // QMenu hides a separator at either end unless told not to; this one is the menu's last item.
  PopupMenu2->setSeparatorsCollapsible(false);
  N4->setObjectName(QStringLiteral("N4"));
  // For a scroll area the requested position is in viewport coordinates, so it is mapped from the
  // viewport, not from the pane.
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(RichEdit1->viewport()->mapToGlobal(at)); });

  // Selection changes in the three text controls and every focus change in the application
  // recompute whether copy is enabled. The destructor disconnects the qApp connection before the
  // controls die.
  connect(edSourceFileName, &QLineEdit::selectionChanged, this, &TForm1::EditCopy1Update);
  connect(edDestFileName, &QLineEdit::selectionChanged, this, &TForm1::EditCopy1Update);
  connect(RichEdit1, &PreviewPane::selectionChanged, this, &TForm1::EditCopy1Update);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });

  // Filters and options come with FormCreate.
  dlgSourceFile = new QFileDialog(this);
  dlgSourceFile->setObjectName(QStringLiteral("dlgSourceFile"));
  HtmlFileSave = new QFileDialog(this);
  HtmlFileSave->setObjectName(QStringLiteral("HtmlFileSave"));

  TimerIcoMove = new QTimer(this);
  TimerIcoMove->setObjectName(QStringLiteral("TimerIcoMove"));
  // With 7 frames at 250 ms each, one full turn of the taskbar icon takes 1.75 s. FormCreateSetUp
  // starts the timer.
  TimerIcoMove->setInterval(250);
  connect(TimerIcoMove, &QTimer::timeout, this, &TForm1::TimerIcoMoveTimer);

  // The hidden main menu serves only F1.
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  MainMenu1->hide();
  File1 = MainMenu1->addMenu(QStringLiteral("File"));
  File1->setObjectName(QStringLiteral("File1"));
  File1->menuAction()->setVisible(false);
  Help1 = File1->addAction(QStringLiteral("Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Help1->setShortcut(QKeySequence(Qt::Key_F1));
  Help1->setVisible(false);
  // This action is hidden, so its own triggering is not reached by F1. The helpKey shortcut below
  // takes the key.
  Bind(Help1, &QAction::triggered, &TForm1::Help1Click);
  // Qt gives a hidden action no shortcut (and counts it disabled), so the window's own shortcut
  // serves the entry's F1 wherever the focus is.
  auto* helpKey = new QShortcut(Help1->shortcut(), this, nullptr, nullptr, Qt::WindowShortcut);
  helpKey->setObjectName(QStringLiteral("Help1Shortcut"));
  Bind(helpKey, &QShortcut::activated, &TForm1::Help1Click);
}

}  // namespace lp
