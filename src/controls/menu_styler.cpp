#include "controls/menu_styler.h"

#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace lp {

class MenuStyler::Style : public QProxyStyle {
public:
  explicit Style(const MenuStyler* owner) : owner_(owner) {}

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    switch (m) {
      case PM_MenuPanelWidth:
        return 1;
      case PM_MenuHMargin:
      case PM_MenuVMargin:
        return 0;
      default:
        return QProxyStyle::pixelMetric(m, opt, w);
    }
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
    if (pe == PE_PanelMenu) {
      p->fillRect(opt->rect, owner_->menu_);
      p->fillRect(QRect(opt->rect.topLeft(), QSize(kGutterWidth + 1, opt->rect.height())),
                  owner_->gutter_);
    }
    if (pe == PE_PanelMenu || pe == PE_FrameMenu) {
      p->setPen(opt->palette.color(QPalette::Dark));
      p->setBrush(Qt::NoBrush);
      p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
      return;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                   const QWidget* w) const override {
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (!mi || (ce != CE_MenuItem && ce != CE_MenuEmptyArea)) {
      QProxyStyle::drawControl(ce, opt, p, w);
      return;
    }
    const QRect r = mi->rect;
    p->save();
    p->fillRect(r, owner_->menu_);
    if (ce == CE_MenuEmptyArea) {
      p->restore();
      return;
    }
    const QRect gutter(r.left(), r.top(), kGutterWidth, r.height());
    p->fillRect(gutter, owner_->gutter_);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
      const int y = r.center().y();
      p->setPen(mi->palette.color(QPalette::Dark));
      p->drawLine(gutter.right() + 4, y, r.right() - 2, y);
      p->restore();
      return;
    }
    if (mi->state & State_Selected) {
      p->fillRect(r, owner_->selected_);
      p->setPen(Qt::black);
      p->setBrush(Qt::NoBrush);
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const bool enabled = mi->state & State_Enabled;
    if (!mi->icon.isNull()) {
      const QRect ir(gutter.center() - QPoint(7, 7), QSize(16, 16));
      mi->icon.paint(p, ir, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    const QString label = mi->text.section(u'\t', 0, 0);
    const QString shortcut = mi->text.section(u'\t', 1);
    const QRect tr = r.adjusted(kGutterWidth + 6, 0,
                                -(mi->menuItemType == QStyleOptionMenuItem::SubMenu ? 18 : 8), 0);
    p->setFont(mi->font);
    p->setPen(enabled ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p->drawText(tr, flags | Qt::AlignLeft, label);
    if (!shortcut.isEmpty()) p->drawText(tr, flags | Qt::AlignRight, shortcut);
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
      QStyleOption arrow(*opt);
      arrow.rect = QRect(r.right() - 14, r.top(), 10, r.height());
      proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, p, w);
    }
    p->restore();
  }

  QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& sz,
                         const QWidget* w) const override {
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (ct != CT_MenuItem || !mi) return QProxyStyle::sizeFromContents(ct, opt, sz, w);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) return QSize(kGutterWidth + 16, 7);
    const QFontMetrics fm(mi->font);
    const QString label = mi->text.section(u'\t', 0, 0);
    const QString shortcut = mi->text.section(u'\t', 1);
    int width = kGutterWidth + 6 + fm.horizontalAdvance(QString(label).remove(u'&')) + 8;
    if (!shortcut.isEmpty()) width += 24 + fm.horizontalAdvance(shortcut);
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) width += 10;
    return QSize(width, std::max(fm.height() + 8, 20));
  }

private:
  const MenuStyler* owner_;
};

MenuStyler::MenuStyler() : style_(std::make_unique<Style>(this)) {}

MenuStyler::~MenuStyler() {
  for (const Attached& a : menus_) {
    if (!a.menu) continue;
    a.menu->setStyle(nullptr);
    a.menu->setFont(a.hadFont ? a.oldFont : QFont());
  }
}

void MenuStyler::setFontName(const QString& family) {
  font_.setFamily(family);
  applyFont();
}

void MenuStyler::setFontSize(int points) {
  font_.setPointSize(points);
  applyFont();
}

void MenuStyler::applyFont() {
  for (const Attached& a : menus_)
    if (a.menu) a.menu->setFont(font_);
}

void MenuStyler::repaint() {
  for (const Attached& a : menus_)
    if (a.menu) a.menu->update();
}

void MenuStyler::attach(QMenu* menu) {
  if (!menu) return;
  for (const Attached& a : menus_)
    if (a.menu == menu) return;
  menus_.append({menu, menu->font(), menu->testAttribute(Qt::WA_SetFont)});
  menu->setStyle(style_.get());
  menu->setFont(font_);
}

}  // namespace lp
