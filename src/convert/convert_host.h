#pragma once
// What a conversion run needs from its surroundings (the window, or a terminal): status,
// progress, messages and the preview, with the texts it shows.
#include <cstdint>
#include <string>

#include "convert/colors.h"

namespace lp {

enum class MsgKind {
  Error,        // error icon, OK
  Question,     // question icon, Yes and No
  Information,  // information icon, OK
};

enum class MsgResult { Ok, Yes, No, Cancel };

// Texts are UTF-8; paths are bytes in the file system's encoding.
class ConvertHost {
public:
  virtual ~ConvertHost() = default;
  virtual void setStatus(const std::string& text) = 0;
  virtual void setProgressMax(std::int64_t max) = 0;
  virtual void setProgressPos(std::int64_t pos) = 0;
  virtual void setConvertEnabled(bool enabled) = 0;
  virtual std::string sourceText() = 0;
  virtual std::string destText() = 0;
  virtual MsgResult messageBox(const std::string& text, const std::string& caption,
                               MsgKind kind) = 0;
  virtual void processMessages() = 0;
  virtual void setHourglass(bool on) = 0;
  virtual void loadPreview(const std::string& path) = 0;
  virtual void beginPreviewUpdate() = 0;
  virtual void endPreviewUpdate() = 0;
  virtual void colorizePreview(TColor text, TColor tag, TColor value) = 0;
  virtual void pointViewerAtPage() = 0;
  // Asked each time events have been handled: true stops the run (the window was closed).
  virtual bool cancelRequested() { return false; }
  // How far the reading of a source of known size has come, about once a frame while it lasts.
  virtual void showReading(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

namespace texts {
inline constexpr const char* kStatusConverting = "Процесс конвертации ...";
inline constexpr const char* kStatusReading = "Чтение HTML-документа ... ЖДИТЕ ...";
inline constexpr const char* kStatusIdle = "Жду команды:";
inline constexpr const char* kNoSourceText =
    "Исходный файл, неопределенный или не существует.\n\rSource file unspecified or doesn't exist.";
inline constexpr const char* kOverwriteQuestionText =
    "Файл уже существует. Вы уверены, что хотите перезаписать его?\n\rDestination file exists. Are "
    "You sure to overwrite?";
inline constexpr const char* kConvertedText =
    "Файл удачно отконвертирован / File convertion finished.";
inline constexpr const char* kCaptionWarning = "Внимание / Error";
inline constexpr const char* kCaptionDone = "Готово шеф / Done";
}  // namespace texts

}  // namespace lp
