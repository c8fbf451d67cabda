// Times the preview (offscreen unless QT_QPA_PLATFORM says otherwise): a plain load, a whole
// conversion ending in the coloured page, colouring alone; then, each in a process of its own,
// long pages of ordinary lines, of 1 MB lines and of one long line: how soon the first screen
// shows, when the page is coloured, the longest the window went without handling events, how
// long a dialog asked for meanwhile took to show, and the memory the pane holds.
// Usage: preview_bench [megabytes of source, default 10] [megabytes of the long pages, def. 256]
//        preview_bench --page FILE NAME   (one long page; used by the run above)
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/conversion_run.h"
#include "preview/preview_pane.h"

namespace {

// Prose with web and e-mail addresses and blank lines, in windows-1251.
QByteArray MakeSource(qsizetype bytes) {
  // Each line draws twelve words from this list. The hex entries are single-byte windows-1251
  // words, so the source is not UTF-8.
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
  // A fixed seed gives the same text on every run, and a larger size only extends it.
  QRandomGenerator rng(42);
  QByteArray out;
  out.reserve(bytes + 200);
  // The loop stops once the size reaches bytes, so the output can overshoot by at most one line;
  // the reserve allows for that.
  while (out.size() < bytes) {
    // kind sets the line's shape. Below 8 gives a blank line (8 in 100). Below 40 adds a web
    // address (32 in 100, since 0 to 7 have already gone). Above 85 adds an e-mail address (14 in
    // 100). The rest are plain words.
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

// A failed open or a short write ends the process, so no timing ever runs on a partial file.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

// The window's share of a run, acted out on a bare pane.
class PaneHost : public lp::ConvertHost {
public:
  // Keeps a reference to pane, so the pane must outlive the host. The source string is the path of
  // the text to convert.
  PaneHost(lp::PreviewPane& pane, std::string source) : pane_(pane), source_(std::move(source)) {}
  void setStatus(lp::RunStage) override {}
  void setProgressMax(std::int64_t) override {}
  void setProgressPos(std::int64_t) override {}
  void setConvertEnabled(bool) override {}
  std::string sourceText() override { return source_; }
  std::string destText() override { return std::string(); }
  // Confirms overwriting so the run goes on over an existing page; every other message is simply
  // acknowledged.
  lp::MsgResult showMessage(lp::RunMessage message, const std::string& /*file*/) override {
    return message == lp::RunMessage::ConfirmOverwrite ? lp::MsgResult::Yes : lp::MsgResult::Ok;
  }
  // Pumps the Qt event loop, so the pane repaints and the watchers' timers fire while the run is
  // under way.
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

// Paints the pane now and checks that the lines on screen show the tag colour.
bool PaintAndCheck(lp::PreviewPane& pane, bool expectColours) {
  // repaint paints synchronously; processEvents then delivers whatever the paint queued.
  pane.viewport()->repaint();
  QCoreApplication::processEvents();
  if (!expectColours) return true;
  // Scans every pixel of the viewport's grab and returns at the first strongly red one (red above
  // 200, green and blue below 80). Callers colour with clRed as the second colour, so such a pixel
  // shows the colouring reached the screen.
  const QImage shot = pane.viewport()->grab().toImage();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
    }
  return false;
}

// Takes a copy to sort. An even count gives the upper middle value. v must not be empty.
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
  // The 5 ms timer can only fire when the event loop runs. Each tick records the time since the
  // previous tick, so a load that blocks the loop for 2 s shows as a gap of about 2 s.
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
  // Removes the filter so the pane never calls into a destroyed watch.
  ~LoadWatch() override { pane_.viewport()->removeEventFilter(this); }
  double firstPaint() const { return firstPaint_; }
  // Adds the time since the last tick, so a block still going on when this is called is counted
  // too.
  double longestGap() const { return std::max(longestGap_, Seconds(sinceTick_)); }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Only paints made once the pane holds more than one character count, so paints of the
    // still-empty pane are not taken as the first screen.
    if (e->type() == QEvent::Paint && firstPaint_ < 0 && pane_.characterCount() > 1)
      firstPaint_ = Seconds(clock_);
    // Returning false lets the paint go on as usual.
    return false;
  }

private:
  lp::PreviewPane& pane_;
  QTimer tick_;
  QElapsedTimer clock_, sinceTick_;
  double firstPaint_ = -1, longestGap_ = 0;
};

// Resident and peak memory of this process, in bytes.
qint64 StatusBytes(const char* field) {
  // Linux-only. It returns 0 if the file cannot be read or the field is missing. A line such as
  // "VmRSS:   2048 kB" is cut after the field name, trimmed, and its first token is multiplied by
  // 1024, giving 2097152.
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ')[0].toLongLong() * 1024;
  return 0;
}

// Stands for the window's other business: every half second a dialog is asked for; how long it
// takes to show, counted from when it was asked for.
class DialogWatch : public QObject {
public:
  // Every 500 ms a new dialog replaces the last one; the unique_ptr destroys the old dialog.
  // asked_ is the nominal time count times 0.5 s on clock_, not the moment the tick actually ran,
  // so a late tick also counts toward the delay.
  DialogWatch() {
    connect(&ask_, &QTimer::timeout, this, [this] {
      asked_ = double(++count_) * 0.5;
      dialog_ = std::make_unique<QDialog>();
      auto* label = new QLabel("About", dialog_.get());
      label->resize(100, 30);
      dialog_->installEventFilter(this);
      dialog_->show();
    });
    clock_.start();
    ask_.start(500);
  }
  double longest() const { return longest_; }

protected:
  // Only the first paint of the current dialog counts. Setting asked_ to -1 keeps later repaints
  // from stretching the delay, and only the longest delay is kept.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == dialog_.get() && e->type() == QEvent::Paint && asked_ >= 0) {
      longest_ = std::max(longest_, Seconds(clock_) - asked_);
      asked_ = -1;
    }
    return false;
  }

private:
  QTimer ask_;
  QElapsedTimer clock_;
  std::unique_ptr<QDialog> dialog_;
  double asked_ = -1, longest_ = 0;
  int count_ = 0;
};

// Runs in the child process for one long page. Ten rounds of events let the shown pane settle
// before the memory baseline and the clock are taken.
int RunPage(const QString& path, const char* name) {
  lp::PreviewPane pane;
  pane.resize(305, 105);
  pane.show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const double size = double(QFile(path).size());
  const qint64 before = StatusBytes("VmRSS:");
  QElapsedTimer t;
  t.start();
  double firstScreen = 0, gaps = 0, dialog = 0, loaded = 0;
  bool coloured = false;
  {
    // The watchers live in this inner scope, so their timers stop and the filter comes off before
    // the final time and memory are read.
    LoadWatch watch(pane);
    DialogWatch dialogs;
    pane.loadFromFile(path);
    loaded = Seconds(t);
    // A paint with no colour check, so the first screen can be recorded.
    PaintAndCheck(pane, false);
    firstScreen = watch.firstPaint();
    // Colouring runs between beginUpdate and endUpdate, with events handled on both sides, as the
    // window does it.
    pane.beginUpdate();
    QCoreApplication::processEvents();
    lp::ColorizeMarkup(&pane, lp::clBlue, lp::clRed, lp::clGreen);
    QCoreApplication::processEvents();
    pane.endUpdate();
    coloured = PaintAndCheck(pane, true);
    gaps = watch.longestGap();
    dialog = dialogs.longest();
  }
  const double done = Seconds(t);
  // Both figures are measured from the RSS taken before loading, and each is printed as a multiple
  // of the page's size. The peak is the high-water mark minus that baseline.
  const qint64 held = StatusBytes("VmRSS:") - before;
  const qint64 peak = StatusBytes("VmHWM:") - before;
  std::printf(
      "%s, %.0f MB: first screen %.3f s, loaded %.2f s, coloured %.2f s; longest without events "
      "%.3f s, a dialog shown within %.3f s; memory held %.2fx the page (peak %.2fx)%s\n",
      name, size / (1 << 20), firstScreen, loaded, done, gaps, dialog, double(held) / size,
      double(peak) / size, coloured ? "" : " NOT COLOURED");
  // The parent reads this exit code; 1 means no red pixel was found after colouring.
  return coloured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Sets the platform to offscreen unless one is already set. This must happen before QApplication
  // is built.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // Child mode needs all three arguments after the program name; otherwise the arguments are read
  // as sizes.
  if (argc > 3 && std::strcmp(argv[1], "--page") == 0)
    return RunPage(QString::fromLocal8Bit(argv[2]), argv[3]);
  // A non-numeric or zero argument makes atoi return 0, and the max raises that to 1.
  const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int longMegabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 256;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  lp::PreviewPane pane;
  pane.resize(305, 105);
  pane.show();
  QCoreApplication::processEvents();

  const QString source = dir.filePath("source.txt");
  const QString page = dir.filePath("source.htm");
  // The source size counts megabytes as 1000 × 1000 bytes, while the long pages below use 1 << 20.
  WriteFile(source, MakeSource(qsizetype(megabytes) * 1000 * 1000));

  std::vector<double> runs, plains, colourOnly;
  bool coloured = true;
  // Three rounds, with medians reported. The page is removed first so each conversion writes it
  // afresh.
  for (int i = 0; i < 3; ++i) {
    QFile::remove(page);
    PaneHost host(pane, source.toStdString());
    lp::RunPaths paths;
    QElapsedTimer t;
    t.start();
    lp::RunConversion(host, paths);
    // The &= keeps any single failed colour check until the end.
    coloured &= PaintAndCheck(pane, true);
    runs.push_back(Seconds(t));

    // Colours the page the run just loaded, without converting again.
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
  // The page size and line count are those left by the last round.
  std::printf("source %d MB, page %.1f MB, %d lines in the pane\n", megabytes,
              double(QFile(page).size()) / 1e6, int(pane.lineCount()));
  std::printf("plain load of the page into the pane (read, decode, set, paint): %.3f s\n", plain);
  std::printf(
      "conversion run to the coloured page on screen:                   %.3f s  (%.2fx the plain "
      "load)\n",
      run, run / plain);
  std::printf("colouring the loaded %d MB page (suspend, colour, resume, paint): %.3f s\n",
              megabytes, Median(colourOnly));

  // Colouring a 1 MB page.
  QByteArray onePage = MakeSource(1000 * 1000);
  // The loop below reads small.htm, the page this conversion run is expected to leave beside
  // small.txt.
  const QString small = dir.filePath("small.txt");
  WriteFile(small, onePage);
  {
    PaneHost host(pane, small.toStdString());
    lp::RunPaths paths;
    lp::RunConversion(host, paths);
  }
  std::vector<double> one;
  // Each round reloads the page, so colouring always starts from uncoloured text.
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

  // Long pages, each shown in a fresh process so its memory is its own.
  QFile pageFile(page);
  pageFile.open(QIODevice::ReadOnly);
  const QByteArray body = pageFile.readAll();
  pageFile.close();
  // Replacing every CR LF with a space makes the page a single line of the same length less one
  // byte per line break.
  QByteArray flat = body;  // the page as one line
  flat.replace("\r\n", " ");
  const qsizetype longSize = qsizetype(longMegabytes) << 20;
  // Fills to exactly size, cutting the last copy short. For example, a 7-byte unit and a size of
  // 16 give 7 + 7 + 2 bytes.
  const auto repeated = [](const QByteArray& unit, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) out += unit.first(std::min(unit.size(), size - out.size()));
    return out;
  };
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"ordinary lines", repeated(body, longSize)});
  QByteArray megabyteLines = repeated(flat, longSize);
  // Overwrites the last two bytes of every 1 MB stretch with CR LF, starting at 1048574. Each line
  // is then exactly 1 MB including its break. The bound keeps both writes inside the buffer.
  for (qsizetype at = (1 << 20) - 2; at + 2 <= megabyteLines.size(); at += 1 << 20) {
    megabyteLines[at] = '\r';
    megabyteLines[at + 1] = '\n';
  }
  cases.push_back({"lines of 1 MB", std::move(megabyteLines)});
  // A 16 MB single line is measured before the full-size one.
  cases.push_back({"one line", repeated(flat, qsizetype(16) << 20)});
  cases.push_back({"one line", repeated(flat, longSize)});
  for (Case& c : cases) {
    const QString path = dir.filePath("long.htm");
    WriteFile(path, c.bytes);
    // Frees the parent's copy of the page before the child loads it.
    c.bytes.clear();
    c.bytes.squeeze();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same executable in page mode. Forwarded channels put the child's result line in
    // the parent's output, and -1 waits with no time limit.
    child.start(QCoreApplication::applicationFilePath(), {"--page", path, c.name});
    child.waitForFinished(-1);
    // A crash or a nonzero exit counts as an uncoloured pane.
    coloured &= child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    QFile::remove(path);
  }
  if (!coloured) std::printf("ERROR: a painted pane showed no colours\n");
  return coloured ? 0 : 1;
}
