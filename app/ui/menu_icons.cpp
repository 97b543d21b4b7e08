#include "app/ui/menu_icons.h"

#include <QApplication>
#include <QMenu>
#include <QProxyStyle>

namespace menu_icons {

namespace {

// Qt lays a row's label out after the widest icon and this much more,
// counted from the row's padding, while the icon stands from its edge.
constexpr int kLabelSlack = 4;

// The application's style with one small icon size: the style sheet's style
// over it asks for that size, without naming the menu, when it draws a row.
class IconSizeStyle final : public QProxyStyle {
 public:
  IconSizeStyle(int size, QObject* owner) : QProxyStyle(QApplication::style()->name()), size_(size) {
    setParent(owner);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_SmallIconSize) {
      return size_;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int size_;
};

}  // namespace

void lay(QMenu* menu, int size, int inset, int gap) {
  menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu { icon-size: %1px; }\n"
                                                          "QMenu::item { padding-left: %2px; }\n"
                                                          "QMenu::icon { position: relative; left: %3px; }\n")
                                               .arg(QString::number(size), QString::number(inset + gap - kLabelSlack),
                                                    QString::number(inset)));
  menu->setStyle(new IconSizeStyle(size, menu));
}

}  // namespace menu_icons
