#pragma once
// Alt with a button's underlined letter, whichever keyboard layout is active: the Russian
// letters of the captions are also taken from the Latin letters on the same keys.
#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace lp {

// The Latin character on the key that carries a Russian letter (ЙЦУКЕН over QWERTY), in lower
// case; 0 for a character on no such key.
char16_t LatinKeyOf(QChar russian);

// Clicks the buttons of a window when Alt is pressed with the Latin key under their mnemonic's
// Russian letter. Qt matches the Russian letter itself while a Russian layout is active; under a
// Latin one that key reports its Latin letter, which Qt would not match.
class LayoutMnemonics : public QObject {
public:
  explicit LayoutMnemonics(QWidget* window);
  void add(QAbstractButton* button);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QWidget* window_;
  QList<QPointer<QAbstractButton>> buttons_;
};

}  // namespace lp
