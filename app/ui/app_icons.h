#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include "app/ui/app_design.h"

class QPainter;
class QToolButton;
class QWidget;

// The app's line icons, drawn in code so that they take the theme's colours.
enum class AppIcon {
  Minimize,
  Maximize,
  Restore,
  Close,
  DarkMode,   // a moon
  LightMode,  // a sun
  Account,    // a person in an outlined circle
  Apple,
  Document,
  Menu,
  Folder,
  Login,          // an arrow into a door
  CloudOff,       // a cloud struck through
  Dashboard,      // four tiles
  History,        // a clock with a turning arrow
  Star,           // outlined
  LastPage,       // a chevron against a bar
  Adjust,         // a target circle
  TrendingUp,     // a rising line
  Article,        // lines on a page
  EventNote,      // a calendar with lines
  Calendar,       // a calendar with a grid
  LinkOff,        // a broken link
  Back,           // an arrow to the left
  Extension,      // a puzzle piece
  OpenInBrowser,  // a window with an arrow out of it
  Sync,           // two turning arrows
  CheckCircle,    // a tick in a circle
  Copy,           // two stacked sheets
  Info,           // an "i" in an outlined circle
  Error,          // an exclamation mark in a circle
  Computer,       // a monitor on a stand
  Cloud,
  Note,        // a sticky note with a folded corner
  Add,         // a plus
  AddCard,     // a card with a plus at its corner
  Help,        // a question mark in a circle
  Settings,    // a gear
  Group,       // two people
  Refresh,     // a circling arrow
  Edit,        // a pencil
  Delete,      // a bin
  Search,      // a magnifier
  SearchOff,   // a magnifier struck through
  Forward,     // an arrow to the right
  FilterOff,   // a funnel struck through
  Upload,      // an arrow up out of a tray
  More,        // three dots in a column
  FirstPage,   // a bar against a chevron
  ExpandMore,  // a chevron down
  MenuBook,    // an open book
  ExpandLess,  // a chevron up
  StarFilled,
  Filter,        // a funnel
  FilterFilled,  // a filled funnel
  Check,         // a tick
  ChevronLeft,
  ChevronRight,
  TextSize,        // a large and a small letter T
  ArrowDropDown,   // a small filled triangle down
  Swipe,           // a finger under a two-way arrow
  OpenInFull,      // two arrows out to the corners
  Remove,          // a minus
  GroupAdd,        // a person and a plus
  CloudDownload,   // a cloud with an arrow down
  DriveFileMove,   // a folder with an arrow
  Mail,            // an envelope
  Logout,          // an arrow out of a door
  ManageAccounts,  // a person and a gear
  EventAvailable,  // a calendar with a tick
  Book,            // a closed book
  List,            // bullets and lines
  Link,            // two joined chain links
  Flag,            // a pennant on a pole
  PendingActions,  // a clipboard with a clock
  File,            // a blank page with a folded corner
  VerifiedUser,    // a shield with a tick
  Tune,            // three slider tracks with their knobs
  FormatQuote,     // a pair of closing quotation marks
  AccountTree,     // three boxes joined as a branching tree
  ArrowTurnLeft,   // an arrow going down, then turning to the left
  ArrowTurnRight,  // an arrow going down, then turning to the right
  Checklist,       // two ticks, each before a line
  Compare,         // a picture split in two halves by a bar
  Save,            // a floppy disk
  PlayArrow,       // a triangle pointing right
  Stop,            // a square
  // The reader's header and fallback pages.
  Lock,        // a padlock
  FindInPage,  // a page with a magnifier over it
};

void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color);
[[nodiscard]] QIcon appIcon(AppIcon icon, const QColor& color, int size);
// The icon in the role's colour of the theme in effect whenever it is painted:
// a button or menu holding it follows a theme switch by itself.
[[nodiscard]] QIcon appIcon(AppIcon icon, ColorRole role);
// A flat icon button with the icon in the muted content colour; `tip` is its
// tooltip and accessible name, `key` its object name.
QToolButton* appIconButton(AppIcon icon, const QString& tip, const QString& key, QWidget* parent = nullptr);

// The app's image assets by name ("assets/google-g.png",
// "assets/mcp-providers/claude.png" ...), as pixmaps of the given logical size.
// An unknown name gives a null pixmap.
[[nodiscard]] QPixmap appAsset(const QString& name, int size, qreal devicePixelRatio = 1.0);
