#pragma once

#include <QString>

class QAction;

// Gives a menu entry the name assistive technology reads for it, where the
// entry's label alone does not say what choosing it does ("다이어리" in a menu
// of things to make reads "다이어리 만들기"). The label the menu shows stays.
// Set it before the menu is first read by assistive technology.
void setMenuEntryName(QAction* action, const QString& name);
