#include "app/workspace/views/record_list.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/content_views.h"
#include "app/ui/elided_text.h"
#include "app/ui/exact_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/progress_ring.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/model/diary_layout_rules.h"
#include "app/workspace/views/diary_icons.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/ui/waiting_button.h"

namespace {

constexpr int kRowGap = 6;
// Between the empty list's text and the action under it.
constexpr int kEmptyActionGap = 8;
constexpr int kTitleLines = 2;
constexpr int kDescriptionLines = 2;
constexpr int kMatchLines = 4;
constexpr int kBusyRingSize = 24;

QString rowKey(const DiaryPreview& preview) {
  return preview.unit + u'\x1f' + preview.id + u'\x1f' +
         (preview.revision ? QString::number(*preview.revision) : QString());
}

AppIcon rowIcon(const DiaryPreview& preview, const std::optional<DiaryNavigationTarget>& target) {
  return target && target->isImported() ? AppIcon::LinkOff : diary_icons::unit(preview.unit);
}

QLabel* iconLabel(AppIcon icon, QWidget* parent) {
  auto* label = new QLabel(parent);
  setThemedPixmap(label, icon, ColorRole::OnSurfaceVariant, AppMetrics::kIconSize);
  label->setFixedSize(AppMetrics::kIconSize, AppMetrics::kIconSize);
  return label;
}

}  // namespace

AppPanelListTile* recordRow(const RecordRowLook& look, AppPanelListTile::Options options, bool enabled,
                            QWidget* parent) {
  const AppTheme& theme = AppDesign::current();
  auto* title = new ElidedText(look.title, look.titleLines);
  setPlainToolTip(title, look.title);
  title->setFont(theme.text.bodyLarge.font());
  if (!look.description.isEmpty()) {
    auto* description = new ElidedText(look.description, look.descriptionLines);
    description->setFont(theme.text.bodyMedium.font());
    options.subtitle = description;
  }
  options.leading = iconLabel(look.icon, nullptr);
  options.framed = true;
  return new AppPanelListTile(title, false, false, enabled, std::move(options), parent);
}

// ---- RecordList

RecordList::RecordList(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kRowGap);
  // Without a page the list shows only a circular indicator in its middle.
  busy_ = new ProgressRing(kBusyRingSize, this);
  layout_->addWidget(busy_, 0, Qt::AlignHCenter);
  emptyBlock_ = new QWidget(this);
  auto* emptyColumn = new QVBoxLayout(emptyBlock_);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(kEmptyActionGap);
  empty_ = plainLabel(options_.emptyText, emptyBlock_);
  emptyColumn->addWidget(empty_);
  if (options_.emptyAction != nullptr) {
    options_.emptyAction->setParent(emptyBlock_);
    emptyColumn->addWidget(options_.emptyAction, 0, Qt::AlignLeft);
  }
  layout_->addWidget(emptyBlock_);
  auto* rows = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(rows);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(kRowGap);
  layout_->addWidget(rows);
  more_ = new QPushButton(this);
  more_->setObjectName(QStringLiteral("diary-page-more-") + options_.key);
  more_->setFlat(true);
  more_->setIcon(appIcon(AppIcon::ExpandMore, ColorRole::Primary));
  more_->setMinimumHeight(AppMetrics::kButtonMinHeight);
  connect(more_, &QPushButton::clicked, this, [this] {
    if (options_.onMore) {
      options_.onMore();
    }
  });
  layout_->addWidget(more_, 0, Qt::AlignLeft);
  setPage(std::nullopt);
}

std::optional<DiaryNavigationTarget> RecordList::rowTarget(const DiaryPreview& preview) {
  if (preview.target) {
    return preview.target;
  }
  if (preview.unavailableReason) {
    return std::nullopt;
  }
  try {
    return DiaryNavigationTarget(preview.unit, preview.id, {.revision = preview.revision});
  } catch (const ArgumentError&) {
    // An item of a unit this app does not know, or without an id, is listed
    // but opens nothing.
    return std::nullopt;
  }
}

void RecordList::setToday(const std::optional<QString>& today) {
  if (today == options_.today) {
    return;
  }
  options_.today = today;
  rebuildRows();
}

void RecordList::setShowUpdated(bool show) {
  if (show == options_.showUpdated) {
    return;
  }
  options_.showUpdated = show;
  rebuildRows();
}

void RecordList::rebuildRows() {
  const std::optional<DiaryPage> shown = page_;
  setPage(std::nullopt);
  setPage(shown);
}

void RecordList::setPage(const std::optional<DiaryPage>& page) {
  // The keyboard on "more" where the user sees it: the button stays in view
  // as the rows come in above it.
  const bool moreInView = window()->focusWidget() == more_ && content_views::showsInWindow(more_);
  // Emptied to be read again with the keyboard on "more", the list holds the
  // keyboard itself until the page comes back: the button, hidden with the
  // keyboard on it, would hand it on down the window's chain, and the scroll
  // area would follow it there.
  if (!page && window()->focusWidget() == more_) {
    setFocus(Qt::OtherFocusReason);
  }
  const bool holdsFocus = window()->focusWidget() == this;
  std::vector<QString> keys;
  if (page) {
    for (const DiaryPreview& item : page->items) {
      keys.push_back(rowKey(item));
    }
  }
  // A page that begins with the shown rows continues them: only the new rows
  // are built.
  const bool continues =
      page && keys.size() >= rowKeys_.size() && std::equal(rowKeys_.begin(), rowKeys_.end(), keys.begin());
  if (!continues) {
    for (QWidget* block : pageBlocks_) {
      delete block;
    }
    pageBlocks_.clear();
    rows_.clear();
    rowKeys_.clear();
  }
  page_ = page;
  QWidget* firstNew = nullptr;
  if (page && rowKeys_.size() < page->items.size()) {
    // The new rows go into a holder that shows once they are all in: a row
    // shown on its own would lay out every row above it again.
    auto* block = new QWidget();
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(kRowGap);
    for (std::size_t i = rowKeys_.size(); i < page->items.size(); ++i) {
      QWidget* row = buildRow(page->items[i]);
      if (firstNew == nullptr) {
        firstNew = row;
      }
      blockLayout->addWidget(row);
      rows_.push_back(row);
      rowKeys_.push_back(keys[i]);
    }
    rowsLayout_->addWidget(block);
    pageBlocks_.push_back(block);
  }
  // New rows join the window's Tab order at its end: they go on from the
  // rows above them, and the "more" button follows the last.
  QList<QWidget*> stops(rows_.begin(), rows_.end());
  stops.append(more_);
  content_views::placeTabs(rowsLayout_->parentWidget(), stops);
  busy_->setVisible(!page);
  emptyBlock_->setVisible(page && page->items.empty());
  // The keyboard on "more" when the last page comes goes on to the first row
  // it brought: hidden with the keyboard on it, the button would hand it on
  // down the window's chain.
  if (window()->focusWidget() == more_ && !(page && page->nextCursor)) {
    QWidget* next = firstNew != nullptr ? firstNew : (rows_.empty() ? nullptr : rows_.back());
    if (next != nullptr && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
      // The rows of a page show from the event loop; the focus goes only to
      // a shown control.
      pageBlocks_.back()->show();
      content_views::handFocusOn(more_, next);
    }
  }
  refreshFooter();
  // The page read again takes the keyboard back to "more", or to its last row
  // when it is the last page.
  if (holdsFocus && page) {
    QWidget* back = more_->isVisibleTo(this) ? more_ : (rows_.empty() ? nullptr : rows_.back());
    if (back != nullptr) {
      focus_ring::giveFocus(back);
    }
  }
  if (moreInView && firstNew != nullptr && more_->isVisible()) {
    content_views::bringIntoViewLater(more_);
  }
}

void RecordList::setOnMore(std::function<void()> onMore) {
  options_.onMore = std::move(onMore);
  refreshFooter();
}

void RecordList::setEmptyText(const QString& text) {
  options_.emptyText = text;
  empty_->setText(text);
}

void RecordList::refreshFooter() {
  const bool hasMore = page_ && page_->nextCursor;
  more_->setVisible(hasMore);
  // Pressed, it waits for its page with the keyboard on it.
  waiting_button::setAvailable(more_, static_cast<bool>(options_.onMore));
  if (page_) {
    more_->setText(exact_text::buttonText(QString::number(page_->totalCount) + QStringLiteral("개 중 더 보기")));
  }
}

QWidget* RecordList::buildRow(const DiaryPreview& preview) {
  QString description = diary_labels::previewDescription(preview);
  if (options_.showUpdated && preview.updatedAt) {
    description = QStringLiteral("수정 ") + *preview.updatedAt +
                  (description.isEmpty() ? QString() : QStringLiteral(" · ") + description);
  }
  const bool overdue = options_.today && diary_labels::isOverdue(preview, *options_.today);
  const std::optional<DiaryNavigationTarget> target = rowTarget(preview);

  const bool matches = !lenient::jsonList(preview.searchMatches).empty();
  const RecordRowLook look{preview.title, kTitleLines, description, matches ? kMatchLines : kDescriptionLines,
                           rowIcon(preview, target)};
  AppPanelListTile::Options tile;
  if (overdue || preview.revision) {
    auto* trailing = new QWidget();
    auto* marks = new QHBoxLayout(trailing);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(4);
    if (overdue) {
      auto* late = new QLabel(QStringLiteral("지난 계획"), trailing);
      setTextRole(late, ColorRole::Error);
      marks->addWidget(late);
    }
    if (preview.revision) {
      marks->addWidget(new QLabel(QStringLiteral("v") + QString::number(*preview.revision), trailing));
    }
    tile.trailing = trailing;
  }
  if (target) {
    const DiaryNavigationTarget opened = *target;
    tile.onTap = [this, opened] {
      if (options_.onOpen) {
        options_.onOpen(opened);
      }
    };
  }
  tile.key = QStringLiteral("diary-record-") + options_.key + u'-' + preview.unit + u'-' + preview.id;
  return recordRow(look, std::move(tile), true, this);
}

// ---- RecordSection

RecordSection::RecordSection(const QString& title, std::optional<AppIcon> icon, RecordList::Options options,
                             QWidget* parent)
    : QWidget(parent) {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  statusLayout_ = new QVBoxLayout();
  column->addLayout(statusLayout_);
  list_ = new RecordList(std::move(options), body);
  column->addWidget(list_);
  // A card given the height of a taller one beside it keeps its rows at its
  // top and the room below them.
  column->addStretch(1);
  auto* section = new AppSection(title, body, true, AppSection::Options{.icon = icon}, this);
  title_ = section->titleLabel();
  section_ = section;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(section);
  refreshVisibility();
}

void RecordSection::setTitle(const QString& title) { title_->setText(title); }

void RecordSection::setIcon(std::optional<AppIcon> icon) { section_->setIcon(icon); }

void RecordSection::setStatus(QWidget* status) {
  delete status_;
  status_ = status;
  if (status_ != nullptr) {
    statusLayout_->addWidget(status_);
  }
  refreshVisibility();
}

void RecordSection::setPage(const std::optional<DiaryPage>& page) {
  hasPage_ = page.has_value();
  list_->setPage(page);
  refreshVisibility();
}

void RecordSection::refreshVisibility() { list_->setVisible(hasPage_ || status_ == nullptr); }

// ---- CountPill

CountPill::CountPill(const QString& label, std::optional<std::int64_t> count, std::function<void()> onPress,
                     QWidget* parent)
    : QPushButton(parent), label_(label) {
  setMinimumHeight(AppMetrics::kButtonMinHeight);
  setThemedStyleSheet(this, [](const AppTheme& theme) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; "
               "border-radius: %3px; padding: 8px 16px; }")
        .arg(theme.colors.surfaceContainerHighest.name(), theme.colors.onSurface.name(),
             QString::number(AppMetrics::kControlRadius));
  });
  // A pill with nothing to do is no control: no Tab stop, no press, and it
  // keeps the look of one that opens its records.
  if (onPress) {
    connect(this, &QPushButton::clicked, this, std::move(onPress));
  } else {
    setEnabled(false);
  }
  setCount(count);
}

QString CountPill::text(const QString& label, std::optional<std::int64_t> count) {
  return count ? label + u' ' + QString::number(*count) + QStringLiteral("개") : label + QStringLiteral(" 미집계");
}

void CountPill::setCount(std::optional<std::int64_t> count) { setText(text(label_, count)); }

// ---- CardPair

CardPair::CardPair(QWidget* first, QWidget* second, QWidget* parent) : QWidget(parent), first_(first), second_(second) {
  first_->setParent(this);
  second_->setParent(this);
  first_->installEventFilter(this);
  second_->installEventFilter(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void CardPair::setTextScale(double scale) {
  textScale_ = scale;
  updateGeometry();
  relayout();
}

double CardPair::textScale() const {
  // How much larger the user's text is drawn than the theme's body text asks
  // for: the platform scales text with the window's logical resolution. The
  // body size itself does not move the threshold.
  return textScale_.value_or(logicalDpiY() / 96.0);
}

void CardPair::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

bool CardPair::eventFilter(QObject* watched, QEvent* event) {
  // A card that grows (a page arrived, a "more" added rows) grows the pair.
  if (event->type() == QEvent::LayoutRequest && (watched == first_ || watched == second_)) {
    updateGeometry();
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

int CardPair::cardHeight(int width) const {
  const auto height = [width](QWidget* card) {
    const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return std::max(forWidth, card->sizeHint().height());
  };
  return std::max(height(first_), height(second_));
}

int CardPair::heightForWidth(int width) const {
  const double scale = textScale();
  const int gap = diary_layout::kCardGap;
  if (diary_layout::cardsSideBySide(width, scale)) {
    return cardHeight((width - gap) / 2);
  }
  return 2 * cardHeight(width) + gap;
}

QSize CardPair::sizeHint() const {
  const int w = width() > 0 ? width() : 2 * diary_layout::kCardMinWidth + diary_layout::kCardGap;
  return {w, heightForWidth(w)};
}

void CardPair::relayout() {
  const int w = width();
  sideBySide_ = diary_layout::cardsSideBySide(w, textScale());
  const int gap = diary_layout::kCardGap;
  if (sideBySide_) {
    const int half = (w - gap) / 2;
    const int h = cardHeight(half);
    first_->setGeometry(0, 0, half, h);
    second_->setGeometry(half + gap, 0, w - half - gap, h);
  } else {
    const int h = cardHeight(w);
    first_->setGeometry(0, 0, w, h);
    second_->setGeometry(0, h + gap, w, h);
  }
}
