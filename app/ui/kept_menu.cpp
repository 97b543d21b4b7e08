#include "app/ui/kept_menu.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "app/ui/dialog_end.h"

namespace kept_menu {

void attach(QToolButton* button, QMenu* menu) {
  menu->setParent(button, menu->windowFlags());
  button->setMenu(menu);
  QPointer<QToolButton> owner(button);
  // While open, the menu stands over the screen rather than in the button,
  // which may go meanwhile.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, owner] {
    if (owner && menu->parentWidget() == owner) {
      menu->setParent(dialog_end::ownerFor(owner), menu->windowFlags());
    }
  });
  // Out of its button, it goes with the button: once the button is gone and
  // the menu is closed.
  QObject::connect(button, &QObject::destroyed, menu, [menu] {
    if (!menu->isVisible()) {
      menu->deleteLater();
    }
  });
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, owner] {
    if (!owner) {
      menu->deleteLater();
    }
  });
}

}  // namespace kept_menu
