// Times the preview on the offscreen platform: a plain load, a whole conversion ending in the
// coloured page, colouring alone, and the largest page shown within 10 s, with how soon it
// first paints and how long events wait while it loads.
// Usage: preview_bench [megabytes of source, default 10]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "convert/conversion_run.h"
#include "preview/preview_pane.h"

namespace {

// Prose with web and e-mail addresses and blank lines, in windows-1251.
QByteArray MakeSource(qsizetype bytes) {
  static const char* const kWords[] = {"the",
                                       "of",
                                       "and",
                                       "to",
                                       "in",
                                       "a",
                                       "is",
                                       "that",
                                       "for",
                                       "it",
                                       "was",
                                       "with",
                                       "be",
                                       "on",
                                       "not",
                                       "this",
                                       "are",
                                       "from",
                                       "at",
                                       "which",
                                       "have",
                                       "an",
                                       "they",
                                       "were",
                                       "there",
                                       "\xef\xf0\xe8\xe2\xe5\xf2",
                                       "\xec\xe8\xf0",
                                       "\xf4\xe0\xe9\xeb",
                                       "\xf1\xf2\xf0\xee\xea\xe0",
                                       "\xe4\xee\xea\xf3\xec\xe5\xed\xf2",
                                       "\xe8",
                                       "\xe2",
                                       "\xed\xe0"};
  QRandomGenerator rng(42);
  QByteArray out;
  out.reserve(bytes + 200);
  while (out.size() < bytes) {
    const quint32 kind = rng.bounded(100);
    if (kind < 8) {
      out += "\r\n";
      continue;
    }
    QByteArray line;
    for (int w = 0; w < 12; ++w) {
      if (!line.isEmpty()) line += ' ';
      line += kWords[rng.bounded(int(std::size(kWords)))];
    }
    if (kind < 40)
      line += " see http://www.site" + QByteArray::number(rng.bounded(999)) + ".com/page" +
              QByteArray::number(rng.bounded(99)) + ".html for more";
    if (kind > 85)
      line += " or write to user" + QByteArray::number(rng.bounded(999)) + "@mail.ru today";
    out += line + "\r\n";
  }
  return out;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

// The window's share of a run, acted out on a bare pane.
class PaneHost : public lp::ConvertHost {
public:
  PaneHost(lp::PreviewPane& pane, std::string source) : pane_(pane), source_(std::move(source)) {}
  void setStatus(const std::string&) override {}
  void setProgressMax(std::int64_t) override {}
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool) override {}
  std::string sourceText() override { return source_; }
  std::string destText() override { return std::string(); }
  lp::MsgResult messageBox(const std::string&, const std::string&, lp::MsgKind kind) override {
    return kind == lp::MsgKind::Question ? lp::MsgResult::Yes : lp::MsgResult::Ok;
  }
  void processMessages() override { QCoreApplication::processEvents(); }
  void setHourglass(bool) override {}
  void loadPreview(const std::string& path) override {
    pane_.loadFromFile(QString::fromStdString(path));
  }
  void beginPreviewUpdate() override { pane_.beginUpdate(); }
  void endPreviewUpdate() override { pane_.endUpdate(); }
  void colorizePreview(lp::TColor t, lp::TColor g, lp::TColor v) override {
    lp::ColorizeMarkup(&pane_, t, g, v);
  }
  void pointViewerAtPage() override {}

private:
  lp::PreviewPane& pane_;
  std::string source_;
};

// Paints the pane now and checks that the blocks on screen carry colours.
bool PaintAndCheck(lp::PreviewPane& pane, bool expectColours) {
  pane.viewport()->repaint();
  QCoreApplication::processEvents();
  const QTextBlock shown = pane.cursorForPosition(QPoint(1, 1)).block();
  return !expectColours || !shown.layout()->formats().isEmpty();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(const QElapsedTimer& t) {
  return double(t.nsecsElapsed()) / 1e9;
}

// While a page loads: when the pane first paints some of it, and the longest the event loop went
// unserved (a 5 ms timer's longest gap between ticks).
class LoadWatch : public QObject {
public:
  explicit LoadWatch(lp::PreviewPane& pane) : pane_(pane) {
    pane_.viewport()->installEventFilter(this);
    connect(&tick_, &QTimer::timeout, this, [this] {
      longestGap_ = std::max(longestGap_, Seconds(sinceTick_));
      sinceTick_.start();
    });
    clock_.start();
    sinceTick_.start();
    tick_.start(5);
  }
  ~LoadWatch() override { pane_.viewport()->removeEventFilter(this); }
  double firstPaint() const { return firstPaint_; }
  double longestGap() const { return std::max(longestGap_, Seconds(sinceTick_)); }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && firstPaint_ < 0 && !pane_.document()->isEmpty())
      firstPaint_ = Seconds(clock_);
    return false;
  }

private:
  lp::PreviewPane& pane_;
  QTimer tick_;
  QElapsedTimer clock_, sinceTick_;
  double firstPaint_ = -1, longestGap_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  lp::PreviewPane pane;
  pane.resize(305, 105);
  pane.show();
  QCoreApplication::processEvents();

  const QString source = dir.filePath("source.txt");
  const QString page = dir.filePath("source.htm");
  WriteFile(source, MakeSource(qsizetype(megabytes) * 1000 * 1000));

  std::vector<double> runs, plains, colourOnly;
  bool coloured = true;
  for (int i = 0; i < 3; ++i) {
    QFile::remove(page);
    PaneHost host(pane, source.toStdString());
    lp::RunPaths paths;
    QElapsedTimer t;
    t.start();
    lp::RunConversion(host, paths);
    coloured &= PaintAndCheck(pane, true);
    runs.push_back(Seconds(t));

    t.start();
    pane.beginUpdate();
    lp::ColorizeMarkup(&pane, lp::clBlue, lp::clRed, lp::clGreen);
    pane.endUpdate();
    coloured &= PaintAndCheck(pane, true);
    colourOnly.push_back(Seconds(t));

    t.start();
    pane.loadFromFile(page);
    PaintAndCheck(pane, false);
    plains.push_back(Seconds(t));
  }
  const double plain = Median(plains);
  const double run = Median(runs);
  std::printf("source %d MB, page %.1f MB, %d lines in the pane\n", megabytes,
              double(QFile(page).size()) / 1e6, pane.document()->blockCount());
  std::printf("plain load of the page into the pane (read, decode, set, paint): %.3f s\n", plain);
  std::printf(
      "conversion run to the coloured page on screen:                   %.3f s  (%.2fx the plain "
      "load)\n",
      run, run / plain);
  std::printf("colouring the loaded %d MB page (suspend, colour, resume, paint): %.3f s\n",
              megabytes, Median(colourOnly));

  // Colouring a 1 MB page.
  QByteArray onePage = MakeSource(1000 * 1000);
  const QString small = dir.filePath("small.txt");
  WriteFile(small, onePage);
  {
    PaneHost host(pane, small.toStdString());
    lp::RunPaths paths;
    lp::RunConversion(host, paths);
  }
  std::vector<double> one;
  for (int i = 0; i < 5; ++i) {
    pane.loadFromFile(dir.filePath("small.htm"));
    PaintAndCheck(pane, false);
    QElapsedTimer t;
    t.start();
    pane.beginUpdate();
    lp::ColorizeMarkup(&pane, lp::clBlue, lp::clRed, lp::clGreen);
    pane.endUpdate();
    coloured &= PaintAndCheck(pane, true);
    one.push_back(Seconds(t));
  }
  std::printf("colouring a %.1f MB page: %.4f s\n",
              double(QFile(dir.filePath("small.htm")).size()) / 1e6, Median(one));

  // The largest page shown coloured within 10 s: load, colour, paint.
  QFile pageFile(page);
  pageFile.open(QIODevice::ReadOnly);
  const QByteArray body = pageFile.readAll();
  pageFile.close();
  for (int factor : {5, 10, 20, 40}) {
    QByteArray big;
    big.reserve(body.size() * factor);
    for (int i = 0; i < factor; ++i) big += body;
    const QString bigPath = dir.filePath("big.htm");
    WriteFile(bigPath, big);
    big.clear();
    big.squeeze();
    pane.clear();
    QElapsedTimer t;
    t.start();
    double firstPaint = 0, longestGap = 0;
    {
      LoadWatch watch(pane);
      pane.loadFromFile(bigPath);
      longestGap = watch.longestGap();
      PaintAndCheck(pane, false);
      firstPaint = watch.firstPaint();
    }
    const double loaded = Seconds(t);
    double colourGap = 0;
    {
      LoadWatch watch(pane);
      pane.beginUpdate();
      lp::ColorizeMarkup(&pane, lp::clBlue, lp::clRed, lp::clGreen);
      pane.endUpdate();
      colourGap = watch.longestGap();
    }
    coloured &= PaintAndCheck(pane, true);
    const double s = Seconds(t);
    std::printf(
        "page of %.0f MB: load, colour and paint %.2f s (loaded %.2f s, first paint %.3f s; "
        "longest wait for events: loading %.3f s, colouring %.3f s)\n",
        double(QFile(bigPath).size()) / 1e6, s, loaded, firstPaint, longestGap, colourGap);
    QFile::remove(bigPath);
    if (s > 10) break;
  }
  if (!coloured) std::printf("ERROR: a painted pane showed no colours\n");
  return coloured ? 0 : 1;
}
