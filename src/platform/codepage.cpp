/*
 * Decodes windows-1251 text with Qt's own decoder when it is available and gives one character per
 * byte, and otherwise with an iconv loop that passes bytes it cannot convert through by value.
 */
#include "platform/codepage.h"

#include <QStringDecoder>

#include <iconv.h>
#include <cerrno>
#include <cstring>

namespace lp {
namespace {

// glibc's table leaves 0x98 unassigned; every other byte converts.
QString DecodeWithIconv(QByteArrayView bytes) {
  QString out;
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a converter, keep the text readable as Latin-1 rather than lose it.
    return QString::fromLatin1(bytes);
  }
  // One UTF-16 unit per input byte is enough room, since each byte yields one unit.
  out.resize(bytes.size());
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = static_cast<size_t>(bytes.size());
  char* outPtr = reinterpret_cast<char*>(out.data());
  size_t outLeft = static_cast<size_t>(out.size()) * sizeof(QChar);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    // Only an unconvertible byte is handled here; any other failure ends the loop, keeping what
    // was converted so far.
    if (errno != EILSEQ || outLeft < sizeof(QChar)) break;
    // Such a byte becomes the character of the same value, so 0x98 gives U+0098.
    const char16_t c = static_cast<unsigned char>(*in);
    std::memcpy(outPtr, &c, sizeof c);
    outPtr += sizeof c;
    outLeft -= sizeof c;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.truncate(
      static_cast<qsizetype>((outPtr - reinterpret_cast<char*>(out.data())) / sizeof(QChar)));
  return out;
}

}  // namespace

QString DecodeCp1251(QByteArrayView bytes) {
  if (bytes.isEmpty()) return QString();
  QStringDecoder decoder("windows-1251");
  if (decoder.isValid()) {
    QString text = decoder.decode(bytes);
    // If the decoder dropped or merged bytes, the length check sends the text to iconv instead.
    if (!decoder.hasError() && text.size() == bytes.size()) return text;
  }
  return DecodeWithIconv(bytes);
}

}  // namespace lp
