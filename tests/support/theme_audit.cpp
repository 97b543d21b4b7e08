/*
 * Judges a picture of a widget tree by text contrast, share of light pixels and doubled object
 * names, gathering one line per fault in a list the three checks share. The contrast check walks
 * the widgets, collects the text of each, clips it to what the root shows and samples the picture
 * there for the background. Text colours come from palettes, tabs and models, not from pixels, so
 * the widgets must still be in the state that was pictured. Geometry is in logical pixels and is
 * scaled by the picture's device pixel ratio before a pixel is read.
 */
#include "theme_audit.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QProgressBar>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

namespace test_support {

namespace {

// WCAG AA: normal text 4.5:1; large text (18 pt, or 14 pt bold) 3:1.
constexpr double kNormalTextRatio = 4.5;
constexpr double kLargeTextRatio = 3.0;
constexpr qreal kLargePoints = 18.0;
constexpr qreal kLargeBoldPoints = 14.0;
// Widgets whose visible part is smaller than this show no readable text.
constexpr int kSmallestSide = 4;
// Item views can hold many rows; the ones past this many are not looked at.
constexpr int kMostRows = 400;
// Pixels sampled per area when finding the background colour.
constexpr int kSamplesPerArea = 6000;

// One piece of text with the look it is drawn in. A tab bar or item view yields several, other
// widgets at most one. The colour may be translucent; it is blended with the background just
// before measuring.
struct TextItem {
  QRect rect;  // in the widget's coordinates
  QString text;
  QColor color;
  QFont font;
};

// Turns an sRGB channel from 0 to 1 into linear light, as the luminance weights need: 0.5 becomes
// about 0.214.
double channel(double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Blends by the alpha of the top colour and takes the bottom one as opaque. Half-transparent black
// on white becomes mid grey, with a contrast near 4:1 instead of the 21:1 its bare channels would
// give.
QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool isLarge(const QFont& font) {
  qreal points = font.pointSizeF();
  if (points <= 0) {
    // A font sized in pixels reports a point size of -1, so it is converted at 96 pixels per inch:
    // 24 px is 18 points and large at any weight, 19 px is 14.25 points and large only when bold.
    points = font.pixelSize() * 72.0 / 96.0;
  }
  return points >= kLargePoints || (points >= kLargeBoldPoints && font.weight() >= QFont::Bold);
}

QColor foreground(const QWidget* widget) { return widget->palette().color(widget->foregroundRole()); }

// The rendered colour that covers most of the area: the background the text sits on.
QColor dominantColor(const QImage& picture, const QRect& area) {
  // The same step both ways keeps the sample count near the target: a 600 by 400 area gives a step
  // of 6 and 100 * 67 = 6700 samples. Small areas get a step of 1, so every pixel is read.
  const int step = std::max(1, static_cast<int>(std::sqrt(double(area.width()) * area.height() / kSamplesPerArea)));
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); y += step) {
    for (int x = area.left(); x <= area.right(); x += step) {
      counts[picture.pixel(x, y) | 0xFF000000u] += 1;
    }
  }
  QRgb best = 0xFF000000u;
  // Starts below any count so the first colour is taken. On a tie the colour the hash yields first
  // stays, and that order is not fixed.
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor::fromRgb(best);
}

// The order of the casts matters: a QToolButton is also a QAbstractButton, so it has to be tested
// first or its icon rule would be passed over. The "text" property is asked last, for classes that
// match none of the casts. Blank text is dropped in add, so callers need not test for it.
QList<TextItem> textItems(const QWidget* widget) {
  QList<TextItem> items;
  const auto add = [&](const QRect& rect, const QString& text, const QColor& color) {
    if (!text.trimmed().isEmpty()) {
      items.append({rect, text, color, widget->font()});
    }
  };
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->pixmap().isNull()) {
      add(label->contentsRect(), label->text(), foreground(label));
    }
  } else if (const auto* tool = qobject_cast<const QToolButton*>(widget)) {
    // A tool button set to show just its icon still draws its text when it has no icon.
    if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull()) {
      add(tool->rect(), tool->text(), foreground(tool));
    }
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    add(button->rect(), button->text(), foreground(button));
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    // An empty field shows its placeholder, which has a palette colour of its own and so is
    // measured by that one.
    if (edit->text().isEmpty()) {
      add(edit->rect(), edit->placeholderText(), edit->palette().color(QPalette::PlaceholderText));
    } else {
      // In the other echo modes fixed dots stand in for the content, so a fault line does not
      // quote what was typed.
      add(edit->rect(), edit->echoMode() == QLineEdit::Normal ? edit->text() : QStringLiteral("••••"),
          edit->palette().color(QPalette::Text));
    }
  } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    // An editable combo box shows its text in a child QLineEdit, which the walk over the widgets
    // meets by itself.
    if (!combo->isEditable()) {
      add(combo->rect(), combo->currentText(), foreground(combo));
    }
  } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
    for (int i = 0; i < tabs->count(); ++i) {
      const QColor color = tabs->tabTextColor(i).isValid() ? tabs->tabTextColor(i) : foreground(tabs);
      add(tabs->tabRect(i), tabs->tabText(i), color);
    }
  } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    // The viewport's area leaves out the frame and scroll bars, so their colours do not count as
    // background. The whole document is one item, even if just part of it is in view.
    add(plain->viewport()->geometry(), plain->toPlainText(), plain->palette().color(QPalette::Text));
  } else if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
    add(rich->viewport()->geometry(), rich->toPlainText(), rich->palette().color(QPalette::Text));
  } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
    const QAbstractItemModel* model = view->model();
    const QWidget* viewport = view->viewport();
    // visualRect answers in the viewport's coordinates, while a TextItem is in the view's; this
    // offset leads from one to the other.
    const QPoint offset = viewport->geometry().topLeft();
    for (int row = 0; model != nullptr && row < std::min(model->rowCount(view->rootIndex()), kMostRows); ++row) {
      const QModelIndex index = model->index(row, 0, view->rootIndex());
      // Rows scrolled out of view end up with an empty rectangle and are skipped.
      const QRect shown = view->visualRect(index).intersected(viewport->rect());
      if (shown.isEmpty()) {
        continue;
      }
      // A colour set by the model goes before the palette's. Without one the variant is invalid,
      // converts to neither type, and the palette's colour stands.
      const QVariant brush = index.data(Qt::ForegroundRole);
      const bool selected = view->selectionModel() != nullptr && view->selectionModel()->isSelected(index);
      QColor color = view->palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
      if (brush.canConvert<QBrush>() && brush.value<QBrush>().style() != Qt::NoBrush) {
        color = brush.value<QBrush>().color();
      } else if (brush.canConvert<QColor>() && brush.value<QColor>().isValid()) {
        color = brush.value<QColor>();
      }
      add(shown.translated(offset), index.data(Qt::DisplayRole).toString(), color);
    }
  } else if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
    if (bar->isTextVisible()) {
      add(bar->rect(), bar->text(), foreground(bar));
    }
  } else {
    // Widgets that paint their own text expose it as a "text" property.
    const int property = widget->metaObject()->indexOfProperty("text");
    if (property >= 0) {
      add(widget->rect(), widget->metaObject()->property(property).read(widget).toString(), foreground(widget));
    }
  }
  return items;
}

// The part of `rect` (in the widget's coordinates) that is seen in the root, in
// the root's coordinates: clipped by every ancestor on the way.
QRect shownRect(const QWidget* widget, const QWidget* root, QRect rect) {
  const QWidget* current = widget;
  while (current != root && current != nullptr) {
    // Clips first, while the rectangle is still in this widget's coordinates, then moves it into
    // the parent's: 100 wide in a widget 80 wide at x 30 becomes 80 wide at x 30.
    rect = rect.intersected(current->rect()).translated(current->pos());
    current = current->parentWidget();
  }
  // Running out of parents means the root is not an ancestor, so nothing is seen. The loop stops
  // before clipping to the root itself, hence the last cut here.
  return current == root ? rect.intersected(root->rect()) : QRect();
}

// Visibility is judged relative to the root, so the root need not be on screen. Comparing windows
// leaves out dialogs and popups that are children of the root but are drawn in windows of their
// own.
bool inPicture(const QWidget* widget, const QWidget* root) {
  return (widget == root || widget->isVisibleTo(root)) && widget->window() == root->window();
}

// Covered by another widget drawn over it (a scrim, a sheet, a snack bar).
bool covered(const QWidget* widget, const QWidget* root, const QRect& shown) {
  // Tests one point, the middle of the shown part. A hit on the widget's own child, such as a
  // viewport, or on an ancestor is not a cover; a hit in another branch of the tree is.
  const QWidget* hit = root->childAt(shown.center());
  if (hit == nullptr || hit == widget) {
    return false;
  }
  return !widget->isAncestorOf(hit) && !hit->isAncestorOf(widget);
}

QString describe(const QWidget* widget) {
  const QString name = widget->objectName().isEmpty() ? QStringLiteral("(no name)") : widget->objectName();
  return QStringLiteral("%1 [%2]").arg(name, QString::fromLatin1(widget->metaObject()->className()));
}

void checkContrast(const QWidget* root, const QImage& picture, QStringList& faults) {
  const qreal scale = picture.devicePixelRatio();
  // findChildren goes through all levels but leaves out the root, which may draw text too.
  QList<const QWidget*> widgets{root};
  for (const QWidget* child : root->findChildren<QWidget*>()) {
    widgets.append(child);
  }
  for (const QWidget* widget : widgets) {
    // WCAG sets no contrast minimum for inactive controls, so disabled widgets are passed over.
    if (!inPicture(widget, root) || !widget->isEnabled()) {
      continue;
    }
    for (const TextItem& item : textItems(widget)) {
      const QRect shown = shownRect(widget, root, item.rect);
      if (shown.width() < kSmallestSide || shown.height() < kSmallestSide || covered(widget, root, shown)) {
        continue;
      }
      // QRect's right and bottom are the last pixels inside, so the edge one past them is scaled
      // and then stepped back. At a ratio of 2, columns 10 to 19 become 20 to 39; scaling 19
      // itself would lose the last column. The cut with the picture keeps later pixel reads in
      // range.
      const QRect pixels =
          QRect(QPoint(qRound(shown.left() * scale), qRound(shown.top() * scale)),
                QPoint(qRound((shown.right() + 1) * scale) - 1, qRound((shown.bottom() + 1) * scale) - 1))
              .intersected(picture.rect());
      if (pixels.isEmpty()) {
        continue;
      }
      const QColor background = dominantColor(picture, pixels);
      // contrastRatio ignores alpha, so the text colour has to be made opaque against its
      // background first.
      const QColor text = over(item.color, background);
      const double ratio = contrastRatio(text, background);
      const bool large = isLarge(item.font);
      const double needed = large ? kLargeTextRatio : kNormalTextRatio;
      if (ratio < needed) {
        // The strings are filled in by one arg call, so a "%5" inside a widget's text is not taken
        // for a place marker. The colour is printed with its alpha, as set and not as blended.
        faults.append(
            QStringLiteral("low contrast %1:1 (needs %2:1) for %3 text \"%4\": %5 on %6")
                .arg(ratio, 0, 'f', 2)
                .arg(needed, 0, 'f', 1)
                .arg(describe(widget), item.text.left(60), item.color.name(QColor::HexArgb), background.name()));
      }
    }
  }
}

void checkLightShare(const QWidget* root, const QImage& picture, const QStringList& lightContent, QStringList& faults) {
  QList<QRect> excluded;
  for (const QString& name : lightContent) {
    // findChild looks only below the root, so the root's own name is compared separately.
    const QWidget* widget = root->objectName() == name ? root : root->findChild<QWidget*>(name);
    // A name that finds nothing is reported, so an exception left behind after a rename does not
    // go unnoticed.
    if (widget == nullptr) {
      faults.append(QStringLiteral("the named light content %1 is not in the picture").arg(name));
      continue;
    }
    const qreal scale = picture.devicePixelRatio();
    const QRect shown = shownRect(widget, root, widget->rect());
    excluded.append(QRect(shown.topLeft() * scale, shown.size() * scale));
  }
  qint64 light = 0;
  qint64 counted = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QPoint point(x, y);
      if (std::any_of(excluded.cbegin(), excluded.cend(), [&](const QRect& r) { return r.contains(point); })) {
        continue;
      }
      const QRgb pixel = picture.pixel(x, y);
      // Weighs the stored 0 to 255 values without linearising them, unlike luminance: pure yellow
      // gives about 226 and is light, pure green about 150 and is not.
      const double grey = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
      counted += 1;
      if (grey > kLightGrey) {
        light += 1;
      }
    }
  }
  // Excluded pixels are missing from both counts, so the limit applies to the rest: with 100,000
  // of 800,000 left out, about 84,000 may be light. A picture excluded entirely has a share of 0
  // and passes.
  const double share = counted == 0 ? 0.0 : double(light) / double(counted);
  if (share > kMaxLightShare) {
    faults.append(QStringLiteral("a dark picture with %1 % light pixels (at most %2 %)")
                      .arg(share * 100, 0, 'f', 1)
                      .arg(kMaxLightShare * 100, 0, 'f', 0));
  }
}

void checkNames(const QWidget* root, QStringList& faults) {
  QHash<QString, QStringList> byName;
  QList<const QWidget*> widgets{root};
  for (const QWidget* child : root->findChildren<QWidget*>()) {
    widgets.append(child);
  }
  for (const QWidget* widget : widgets) {
    const QString name = widget->objectName();
    // Qt names the parts of its own widgets.
    if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) || !inPicture(widget, root)) {
      continue;
    }
    byName[name].append(QString::fromLatin1(widget->metaObject()->className()));
  }
  // The hash has no fixed order, so the faults for several doubled names can come in a different
  // order from run to run.
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
    if (it.value().size() > 1) {
      faults.append(QStringLiteral("%1 visible widgets share the object name %2 (%3)")
                        .arg(it.value().size())
                        .arg(it.key(), it.value().join(QStringLiteral(", "))));
    }
  }
}

}  // namespace

// The order of the colours does not matter. The 0.05 keeps black from dividing by zero and sets
// the range: white on black is 1.05 / 0.05 = 21, equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList auditTheme(const QWidget* root, const QImage& picture, const ThemeAuditOptions& options) {
  QStringList faults;
  // One opaque format for all checks; the conversion keeps the device pixel ratio that they scale
  // by.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  checkContrast(root, rgb, faults);
  if (options.dark) {
    checkLightShare(root, rgb, options.lightContent, faults);
  }
  checkNames(root, faults);
  return faults;
}

}  // namespace test_support
