#include "controls/mnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace lp {
namespace {

// The Russian layout's letters in the order of the keys' Latin ones below.
constexpr char16_t kRussian[] = u"йцукенгшщзхъфывапролджэячсмитьбюё";
constexpr char16_t kLatin[] = u"qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
static_assert(sizeof kRussian == sizeof kLatin);

QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1];
    ++i;  // "&&" is a plain "&"
  }
  return {};
}

}  // namespace

char16_t LatinKeyOf(QChar russian) {
  const char16_t c = russian.toLower().unicode();
  for (size_t i = 0; kRussian[i]; ++i)
    if (kRussian[i] == c) return kLatin[i];
  return 0;
}

LayoutMnemonics::LayoutMnemonics(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

void LayoutMnemonics::add(QAbstractButton* button) {
  buttons_.append(button);
}

bool LayoutMnemonics::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(e);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window_ || !window_->isActiveWindow()) return false;
  for (const QPointer<QAbstractButton>& b : buttons_) {
    if (!b || !b->isVisible() || !b->isEnabled()) continue;
    const char16_t latin = LatinKeyOf(MnemonicOf(b->text()));
    if (latin == 0 || key->key() != int(QChar(latin).toUpper().unicode())) continue;
    b->animateClick();  // as Qt's own mnemonic does
    return true;
  }
  return false;
}

}  // namespace lp
