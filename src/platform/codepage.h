#pragma once
// The ANSI code page of files and texts: windows-1251.
#include <QByteArrayView>
#include <QString>

namespace lp {

// Decodes windows-1251 bytes; every byte gives exactly one character (0x98, unassigned in the
// code page, passes through as U+0098).
QString DecodeCp1251(QByteArrayView bytes);

}  // namespace lp
