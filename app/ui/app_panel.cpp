/*
 * Draws the app's rounded cards, its titled sections and the rows listed inside them, reading
 * colours from the current theme at paint time so that a repaint picks up a theme switch. A
 * section builds its heading, then wraps heading and child in a card when framed. A row lays out
 * its texts once, but moves its trailing widget between the end of the row and a line beneath
 * whenever its width or text scale calls for it. Mouse and keyboard both end in the same tap
 * callback, and that callback's presence also decides focusability, hover paint and the accessible
 * role.
 */
#include "app/ui/app_panel.h"

#include <cstdlib>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <QVariantAnimation>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/focus_ring.h"
#include "app/ui/text_label.h"

namespace {

// Marks the row that holds a trailing widget stacked under the panel's text.
constexpr char kStackedHolder[] = "appStackedTrailingHolder";

constexpr int kHeadingIconSize = 18;
constexpr int kHeadingGap = 8;
constexpr int kBodyGap = 12;
constexpr int kTileRadius = 2;
constexpr int kFramedTileRadius = AppMetrics::kControlRadius;
constexpr int kSelectionFadeMs = 200;

QColor mixed(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                          from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t);
}
// 14 logical pixels may grow to 18 before the trailing element moves down.
constexpr qreal kBaseTextSize = 14.0;
// The comparison is strict: a scale of 1.25 gives 17.5 and stays inline, 1.5 gives 21 and stacks.
constexpr qreal kLargestInlineText = 18.0;

// The words a widget shows: a label's or a text widget's text, or those of
// the widgets it holds.
QString shownText(const QWidget* widget) {
  // Labels must come before the generic "text" property below: QLabel has that property too, and
  // for rich text it would return the markup.
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    // AutoText is settled by the same guess QLabel makes when it displays the text, so what is
    // spoken matches what is seen.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) {
      return label->text();
    }
    // The raw text keeps what plain text would change (a no-break space).
    QTextDocument document;
    document.setHtml(label->text());
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
  }
  // A valid but empty text ends the search here; the children are looked at only when the widget
  // has no such property.
  if (const QVariant text = widget->property("text"); text.isValid()) {
    return text.toString();
  }
  QStringList parts;
  for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isHidden() is true only for a widget hidden itself, not for one whose window is not shown
    // yet, so the words can be gathered before the first show.
    if (const QString part = child->isHidden() ? QString() : shownText(child); !part.isEmpty()) {
      parts << part;
    }
  }
  return parts.join(u' ');
}

// A row reads as a button when it acts on a click, as a list item when not,
// and is named by what it shows unless it was given a name.
class TileAccessible final : public QAccessibleWidget {
 public:
  explicit TileAccessible(AppPanelListTile* tile) : QAccessibleWidget(tile, QAccessible::ListItem) {}

  // Worked out on each request, so this answer replaces the ListItem role handed to the base
  // constructor.
  [[nodiscard]] QAccessible::Role role() const override {
    return static_cast<const AppPanelListTile*>(widget())->tappable() ? QAccessible::Button : QAccessible::ListItem;
  }

  [[nodiscard]] QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const AppPanelListTile*>(widget())->spokenName();
    }
    return QAccessibleWidget::text(kind);
  }
};

// Qt offers every installed factory the class names of an object, from its own class up through
// its bases. Null means "not mine" and leaves the object to the other factories.
QAccessibleInterface* tileAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("AppPanelListTile")) {
    if (auto* tile = qobject_cast<AppPanelListTile*>(object)) {
      return new TileAccessible(tile);
    }
  }
  return nullptr;
}

}  // namespace

AppIconBox::AppIconBox(AppIcon icon, int size, QWidget* parent) : QWidget(parent), icon_(icon) {
  setFixedSize(size, size);
}

AppIconBox::AppIconBox(AppIcon icon, int size, ColorRole role, QWidget* parent)
    : QWidget(parent), icon_(icon), role_(role) {
  setFixedSize(size, size);
}

void AppIconBox::setIcon(AppIcon icon) {
  icon_ = icon;
  update();
}

void AppIconBox::setRole(ColorRole role) {
  role_ = role;
  update();
}

void AppIconBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor color = AppDesign::current().colors.role(role_);
  // A disabled icon keeps its role's colour at 38% opacity.
  if (!isEnabled()) {
    color = withOpacity(color, 0.38);
  }
  paintAppIcon(painter, icon_, rect(), color);
}

AppPanel::AppPanel(QWidget* child, QMargins padding, QMargins margin, QWidget* parent)
    : QWidget(parent), padding_(padding), margin_(margin) {
  auto* layout = new QVBoxLayout(this);
  // The layout keeps the child clear of margin and padding, while paintEvent takes off the margin
  // alone. With a margin of 8 and a padding of 16, the fill starts 8 pixels in and the child 24.
  layout->setContentsMargins(margin + padding);
  layout->setSpacing(0);
  if (child != nullptr) {
    layout->addWidget(child);
  }
}

void AppPanel::setRole(ColorRole role) {
  role_ = role;
  update();
}

void AppPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppDesign::current().colors.role(role_));
  painter.drawRoundedRect(QRectF(rect().marginsRemoved(margin_)), AppMetrics::kCardRadius, AppMetrics::kCardRadius);
}

AppSection::AppSection(const QString& title, QWidget* child, bool framed, Options options, QWidget* parent)
    : QWidget(parent) {
  auto* block = new QWidget();
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kBodyGap);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(0, 0, 0, 0);
  heading->setSpacing(0);
  // The icon box is made even without an icon, with List as a placeholder, so that setIcon can
  // show one later without rebuilding the heading.
  icon_ = new AppIconBox(options.icon.value_or(AppIcon::List), kHeadingIconSize, block);
  heading->addWidget(icon_);
  iconGap_ = new QWidget(block);
  iconGap_->setFixedWidth(kHeadingGap);
  heading->addWidget(iconGap_);
  // Must follow the creation of both the box and its gap, since setIcon shows or hides the two
  // together.
  setIcon(options.icon);
  title_ = styledLabel(title, AppDesign::current().text.titleSmall, block);
  heading->addWidget(title_, 1);
  if (options.trailing != nullptr) {
    heading->addSpacing(kHeadingGap);
    heading->addWidget(options.trailing);
  }
  column->addLayout(heading);
  if (child != nullptr) {
    column->addWidget(child);
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (framed) {
    panel_ = new AppPanel(block, options.padding, QMargins(), this);
    outer->addWidget(panel_);
  } else {
    outer->addWidget(block);
  }
}

// The options are moved into the member, so the body reads `options_` and not the emptied
// parameter. `selection_` starts at its final value, so a row created selected appears so without
// a fade.
AppPanelListTile::AppPanelListTile(QWidget* title, bool stackTrailing, bool selected, bool enabled, Options options,
                                   QWidget* parent)
    : QWidget(parent),
      title_(title),
      stackTrailing_(stackTrailing),
      selected_(selected),
      selection_(selected ? 1 : 0),
      options_(std::move(options)) {
  // A local static, so the factory is installed once, with the first row, however many follow; the
  // comma expression merely gives it a value to hold.
  static const bool accessible = (QAccessible::installFactory(tileAccessible), true);
  Q_UNUSED(accessible);
  if (!options_.key.isEmpty()) {
    setObjectName(options_.key);
  }
  setEnabled(enabled);
  setAttribute(Qt::WA_Hover);
  if (options_.onTap) {
    setCursor(Qt::PointingHandCursor);
    // A row that acts on a click takes the keyboard too: Tab reaches it,
    // Enter and Space act, the arrows walk the list it stands in.
    setFocusPolicy(Qt::StrongFocus);
    setProperty(focus_ring::kPaintsOwn, true);
  }
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* rowHost = new QWidget(this);
  row_ = new QHBoxLayout(rowHost);
  row_->setContentsMargins(12, 4, 12, 4);
  row_->setSpacing(16);
  if (options_.leading != nullptr) {
    row_->addWidget(options_.leading);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(title);
  if (options_.subtitle != nullptr) {
    texts->addWidget(options_.subtitle);
  }
  // The stretch gives the texts all spare width, which pushes an inline trailing widget to the far
  // edge.
  row_->addLayout(texts, 1);
  column_->addWidget(rowHost);
  // Needs `row_` and `column_` to exist. The width is not settled yet, so resizeEvent decides
  // again once the row is laid out.
  placeTrailing();
}

std::optional<AppIcon> AppSection::icon() const {
  return icon_->isHidden() ? std::nullopt : std::optional(icon_->icon());
}

// Without an icon the box keeps its last drawing but is hidden along with the gap, so the title
// starts at the left edge. icon() reads that hidden state back as "none".
void AppSection::setIcon(std::optional<AppIcon> icon) {
  if (icon) {
    icon_->setIcon(*icon);
  }
  icon_->setVisible(icon.has_value());
  iconGap_->setVisible(icon.has_value());
}

bool AppPanelListTile::stacksTrailing(int width, qreal textScale) {
  return width < kWideRowWidth || kBaseTextSize * textScale > kLargestInlineText;
}

QString AppPanelListTile::spokenName() const {
  QStringList parts{shownText(title_)};
  if (options_.subtitle != nullptr && !options_.subtitle->isHidden()) {
    parts << shownText(options_.subtitle);
  }
  // An empty title or subtitle is dropped before joining, so no stray comma is spoken.
  parts.removeAll(QString());
  return parts.join(QStringLiteral(", "));
}

void AppPanelListTile::setSelected(bool selected) {
  if (selected == selected_) {
    return;
  }
  selected_ = selected;
  const qreal end = selected ? 1 : 0;
  if (fade_ != nullptr) {
    // The old fade has to stop first, or both would write `selection_`. The new one starts from
    // the value reached: a fade in interrupted at 0.4 runs back from 0.4 to 0, without a jump.
    fade_->stop();
  }
  // An unframed row paints from `selected_` alone, so there is nothing to fade in between.
  if (!options_.framed || app_motion::reduced() || !isVisible()) {
    selection_ = end;
    update();
    return;
  }
  fade_ = new QVariantAnimation(this);
  fade_->setStartValue(selection_);
  fade_->setEndValue(end);
  fade_->setDuration(kSelectionFadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    selection_ = value.toReal();
    update();
  });
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppPanelListTile::setTextScale(qreal scale) {
  textScale_ = scale;
  placeTrailing();
}

void AppPanelListTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeTrailing();
}

// Runs at construction, on every resize and on a scale change, and touches the layout only when
// the placement has to change.
void AppPanelListTile::placeTrailing() {
  QWidget* trailing = options_.trailing;
  if (trailing == nullptr) {
    return;
  }
  // Without a scale set by the caller, the screen's logical DPI stands in: 120 DPI gives 120 / 96
  // = 1.25.
  const qreal scale = textScale_.value_or(logicalDpiY() / 96.0);
  const bool stack = stackTrailing_ && stacksTrailing(width(), scale);
  // A widget with no parent has not been placed yet, so it goes on even when the mode is
  // unchanged.
  if (stack == stacked_ && trailing->parentWidget() != nullptr) {
    return;
  }
  stacked_ = stack;
  // A control that has the keyboard keeps it while it moves: the row holds it
  // meanwhile, or Qt would pass it on to the next control (and scroll to it).
  QWidget* focused = window()->focusWidget();
  const bool keepsFocus = focused != nullptr && (focused == trailing || trailing->isAncestorOf(focused));
  if (keepsFocus) {
    setFocus(Qt::OtherFocusReason);
  }
  if (trailing->parentWidget() != nullptr) {
    // Removing a widget from a layout that does not hold it does nothing, so both are asked
    // without checking which one has it.
    row_->removeWidget(trailing);
    column_->removeWidget(trailing);
    // An inline trailing widget has the row's host as parent, which must survive; the property
    // singles out the disposable holder. The widget is taken out first because the holder deletes
    // its children with it.
    if (auto* holder = trailing->parentWidget(); holder != this && holder->property(kStackedHolder).toBool()) {
      trailing->setParent(this);
      holder->deleteLater();
    }
  }
  if (stack) {
    auto* holder = new QWidget(this);
    holder->setProperty(kStackedHolder, true);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(12, 0, 12, 8);
    layout->addWidget(trailing, 0, Qt::AlignLeft);
    layout->addStretch(1);
    column_->addWidget(holder);
  } else {
    row_->addWidget(trailing);
  }
  // Changing a widget's parent hides it, so it is shown again here, before the focus returns, as a
  // hidden widget cannot take the keyboard.
  trailing->show();
  if (keepsFocus) {
    focus_ring::giveFocus(focused);
  }
}

void AppPanelListTile::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppDesign::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const int radius = options_.framed ? kFramedTileRadius : kTileRadius;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  if (options_.framed) {
    const ColorScheme& c = theme.colors;
    painter.setClipPath(shape);
    painter.fillPath(shape, mixed(c.surfaceContainer, c.primaryContainer, selection_));
  } else if (selected_) {
    painter.fillPath(shape, theme.colors.primaryContainer);
  }
  const bool ring = focus_ring::showsFocusRing(this);
  // Keyboard focus wins over hover when both apply, and a row without a tap action shows neither.
  if (isEnabled() && options_.onTap && (hovered_ || ring)) {
    painter.fillPath(shape, ring ? theme.focusColor() : theme.hoverColor());
  }
  if (options_.framed) {
    const ColorScheme& c = theme.colors;
    // Clipping ends before the border is drawn, so the clip cannot shave the outline's edge.
    painter.setClipping(false);
    painter.setPen(QPen(mixed(c.outlineVariant, c.primary, selection_), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so half a pixel of inset keeps the whole line
    // inside: in a row 100 wide the path runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
}

void AppPanelListTile::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the row and released outside does not act.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() &&
      options_.onTap) {
    options_.onTap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void AppPanelListTile::keyPressEvent(QKeyEvent* event) {
  // The keypad's own Enter carries the keypad modifier, so that one is ignored; with Ctrl, Shift
  // or Alt held the key goes to the base class.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  // Auto-repeat is left out so that holding Enter acts once.
  if (plain && options_.onTap && isEnabled() && !event->isAutoRepeat() &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    options_.onTap();
    return;
  }
  // With no row left in that direction the key goes on to the base class, so a parent can still
  // use it.
  if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
      focusSibling(event->key() == Qt::Key_Up ? -1 : 1)) {
    return;
  }
  QWidget::keyPressEvent(event);
}

// Finds the next row by position on screen, not by child order, so rows inserted later are still
// walked from top to bottom. Returns false when there is none, without wrapping round.
bool AppPanelListTile::focusSibling(int direction) {
  QWidget* holder = parentWidget();
  if (holder == nullptr) {
    return false;
  }
  AppPanelListTile* nearest = nullptr;
  const int from = geometry().center().y();
  for (auto* tile : holder->findChildren<AppPanelListTile*>(Qt::FindDirectChildrenOnly)) {
    if (tile == this || !tile->isVisible() || !tile->isEnabled() || tile->focusPolicy() == Qt::NoFocus) {
      continue;
    }
    const int at = tile->geometry().center().y();
    // Keeps only rows strictly on the wanted side. Going down from a centre at 100, a row at 60
    // gives -40 and is skipped, as is one level with it; of rows at 150 and 200, the one at 150
    // wins.
    if ((at - from) * direction <= 0) {
      continue;
    }
    if (nearest == nullptr || std::abs(at - from) < std::abs(nearest->geometry().center().y() - from)) {
      nearest = tile;
    }
  }
  if (nearest == nullptr) {
    return false;
  }
  // A move by key is a keyboard move: it shows the ring as Tab does.
  nearest->setFocus(direction < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  for (QWidget* up = nearest->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      // Only the innermost scroll area is moved, and the zero margins make it scroll no further
      // than needed.
      scroll->ensureWidgetVisible(nearest, 0, 0);
      break;
    }
  }
  return true;
}

void AppPanelListTile::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void AppPanelListTile::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}
