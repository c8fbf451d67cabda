// The RTF reader and the windows-1251 decoding it shares with plain text.
#include <QTest>

#include "platform/codepage.h"
#include "preview/rtf_reader.h"

namespace {

// Paragraphs joined with "\n".
QString Text(const std::vector<lp::RtfParagraph>& paragraphs) {
  // Each paragraph becomes one line of its runs' text in order. Formats are dropped, so only the
  // text the reader produced is compared.
  QStringList lines;
  for (const lp::RtfParagraph& p : paragraphs) {
    QString line;
    for (const lp::RtfRun& r : p.runs) line += r.text;
    lines << line;
  }
  return lines.join(u'\n');
}

// Returns the first run whose whole text equals the argument, or nullptr. A word that was split
// across runs, or merged with a neighbour into one run, is not found, so the format tests also
// check where run boundaries fall.
const lp::RtfRun* RunWith(const std::vector<lp::RtfParagraph>& paragraphs, const QString& text) {
  for (const lp::RtfParagraph& p : paragraphs)
    for (const lp::RtfRun& r : p.runs)
      if (r.text == text) return &r;
  return nullptr;
}

}  // namespace

class RtfTest : public QObject {
  Q_OBJECT
private slots:
  // All 256 byte values are decoded from one buffer, so the size check shows each byte yields
  // exactly one UTF-16 unit. The lower half must match Latin-1. The spot checks cover the first
  // and last Cyrillic letters, two symbols, and 0x98, which is expected to come back as the code
  // point of the same number.
  void cp1251() {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    const QString s = lp::DecodeCp1251(all);
    QCOMPARE(s.size(), 256);
    QCOMPARE(s.first(128), QString::fromLatin1(all.first(128)));
    QCOMPARE(s[0xC0], QChar(u'А'));
    QCOMPARE(s[0xFF], QChar(u'я'));
    QCOMPARE(s[0xA8], QChar(u'Ё'));
    QCOMPARE(s[0xB9], QChar(u'№'));
    QCOMPARE(s[0x88], QChar(u'€'));
    QCOMPARE(s[0x98], QChar(u'\u0098'));
  }

  // Each row pairs raw RTF with the text expected once the paragraphs are joined with "\n".
  void text_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("paragraphs") << QByteArray(R"({\rtf1\ansi\deff0 Hello\par World\par })")
                                << "Hello\nWorld";
    QTest::newRow("empty paragraph kept inside")
        << QByteArray(R"({\rtf1 a\par\par b})") << "a\n\nb";
    QTest::newRow("cyrillic by \\'hh")
        << QByteArray(R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})") << "Привет";
    QTest::newRow("cyrillic by \\u with fallback")
        << QByteArray(R"({\rtf1 \u1055?\u1088?\u1080? ok})") << "При ok";
    QTest::newRow("\\uc2 skips two, \\'hh counts as one")
        << QByteArray(R"({\rtf1\uc2 \u1055\'3f\'3f x})") << "П x";
    QTest::newRow("\\uc0 skips nothing") << QByteArray(R"({\rtf1\uc0\u1055 a})") << "Пa";
    QTest::newRow("fallback stops at a group end")
        << QByteArray(R"({\rtf1{\uc3\u1055 a}b})") << "Пb";
    // Negative values wrap as 16-bit units: -10179 + 65536 = 55357 and -8694 + 65536 = 56842, a
    // high and a low surrogate that must combine into one character.
    QTest::newRow("negative \\u, surrogate pair")
        << QByteArray(R"({\rtf1 \u-10179?\u-8694?})") << QString::fromUtf8("\xF0\x9F\x98\x8A");
    // \line stays inside the paragraph as U+2028 rather than starting a new one.
    QTest::newRow("line and tab") << QByteArray(R"({\rtf1 a\line b\tab c})")
                                  << QStringLiteral("a\u2028b\tc");
    QTest::newRow("escaped characters")
        << QByteArray(R"({\rtf1 \{x\}\\ a\~b})") << QStringLiteral("{x}\\ a\u00A0b");
    // The raw CR and LF between "a" and "b" are dropped, while a backslash before a newline ends
    // the paragraph as \par would.
    QTest::newRow("raw line ends ignored, backslash-newline is a paragraph")
        << QByteArray("{\\rtf1 a\r\nb\\\nc}") << "ab\nc";
    QTest::newRow("ignorable groups skipped")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red255\green0\blue0;})"
                      R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}})"
                      R"({\*\generator Riched20;}{\*\unknown zzz}{\pict\wmetafile8 0102ff}A})")
        << "A";
    // After "\bin3 " the three bytes "}", "{" and "x" are data and are not read as group
    // delimiters. The next "}" closes the blob group, which leaves "ab".
    QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a{\\*\\blob\\bin3 }{x}b}") << "ab";
    // The field instruction is dropped and only the text of the result group is shown.
    QTest::newRow("field result shown")
        << QByteArray(R"({\rtf1 {\field{\*\fldinst HYPERLINK x}{\fldrslt link}}})") << "link";
    QTest::newRow("text after the document ignored") << QByteArray(R"({\rtf1 a}junk)") << "a";
  }
  // Every row here must parse; a missing value fails the row before any text is compared.
  void text() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const auto parsed = lp::ParseRtf(rtf);
    QVERIFY(parsed.has_value());
    QCOMPARE(Text(*parsed), expected);
  }

  // Each row must make ParseRtf return no value at all, rather than partial text.
  void rejected_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The document must begin at the first byte, so the leading text rejects it even though a
    // valid document follows.
    QTest::newRow("not rtf") << QByteArray("hello {\\rtf1 x}");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("group never closed") << QByteArray(R"({\rtf1 a{\b b})");
    QTest::newRow("bad hex") << QByteArray(R"({\rtf1 \'zz})");
    QTest::newRow("cut hex") << QByteArray(R"({\rtf1 \'4)");
    // \bin99 asks for 99 bytes where only a few remain.
    QTest::newRow("binary past the end") << QByteArray(R"({\rtf1 \bin99 ab})");
    // A 40-letter control word is rejected, so the reader limits the length of control words to
    // fewer than 40 letters.
    QTest::newRow("endless control word") << QByteArray("{\\rtf1 \\" + QByteArray(40, 'x') + "}");
    QTest::newRow("ends after a backslash") << QByteArray("{\\rtf1 \\");
  }
  void rejected() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!lp::ParseRtf(bytes).has_value());
  }

  void formats() {
    const QByteArray rtf =
        R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
        R"(\b bold\b0 |\i it\i0 |\ul u\ulnone |{\cf2\fs40 big}\cf1 red\plain |{\b\i\ul all}|\ul0 end})";
    const auto parsed = lp::ParseRtf(rtf);
    QVERIFY(parsed.has_value());
    // "big" and "red" join on one line because nothing separates the closing brace from "\cf1
    // red".
    QCOMPARE(Text(*parsed), "bold|it|u|bigred|all|end");

    const lp::RtfRun* bold = RunWith(*parsed, "bold");
    QVERIFY(bold);
    QCOMPARE(bold->format.fontWeight(), int(QFont::Bold));
    QVERIFY(!bold->format.fontItalic());

    const lp::RtfRun* it = RunWith(*parsed, "it");
    QVERIFY(it);
    QVERIFY(it->format.fontItalic());
    QVERIFY(it->format.fontWeight() != QFont::Bold);

    const lp::RtfRun* u = RunWith(*parsed, "u");
    QVERIFY(u);
    QVERIFY(u->format.fontUnderline());

    const lp::RtfRun* big = RunWith(*parsed, "big");
    QVERIFY(big);
    // Entry 0 of the colour table is the empty one before the first ";", so \cf2 selects the
    // second colour, which is blue. \fs counts half-points, so 40 gives 20 pt.
    QCOMPARE(big->format.foreground().color(), QColor(0, 0, 255));
    QCOMPARE(big->format.fontPointSize(), 20.0);

    // The group's size and colour end with it.
    const lp::RtfRun* red = RunWith(*parsed, "red");
    QVERIFY(red);
    QCOMPARE(red->format.foreground().color(), QColor(255, 0, 0));
    QVERIFY(!red->format.hasProperty(QTextFormat::FontPointSize));

    const lp::RtfRun* all = RunWith(*parsed, "all");
    QVERIFY(all);
    QVERIFY(all->format.fontWeight() == QFont::Bold && all->format.fontItalic() &&
            all->format.fontUnderline());

    // Plain text carries no format at all; "|" runs between styled words are plain too.
    const lp::RtfRun* bar = RunWith(*parsed, "|");
    QVERIFY(bar);
    QVERIFY(bar->format.properties().isEmpty());
  }

  // \cf0 asks for the automatic colour and \cf7 is past the end of a two-entry table. Neither sets
  // a foreground, so "a" and "b" keep equal empty formats and are expected as one run "ab".
  void automaticColourAndOutOfRangeIndex() {
    const auto parsed =
        lp::ParseRtf(R"({\rtf1{\colortbl;\red0\green128\blue0;}{\cf0 a}{\cf7 b}{\cf1 c}})");
    QVERIFY(parsed.has_value());
    const lp::RtfRun* ab = RunWith(*parsed, "ab");
    QVERIFY(ab);
    QVERIFY(!ab->format.hasProperty(QTextFormat::ForegroundBrush));
    const lp::RtfRun* c = RunWith(*parsed, "c");
    QVERIFY(c);
    QCOMPARE(c->format.foreground().color(), QColor(0, 128, 0));
  }
};

QTEST_APPLESS_MAIN(RtfTest)
#include "preview_rtf_test.moc"
