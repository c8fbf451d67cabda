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
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/main_window.h"
#include "controls/mnemonics.h"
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

// What each control is and where it sits, bottom of the stacking order first.
enum class Kind {
  Picture,
  Label,
  ToolButton,
  PushButton,
  RoundButton,
  LineEdit,
  ProgressBar,
  Preview
};

struct Placement {
  const char* name;
  Kind kind;
  int left, top, width, height;
};

constexpr Placement kLayout[] = {
    {"backgroundPicture", Kind::Picture, 0, 0, 492, 292},
    {"sourceLabel", Kind::Label, 16, 14, 178, 13},
    {"destLabel", Kind::Label, 16, 60, 170, 13},
    {"statusLabel", Kind::Label, 40, 248, 75, 13},
    {"previewLabel", Kind::Label, 16, 112, 52, 13},
    {"lineUpButton", Kind::ToolButton, 230, 96, 30, 30},
    {"lineDownButton", Kind::ToolButton, 262, 100, 30, 30},
    // The taskbar icon's frames, never shown: off the window's bottom edge.
    {"iconFrame1", Kind::Picture, 8, 320, 25, 25},
    {"iconFrame2", Kind::Picture, 48, 320, 25, 25},
    {"iconFrame3", Kind::Picture, 80, 320, 25, 25},
    {"iconFrame4", Kind::Picture, 112, 320, 25, 25},
    {"iconFrame5", Kind::Picture, 144, 320, 25, 25},
    {"iconFrame6", Kind::Picture, 176, 320, 25, 25},
    {"iconFrame7", Kind::Picture, 208, 320, 25, 25},
    {"lineUpPicture", Kind::Picture, 324, 128, 33, 33},
    {"lineDownPicture", Kind::Picture, 324, 184, 33, 33},
    {"aboutButton", Kind::PushButton, 368, 163, 105, 25},
    {"convertButton", Kind::PushButton, 368, 118, 105, 25},
    {"chooseDestButton", Kind::PushButton, 368, 72, 105, 26},
    {"chooseSourceButton", Kind::PushButton, 368, 25, 105, 27},
    {"viewerButton", Kind::RoundButton, 344, 216, 49, 49},
    {"minimiseButton", Kind::RoundButton, 413, 224, 33, 33},
    {"closeButton", Kind::RoundButton, 449, 224, 33, 33},
    {"sourceEdit", Kind::LineEdit, 16, 28, 337, 21},
    {"destEdit", Kind::LineEdit, 16, 74, 337, 21},
    {"progressBar", Kind::ProgressBar, 40, 264, 259, 16},
    {"preview", Kind::Preview, 16, 128, 305, 105},
};

template <class W>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<W, Picture>) return Kind::Picture;
  if constexpr (std::is_same_v<W, XPLabel>) return Kind::Label;
  if constexpr (std::is_same_v<W, QToolButton>) return Kind::ToolButton;
  if constexpr (std::is_same_v<W, XPButton>) return Kind::PushButton;
  if constexpr (std::is_same_v<W, RoundButton>) return Kind::RoundButton;
  if constexpr (std::is_same_v<W, QLineEdit>) return Kind::LineEdit;
  if constexpr (std::is_same_v<W, QProgressBar>) return Kind::ProgressBar;
  if constexpr (std::is_same_v<W, PreviewPane>) return Kind::Preview;
}

// Makes the control of that name, of the kind and at the place the table gives it.
template <class W>
W* Place(QWidget* parent, std::string_view name) {
  const auto* row = std::find_if(std::begin(kLayout), std::end(kLayout),
                                 [name](const Placement& p) { return p.name == name; });
  if (row == std::end(kLayout) || row->kind != KindOf<W>())
    qFatal("The layout has no %s of that kind", std::string(name).c_str());
  auto* w = new W(parent);
  w->setObjectName(QLatin1String(row->name));
  w->setGeometry(row->left, row->top, row->width, row->height);
  return w;
}

// The layout holds its own copies of the pictures.
QImage LayoutPicture(const char* name) {
  try {
    return res::LoadBitmap(QLatin1String(name));
  } catch (const Error&) {
    return {};
  }
}

RoundButton* SmallRoundButton(QWidget* parent, const char* name, const char* caption,
                              const char* accessibleName) {
  auto* b = Place<RoundButton>(parent, name);
  b->setText(QString::fromUtf8(caption));
  b->setAccessibleName(QString::fromUtf8(accessibleName));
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
    if (!families.contains(QLatin1String(name))) continue;
    QFont f{QString::fromLatin1(name)};
    f.setPixelSize(11);
    return f;
  }
  QFont f(QStringLiteral("Sans Serif"), 8);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

template <class Sender, class Signal>
void MainWindow::bindReported(Sender* sender, Signal signal, void (MainWindow::*handler)()) {
  connect(sender, signal, this,
          [this, handler] { Reported([this, handler] { (this->*handler)(); }); });
}

void MainWindow::createLayout() {
  setObjectName(QStringLiteral("TheMainWindow"));
  // The taskbar's and the task switcher's text; never drawn on the frameless window.
  setWindowTitle(QString::fromUtf8(kAppTitle));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToColor<QColor>(clMaroon));
  setPalette(pal);
  setFont(LayoutFont(QFontDatabase::families()));
  resize(492, 292);

  backgroundPicture = Place<Picture>(this, "backgroundPicture");
  backgroundPicture->setPicture(LayoutPicture("MAIN"), true);
  backgroundPicture->installEventFilter(this);
  connect(backgroundPicture, &Picture::mouseDown, this, &MainWindow::backgroundMouseDown);

  sourceLabel = Place<XPLabel>(this, "sourceLabel");
  destLabel = Place<XPLabel>(this, "destLabel");
  statusLabel = Place<XPLabel>(this, "statusLabel");
  statusLabel->setMouseTracking(true);
  connect(statusLabel, &XPLabel::mouseMoved, this, &MainWindow::statusLabelMouseMove);
  previewLabel = Place<XPLabel>(this, "previewLabel");

  lineUpButton = Place<QToolButton>(this, "lineUpButton");
  lineDownButton = Place<QToolButton>(this, "lineDownButton");
  for (QToolButton* b : {lineUpButton, lineDownButton}) {
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
  }
  connect(lineUpButton, &QToolButton::clicked, this, &MainWindow::lineUpClicked);
  connect(lineDownButton, &QToolButton::clicked, this, &MainWindow::lineDownClicked);

  Picture** frames[] = {&iconFrame1, &iconFrame2, &iconFrame3, &iconFrame4,
                        &iconFrame5, &iconFrame6, &iconFrame7};
  for (int i = 0; i < 7; ++i) {
    const std::string name = "iconFrame" + std::to_string(i + 1);
    *frames[i] = Place<Picture>(this, name);
    (*frames[i])->hide();
  }

  lineUpPicture = Place<Picture>(this, "lineUpPicture");
  lineUpPicture->setPicture(LayoutPicture("LINEUP"), true);
  connect(lineUpPicture, &Picture::clicked, this, &MainWindow::lineUpClicked);
  lineDownPicture = Place<Picture>(this, "lineDownPicture");
  lineDownPicture->setPicture(LayoutPicture("LINEDOWN"), true);
  connect(lineDownPicture, &Picture::clicked, this, &MainWindow::lineDownClicked);

  aboutButton = Place<XPButton>(this, "aboutButton");
  convertButton = Place<XPButton>(this, "convertButton");
  bindReported(aboutButton, &QAbstractButton::clicked, &MainWindow::aboutClicked);
  bindReported(convertButton, &QAbstractButton::clicked, &MainWindow::convertClicked);
  chooseDestButton = Place<XPButton>(this, "chooseDestButton");
  bindReported(chooseDestButton, &QAbstractButton::clicked, &MainWindow::chooseDestClicked);
  chooseSourceButton = Place<XPButton>(this, "chooseSourceButton");
  bindReported(chooseSourceButton, &QAbstractButton::clicked, &MainWindow::chooseSourceClicked);
  auto* mnemonics = new LayoutMnemonics(this);
  for (XPButton* b : {chooseSourceButton, chooseDestButton, convertButton, aboutButton})
    mnemonics->add(b);

  viewerButton = Place<RoundButton>(this, "viewerButton");
  QPalette aqua = viewerButton->palette();
  aqua.setColor(QPalette::ButtonText, ToColor<QColor>(clAqua));
  viewerButton->setPalette(aqua);
  minimiseButton = SmallRoundButton(this, "minimiseButton", "_", "Свернуть");
  connect(minimiseButton, &QAbstractButton::clicked, this, &MainWindow::minimiseClicked);
  closeButton = SmallRoundButton(this, "closeButton", "X", "Закрыть");
  connect(closeButton, &QAbstractButton::clicked, this, &MainWindow::closeClicked);
  for (RoundButton* b : {viewerButton, minimiseButton, closeButton})
    b->setCursor(Qt::PointingHandCursor);

  sourceEdit = Place<QLineEdit>(this, "sourceEdit");
  destEdit = Place<QLineEdit>(this, "destEdit");

  progressBar = Place<QProgressBar>(this, "progressBar");
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setAccessibleName(QStringLiteral("Ход конвертации"));
  progressBar->setAttribute(Qt::WA_NoMousePropagation);  // a press on it never moves the window

  preview = Place<PreviewPane>(this, "preview");
  preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  preview->setContextMenuPolicy(Qt::CustomContextMenu);

  // The labels name the fields below them.
  sourceLabel->setBuddy(sourceEdit);
  destLabel->setBuddy(destEdit);
  previewLabel->setBuddy(preview);

  setTabOrder(aboutButton, convertButton);
  setTabOrder(convertButton, chooseDestButton);
  setTabOrder(chooseDestButton, chooseSourceButton);
  setTabOrder(chooseSourceButton, viewerButton);
  setTabOrder(viewerButton, minimiseButton);
  setTabOrder(minimiseButton, closeButton);
  setTabOrder(closeButton, sourceEdit);
  setTabOrder(sourceEdit, destEdit);
  setTabOrder(destEdit, preview);

  actions = new QObject(this);
  actions->setObjectName(QStringLiteral("actions"));
  openTextAction = new QAction(QStringLiteral("TEXT"), actions);
  openTextAction->setObjectName(QStringLiteral("openTextAction"));
  openPageAction = new QAction(QStringLiteral("HTML"), actions);
  openPageAction->setObjectName(QStringLiteral("openPageAction"));
  // What the large round button opens, for those who cannot see its caption.
  openTextAction->setToolTip(QStringLiteral("Открыть текстовый файл"));
  openPageAction->setToolTip(QStringLiteral("Открыть страницу HTML"));
  bindReported(openTextAction, &QAction::triggered, &MainWindow::openText);
  bindReported(openPageAction, &QAction::triggered, &MainWindow::openPage);
  copyAction = new QAction(QStringLiteral("Копирование"), actions);
  copyAction->setObjectName(QStringLiteral("copyAction"));
  copyAction->setToolTip(QStringLiteral("Копирование"));
  copyAction->setStatusTip(QStringLiteral("Копирование выделения в буфер обмена"));
  copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copyAction->setEnabled(false);
  addAction(copyAction);  // Ctrl+C anywhere in the window
  connect(copyAction, &QAction::triggered, this, &MainWindow::copySelection);

  previewMenu = new QMenu(this);
  previewMenu->setObjectName(QStringLiteral("previewMenu"));
  copyMenuItem = new QAction(previewMenu);
  copyMenuItem->setObjectName(QStringLiteral("copyMenuItem"));
  copyMenuItem->setShortcutContext(Qt::WidgetShortcut);
  copyMenuItem->setShortcutVisibleInContextMenu(true);
  auto syncN3 = [this] {
    copyMenuItem->setText(copyAction->text());
    copyMenuItem->setToolTip(copyAction->toolTip());
    copyMenuItem->setStatusTip(copyAction->statusTip());
    copyMenuItem->setShortcut(copyAction->shortcut());
    copyMenuItem->setEnabled(copyAction->isEnabled());
  };
  syncN3();
  connect(copyAction, &QAction::changed, copyMenuItem, syncN3);
  connect(copyMenuItem, &QAction::triggered, copyAction, &QAction::trigger);
  previewMenu->addAction(copyMenuItem);
  menuSeparator = previewMenu->addSeparator();
  // QMenu hides a separator at either end unless told not to; this one is the menu's last item.
  previewMenu->setSeparatorsCollapsible(false);
  menuSeparator->setObjectName(QStringLiteral("menuSeparator"));
  connect(preview, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { previewMenu->popup(preview->viewport()->mapToGlobal(at)); });

  connect(sourceEdit, &QLineEdit::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(destEdit, &QLineEdit::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(preview, &PreviewPane::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { focusChanged(now); });

  // Filters and options come with setUpWindow.
  sourceDialog = new QFileDialog(this);
  sourceDialog->setObjectName(QStringLiteral("sourceDialog"));
  destDialog = new QFileDialog(this);
  destDialog->setObjectName(QStringLiteral("destDialog"));

  iconTimer = new QTimer(this);
  iconTimer->setObjectName(QStringLiteral("iconTimer"));
  iconTimer->setInterval(250);
  connect(iconTimer, &QTimer::timeout, this, &MainWindow::nextIconFrame);

  // The hidden main menu serves only F1.
  hiddenMenuBar = new QMenuBar(this);
  hiddenMenuBar->setObjectName(QStringLiteral("hiddenMenuBar"));
  hiddenMenuBar->hide();
  hiddenMenu = hiddenMenuBar->addMenu(QStringLiteral("File"));
  hiddenMenu->setObjectName(QStringLiteral("hiddenMenu"));
  hiddenMenu->menuAction()->setVisible(false);
  helpAction = hiddenMenu->addAction(QStringLiteral("Help"));
  helpAction->setObjectName(QStringLiteral("helpAction"));
  helpAction->setShortcut(QKeySequence(Qt::Key_F1));
  helpAction->setVisible(false);
  bindReported(helpAction, &QAction::triggered, &MainWindow::showHelp);
  // Qt gives a hidden action no shortcut (and counts it disabled), so the window's own shortcut
  // serves the entry's F1 wherever the focus is.
  auto* helpKey = new QShortcut(helpAction->shortcut(), this, nullptr, nullptr, Qt::WindowShortcut);
  helpKey->setObjectName(QStringLiteral("helpShortcut"));
  bindReported(helpKey, &QShortcut::activated, &MainWindow::showHelp);
}

}  // namespace lp
