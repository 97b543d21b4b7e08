#pragma once

class QMenu;
class QToolButton;

// Drop-down menus that outlive the button they drop from while they are open.
namespace kept_menu {

// Makes `menu` the drop-down of `button`. The part of a screen that holds the
// button may be made anew by a late answer while the user has the menu open:
// the open menu then stays open over the screen, where dialogs opened from
// such a part stand (dialog_end::ownerFor), until the user closes it, and
// goes once it is closed. A closed menu goes with its button. The menu's
// items act through the menu, so connect them with the menu as their context,
// not the button or the part that holds it.
void attach(QToolButton* button, QMenu* menu);

}  // namespace kept_menu
