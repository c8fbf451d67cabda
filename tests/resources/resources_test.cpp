// Lookups by number and name, the stored files' formats, the texts and the missing-resource
// error. The program links the resources statically, so everything here is found without
// any explicit resource initialisation.
#include <QFile>
#include <QPixmap>
#include <QSysInfo>
#include <QTest>
#include <QtEndian>

#include "convert/errors.h"
#include "resources/icon_file.h"
#include "resources/resources.h"
#include "version.h"

using namespace lp::res;

namespace {

// Header fields read straight from the stored bytes, independently of the library.
quint16 U16(const QByteArray& b, qsizetype at) {
  // Reads the little-endian 16-bit value at byte offset at; the caller must make sure at + 2 bytes
  // lie within b.
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
// Reads a signed little-endian 32-bit value, so a negative BMP height would come out negative; at
// + 4 bytes must lie within b.
qint32 I32(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// Returns the raw bytes of a file under the :/leafpress/ resource prefix, or an empty array when
// it cannot be opened, so the header checks below bypass the library's loaders.
QByteArray Stored(const QString& file) {
  QFile f(":/leafpress/" + file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The edge length and bit depth of one image inside an icon file; operator== lets QList::contains
// find an expected pair wherever it sits in the file.
struct IconImageInfo {
  int size;
  int bpp;
  bool operator==(const IconImageInfo& o) const { return size == o.size && bpp == o.bpp; }
};

}  // namespace

// Qt Test runs each slot named X once per row that the matching X_data slot adds to its table.
class ResourcesTest : public QObject {
  Q_OBJECT

private slots:
  void texts_data();
  void texts();
  void noSuchText_data();
  void noSuchText();
  void systemInfoText();
  void runTexts_data();
  void runTexts();
  void cutText_data();
  void cutText();
  void bitmaps_data();
  void bitmaps();
  void bitmapStoredFormat_data();
  void bitmapStoredFormat();
  void missingBitmap_data();
  void missingBitmap();
  void iconFrames();
  void programIcon();
  void cursors_data();
  void cursors();
  void handOutlinedAllRound();
  void cursorHotSpotFromDirectory();
  void missingIconsAndCursors();
};

void ResourcesTest::texts_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("expected");
  QTest::newRow("1 choose the text file") << 1 << QString("Выбор файла");
  QTest::newRow("2 choose the HTML file, accelerator") << 2 << QString("&Файл HTML ...");
  QTest::newRow("3 convert") << 3 << QString("Конвертировать");
  QTest::newRow("4 about") << 4 << QString("О программе");
  QTest::newRow("5 source label") << 5 << QString("Текстовый файл для конвертации:");
  QTest::newRow("6 destination label") << 6 << QString("HTML - файл после конвертации:");
  QTest::newRow("7 preview label") << 7 << QString("Просмотр");
  QTest::newRow("8 help text, two lines")
      << 8
      << QString(
             "Очень простая утилита преобразования текста в HTML.\u000A"
             "The very simple utility of transformation(conversion) of the text in HTML.");
  QTest::newRow("10 dedication, three lines")
      << 10
      << QString(
             "Посвящается всем програмистам, оставшимся в\u000Aживых после бессонных ночей, "
             "километров\u000Aвыкуренных сигарет и эшелонов выпитого пива.");
  QTest::newRow("11 help close, accelerator") << 11 << QString("&Оки Доки");
  QTest::newRow("13 help caption, two spaces") << 13 << QString("Справка  / Help the program");
  QTest::newRow("14 minimise hint") << 14 << QString("-Свернуть-\u000A-Minimize-");
  QTest::newRow("15 close hint") << 15 << QString("-Закрыть-\u000A-Exit-");
}

// Besides the exact wording, no loaded text may keep a CR.
void ResourcesTest::texts() {
  QFETCH(int, id);
  QFETCH(QString, expected);
  const QString text = LoadText(id);
  QCOMPARE(text, expected);
  QVERIFY(!text.contains(QChar('\r')));
}

// Ids with no text: below 1, the gap at 9, above 15, and a negative one.
void ResourcesTest::noSuchText_data() {
  QTest::addColumn<int>("id");
  QTest::newRow("0") << 0;
  QTest::newRow("9 (there is none)") << 9;
  QTest::newRow("16") << 16;
  QTest::newRow("negative") << -1;
}

// An unknown id yields an empty string, not an exception.
void ResourcesTest::noSuchText() {
  QFETCH(int, id);
  QVERIFY(LoadText(id).isEmpty());
}

// Text 12 is built at run time: two LF-separated lines, the first holding the program version, the
// second the Qt version and the OS product name.
void ResourcesTest::systemInfoText() {
  const QStringList lines = LoadText(12).split(QChar('\n'));
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].contains(lp::kVersion), qPrintable(lines[0]));
  QVERIFY2(lines[1].contains(QString::fromLatin1(qVersion())), qPrintable(lines[1]));
  QVERIFY2(lines[1].contains(QSysInfo::prettyProductName()), qPrintable(lines[1]));
  // The built text must still fit the limit that applies to stored texts.
  QVERIFY(LoadText(12).size() <= kMaxTextLength);
}

// The conversion run's status line and boxes, as the window has always worded them.
void ResourcesTest::runTexts_data() {
  // The library is called while the table is filled, so each row carries the produced text and
  // runTexts only compares.
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("status converting")
      << RunStageText(lp::RunStage::Converting) << QString("Процесс конвертации ...");
  QTest::newRow("status loading the preview") << RunStageText(lp::RunStage::LoadingPreview)
                                              << QString("Чтение HTML-документа ... ЖДИТЕ ...");
  QTest::newRow("status idle") << RunStageText(lp::RunStage::Idle) << QString("Жду команды:");
  // RunMessageWords carries a message's text together with its caption; both are checked in
  // separate rows.
  const RunMessageWords noSource = RunMessageText(lp::RunMessage::NoSource);
  QTest::newRow("no source") << noSource.text
                             << QString(
                                    "Исходный файл, неопределенный или не существует.\n\r"
                                    "Source file unspecified or doesn't exist.");
  QTest::newRow("no source, caption") << noSource.caption << QString("Внимание / Error");
  const RunMessageWords overwrite = RunMessageText(lp::RunMessage::ConfirmOverwrite);
  QTest::newRow("overwrite")
      << overwrite.text
      << QString(
             "Файл уже существует. Вы уверены, что хотите перезаписать его?\n\rDestination file "
             "exists. Are You sure to overwrite?");
  QTest::newRow("overwrite, caption") << overwrite.caption << QString("Внимание / Error");
  const RunMessageWords converted = RunMessageText(lp::RunMessage::Converted);
  QTest::newRow("converted") << converted.text
                             << QString("Файл удачно отконвертирован / File convertion finished.");
  QTest::newRow("converted, caption") << converted.caption << QString("Готово шеф / Done");
  // WarningCaption must equal the caption the no-source and overwrite messages carry.
  QTest::newRow("other errors, caption") << WarningCaption() << QString("Внимание / Error");
}

void ResourcesTest::runTexts() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(text, expected);
}

void ResourcesTest::cutText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  // 253 copies of one Cyrillic letter plus a different final letter make 254 UTF-16 units; the
  // distinct last letter shows that the 254th character survives the cut.
  const QString cyr254 = QString(253, QChar(u'ж')) + QChar(u'я');
  // CutText keeps at most 254 code units: 255 loses 1, 600 (254 + 346) loses 346, and 300 line
  // feeds count like any other character, leaving 254.
  QTest::newRow("empty") << QString() << QString();
  QTest::newRow("254 kept whole") << cyr254 << cyr254;
  QTest::newRow("255 loses the last") << cyr254 + "x" << cyr254;
  QTest::newRow("600 cut to 254") << cyr254 + QString(346, QChar('z')) << cyr254;
  QTest::newRow("line feeds count") << QString(300, QChar('\n')) << QString(254, QChar('\n'));
}

void ResourcesTest::cutText() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(CutText(text), expected);
}

// Each bitmap's name and its size in pixels once loaded.
void ResourcesTest::bitmaps_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QSize>("size");
  QTest::newRow("MAIN") << "MAIN" << QSize(487, 306);
  QTest::newRow("LINEUP") << "LINEUP" << QSize(32, 32);
  QTest::newRow("LINEDOWN") << "LINEDOWN" << QSize(32, 32);
}

void ResourcesTest::bitmaps() {
  QFETCH(QString, name);
  QFETCH(QSize, size);
  const QImage image = LoadBitmap(name);
  QCOMPARE(image.size(), size);
  // MAIN's top-left pixel is pure white.
  if (name == "MAIN") {
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));  // the key colour
  } else {
    // The glyph pictures treat their bottom-left pixel as transparent: the grey ground.
    QCOMPARE(image.pixel(0, 31), qRgb(192, 192, 192));
    QCOMPARE(image.pixel(31, 0), qRgb(192, 192, 192));
    QVERIFY(image.pixel(16, 16) != qRgb(192, 192, 192));  // the arrow is there
  }
}

// The file name, width, height and bit depth each BMP must have as stored.
void ResourcesTest::bitmapStoredFormat_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("bpp");
  QTest::newRow("MAIN 8 bpp") << "MAIN.bmp" << 487 << 306 << 8;
  QTest::newRow("LINEUP 4 bpp") << "LINEUP.bmp" << 32 << 32 << 4;
  QTest::newRow("LINEDOWN 4 bpp") << "LINEDOWN.bmp" << 32 << 32 << 4;
}

// Reads the 14-byte file header (size at 2, pixel offset at 10) and the info header (size at 14,
// width 18, height 22, depth 28, compression 30) straight from the bytes.
void ResourcesTest::bitmapStoredFormat() {
  QFETCH(QString, file);
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, bpp);
  const QByteArray b = Stored(file);
  // More than 54 = 14 + 40 bytes, so every header read below stays inside the array.
  QVERIFY(b.size() > 54);
  QVERIFY(b.startsWith("BM"));
  QCOMPARE(I32(b, 2), b.size());
  const int headerSize = I32(b, 14);
  QCOMPARE(headerSize, 40);
  QCOMPARE(I32(b, 18), width);
  QCOMPARE(I32(b, 22), height);  // positive: stored bottom-up
  QCOMPARE(int(U16(b, 28)), bpp);
  QCOMPARE(I32(b, 30), 0);  // uncompressed
  // The palette sits between the headers and the pixels at 4 bytes per entry and must hold 2^bpp
  // entries; at 4 bpp the pixels start at 14 + 40 + 64 = 118, and (118 - 54) / 4 = 16.
  const int paletteEntries = (I32(b, 10) - 14 - headerSize) / 4;
  QCOMPARE(paletteEntries, 1 << bpp);
  // Rows are padded to whole 32-bit words: MAIN gives (487*8 + 31)/32*4 = 488 bytes, so 488*306 =
  // 149328 pixel bytes; LINEUP gives 16 bytes per row, 512 in all.
  const int rowBytes = (width * bpp + 31) / 32 * 4;
  QCOMPARE(b.size() - I32(b, 10), rowBytes * height);
}

// Names that must not resolve: unknown, lower case (the lookup is case sensitive), an icon's name,
// empty, and a relative path.
void ResourcesTest::missingBitmap_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("unknown") << "NOPE";
  QTest::newRow("wrong case") << "main";
  QTest::newRow("an icon, not a bitmap") << "LOG1";
  QTest::newRow("empty") << "";
  QTest::newRow("a path") << "../leafpress/MAIN";
}

// LoadBitmap must throw lp::Error naming the resource; reaching QFAIL means it returned normally.
void ResourcesTest::missingBitmap() {
  QFETCH(QString, name);
  try {
    LoadBitmap(name);
    QFAIL("no error");
  } catch (const lp::Error& e) {
    QCOMPARE(QString::fromStdString(e.what()), "Resource " + name + " not found");
  }
}

// LOG1 to LOG7 are single-image icons: type 1 at offset 2, count 1 at 4, a 16x16 directory entry
// at 6 and 7, and the image offset at 18.
void ResourcesTest::iconFrames() {
  for (int frame = 1; frame <= 7; ++frame) {
    const QString name = QString("LOG%1").arg(frame);
    const QByteArray b = Stored(name + ".ico");
    QCOMPARE(U16(b, 2), quint16(1));
    QCOMPARE(U16(b, 4), quint16(1));
    QCOMPARE(int(uchar(b[6])), 16);
    QCOMPARE(int(uchar(b[7])), 16);
    const int at = I32(b, 18);
    // The image header's height is 32, twice the 16 rows, because the colour bitmap and the mask
    // are stacked; depth is 4 for frames 1 to 5 and 8 for frames 6 and 7.
    QCOMPARE(I32(b, at + 8), 32);  // colour bitmap and mask
    QCOMPARE(int(U16(b, at + 14)), frame <= 5 ? 4 : 8);

    // In the loaded image, transparency comes from the mask: alpha is 0 at the corner and 255 at
    // (7,7).
    const QList<QImage> images = LoadIconImages(name);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].size(), QSize(16, 16));
    QCOMPARE(qAlpha(images[0].pixel(0, 0)), 0);  // the mask cuts the corner away
    QCOMPARE(qAlpha(images[0].pixel(7, 7)), 255);
    const QIcon icon = LoadIcon(name);
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
  }
}

// Directory entries are 16 bytes each, starting at 6; byte 0 of an entry holds the width, and
// bytes 12 to 15 the image's offset. Each entry's width must match the width in its image header
// (at + 4).
void ResourcesTest::programIcon() {
  const QByteArray b = Stored("MAINICON.ico");
  QCOMPARE(U16(b, 2), quint16(1));
  const int count = U16(b, 4);
  QList<IconImageInfo> stored;
  for (int i = 0; i < count; ++i) {
    const int at = I32(b, 6 + 16 * i + 12);
    QCOMPARE(int(uchar(b[6 + 16 * i])), I32(b, at + 4));
    stored.append({I32(b, at + 4), U16(b, at + 14)});
  }
  // Four sizes, each in two depths; the file's order is not checked, since contains relies on
  // operator==.
  const QList<IconImageInfo> expected{{48, 8}, {48, 24}, {32, 4}, {32, 24},
                                      {24, 8}, {24, 24}, {16, 8}, {16, 24}};
  QCOMPARE(stored.size(), expected.size());
  for (const IconImageInfo& e : expected)
    QVERIFY2(stored.contains(e), qPrintable(QString::number(e.size)));

  // Every image, the 24-bit ones too, is transparent outside the page.
  const QList<QImage> images = LoadIconImages("MAINICON");
  // Every one of the eight images loads: the top-right corner is clear and the centre opaque, so
  // even the 24-bit images take their transparency from the mask.
  QCOMPARE(images.size(), 8);
  for (const QImage& im : images) {
    QCOMPARE(qAlpha(im.pixel(im.width() - 1, 0)), 0);
    QCOMPARE(qAlpha(im.pixel(im.width() / 2, im.height() / 2)), 255);
  }
  const QIcon icon = LoadIcon("MAINICON");
  // Eight images yield four distinct sizes; they are sorted by width so the comparison does not
  // depend on the order QIcon lists them in.
  QList<QSize> sizes = icon.availableSizes();
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize c) { return a.width() < c.width(); });
  QCOMPARE(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));
}

// Each cursor's name and the bit depth its single image is stored with.
void ResourcesTest::cursors_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("bpp");
  QTest::newRow("22 hand, 32-bit") << "VESK_22" << 32;
  QTest::newRow("44 arrow, monochrome") << "VESK_44" << 1;
  QTest::newRow("66 gold arrow, 16 colours") << "VESK_66" << 4;
  QTest::newRow("88 silver arrow, 16 colours") << "VESK_88" << 4;
}

void ResourcesTest::cursors() {
  QFETCH(QString, name);
  QFETCH(int, bpp);
  const QByteArray b = Stored(name + ".cur");
  // For a cursor the type at 2 is 2, and the entry's bytes 10 and 12 hold the hot spot instead of
  // planes and bit count; the image header has width 32 and height 64 (colour and mask).
  QCOMPARE(U16(b, 2), quint16(2));
  QCOMPARE(U16(b, 4), quint16(1));
  QCOMPARE(int(uchar(b[6])), 32);
  QCOMPARE(int(uchar(b[7])), 32);
  QCOMPARE(U16(b, 10), quint16(0));  // hot spot x
  QCOMPARE(U16(b, 12), quint16(0));  // hot spot y
  const int at = I32(b, 18);
  QCOMPARE(I32(b, at + 4), 32);
  QCOMPARE(I32(b, at + 8), 64);
  QCOMPARE(int(U16(b, at + 14)), bpp);
  // 32-bit pixels follow the 40-byte header at 4 bytes each, with alpha in the fourth byte; all
  // 1024 pixels are checked.
  if (bpp == 32) {
    // Each pixel fully opaque or fully clear.
    for (int i = 0; i < 32 * 32; ++i) {
      const int alpha = uchar(b[at + 40 + 4 * i + 3]);
      QVERIFY2(alpha == 0 || alpha == 255, qPrintable(QString::number(i)));
    }
  }

  QCursor cursor;
  // LoadCursor fills the cursor passed in and returns true; its hot spot must match the
  // directory's (0,0).
  QVERIFY(LoadCursor(name, &cursor));
  QCOMPARE(cursor.hotSpot(), QPoint(0, 0));
  const QImage image = cursor.pixmap().toImage();
  QCOMPARE(image.size(), QSize(32, 32));
  QCOMPARE(qAlpha(image.pixel(0, 0)), 255);  // the tip is at the hot spot
  QCOMPARE(qAlpha(image.pixel(31, 0)), 0);   // clear around the pointer
  QCOMPARE(qAlpha(image.pixel(0, 31)), 0);
}

// An edge pixel is an opaque one with at least one of its four neighbours clear or off the image,
// so opaque pixels on the border count too. Each edge pixel must have a grey level below 80, and
// more than 40 edges are needed, so a tiny or empty hand cannot pass.
void ResourcesTest::handOutlinedAllRound() {
  // The near-white glove must keep its shape on near-white button faces: every pixel on the
  // edge of the hand, the hot spot included, is dark.
  QCursor cursor;
  QVERIFY(LoadCursor("VESK_22", &cursor));
  // The conversion makes pixel() report real alpha whatever format the pixmap held.
  const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  auto opaque = [&image](int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           qAlpha(image.pixel(x, y)) == 255;
  };
  int edge = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (!opaque(x, y)) continue;
      if (opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1)) continue;
      ++edge;
      QVERIFY2(qGray(image.pixel(x, y)) < 80, qPrintable(QString("%1,%2").arg(x).arg(y)));
    }
  QVERIFY(edge > 40);
  QVERIFY(qGray(image.pixel(0, 0)) < 80);
}

void ResourcesTest::cursorHotSpotFromDirectory() {
  // The hot spot comes from the directory entry, whatever the image holds.
  QByteArray b = Stored("VESK_66.cur");
  // Writes x = 5, y = 9 into the copy's directory entry only; the parsed entry must report them
  // and depth 4.
  qToLittleEndian<quint16>(5, reinterpret_cast<uchar*>(b.data()) + 10);
  qToLittleEndian<quint16>(9, reinterpret_cast<uchar*>(b.data()) + 12);
  const auto dir = lp::res::detail::ParseIconDirectory(b);
  QVERIFY(dir);
  QVERIFY(dir->cursor);
  QCOMPARE(dir->entries.size(), 1);
  QCOMPARE(dir->entries[0].hotSpot, QPoint(5, 9));
  QCOMPARE(dir->entries[0].depth, 4);

  // A directory pointing past the end of the file is no cursor.
  qToLittleEndian<quint32>(quint32(b.size()), reinterpret_cast<uchar*>(b.data()) + 18);
  QVERIFY(!lp::res::detail::ParseIconDirectory(b));
  QVERIFY(!lp::res::detail::ParseIconDirectory(QByteArray()));
}

// Unknown names and cursor names give a null QIcon, and unknown names give an empty image list.
// LoadCursor returns false and leaves its target untouched, which the I-beam shape kept at the end
// shows.
void ResourcesTest::missingIconsAndCursors() {
  QVERIFY(LoadIcon("LOG8").isNull());
  QVERIFY(LoadIcon("VESK_22").isNull());  // a cursor, not an icon
  QVERIFY(LoadIconImages("NOPE").isEmpty());
  QCursor cursor(Qt::IBeamCursor);
  QVERIFY(!LoadCursor("VESK_11", &cursor));
  QVERIFY(!LoadCursor("MAINICON", &cursor));
  QCOMPARE(cursor.shape(), Qt::IBeamCursor);  // left as it was
}

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
