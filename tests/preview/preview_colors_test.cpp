// Markup colouring computed from the text alone.
#include <QTest>

#include "preview/markup_colors.h"

namespace {

constexpr lp::TColor kText = 0x111111;
constexpr lp::TColor kTag = 0x222222;
constexpr lp::TColor kValue = 0x333333;

// "3g v 2t" -> "gggvtt": one letter per character, t text, g tag, v value.
QString Expand(const QString& pattern) {
  QString out;
  for (const QString& token : pattern.split(u' ', Qt::SkipEmptyParts)) {
    const int count = token.size() > 1 ? token.first(token.size() - 1).toInt() : 1;
    out += QString(count, token.back());
  }
  return out;
}

QString Letters(const std::vector<lp::ColorRun>& runs) {
  QString out;
  for (const lp::ColorRun& r : runs) {
    const QChar letter = r.color == kText    ? u't'
                         : r.color == kTag   ? u'g'
                         : r.color == kValue ? u'v'
                                             : u'?';
    out += QString(r.length, letter);
  }
  return out;
}

}  // namespace

class ColorsTest : public QObject {
  Q_OBJECT
private slots:
  void colours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("anchor") << "<a href=\"x\">y</a>"
                            << "9g v 2g t 4g";
    QTest::newRow("quote left open") << "<p title=\"a>b\">c<i>d"
                                     << "10g 2v 4t 3v t";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no tags, quotes and closers as text") << "say \"hi\" > x}"
                                                         << "13t";
    QTest::newRow("braces") << "a{b}c"
                            << "t 3g t";
    QTest::newRow("closed by the other kind") << "<x}y"
                                              << "3g t";
    QTest::newRow("tags do not nest") << "<<a>b>"
                                      << "4g 2t";
    QTest::newRow("two quoted values") << "<img src=\"a\" alt=\"b\">"
                                       << "10g v 7g v 2g";
    QTest::newRow("open quote, then a tag without quotes") << "<p title=\"a>b\">c<i>d<br>e"
                                                           << "10g 2v 4t 3v t 4v t";
    QTest::newRow("open quote, then a tag with two quotes")
        << "<p title=\"a>b\">c<i>d<b class=\"z\">"
        << "10g 2v 4t 3v t 9v 3g v";
    QTest::newRow("open quote closed by a tag with one quote") << "<p title=\"a>b\"><i x=\">y<b>"
                                                               << "10g 2v 3t 5v 2g t 3g";
    QTest::newRow("quotes outside tags change nothing") << "\"<a>\""
                                                        << "t 3g t";
    QTest::newRow("single quotes have no meaning") << "<a href='x'>"
                                                   << "12g";
    QTest::newRow("tag opener inside a value") << "<a title=\"<\">x"
                                               << "10g v 2g t";
    QTest::newRow("comment ends at the first closer") << "<!-- a -->b-->"
                                                      << "10g 4t";
    QTest::newRow("line breaks and the last line") << "x\n<b>\ny"
                                                   << "2t 3g 2t";
  }
  void colours() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::vector<lp::ColorRun> runs = lp::ComputeMarkupColors(text, kText, kTag, kValue);
    QCOMPARE(Letters(runs), Expand(expected));
    // Runs are maximal and follow each other without gaps.
    qsizetype next = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      QCOMPARE(runs[i].start, next);
      QVERIFY(runs[i].length > 0);
      if (i > 0) QVERIFY(runs[i].color != runs[i - 1].color);
      next += runs[i].length;
    }
    QCOMPARE(next, text.size());

    // Fed in pieces, cut anywhere, the text gives the same runs.
    for (qsizetype piece = 1; piece <= 3; ++piece)
      for (qsizetype first = 0; first <= text.size(); ++first) {
        lp::MarkupColorizer colorizer(kText, kTag, kValue);
        colorizer.feed(QStringView(text).first(first));
        for (qsizetype at = first; at < text.size(); at += piece)
          colorizer.feed(QStringView(text).sliced(at, std::min(piece, text.size() - at)));
        QCOMPARE(colorizer.finish(), runs);
      }
  }
};

QTEST_APPLESS_MAIN(ColorsTest)
#include "preview_colors_test.moc"
