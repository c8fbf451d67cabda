#pragma once
// Owner-drawn look for popup menus: entries in the menu colour with a gutter strip on the
// left, the highlighted entry in the selection colour inside a black one-pixel frame, black
// text (grey when disabled), shortcuts right-aligned, separators in the button-shadow colour.
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;

namespace lp {

// A QObject without a parent, so that its owner may hold it as any other object.
class MenuStyler : public QObject {
  Q_OBJECT
public:
  MenuStyler();
  ~MenuStyler() override;  // attached menus that still exist get their own style and font back

  void setSelectedColor(const QColor& c) {
    selected_ = c;
    repaint();
  }
  void setGutterColor(const QColor& c) {
    gutter_ = c;
    repaint();
  }
  void setMenuColor(const QColor& c) {
    menu_ = c;
    repaint();
  }
  void setFontName(const QString& family);
  void setFontSize(int points);
  QColor selectedColor() const { return selected_; }
  QColor gutterColor() const { return gutter_; }
  QColor menuColor() const { return menu_; }
  QFont font() const { return font_; }

  // From now on the menu paints and measures its entries with these settings.
  void attach(QMenu* menu);

  static constexpr int kGutterWidth = 22;

private:
  class Style;
  struct Attached {
    QPointer<QMenu> menu;
    QFont oldFont;
    bool hadFont;
  };
  void applyFont();
  void repaint();

  QColor selected_{Qt::yellow};
  QColor gutter_{Qt::lightGray};
  QColor menu_{Qt::white};
  QFont font_;
  std::unique_ptr<Style> style_;
  QList<Attached> menus_;
};

}  // namespace lp
