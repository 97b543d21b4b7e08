#include "screen_audit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QSet>
#include <QTabBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include "app/ui/app_type.h"
#include "app/ui/field_lines.h"
#include "hostile_texts.h"
#include "test_support.h"

namespace test_support {

namespace {

// Rounding of fractional font metrics.
constexpr int kSlack = 1;
// Siblings whose borders meet by a pixel (a layout's negative spacing) do not overlap.
constexpr int kOverlapSlack = 1;
// The narrow width every screen is looked at.
constexpr int kNarrowWidth = 700;
// The short height for a window that lets itself be no shorter than this.
constexpr int kShortHeight = 480;
// Around a control, where its focus may show (a ring drawn just outside it).
constexpr int kFocusMargin = 4;

// A finding the audit knows and accepts, with the reason beside it.
struct Excuse {
  // The picture's name: a regular expression matched against the whole name.
  const char* screen;
  char kind;
  // The widget's class and object name ("(no name)" without one), as
  // "Class name": a regular expression matched against the whole of it.
  const char* widget;
  const char* reason;
};

const std::vector<Excuse>& excuses() {
  // Every finding of the audit's first run over the suite's screens, by
  // widget, until each is mended.
  static const std::vector<Excuse> all = {};
  return all;
}

QString describeClass(const QWidget* widget) { return QString::fromLatin1(widget->metaObject()->className()); }

QString nameOf(const QWidget* widget) {
  return widget->objectName().isEmpty() ? describeClass(widget) : widget->objectName();
}

QString n(int value) { return QString::number(value); }

// Qt's own parts of a composite widget (a combo box's list, a line edit's
// buttons, a scroll area's bars), which the app does not lay out.
bool qtPart(const QWidget* widget, const QWidget* root) {
  if (widget->objectName().startsWith(QStringLiteral("qt_"))) {
    return true;
  }
  for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (qobject_cast<const QComboBox*>(up) != nullptr || qobject_cast<const QAbstractSpinBox*>(up) != nullptr ||
        qobject_cast<const QLineEdit*>(up) != nullptr || qobject_cast<const QTabBar*>(up) != nullptr ||
        qobject_cast<const QCalendarWidget*>(up) != nullptr || qobject_cast<const QScrollBar*>(up) != nullptr ||
        qobject_cast<const QFileDialog*>(up) != nullptr ||
        up->objectName().startsWith(QStringLiteral("qt_scrollarea_")) ||
        up->objectName() == QStringLiteral("qt_scrollarea_hcontainer")) {
      // A scroll area's viewport holds the app's own content.
      if (up->objectName() == QStringLiteral("qt_scrollarea_viewport")) {
        continue;
      }
      return true;
    }
    if (up == root) {
      break;
    }
  }
  return false;
}

QList<QWidget*> shownWidgets(QWidget* root) {
  QList<QWidget*> shown{root};
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (child->window() == root && child->isVisibleTo(root)) {
      shown.append(child);
    }
  }
  return shown;
}

class Findings {
 public:
  explicit Findings(QList<ScreenFinding>& out) : out_(out) {}
  void add(char kind, const QWidget* widget, const QString& detail) {
    out_.append({kind, describeClass(widget), widget->objectName(), detail});
  }

 private:
  QList<ScreenFinding>& out_;
};

// ---- a: text cut without an ellipsis

QSize labelTextSize(const QLabel* label, const QRect& room) {
  const QString text = label->text();
  const bool rich = label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    if (label->textFormat() == Qt::MarkdownText) {
      document.setMarkdown(text);
    } else {
      document.setHtml(text);
    }
    if (label->wordWrap()) {
      document.setTextWidth(room.width());
    }
    return {static_cast<int>(std::ceil(label->wordWrap() ? document.idealWidth() : document.size().width())),
            static_cast<int>(std::ceil(document.size().height()))};
  }
  const QFontMetrics metrics(label->font());
  const int flags = Qt::TextExpandTabs | (label->wordWrap() ? Qt::TextWordWrap : 0);
  constexpr int kUnbounded = 1 << 20;
  return metrics
      .boundingRect(QRect(0, 0, label->wordWrap() ? std::max(1, room.width()) : kUnbounded, kUnbounded), flags, text)
      .size();
}

// Reads the lines a kit text paints when it is as wide as it is, and finds a
// line past the edge of `room` or more lines than its height holds (the last
// line needs no leading below it).
void checkShownLines(const QWidget* widget, const QRect& room, Findings& findings) {
  QStringList lines;
  QMetaObject::invokeMethod(const_cast<QWidget*>(widget), "shownLines", Qt::DirectConnection,
                            Q_RETURN_ARG(QStringList, lines), Q_ARG(int, widget->width()));
  const QFontMetricsF metrics(widget->font());
  for (const QString& line : std::as_const(lines)) {
    const int painted = static_cast<int>(std::ceil(metrics.horizontalAdvance(line)));
    if (painted > room.width() + kSlack) {
      findings.add('a', widget, QStringLiteral("a line painted %1 px wide in %2 px").arg(n(painted), n(room.width())));
      break;
    }
  }
  const qreal count = static_cast<qreal>(lines.size());
  const int height =
      static_cast<int>(std::ceil(metrics.lineSpacing() * count - (lines.isEmpty() ? 0 : metrics.leading())));
  if (height > room.height() + kSlack) {
    findings.add('a', widget,
                 QStringLiteral("%1 lines need %2 px, shown in %3")
                     .arg(n(static_cast<int>(lines.size())), n(height), n(room.height())));
  }
}

void checkText(const QWidget* widget, Findings& findings) {
  // The kit's wrapping label tells the lines it paints.
  if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && widget->inherits("TextLabel")) {
    if (!label->text().isEmpty()) {
      const int margin = label->margin();
      checkShownLines(widget, label->contentsRect().adjusted(margin, margin, -margin, -margin), findings);
    }
    return;
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) {
      return;
    }
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QSize needed = labelTextSize(label, room);
    if (needed.width() > room.width() + kSlack || needed.height() > room.height() + kSlack) {
      findings.add('a', widget,
                   QStringLiteral("text needs %1×%2 px, shown in %3×%4")
                       .arg(n(needed.width()), n(needed.height()), n(room.width()), n(room.height())));
    }
    return;
  }
  // The kit's wrapping, eliding text tells the lines it paints.
  if (widget->inherits("ElidedText")) {
    checkShownLines(widget, widget->rect(), findings);
    return;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->text().isEmpty()) {
      return;
    }
    const auto* tool = qobject_cast<const QToolButton*>(button);
    if (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
      return;
    }
    const QSize hint = button->sizeHint();
    // The kit's eliding button ends each line it has no room for in "…" and
    // shows its whole text as its tooltip: only its lines' height must fit.
    const bool elides = button->inherits("ElidingButton");
    if ((!elides && button->width() + kSlack < hint.width()) || button->height() + kSlack < hint.height()) {
      findings.add('a', widget,
                   QStringLiteral("text needs %1×%2 px, shown in %3×%4")
                       .arg(n(hint.width()), n(hint.height()), n(button->width()), n(button->height())));
    }
  }
}

// ---- f: text in a type that is not the theme's

// The font the widget shows text in, when it shows text: its own words, the
// user's or a list's rows. Widgets that paint their text by hand are their
// own to check.
std::optional<QFont> shownTextFont(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) {
      return std::nullopt;
    }
    return label->font();
  }
  if (widget->inherits("ElidedText")) {
    return widget->property("text").toString().isEmpty() ? std::nullopt : std::optional<QFont>(widget->font());
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    const auto* tool = qobject_cast<const QToolButton*>(button);
    if (button->text().isEmpty() ||
        (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())) {
      return std::nullopt;
    }
    return button->font();
  }
  if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
    const QList<QAction*> actions = menu->actions();
    const bool words =
        std::any_of(actions.cbegin(), actions.cend(), [](const QAction* action) { return !action->text().isEmpty(); });
    return words ? std::optional<QFont>(menu->font()) : std::nullopt;
  }
  if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
    return tabs->count() > 0 ? std::optional<QFont>(tabs->font()) : std::nullopt;
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    return group->title().isEmpty() ? std::nullopt : std::optional<QFont>(group->font());
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr || model->rowCount(view->rootIndex()) == 0) {
      return std::nullopt;
    }
    // A row that brings a font of its own shows its text in that.
    const QVariant own = model->index(0, 0, view->rootIndex()).data(Qt::FontRole);
    return own.canConvert<QFont>() ? own.value<QFont>() : view->font();
  }
  if (qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
      qobject_cast<const QComboBox*>(widget) != nullptr) {
    return widget->font();
  }
  if (const auto* field = qobject_cast<const QPlainTextEdit*>(widget)) {
    return field->document()->defaultFont();
  }
  if (const auto* field = qobject_cast<const QTextEdit*>(widget)) {
    return field->document()->defaultFont();
  }
  return std::nullopt;
}

// Whether the font has the size and weight of one of the design's text styles;
// with `anyWeight`, its size alone.
bool inTextStyle(const QFont& font, bool anyWeight = false) {
  // Sizes are kept to a hundredth of a point.
  constexpr qreal kSizeSlack = 0.01;
  return std::any_of(std::begin(app_type::kAll), std::end(app_type::kAll), [&](const app_type::Measures& style) {
    return std::abs(style.size * app_type::kPointsPerPixel - font.pointSizeF()) < kSizeSlack &&
           (anyWeight || style.weight == static_cast<int>(font.weight()));
  });
}

QString describeFont(const QFont& font) {
  return QStringLiteral("%1 %2 pt, weight %3")
      .arg(font.family(), QString::number(font.pointSizeF(), 'g', 4), n(static_cast<int>(font.weight())));
}

// The widget or one around it in its window says it shows a type of its own.
QString ownType(const QWidget* widget) {
  for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
    const QString type = up->property(app_type::kOwnTypeProperty).toString();
    if (!type.isEmpty()) {
      return type;
    }
    if (up->isWindow()) {
      break;
    }
  }
  return QString();
}

void checkType(const QWidget* widget, Findings& findings) {
  const std::optional<QFont> font = shownTextFont(widget);
  if (!font) {
    return;
  }
  const QString type = ownType(widget);
  if (type == QLatin1String(app_type::kCodeType)) {
    if (!QFontInfo(*font).fixedPitch() || !inTextStyle(*font)) {
      findings.add(
          'f', widget,
          QStringLiteral("code drawn in %1, not monospaced at a size of the theme's").arg(describeFont(*font)));
    }
    return;
  }
  const bool family = font->family().compare(app_type::family(), Qt::CaseInsensitive) == 0;
  // The reader's own text takes the size the reader chose; a bold text, the
  // size of a text style.
  const bool bold = type == QLatin1String(app_type::kBoldType);
  const bool style = type == QLatin1String(app_type::kReaderType) ||
                     (bold ? font->weight() >= QFont::Bold && inTextStyle(*font, true) : inTextStyle(*font));
  if (!family || !style) {
    findings.add('f', widget,
                 QStringLiteral("text drawn in %1, not one of the theme's text styles").arg(describeFont(*font)));
  }
}

// ---- g: a multi-line field that shows another number of lines than it should

void checkLines(const QWidget* widget, Findings& findings) {
  const auto* field = qobject_cast<const QPlainTextEdit*>(widget);
  if (field == nullptr) {
    return;
  }
  const QVariant least = field->property(field_lines::kLeast);
  const QVariant most = field->property(field_lines::kMost);
  if (!least.isValid() || !most.isValid()) {
    return;
  }
  // A line as the field lays it out: its first line's height. Asking for a
  // block's place lays the block out.
  QTextDocument* document = field->document();
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  const QTextBlock first = document->firstBlock();
  (void)layout->blockBoundingRect(first);
  if (first.layout() == nullptr || first.layout()->lineCount() == 0) {
    return;
  }
  const qreal line = first.layout()->lineAt(0).height();
  if (line <= 0) {
    return;
  }
  // The text's height: its blocks, less the margin the last one keeps below it.
  qreal content = -document->documentMargin();
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    content += layout->blockBoundingRect(block).height();
  }
  const int held = std::max(1, static_cast<int>(std::lround(content / line)));
  const int wanted = std::clamp(held, least.toInt(), most.toInt());
  const qreal shown = (field->viewport()->height() - 2 * document->documentMargin()) / line;
  // A tenth of a line short is rounding; half a line more shows a line that is not there.
  constexpr qreal kShortSlack = 0.1;
  constexpr qreal kTallSlack = 0.5;
  if (shown < wanted - kShortSlack || shown >= wanted + kTallSlack) {
    findings.add('g', widget,
                 QStringLiteral("shows %1 lines of %2 px where its %3 lines of text should show %4 (%5 to %6)")
                     .arg(QString::number(shown, 'f', 1), QString::number(line, 'f', 1), n(held), n(wanted),
                          n(least.toInt()), n(most.toInt())));
  }
}

// ---- b: a widget outside its parent or over a sibling

// Drawn over what lies beneath on purpose: scrims, veils, rings, popups.
bool overlay(const QWidget* widget) {
  return widget->isWindow() || widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

bool scrollContent(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return parent != nullptr && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
         static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
}

void collectManaged(const QLayout* layout, QList<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* child = item->widget()) {
      out.append(child);
    } else if (const QLayout* inner = item->layout()) {
      collectManaged(inner, out);
    }
  }
}

void checkPlace(QWidget* widget, const QWidget* root, Findings& findings) {
  if (widget != root && !overlay(widget) && !scrollContent(widget)) {
    const QWidget* parent = widget->parentWidget();
    if (!parent->rect().contains(widget->geometry())) {
      const QRect g = widget->geometry();
      findings.add('b', widget,
                   QStringLiteral("at %1,%2 %3×%4, outside its parent %5 of %6×%7")
                       .arg(n(g.x()), n(g.y()), n(g.width()), n(g.height()), nameOf(parent), n(parent->width()),
                            n(parent->height())));
    }
  }
  const QLayout* layout = widget->layout();
  if (layout == nullptr || qobject_cast<const QStackedLayout*>(layout) != nullptr) {
    return;
  }
  QList<QWidget*> managed;
  collectManaged(layout, managed);
  managed.erase(std::remove_if(managed.begin(), managed.end(),
                               [&](const QWidget* child) {
                                 return !child->isVisibleTo(root) || overlay(child) || child->size().isEmpty();
                               }),
                managed.end());
  for (int i = 0; i < managed.size(); ++i) {
    for (int j = i + 1; j < managed.size(); ++j) {
      const QRect both = managed[i]->geometry().intersected(managed[j]->geometry());
      if (both.width() > kOverlapSlack && both.height() > kOverlapSlack) {
        findings.add('b', managed[j],
                     QStringLiteral("overlaps its sibling %1 by %2×%3 px")
                         .arg(nameOf(managed[i]), n(both.width()), n(both.height())));
      }
    }
  }
}

// ---- c: a scroll area or a box smaller than what it holds

void checkRoom(const QWidget* widget, Findings& findings) {
  if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
    // A scroll area that shows what overflows by its own means (the wheel, its
    // focused child brought into view, its own buttons) says so with the
    // property "showsOverflowItself": without a bar, nothing of it is lost.
    const bool showsItself = area->property("showsOverflowItself").toBool();
    const auto lost = [&](const QScrollBar* bar, Qt::ScrollBarPolicy policy, const char* direction) {
      if (policy == Qt::ScrollBarAlwaysOff && !showsItself && bar->maximum() > bar->minimum()) {
        findings.add('c', widget,
                     QStringLiteral("content %1 px larger than its viewport with no %2 scroll bar")
                         .arg(n(bar->maximum() - bar->minimum()), QLatin1String(direction)));
      }
    };
    lost(area->horizontalScrollBar(), area->horizontalScrollBarPolicy(), "horizontal");
    lost(area->verticalScrollBar(), area->verticalScrollBarPolicy(), "vertical");
    return;
  }
  const QLayout* layout = widget->layout();
  if (layout == nullptr || !layout->isEnabled()) {
    return;
  }
  const QSize minimum = layout->totalMinimumSize();
  const int minimumHeight =
      layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(widget->width()) : minimum.height();
  if (widget->height() + kSlack < minimumHeight || widget->width() + kSlack < minimum.width()) {
    findings.add('c', widget,
                 QStringLiteral("given %1×%2 px, its layout needs at least %3×%4")
                     .arg(n(widget->width()), n(widget->height()), n(minimum.width()), n(minimumHeight)));
  }
}

// ---- d: a control the keyboard cannot reach or see

bool clickable(const QWidget* widget) {
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QTabBar*>(widget) != nullptr) {
    return true;
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
    return view->model() != nullptr && view->model()->rowCount(view->rootIndex()) > 0;
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse) &&
           label->text().contains(QStringLiteral("<a "), Qt::CaseInsensitive);
  }
  // A widget of the app's own that acts on a click says so with its cursor.
  return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

QWidget* focusTarget(QWidget* widget) {
  QWidget* target = widget;
  while (target->focusProxy() != nullptr) {
    target = target->focusProxy();
  }
  return target;
}

// Counts the layout requests delivered while it lives.
class LayoutRequests final : public QObject {
 public:
  LayoutRequests() { QCoreApplication::instance()->installEventFilter(this); }
  LayoutRequests(const LayoutRequests&) = delete;
  LayoutRequests& operator=(const LayoutRequests&) = delete;
  ~LayoutRequests() override { QCoreApplication::instance()->removeEventFilter(this); }
  int taken() { return std::exchange(count_, 0); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      count_ += 1;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int count_ = 0;
};

// Delivers what is posted until no layout asks to be laid out again: a box
// that changes size tells the box around it through one more posted request,
// so a deep nest of boxes takes as many rounds as it is deep.
void settle() {
  constexpr int kLeastRounds = 3;
  constexpr int kMostRounds = 40;
  LayoutRequests requests;
  for (int i = 0; i < kMostRounds; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (requests.taken() == 0 && i + 1 >= kLeastRounds) {
      break;
    }
  }
}

// Sends a key to the window as the keyboard would before a Tab: the app's
// focus tracking then takes the next focus as the keyboard's own.
void keyFirst(QWidget* window) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
}

// Keeps where the focus is, and whether it shows the keyboard's ring, and puts
// both back at its end: the audit moves the focus, and a narrow window hides
// the column that held it.
class FocusKeeper {
 public:
  FocusKeeper() : focused_(QApplication::focusWidget()) {
    if (focused_ != nullptr) {
      ring_ = focused_->property("focusRing").toBool();
    }
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;
  [[nodiscard]] bool kept() const { return focused_ != nullptr; }
  ~FocusKeeper() {
    if (focused_ == nullptr) {
      return;
    }
    if (QApplication::focusWidget() != focused_ || focused_->property("focusRing").toBool() != ring_) {
      if (ring_) {
        keyFirst(focused_->window());
      }
      focused_->clearFocus();
      focused_->setFocus(ring_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    settle();
  }

 private:
  QPointer<QWidget> focused_;
  bool ring_ = false;
};

bool activate(QWidget* window) {
  if (window->isActiveWindow()) {
    return true;
  }
  window->activateWindow();
  return waitUntil([window] { return window->isActiveWindow(); }, std::chrono::milliseconds(500));
}

// Whether giving the control the focus from the keyboard changes a pixel
// around it.
// Scrolls every scroll area that holds the control until it shows, as Tab
// does, and scrolls them back at its end.
class ScrolledIntoView {
 public:
  explicit ScrolledIntoView(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        kept_.push_back({area, area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()});
        area->ensureWidgetVisible(control, 0, 0);
      }
    }
  }
  ScrolledIntoView(const ScrolledIntoView&) = delete;
  ScrolledIntoView& operator=(const ScrolledIntoView&) = delete;
  ~ScrolledIntoView() {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->area != nullptr) {
        it->area->horizontalScrollBar()->setValue(it->x);
        it->area->verticalScrollBar()->setValue(it->y);
      }
    }
  }

 private:
  struct Kept {
    QPointer<QScrollArea> area;
    int x;
    int y;
  };
  std::vector<Kept> kept_;
};

// Whether something drawn over the control (a sheet, a dialog's veil) hides
// all of it that its parents let show.
bool covered(const QWidget* control, const QRect& shown, QWidget* root) {
  const QRect inner = shown.adjusted(2, 2, -2, -2);
  for (const QPoint& point :
       {shown.center(), inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
    const QWidget* top = root->childAt(control->mapTo(root, point));
    if (top != nullptr && (top == control || control->isAncestorOf(top))) {
      return false;
    }
  }
  return true;
}

std::optional<bool> showsFocus(QWidget* control, QWidget* root) {
  QWidget* target = focusTarget(control);
  const ScrolledIntoView scrolled(control);
  settle();
  // Only what shows of the control, and the ring's room around it. A control
  // under a sheet or a scrim is none of the screen's.
  const QRect shown = control->visibleRegion().boundingRect();
  if (shown.isEmpty() || covered(control, shown, root)) {
    return std::nullopt;
  }
  const QRect area = QRect(control->mapTo(root, shown.topLeft()), shown.size())
                         .adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin)
                         .intersected(root->rect());
  if (area.isEmpty()) {
    return std::nullopt;
  }
  if (QWidget* focused = QApplication::focusWidget()) {
    focused->clearFocus();
  }
  settle();
  const QImage before = root->grab(area).toImage();
  // The focus comes from the keyboard: a key goes first, as Tab would.
  keyFirst(root);
  target->setFocus(Qt::TabFocusReason);
  settle();
  if (!target->hasFocus()) {
    return std::nullopt;
  }
  const QImage after = root->grab(area).toImage();
  target->clearFocus();
  return before != after;
}

// Qt makes one button of an exclusive group its Tab stop (the chosen one, or
// the last focused) and moves between the others with the arrow keys.
bool reachedThroughGroup(const QWidget* widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  if (button == nullptr || !button->isCheckable()) {
    return false;
  }
  QList<QAbstractButton*> peers;
  if (button->group() != nullptr) {
    peers = button->group()->buttons();
  } else if (button->autoExclusive() && button->parentWidget() != nullptr) {
    peers = button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
  }
  return std::any_of(peers.cbegin(), peers.cend(), [](const QAbstractButton* peer) {
    return peer->isCheckable() && peer->isEnabled() && peer->isVisible() && (peer->focusPolicy() & Qt::TabFocus);
  });
}

void checkControl(QWidget* widget, QWidget* root, bool focus, Findings& findings) {
  if (!widget->isEnabled() || !clickable(widget)) {
    return;
  }
  QWidget* target = focusTarget(widget);
  const bool takesFocus = (target->focusPolicy() & Qt::TabFocus) != 0 || reachedThroughGroup(target);
  if (!takesFocus) {
    findings.add('d', widget, QStringLiteral("takes no keyboard focus"));
  }
  if (qobject_cast<QAbstractItemView*>(widget) == nullptr && qobject_cast<QTabBar*>(widget) == nullptr) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
      findings.add('d', widget, QStringLiteral("has no accessible name"));
    }
  }
  if (focus && takesFocus && activate(root)) {
    const std::optional<bool> shows = showsFocus(widget, root);
    if (shows.has_value() && !*shows) {
      findings.add('d', widget, QStringLiteral("shows no focus when focused"));
    }
  }
}

// ---- e: a style sheet that cannot apply

// A CSS identifier: what an id selector may hold whole.
const QRegularExpression kIdentifier(
    QStringLiteral("^-?[_A-Za-z\\x{80}-\\x{10FFFF}][-_A-Za-z0-9\\x{80}-\\x{10FFFF}]*$"));

bool builtFromData(const QString& name) {
  for (const QString& served : servedTexts()) {
    if (served.size() >= 2 && (name.endsWith(u'-' + served) || name.contains(u'-' + served + u'-'))) {
      return true;
    }
  }
  return false;
}

void checkStyleSheet(QWidget* widget, Findings& findings) {
  const QString sheet = widget->styleSheet();
  if (sheet.isEmpty()) {
    return;
  }
  static const QRegularExpression kBlocks(QStringLiteral("\\{[^}]*\\}"));
  const QString selectors = QString(sheet).remove(kBlocks);
  QList<QWidget*> scope{widget};
  scope.append(widget->findChildren<QWidget*>());
  for (const QWidget* named : std::as_const(scope)) {
    const QString name = named->objectName();
    if (name.isEmpty() || !selectors.contains(u'#' + name)) {
      continue;
    }
    if (!kIdentifier.match(name).hasMatch()) {
      findings.add('e', named, QStringLiteral("the selector #%1 cannot hold its name whole").arg(name));
    } else if (builtFromData(name)) {
      findings.add('e', named, QStringLiteral("the selector #%1 is built from data").arg(name));
    }
  }
}

// ---- hostile data

// Puts the screen text wherever a widget shows text that came from the vault,
// the service or the user, and takes it back.
class HostileTexts {
 public:
  explicit HostileTexts(const QList<QPointer<QWidget>>& windows) {
    QStringList served = servedTexts();
    served.erase(std::remove_if(served.begin(), served.end(),
                                [](const QString& text) {
                                  return text.size() < 3 ||
                                         std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
                                }),
                 served.end());
    std::sort(served.begin(), served.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const QString hostile = hostile_texts::screenText();
    for (const QPointer<QWidget>& window : windows) {
      if (window == nullptr) {
        continue;
      }
      for (QWidget* widget : shownWidgets(window)) {
        if (widget->inherits("ElidedText")) {
          const QString old = widget->property("text").toString();
          if (!old.isEmpty()) {
            widget->setProperty("text", hostile);
            undo_.push_back([p = QPointer<QWidget>(widget), old] {
              if (p) {
                p->setProperty("text", old);
              }
            });
          }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
          const QString old = label->text();
          const bool rich =
              label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(old));
          const QString changed = substitute(old, served, rich ? hostile.toHtmlEscaped() : hostile);
          if (changed != old) {
            label->setText(changed);
            undo_.push_back([p = QPointer<QLabel>(label), old] {
              if (p) {
                p->setText(old);
              }
            });
          }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
          const QString old = button->text();
          const QString changed = substitute(old, served, QString(hostile).replace(u'&', QStringLiteral("&&")));
          if (changed != old) {
            button->setText(changed);
            undo_.push_back([p = QPointer<QAbstractButton>(button), old] {
              if (p) {
                p->setText(old);
              }
            });
          }
        }
      }
    }
  }
  HostileTexts(const HostileTexts&) = delete;
  HostileTexts& operator=(const HostileTexts&) = delete;
  ~HostileTexts() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      (*it)();
    }
  }

 private:
  static QString substitute(const QString& text, const QStringList& served, const QString& hostile) {
    // The served texts are marked first, so that one inside another's
    // replacement is not replaced again.
    const QChar mark(0xE000);
    QString marked = text;
    for (const QString& one : served) {
      if (marked.contains(one)) {
        marked.replace(one, mark);
      }
    }
    return marked == text ? text : marked.replace(mark, hostile);
  }

  std::vector<std::function<void()>> undo_;
};

// ---- the log

QString logPath() { return auditLogPath("KORVID_SCREEN_AUDIT"); }

void writeLog(const QStringList& lines) {
  QFile file(logPath());
  if (!file.open(QIODevice::Append | QIODevice::Text)) {
    throw std::runtime_error("cannot write the screen audit's log");
  }
  for (QString line : lines) {
    file.write(line.replace(u'\n', u' ').toUtf8() + '\n');
  }
}

bool wholeMatch(const char* pattern, const QString& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern))).match(text).hasMatch();
}

QSet<const Excuse*>& usedExcuses() {
  static QSet<const Excuse*> used;
  return used;
}

const Excuse* excuseFor(const QString& screen, const ScreenFinding& finding) {
  const QString widget =
      finding.widgetClass + u' ' + (finding.objectName.isEmpty() ? QStringLiteral("(no name)") : finding.objectName);
  for (const Excuse& excuse : excuses()) {
    if (excuse.kind == finding.kind && wholeMatch(excuse.widget, widget) && wholeMatch(excuse.screen, screen)) {
      usedExcuses().insert(&excuse);
      return &excuse;
    }
  }
  return nullptr;
}

// A finding's words without its numbers: the same fault seen at two sizes is one.
QString sameness(const ScreenFinding& finding) {
  static const QRegularExpression kNumbers(QStringLiteral("[0-9]+"));
  return QString(QChar::fromLatin1(finding.kind)) + finding.widgetClass + u'\t' + finding.objectName + u'\t' +
         QString(finding.detail).remove(kNumbers);
}

bool belongsTo(const QWidget* top, const QWidget* window) {
  for (const QWidget* up = top->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (up->window() == window) {
      return true;
    }
  }
  return false;
}

}  // namespace

QList<ScreenFinding> auditWidgets(QWidget* root, const ScreenAuditOptions& options, int* widgets) {
  QList<ScreenFinding> out;
  Findings findings(out);
  if (qobject_cast<QFileDialog*>(root) != nullptr) {
    // Qt's own file dialog is not the app's to lay out.
    return out;
  }
  const QList<QWidget*> shown = shownWidgets(root);
  int looked = 0;
  std::optional<FocusKeeper> keeper;
  if (options.focus) {
    keeper.emplace();
  }
  for (QWidget* widget : shown) {
    if (qtPart(widget, root)) {
      continue;
    }
    looked += 1;
    checkText(widget, findings);
    checkPlace(widget, root, findings);
    checkRoom(widget, findings);
    checkControl(widget, root, options.focus, findings);
    checkType(widget, findings);
    checkLines(widget, findings);
    if (options.styleSheets) {
      checkStyleSheet(widget, findings);
    }
  }
  if (options.focus && QApplication::focusWidget() != nullptr && !keeper->kept() &&
      QApplication::focusWidget()->window() == root) {
    QApplication::focusWidget()->clearFocus();
  }
  keeper.reset();
  if (widgets != nullptr) {
    *widgets = looked;
  }
  return out;
}

QList<ScreenFinding> auditScreen(QWidget* shown, int* widgets) {
  QWidget* window = shown->window();
  const FocusKeeper keeper;
  QList<QPointer<QWidget>> windows{window};
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible() && belongsTo(top, window)) {
      windows.append(top);
    }
  }
  QList<ScreenFinding> all;
  QSet<QString> seen;
  const auto keep = [&](const QList<ScreenFinding>& found, const QString& where) {
    for (ScreenFinding finding : found) {
      if (!seen.contains(sameness(finding))) {
        seen.insert(sameness(finding));
        finding.detail += QStringLiteral(" (%1)").arg(where);
        all.append(finding);
      }
    }
  };
  {
    const HostileTexts hostile(windows);
    settle();
    int counted = 0;
    for (const QPointer<QWidget>& one : windows) {
      // A popup (a tooltip on its way out) may go while the screen settles.
      if (one == nullptr) {
        continue;
      }
      int looked = 0;
      keep(auditWidgets(one, {}, &looked), QStringLiteral("%1×%2").arg(n(one->width()), n(one->height())));
      counted += looked;
    }
    if (widgets != nullptr) {
      *widgets = counted;
    }
    // Each window at 700 px wide and at its short heights; menus keep their size.
    for (const QPointer<QWidget>& one : windows) {
      if (one == nullptr || qobject_cast<QMenu*>(one) != nullptr) {
        continue;
      }
      const QSize usual = one->size();
      const int least = std::max(one->minimumHeight(), one->minimumSizeHint().height());
      QList<QSize> sizes;
      if (usual.width() > kNarrowWidth) {
        sizes.append(QSize(kNarrowWidth, usual.height()));
      }
      if (usual.height() > kShortHeight) {
        sizes.append(QSize(usual.width(), kShortHeight));
      }
      if (least > 0 && least < std::min(kShortHeight, usual.height())) {
        sizes.append(QSize(usual.width(), least));
      }
      for (const QSize& size : sizes) {
        one->resize(size);
        settle();
        keep(auditWidgets(one, {.focus = false, .styleSheets = false}),
             QStringLiteral("%1×%2").arg(n(one->width()), n(one->height())));
      }
      if (!sizes.isEmpty()) {
        one->resize(usual);
        settle();
      }
    }
  }
  settle();
  return all;
}

bool screenAuditOn() { return !qEnvironmentVariableIsEmpty("KORVID_SCREEN_AUDIT"); }

void auditPicturedScreen(QWidget* shown, const QString& pictureName) {
  if (!screenAuditOn()) {
    return;
  }
  int widgets = 0;
  const QList<ScreenFinding> found = auditScreen(shown, &widgets);
  QStringList lines{QStringLiteral("screen\t%1\t%2").arg(pictureName, n(widgets))};
  for (const ScreenFinding& finding : found) {
    const QString what =
        QStringLiteral("%1\t%2\t%3\t%4\t%5")
            .arg(QString(QChar::fromLatin1(finding.kind)), pictureName, finding.widgetClass,
                 finding.objectName.isEmpty() ? QStringLiteral("(no name)") : finding.objectName, finding.detail);
    const Excuse* excuse = excuseFor(pictureName, finding);
    lines.append(excuse == nullptr ? QStringLiteral("finding\t") + what
                                   : QStringLiteral("excused\t%1\t%2").arg(what, QString::fromUtf8(excuse->reason)));
  }
  writeLog(lines);
}

void settleLayouts() { settle(); }

void pressKeyFirst(QWidget* window) { keyFirst(window); }

QString auditLogPath(const char* variable) {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (const QString shard = qEnvironmentVariable("KORVID_AUDIT_SHARD"); !shard.isEmpty()) {
    name += QStringLiteral(".shard") + shard;
  }
  return QDir(qEnvironmentVariable(variable)).filePath(name + QStringLiteral(".log"));
}

void finishScreenAudit() {
  if (screenAuditOn()) {
    // Every excuse this program had no use for: one no program used is left
    // over from a mend, and the run names it.
    QStringList lines;
    const std::vector<Excuse>& all = excuses();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!usedExcuses().contains(&all[i])) {
        lines.append(QStringLiteral("unused\t%1\t%2 %3")
                         .arg(QString::fromUtf8(all[i].screen), QString(QChar::fromLatin1(all[i].kind)),
                              QString::fromUtf8(all[i].widget)));
      }
    }
    lines.append(QStringLiteral("end"));
    writeLog(lines);
  }
}

}  // namespace test_support
