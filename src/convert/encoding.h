#pragma once
// Which of the two encodings a text is taken to be in. The run moves bytes and never re-encodes;
// the encoding only decides what the page declares and how the preview decodes it.
#include <string_view>

namespace lp {

enum class TextEncoding { Windows1251, Utf8 };

// Utf8 when the bytes up to the first NUL are valid UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short at the end) and hold at least one byte of 0x80
// or above; Windows1251 otherwise, plain ASCII included. A byte-order mark is just valid UTF-8.
TextEncoding DetectEncoding(std::string_view bytes);

// The name a page declares: "utf-8" or "windows-1251".
std::string_view CharsetName(TextEncoding encoding);

}  // namespace lp
