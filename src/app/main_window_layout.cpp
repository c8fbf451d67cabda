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

void StyleSmallRoundButton(RoundButton* b, const char* caption, const char* accessibleName) {
  b->setText(QString::fromUtf8(caption));
  b->setAccessibleName(QString::fromUtf8(accessibleName));
  QFont f = b->font();
  f.setBold(true);
  b->setFont(f);
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, ToColor<QColor>(clCream));
  b->setPalette(pal);
  b->setFaceColor(ToColor<QColor>(clNavy));
}

template <class T>
T* Named(T* object, const char* name) {
  object->setObjectName(QLatin1String(name));
  return object;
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
  setUpLooks();
  placeControls();
  setUpPictures();
  setUpButtons();
  setUpFields();
  createActions();
  createPreviewMenu();
  createDialogsAndTimer();
  createHelpKey();
}

void MainWindow::setUpLooks() {
  setObjectName(QStringLiteral("TheMainWindow"));
  // The taskbar's and the task switcher's text; never drawn on the frameless window.
  setWindowTitle(QString::fromUtf8(kAppTitle));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToColor<QColor>(clMaroon));
  setPalette(pal);
  setFont(LayoutFont(QFontDatabase::families()));
  resize(492, 292);
}

// Every control of the table, in its stacking order.
void MainWindow::placeControls() {
  backgroundPicture = Place<Picture>(this, "backgroundPicture");
  sourceLabel = Place<XPLabel>(this, "sourceLabel");
  destLabel = Place<XPLabel>(this, "destLabel");
  statusLabel = Place<XPLabel>(this, "statusLabel");
  previewLabel = Place<XPLabel>(this, "previewLabel");
  lineUpButton = Place<QToolButton>(this, "lineUpButton");
  lineDownButton = Place<QToolButton>(this, "lineDownButton");
  Picture** frames[] = {&iconFrame1, &iconFrame2, &iconFrame3, &iconFrame4,
                        &iconFrame5, &iconFrame6, &iconFrame7};
  for (int i = 0; i < 7; ++i)
    *frames[i] = Place<Picture>(this, "iconFrame" + std::to_string(i + 1));
  lineUpPicture = Place<Picture>(this, "lineUpPicture");
  lineDownPicture = Place<Picture>(this, "lineDownPicture");
  aboutButton = Place<XPButton>(this, "aboutButton");
  convertButton = Place<XPButton>(this, "convertButton");
  chooseDestButton = Place<XPButton>(this, "chooseDestButton");
  chooseSourceButton = Place<XPButton>(this, "chooseSourceButton");
  viewerButton = Place<RoundButton>(this, "viewerButton");
  minimiseButton = Place<RoundButton>(this, "minimiseButton");
  closeButton = Place<RoundButton>(this, "closeButton");
  sourceEdit = Place<QLineEdit>(this, "sourceEdit");
  destEdit = Place<QLineEdit>(this, "destEdit");
  progressBar = Place<QProgressBar>(this, "progressBar");
  preview = Place<PreviewPane>(this, "preview");
}

void MainWindow::setUpPictures() {
  backgroundPicture->setPicture(LayoutPicture("MAIN"), true);
  backgroundPicture->installEventFilter(this);
  connect(backgroundPicture, &Picture::mouseDown, this, &MainWindow::backgroundMouseDown);
  for (Picture* frame :
       {iconFrame1, iconFrame2, iconFrame3, iconFrame4, iconFrame5, iconFrame6, iconFrame7})
    frame->hide();
  lineUpPicture->setPicture(LayoutPicture("LINEUP"), true);
  connect(lineUpPicture, &Picture::clicked, this, &MainWindow::lineUpClicked);
  lineDownPicture->setPicture(LayoutPicture("LINEDOWN"), true);
  connect(lineDownPicture, &Picture::clicked, this, &MainWindow::lineDownClicked);
}

void MainWindow::setUpButtons() {
  for (QToolButton* b : {lineUpButton, lineDownButton}) {
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
  }
  connect(lineUpButton, &QToolButton::clicked, this, &MainWindow::lineUpClicked);
  connect(lineDownButton, &QToolButton::clicked, this, &MainWindow::lineDownClicked);

  bindReported(aboutButton, &QAbstractButton::clicked, &MainWindow::aboutClicked);
  bindReported(convertButton, &QAbstractButton::clicked, &MainWindow::convertClicked);
  bindReported(chooseDestButton, &QAbstractButton::clicked, &MainWindow::chooseDestClicked);
  bindReported(chooseSourceButton, &QAbstractButton::clicked, &MainWindow::chooseSourceClicked);
  auto* mnemonics = new LayoutMnemonics(this);
  for (XPButton* b : {chooseSourceButton, chooseDestButton, convertButton, aboutButton})
    mnemonics->add(b);

  QPalette aqua = viewerButton->palette();
  aqua.setColor(QPalette::ButtonText, ToColor<QColor>(clAqua));
  viewerButton->setPalette(aqua);
  StyleSmallRoundButton(minimiseButton, "_", "Свернуть");
  connect(minimiseButton, &QAbstractButton::clicked, this, &MainWindow::minimiseClicked);
  StyleSmallRoundButton(closeButton, "X", "Закрыть");
  connect(closeButton, &QAbstractButton::clicked, this, &MainWindow::closeClicked);
  for (RoundButton* b : {viewerButton, minimiseButton, closeButton})
    b->setCursor(Qt::PointingHandCursor);
}

// The status line, the path fields, the progress bar and the preview, and the Tab order.
void MainWindow::setUpFields() {
  statusLabel->setMouseTracking(true);
  connect(statusLabel, &XPLabel::mouseMoved, this, &MainWindow::statusLabelMouseMove);

  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  progressBar->setAccessibleName(QStringLiteral("Ход конвертации"));
  progressBar->setAttribute(Qt::WA_NoMousePropagation);  // a press on it never moves the window

  preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  preview->setContextMenuPolicy(Qt::CustomContextMenu);

  // The labels name the fields below them.
  sourceLabel->setBuddy(sourceEdit);
  destLabel->setBuddy(destEdit);
  previewLabel->setBuddy(preview);

  QWidget* const tabOrder[] = {aboutButton,  convertButton,  chooseDestButton, chooseSourceButton,
                               viewerButton, minimiseButton, closeButton,      sourceEdit,
                               destEdit,     preview};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// What the viewer button opens, and the copy of a selection (Ctrl+C anywhere in the window).
void MainWindow::createActions() {
  actions = Named(new QObject(this), "actions");
  openTextAction = Named(new QAction(QStringLiteral("TEXT"), actions), "openTextAction");
  openPageAction = Named(new QAction(QStringLiteral("HTML"), actions), "openPageAction");
  // What the large round button opens, for those who cannot see its caption.
  openTextAction->setToolTip(QStringLiteral("Открыть текстовый файл"));
  openPageAction->setToolTip(QStringLiteral("Открыть страницу HTML"));
  bindReported(openTextAction, &QAction::triggered, &MainWindow::openText);
  bindReported(openPageAction, &QAction::triggered, &MainWindow::openPage);

  copyAction = Named(new QAction(QStringLiteral("Копирование"), actions), "copyAction");
  copyAction->setToolTip(QStringLiteral("Копирование"));
  copyAction->setStatusTip(QStringLiteral("Копирование выделения в буфер обмена"));
  copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copyAction->setEnabled(false);
  addAction(copyAction);
  connect(copyAction, &QAction::triggered, this, &MainWindow::copySelection);
  connect(sourceEdit, &QLineEdit::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(destEdit, &QLineEdit::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(preview, &PreviewPane::selectionChanged, this, &MainWindow::updateCopyAction);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { focusChanged(now); });
}

// The preview's context menu: its copy item follows the copy action.
void MainWindow::createPreviewMenu() {
  previewMenu = Named(new QMenu(this), "previewMenu");
  copyMenuItem = Named(new QAction(previewMenu), "copyMenuItem");
  copyMenuItem->setShortcutContext(Qt::WidgetShortcut);
  copyMenuItem->setShortcutVisibleInContextMenu(true);
  auto followCopyAction = [this] {
    copyMenuItem->setText(copyAction->text());
    copyMenuItem->setToolTip(copyAction->toolTip());
    copyMenuItem->setStatusTip(copyAction->statusTip());
    copyMenuItem->setShortcut(copyAction->shortcut());
    copyMenuItem->setEnabled(copyAction->isEnabled());
  };
  followCopyAction();
  connect(copyAction, &QAction::changed, copyMenuItem, followCopyAction);
  connect(copyMenuItem, &QAction::triggered, copyAction, &QAction::trigger);
  previewMenu->addAction(copyMenuItem);
  menuSeparator = Named(previewMenu->addSeparator(), "menuSeparator");
  // QMenu hides a separator at either end unless told not to; this one is the menu's last item.
  previewMenu->setSeparatorsCollapsible(false);
  connect(preview, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { previewMenu->popup(preview->viewport()->mapToGlobal(at)); });
}

void MainWindow::createDialogsAndTimer() {
  // Filters and options come with setUpWindow.
  sourceDialog = Named(new QFileDialog(this), "sourceDialog");
  destDialog = Named(new QFileDialog(this), "destDialog");
  iconTimer = Named(new QTimer(this), "iconTimer");
  iconTimer->setInterval(250);
  connect(iconTimer, &QTimer::timeout, this, &MainWindow::nextIconFrame);
}

// The hidden main menu serves only F1.
void MainWindow::createHelpKey() {
  hiddenMenuBar = Named(new QMenuBar(this), "hiddenMenuBar");
  hiddenMenuBar->hide();
  hiddenMenu = Named(hiddenMenuBar->addMenu(QStringLiteral("File")), "hiddenMenu");
  hiddenMenu->menuAction()->setVisible(false);
  helpAction = Named(hiddenMenu->addAction(QStringLiteral("Help")), "helpAction");
  helpAction->setShortcut(QKeySequence(Qt::Key_F1));
  helpAction->setVisible(false);
  bindReported(helpAction, &QAction::triggered, &MainWindow::showHelp);
  // Qt gives a hidden action no shortcut (and counts it disabled), so the window's own shortcut
  // serves the entry's F1 wherever the focus is.
  auto* helpKey =
      Named(new QShortcut(helpAction->shortcut(), this, nullptr, nullptr, Qt::WindowShortcut),
            "helpShortcut");
  bindReported(helpKey, &QShortcut::activated, &MainWindow::showHelp);
}

}  // namespace lp
