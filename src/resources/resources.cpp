#include "resources/resources.h"

#include <QFile>
#include <QPixmap>
#include <QSysInfo>

#include <algorithm>

#include "convert/errors.h"
#include "resources/icon_file.h"
#include "version.h"

namespace lp::res {
namespace {

struct TextEntry {
  int id;
  const char* text;  // UTF-8
};

// The string table (text 12 is made at run time).
constexpr TextEntry kTexts[] = {
    {1, "Выбор файла"},
    {2, "&Файл HTML ..."},
    {3, "Конвертировать"},
    {4, "О программе"},
    {5, "Текстовый файл для конвертации:"},
    {6, "HTML - файл после конвертации:"},
    {7, "Просмотр"},
    {8,
     "Очень простая утилита преобразования текста в HTML.\n"
     "The very simple utility of transformation(conversion) of the text in HTML."},
    {10,
     "Посвящается всем програмистам, оставшимся в\n"
     "живых после бессонных ночей, километров\n"
     "выкуренных сигарет и эшелонов выпитого пива."},
    {11, "&Оки Доки"},
    {13, "Справка  / Help the program"},
    {14, "-Свернуть-\n-Minimize-"},
    {15, "-Закрыть-\n-Exit-"},
};

constexpr int kSystemInfoText = 12;

QString SystemInfo() {
  return QStringLiteral("LeafPress, версия / version %1\nQt %2, %3")
      .arg(QString::fromLatin1(kVersion), QString::fromLatin1(qVersion()),
           QSysInfo::prettyProductName());
}

// Resource names are plain identifiers; anything else (a path, an empty name) is not one.
bool IsResourceName(const QString& name) {
  return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
  });
}

QString ResourcePath(const QString& name, const char* extension) {
  return QStringLiteral(":/leafpress/") + name + QLatin1Char('.') + QLatin1String(extension);
}

QByteArray ReadResource(const QString& name, const char* extension) {
  if (!IsResourceName(name)) return {};
  QFile f(ResourcePath(name, extension));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

QString CutText(const QString& text) {
  return text.left(kMaxTextLength);
}

QString LoadText(int id) {
  if (id == kSystemInfoText) return CutText(SystemInfo());
  for (const TextEntry& e : kTexts)
    if (e.id == id) return CutText(QString::fromUtf8(e.text));
  return {};
}

QImage LoadBitmap(const QString& name) {
  QImage image;
  if (!IsResourceName(name) || !image.load(ResourcePath(name, "bmp"), "BMP"))
    throw Error("Resource " + name.toStdString() + " not found");
  return image;
}

QList<QImage> LoadIconImages(const QString& name) {
  const QByteArray file = ReadResource(name, "ico");
  const auto dir = detail::ParseIconDirectory(file);
  QList<QImage> images;
  if (!dir || dir->cursor) return images;
  for (int i = 0; i < dir->entries.size(); ++i) {
    QImage image = detail::ReadIconImage(file, *dir, i);
    if (!image.isNull()) images.append(image);
  }
  return images;
}

QIcon LoadIcon(const QString& name) {
  const QByteArray file = ReadResource(name, "ico");
  const auto dir = detail::ParseIconDirectory(file);
  QIcon icon;
  if (!dir || dir->cursor) return icon;
  // Images of one size replace each other in a QIcon: adding them from the shallowest up
  // keeps the deepest, the one a true-colour screen shows.
  QList<int> order;
  for (int i = 0; i < dir->entries.size(); ++i) order.append(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return dir->entries[a].depth < dir->entries[b].depth; });
  for (int i : order) {
    const QImage image = detail::ReadIconImage(file, *dir, i);
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

bool LoadCursor(const QString& name, QCursor* out) {
  const QByteArray file = ReadResource(name, "cur");
  const auto dir = detail::ParseIconDirectory(file);
  if (!dir || !dir->cursor) return false;
  const QImage image = detail::ReadIconImage(file, *dir, 0);
  if (image.isNull()) return false;
  const QPoint hot = dir->entries[0].hotSpot;
  *out = QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
  return true;
}

QString RunStageText(RunStage stage) {
  switch (stage) {
    case RunStage::Converting:
      return QString::fromUtf8("Процесс конвертации ...");
    case RunStage::LoadingPreview:
      return QString::fromUtf8("Чтение HTML-документа ... ЖДИТЕ ...");
    case RunStage::Idle:
      break;
  }
  return QString::fromUtf8("Жду команды:");
}

RunMessageWords RunMessageText(RunMessage message) {
  switch (message) {
    case RunMessage::NoSource:
      return {QString::fromUtf8("Исходный файл, неопределенный или не существует.\n\r"
                                "Source file unspecified or doesn't exist."),
              WarningCaption()};
    case RunMessage::ConfirmOverwrite:
      return {QString::fromUtf8("Файл уже существует. Вы уверены, что хотите перезаписать его?\n\r"
                                "Destination file exists. Are You sure to overwrite?"),
              WarningCaption()};
    case RunMessage::Converted:
      break;
  }
  return {QString::fromUtf8("Файл удачно отконвертирован / File convertion finished."),
          QString::fromUtf8("Готово шеф / Done")};
}

QString WarningCaption() {
  return QString::fromUtf8("Внимание / Error");
}

QString LinkTargetText(const QString& target) {
  return QString::fromUtf8("Это ссылка на / A link to: %1").arg(target);
}

}  // namespace lp::res

namespace lp {

QRegion MakeWindowRegion(QImage& bitmap) {
  // Every pixel from here on is its displayed colour, three bytes each.
  bitmap.convertTo(QImage::Format_RGB888);
  const int w = bitmap.width(), h = bitmap.height();
  QRegion region(0, 0, w, h);
  uchar key[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y) {
    const uchar* row = bitmap.constScanLine(y);
    if (y == 0) std::copy(row, row + 3, key);
    int runStart = -1;
    for (int x = 0; x < w; ++x) {
      const uchar* px = row + std::ptrdiff_t{3} * x;
      const bool isKey = px[0] == key[0] && px[1] == key[1] && px[2] == key[2];
      if (isKey) {
        if (runStart < 0) runStart = x;
      } else if (runStart >= 0) {
        region -= QRect(runStart, y, x - runStart, 1);
        runStart = -1;
      }
    }
    if (runStart >= 0) region -= QRect(runStart, y, w - runStart, 1);
  }
  return region;
}

}  // namespace lp
