#pragma once

class QMenu;

// How a menu's rows lay out their icons.
namespace menu_icons {

// Draws the icons of `menu`'s rows at `size` px, `inset` px from the row's
// edge and `gap` px before the label. Call it after the menu's own style
// sheet is set: it adds to that sheet. A style sheet's "icon-size" on a menu
// alone changes only the size the menu reports: its rows are still drawn at
// the style's own small size, with the label after a gap of Qt's choosing.
void lay(QMenu* menu, int size, int inset, int gap);

}  // namespace menu_icons
