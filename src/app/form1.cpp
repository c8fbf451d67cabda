#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <exception>
#include <utility>

#include "app/about_box.h"
#include "app/file_choice.h"
#include "app/form_convert_host.h"
#include "app/help_window.h"
#include "controls/menu_styler.h"
#include "controls/picture.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "convert/colors.h"
#include "convert/scope_guard.h"
#include "platform/application.h"
#include "platform/hourglass.h"
#include "platform/launch_viewer.h"
#include "platform/process_messages.h"
#include "platform/screen_cursors.h"
#include "platform/window_animation.h"
#include "preview/preview_pane.h"
#include "resources/resources.h"

namespace lp {

QString HelpText;
QString HelpCloseCaption;
QString HelpCaption;
QString AboutDedication;
QString AboutSystemInfo;
QString AboutCaption;
int IconFrame = 0;
TForm1* Form1 = nullptr;
int TForm1::CaptionFlightMs = kCaptionFlightMs;

namespace {

constexpr int kShowCommand = 5;  // the viewer's window shown as usual

QString ProgramFolder() {
  QString dir = QCoreApplication::applicationDirPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QIcon Glyph(const QImage& image) {
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

TForm1::TForm1(BitmapLoader loadBitmap, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      SourceDialogRunner(&RunSourceDialog),
      DestDialogRunner(&RunDestDialog),
      loadBitmap_(loadBitmap ? std::move(loadBitmap) : BitmapLoader(&res::LoadBitmap)) {
  if (!Form1) Form1 = this;
  CreateLayout();
  // A failing creation handler is reported and the window is completed all the same.
  try {
    FormCreate();
  } catch (const std::exception& e) {
    Application::ShowException(e);
  }
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() {
  FormDestroy();
  // The controls die after this body has run: none of their signals may reach us then.
  disconnect(qApp, nullptr, this, nullptr);
  for (QObject* o : findChildren<QObject*>()) o->disconnect(this);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  std::exception_ptr shapeError;
  try {
    FormCreateShape();
  } catch (...) {
    shapeError = std::current_exception();
  }
  FormCreateSetUp();
  if (shapeError) std::rethrow_exception(shapeError);
}

void TForm1::FormCreateShape() {
  QImage bitmap = loadBitmap_(QStringLiteral("MAIN"));
  FRegion = MakeWindowRegion(bitmap);
  setMask(FRegion);
  update();
}

void TForm1::FormCreateSetUp() {
  setFixedHeight(320);
  setFixedWidth(495);
  edSourceFileName->setText(ProgramFolder() + QStringLiteral("Convert.txt"));
  SetUpSourceDialog(*dlgSourceFile, edSourceFileName->text());
  SetUpDestDialog(*HtmlFileSave);
  edDestFileName->clear();
  LabelCommand->setCaption(QString::fromUtf8(texts::kStatusIdle));
  DdhRoundBtn1->setAction(Action1);

  for (int id : {22, 44, 66, 88}) {
    QCursor c;
    if (res::LoadCursor(QStringLiteral("VESK_%1").arg(id), &c)) screen::SetCursor(id, c);
  }
  setCursor(screen::Cursor(44));
  Image->setCursor(screen::Cursor(44));
  pbrConvert->setCursor(screen::Cursor(88));
  for (QWidget* w : {static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton2),
                     static_cast<QWidget*>(Image8), static_cast<QWidget*>(Image9)})
    w->setCursor(screen::Cursor(66));
  for (XPButton* b : {btnConvert, XPButton3, XPButton2, XPButton1})
    b->setCursor(screen::Cursor(22));

  Picture* frames[] = {Image1, Image2, Image3, Image4, Image5, Image6, Image7};
  for (int i = 0; i < 7; ++i) frames[i]->setIcon(res::LoadIcon(QStringLiteral("LOG%1").arg(i + 1)));

  SpeedButton1->setIcon(Glyph(loadBitmap_(QStringLiteral("LINEUP"))));
  SpeedButton2->setIcon(Glyph(loadBitmap_(QStringLiteral("LINEDOWN"))));

  ProcessMessages();

  ImageList1.clear();
  for (Picture* f : frames) ImageList1.append(f->icon());

  btnConvert->setText(res::LoadText(1));
  XPButton3->setText(res::LoadText(2));
  XPButton2->setText(res::LoadText(3));
  XPButton1->setText(res::LoadText(4));
  XPLabel2->setCaption(res::LoadText(5));
  XPLabel3->setCaption(res::LoadText(6));
  XPLabel5->setCaption(res::LoadText(7));
  AboutDedication = res::LoadText(10);
  AboutSystemInfo = res::LoadText(12);
  DdhRoundBtn2->setToolTip(res::LoadText(14));
  DdhRoundBtn3->setToolTip(res::LoadText(15));
  HelpText = res::LoadText(8);
  HelpCloseCaption = res::LoadText(11);
  HelpCaption = res::LoadText(13);

  AboutCaption = res::LoadText(4) + QStringLiteral("  ") + Application::Title();

  IconFrame = 0;
  QApplication::setWindowIcon(ImageList1.value(IconFrame));
  QGuiApplication::sync();
  TimerIcoMove->start();
}

void TForm1::FormDestroy() {
  delete FMenuStyler;
  FMenuStyler = nullptr;
}

void TForm1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Restoring from the taskbar shows the window again; only the first showing counts.
  if (e->spontaneous() || shown_) return;
  shown_ = true;
  FormShow();
}

void TForm1::FormShow() {
  AnimateWindowOpening(this, CaptionFlightMs);
  FMenuStyler = new TRyMenu;
  FMenuStyler->setSelectedColor(ToColor<QColor>(clYellow));
  FMenuStyler->setGutterColor(ToColor<QColor>(clMoneyGreen));
  FMenuStyler->setMenuColor(ToColor<QColor>(clMoneyGreen));
  FMenuStyler->setFontName(QStringLiteral("Arial"));
  FMenuStyler->setFontSize(8);
  FMenuStyler->attach(PopupMenu2);
}

void TForm1::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();
}

void TForm1::FormClose() {
  AnimateWindowClosing(this, CaptionFlightMs);
}

// File choice and the outside viewers.

void TForm1::btnConvertClick() {
  LabelCommand->setCaption(QStringLiteral("Выбор файла для конвертации ..."));
  // SourceChosen runs whatever the dialog did; when both fail, its error is the one reported,
  // so no scope guard here (a guard cannot throw while the dialog's error is in flight).
  std::exception_ptr dialogError;
  try {
    QString chosen;
    if (SourceDialogRunner(*dlgSourceFile, &chosen)) edSourceFileName->setText(chosen);
  } catch (...) {
    dialogError = std::current_exception();
  }
  SourceChosen();
  if (dialogError) std::rethrow_exception(dialogError);
}

void TForm1::OpenFile(const QString& path) {
  // The dialog hands over absolute paths.
  const QString chosen = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  ConfirmSourceFile(*dlgSourceFile, chosen);
  edSourceFileName->setText(chosen);
  SourceChosen();
}

// After the open dialog, whatever its outcome: propose the page and show the source.
void TForm1::SourceChosen() {
  edDestFileName->setText(DeriveDestination(edSourceFileName->text()));
  ProcessMessages();
  RichEdit1->loadFromFile(edSourceFileName->text());
  ProcessMessages();
}

void TForm1::XPButton3Click() {
  // The runner opens the dialog empty, in the working folder.
  LabelCommand->setCaption(QStringLiteral("Выбор файла для сохранения ..."));
  QString chosen;
  if (DestDialogRunner(*HtmlFileSave, &chosen)) edDestFileName->setText(chosen);
}

void TForm1::Action1Execute() {
  LaunchViewer(QStringLiteral("NOTEPAD.EXE"), edSourceFileName->text(), QString(), kShowCommand);
}

void TForm1::Action2Execute() {
  LaunchViewer(QStringLiteral("Explorer.EXE"), edDestFileName->text(), QString(), kShowCommand);
}

// About box and help.

void TForm1::XPButton1Click() {
  // Owned by the application: kept until the program ends, never reused.
  ShowAboutBox(AboutCaption, AboutMessage(AboutDedication, AboutSystemInfo), nullptr, this);
}

void TForm1::Help1Click() {
  HelpWindowSetup setup;
  setup.caption = HelpCaption;
  setup.text = HelpText;
  setup.closeCaption = HelpCloseCaption;
  setup.font = font();
  setup.cursor = &screen::Cursor;
  // F1 in a help window reaches our shortcut only while this window takes input.
  setup.onHelpKey = [self = QPointer<TForm1>(this)] {
    if (self && self->MainWindowEnabled()) Reported([&self] { self->Help1Click(); });
  };
  ShowHelpWindow(setup, nullptr, this);
}

// A modal box (About, a file dialog, a message) blocks the window without disabling it.
bool TForm1::MainWindowEnabled() const {
  return isEnabled() && !QApplication::activeModalWidget();
}

void TForm1::XPButton2Click() {
  FormConvertHost host(*this);
  // The run leaves the cursor alone when it fails; do not keep the hourglass up for good.
  const ScopeFail dropHourglass([] { SetHourglass(false); });
  RunConversion(host, Paths);
}

void TForm1::SpeedButton1Click() {
  RichEdit1->scrollLineUp();
}

void TForm1::SpeedButton2Click() {
  RichEdit1->scrollLineDown();
}

void TForm1::DdhRoundBtn2Click() {
  // The whole application goes to its taskbar button: the other windows leave the screen
  // with this one and come back when it is restored.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w == this || !w->isVisible() ||
        (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
      continue;
    hiddenWithMinimise_.append(w);
    w->hide();
  }
  showMinimized();
}

void TForm1::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && !isMinimized())
    for (const QPointer<QWidget>& w : std::exchange(hiddenWithMinimise_, {}))
      if (w) w->show();
}

void TForm1::DdhRoundBtn3Click() {
  close();
}

void TForm1::TimerIcoMoveTimer() {
  QApplication::setWindowIcon(ImageList1.value(IconFrame));
  QGuiApplication::sync();  // otherwise X delivers the frames late, in bursts
  ++IconFrame;
  if (IconFrame > 6) IconFrame = 0;
}

void TForm1::LabelCommandMouseMove(QMouseEvent*) {
  LabelCommand->setToolTip(LabelCommand->caption());
}

// Moving the frameless window by its background.

void TForm1::FormMouseDown(QMouseEvent* e) {
  StartMove(e->button(), e->globalPosition().toPoint());
}

void TForm1::ImageMouseDown(QMouseEvent* e) {
  StartMove(e->button(), e->globalPosition().toPoint());
}

void TForm1::StartMove(Qt::MouseButton button, const QPoint& globalPos) {
  // The window manager's move ends only on a release of the left button, so other buttons
  // move the window ourselves, as we also do when there is no window manager.
  if (QWindow* w = windowHandle(); button == Qt::LeftButton && w && w->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = globalPos - pos();
}

bool TForm1::DragTo(const QPoint& globalPos) {
  if (!dragging_) return false;
  move(globalPos - dragOffset_);
  return true;
}

void TForm1::mousePressEvent(QMouseEvent* e) {
  e->accept();
  FormMouseDown(e);
}

void TForm1::mouseMoveEvent(QMouseEvent* e) {
  if (!DragTo(e->globalPosition().toPoint())) QWidget::mouseMoveEvent(e);
}

void TForm1::mouseReleaseEvent(QMouseEvent* e) {
  if (e->buttons() == Qt::NoButton) dragging_ = false;
  QWidget::mouseReleaseEvent(e);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Image) {
    if (e->type() == QEvent::MouseMove)
      return DragTo(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    if (e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton)
      dragging_ = false;
  }
  return QWidget::eventFilter(watched, e);
}

void TForm1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Image->setGeometry(rect());
}

// The copy action follows whichever text control has the focus.

QWidget* TForm1::CopyTarget() const {
  return copyTarget_;
}

void TForm1::FocusChanged(QWidget* now) {
  if (now == edSourceFileName || now == edDestFileName)
    copyTarget_ = now;
  else if (now && (now == RichEdit1 || RichEdit1->isAncestorOf(now)))
    copyTarget_ = RichEdit1;  // a rich text shows in a child of the pane
  else if (now && now->window() == this)
    copyTarget_ = nullptr;
  EditCopy1Update();
}

void TForm1::EditCopy1Update() {
  bool selection = false;
  if (auto* edit = qobject_cast<QLineEdit*>(CopyTarget()))
    selection = edit->hasSelectedText();
  else if (auto* pane = qobject_cast<PreviewPane*>(CopyTarget()))
    selection = pane->hasSelection();
  EditCopy1->setEnabled(selection);
}

void TForm1::EditCopy1Execute() {
  if (auto* edit = qobject_cast<QLineEdit*>(CopyTarget()))
    edit->copy();
  else if (auto* pane = qobject_cast<PreviewPane*>(CopyTarget()))
    pane->copy();
}

}  // namespace lp
