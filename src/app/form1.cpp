#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <exception>

#include "app/form_convert_host.h"
#include "controls/picture.h"
#include "controls/round_button.h"
#include "controls/xp_button.h"
#include "controls/xp_label.h"
#include "platform/application.h"
#include "platform/hourglass.h"
#include "platform/process_messages.h"
#include "platform/screen_cursors.h"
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

namespace {

QString ProgramFolder() {
  QString dir = QCoreApplication::applicationDirPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QIcon Glyph(const QImage& image) { return QIcon(QPixmap::fromImage(image)); }

}  // namespace

TForm1::TForm1(BitmapLoader loadBitmap, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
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
  dlgSourceFile->selectFile(edSourceFileName->text());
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
  for (XPButton* b : {btnConvert, XPButton3, XPButton2, XPButton1}) b->setCursor(screen::Cursor(22));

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

void TForm1::XPButton2Click() {
  FormConvertHost host(*this);
  try {
    RunConversion(host, Paths);
  } catch (...) {
    // The run leaves the cursor alone when it fails; do not keep the hourglass up for good.
    SetHourglass(false);
    throw;
  }
}

void TForm1::SpeedButton1Click() { RichEdit1->scrollLineUp(); }

void TForm1::SpeedButton2Click() { RichEdit1->scrollLineDown(); }

void TForm1::DdhRoundBtn2Click() { showMinimized(); }

void TForm1::DdhRoundBtn3Click() { close(); }

void TForm1::TimerIcoMoveTimer() {
  QApplication::setWindowIcon(ImageList1.value(IconFrame));
  QGuiApplication::sync();  // otherwise X delivers the frames late, in bursts
  ++IconFrame;
  if (IconFrame > 6) IconFrame = 0;
}

void TForm1::LabelCommandMouseMove(QMouseEvent*) { LabelCommand->setToolTip(LabelCommand->caption()); }

// Moving the frameless window by its background.

void TForm1::FormMouseDown(QMouseEvent* e) { StartMove(e->button(), e->globalPosition().toPoint()); }

void TForm1::ImageMouseDown(QMouseEvent* e) { StartMove(e->button(), e->globalPosition().toPoint()); }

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

QWidget* TForm1::CopyTarget() const { return copyTarget_; }

void TForm1::FocusChanged(QWidget* now) {
  if (now == edSourceFileName || now == edDestFileName || now == RichEdit1)
    copyTarget_ = now;
  else if (now && now->window() == this)
    copyTarget_ = nullptr;
  EditCopy1Update();
}

void TForm1::EditCopy1Update() {
  bool selection = false;
  if (auto* edit = qobject_cast<QLineEdit*>(CopyTarget()))
    selection = edit->hasSelectedText();
  else if (auto* pane = qobject_cast<QPlainTextEdit*>(CopyTarget()))
    selection = pane->textCursor().hasSelection();
  EditCopy1->setEnabled(selection);
}

void TForm1::EditCopy1Execute() {
  if (auto* edit = qobject_cast<QLineEdit*>(CopyTarget()))
    edit->copy();
  else if (auto* pane = qobject_cast<QPlainTextEdit*>(CopyTarget()))
    pane->copy();
}

}  // namespace lp
