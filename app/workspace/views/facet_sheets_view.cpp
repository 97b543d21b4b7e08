#include "app/ui/bottom_sheet_host.h"
#include "app/workspace/views/facet_sheets_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "app/workspace/views/record_list.h"
#include "app/ui/app_icons.h"
#include "app/ui/content_views.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_place.h"
#include "app/ui/retry_row.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"
#include "app/ui/waiting_button.h"

namespace {

constexpr int kTitleSidePadding = 16;
constexpr int kTitleGap = 8;
constexpr int kListGap = 12;
constexpr int kWideScreen = 600;
constexpr int kWidePadding = 24;
constexpr int kNarrowPadding = 16;
// The least height of the metric sheet's list: room for a few record rows, so
// that in a short window the list is still worth scrolling through.
constexpr int kListLeastHeight = 160;

// Puts the failure row for `error` into `holder`, or empties it; rebuilt only
// when the text changes, so a retry press is never lost to a rebuild.
void placeFailure(QVBoxLayout* holder, QString& shown, const std::optional<QString>& error, const QString& retryKey,
                  std::function<void()> onRetry) {
  const QString text = error.value_or(QString());
  if (text == shown && (holder->count() > 0) == error.has_value()) {
    return;
  }
  shown = text;
  content_views::emptyLayout(holder, content_views::Removal::now);
  if (error) {
    holder->addWidget(new RetryRow(*error, retryKey, std::move(onRetry)));
  }
}

// The sheet host paints the sheet's surface in the theme in effect: the sheet
// itself stays see-through, so that nothing of one theme is kept in it.
void fillSurface(QWidget* sheet) { sheet->setAutoFillBackground(false); }

}  // namespace

// ---- FractionSheet

FractionSheet::FractionSheet(double share, QWidget* parent) : QWidget(parent), share_(share) { fillSurface(this); }

QWidget* FractionSheet::host() const {
  // The sheet host, past the frame that holds the sheet.
  for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (qobject_cast<BottomSheetHost*>(up) != nullptr) {
      return up;
    }
  }
  return parentWidget();
}

QSize FractionSheet::sizeHint() const {
  const QSize content = QWidget::sizeHint();
  QWidget* over = host();
  if (over == nullptr) {
    return content;
  }
  return {content.width(), static_cast<int>(over->height() * share_)};
}

// ---- FacetTargetSheet

FacetTargetSheet::FacetTargetSheet(FacetTargetSheetState* state, Actions actions, QWidget* parent)
    : FractionSheet(kHeightShare, parent), state_(state), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("diary-target-sheet"));
  state_->setParent(this);
  const AppTheme& theme = AppDesign::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kTitleSidePadding, 0, 0);
  column->setSpacing(0);
  auto* title = plainLabel(diary_axis::label(state_->axis()), this);
  title->setFont(theme.text.titleLarge.font());
  title->setContentsMargins(kTitleSidePadding, 0, kTitleSidePadding, 0);
  column->addWidget(title);
  column->addSpacing(kTitleGap);
  faces_ = new QStackedLayout();
  column->addLayout(faces_, 1);

  busy_ = new QWidget(this);
  auto* busyColumn = new QVBoxLayout(busy_);
  busyColumn->addStretch(1);
  auto* bar = busyBar(busy_);
  bar->setObjectName(QStringLiteral("diary-targets-loading"));
  bar->setMaximumWidth(160);
  busyColumn->addWidget(bar, 0, Qt::AlignCenter);
  busyColumn->addStretch(1);
  faces_->addWidget(busy_);

  const auto scroll = content_views::scrollingColumn(this);
  scroll_ = scroll.area;
  content_views::seeThrough(scroll_);
  ReadingPlace::keep(scroll_);
  QWidget* list = scroll.column;
  QVBoxLayout* listColumn = scroll.layout;
  listColumn->setContentsMargins(kTitleSidePadding, 0, kTitleSidePadding, kTitleSidePadding);
  failure_ = new QVBoxLayout();
  listColumn->addLayout(failure_);
  rows_ = new QVBoxLayout();
  listColumn->addLayout(rows_);
  // Its own holder, so that it takes its place in the Tab order after the
  // rows made later.
  moreHolder_ = new QWidget(list);
  auto* moreRow = new QHBoxLayout(moreHolder_);
  moreRow->setContentsMargins(0, 0, 0, 0);
  more_ = new QPushButton(QStringLiteral("더 보기"), moreHolder_);
  more_->setObjectName(QStringLiteral("diary-targets-more"));
  more_->setIcon(appIcon(AppIcon::ExpandMore, ColorRole::Primary));
  more_->setFlat(true);
  more_->setMinimumHeight(AppMetrics::kButtonMinHeight);
  connect(more_, &QPushButton::clicked, this, [this] { state_->loadMore(); });
  moreRow->addWidget(more_, 0, Qt::AlignLeft);
  listColumn->addWidget(moreHolder_);
  listColumn->addStretch(1);
  faces_->addWidget(scroll_);
  // Tab goes through the rows, which come into view however the focus
  // arrives; the area itself would be a stop that shows nothing.
  scroll_->setFocusPolicy(Qt::NoFocus);
  content_views::keepFocusInView(this);

  connect(state_, &FacetTargetSheetState::changed, this, &FacetTargetSheet::refresh);
  refresh();
}

void FacetTargetSheet::refresh() {
  // The keyboard on "더 보기" where the user sees it: the button stays in view
  // as the rows come in above it.
  const bool moreInView = window()->focusWidget() == more_ && content_views::showsInWindow(more_);
  const std::optional<DiaryTargetPage>& page = state_->page;
  if (state_->loading && !page) {
    faces_->setCurrentWidget(busy_);
  } else {
    faces_->setCurrentWidget(scroll_);
  }
  QPointer<FacetTargetSheetState> guard(state_);
  placeFailure(failure_, failureShown_, state_->error, QStringLiteral("diary-targets-retry"), [guard] {
    if (guard) {
      guard->retry();
    }
  });
  // A page that continues the shown one only adds rows.
  std::vector<QString> ids;
  if (page) {
    for (const DiaryFacet& facet : page->items) {
      ids.push_back(facet.id);
    }
  }
  const bool continues = ids.size() >= rowIds_.size() && std::equal(rowIds_.begin(), rowIds_.end(), ids.begin());
  if (!continues) {
    for (QWidget* row : rowWidgets_) {
      delete row;
    }
    rowWidgets_.clear();
    rowIds_.clear();
  }
  QWidget* firstNew = nullptr;
  for (std::size_t i = rowIds_.size(); i < ids.size(); ++i) {
    QWidget* row = buildRow(page->items[i]);
    rows_->addWidget(row);
    rowWidgets_.push_back(row);
    rowIds_.push_back(ids[i]);
    if (firstNew == nullptr) {
      firstNew = row;
    }
  }
  const bool hasMore = page && page->nextCursor;
  // The keyboard on "더 보기" when the last page comes goes on to the first
  // row it brought: hidden with the keyboard on it, the button would hand it
  // round the sheet to its first row.
  if (!hasMore && firstNew != nullptr && window()->focusWidget() == more_) {
    firstNew->show();
    if (auto* tile = firstNew->findChild<AppPanelListTile*>()) {
      content_views::handFocusOn(more_, tile);
    }
  }
  moreHolder_->setVisible(hasMore);
  if (moreInView && firstNew != nullptr && hasMore) {
    content_views::bringIntoViewLater(more_);
  }
  // Pressed, it waits for its page with the keyboard on it.
  waiting_button::setAvailable(more_, !state_->loading);
  // Tab in reading order: the failure row, the rows, then "더 보기", however
  // late each was made.
  QList<QWidget*> holders;
  if (failure_->count() > 0) {
    holders.append(failure_->itemAt(0)->widget());
  }
  holders.append(QList<QWidget*>(rowWidgets_.begin(), rowWidgets_.end()));
  holders.append(moreHolder_);
  content_views::orderTabs(scroll_->widget(), holders);
  // The sheet opened while loading, with nothing to take the keyboard, so its
  // host holds it: the first control of the first answer takes it over, once
  // it shows.
  if (faces_->currentWidget() == scroll_) {
    QTimer::singleShot(0, this, [this] { takeKeyboard(); });
  }
}

void FacetTargetSheet::takeKeyboard() {
  QWidget* over = host();
  if (over == nullptr || !over->hasFocus()) {
    return;
  }
  // The list's controls stand together in the Tab chain, in reading order,
  // wherever the chain put them.
  QWidget* list = scroll_->widget();
  if (QWidget* first = focus_ring::firstControl(list)) {
    focus_ring::giveFocus(first);
  }
}

QWidget* FacetTargetSheet::buildRow(const DiaryFacet& facet) {
  const AppTheme& theme = AppDesign::current();
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("diary-target-") + facet.id);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  auto* filter = new QToolButton();
  filter->setObjectName(QStringLiteral("diary-target-filter-") + facet.id);
  filter->setIcon(appIcon(AppIcon::Filter, ColorRole::OnSurfaceVariant));
  filter->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  filter->setToolTip(QStringLiteral("이 대상으로 결과 좁히기"));
  filter->setAccessibleName(QStringLiteral("이 대상으로 결과 좁히기"));
  connect(filter, &QToolButton::clicked, this, [this, facet] {
    if (!state_->isCurrent()) {
      return;
    }
    const Actions actions = actions_;
    actions.onClose();
    actions.onFilter(facet);
  });
  auto* subtitle = plainLabel(
      facet.bodyState == u"written" ? QStringLiteral("정본 본문 있음") : QStringLiteral("정본 본문 미작성"), nullptr);
  subtitle->setFont(theme.text.bodyMedium.font());
  AppPanelListTile::Options tile;
  tile.subtitle = subtitle;
  tile.trailing = filter;
  tile.key = QStringLiteral("diary-target-row-") + facet.id;
  tile.onTap = [this, facet] {
    if (state_->isCurrent()) {
      actions_.onChoose(facet);
    }
  };
  column->addWidget(
      new AppPanelListTile(plainLabel(facet.label, nullptr), false, false, true, std::move(tile), holder));
  if (actions_.countButtons) {
    column->addWidget(actions_.countButtons(facet));
  }
  return holder;
}

// ---- FacetMetricSheet

FacetMetricSheet::FacetMetricSheet(FacetMetricSheetState* state,
                                   std::function<void(const DiaryNavigationTarget&)> onOpen, QWidget* parent)
    : FractionSheet(kHeightShare, parent), state_(state) {
  setObjectName(QStringLiteral("diary-metric-sheet"));
  state_->setParent(this);
  const AppTheme& theme = AppDesign::current();
  // The whole body scrolls once the sheet is too short for its head and a few
  // rows of the list (a short window, a long title or failure); taller, it
  // fills the sheet and only the list scrolls.
  auto* frame = new QVBoxLayout(this);
  const auto body = content_views::scrollingColumn(this, QStringLiteral("diary-metric-body"));
  // Tab goes through the controls, which the area scrolls into view; the area
  // itself would be a stop that shows nothing.
  body.area->setFocusPolicy(Qt::NoFocus);
  content_views::seeThrough(body.area);
  ReadingPlace::keep(body.area);
  frame->addWidget(body.area);
  column_ = body.layout;
  QWidget* holder = body.column;
  QVBoxLayout* column = column_;
  column->setSpacing(0);
  title_ = plainLabel(QString(), holder);
  title_->setObjectName(QStringLiteral("diary-metric-title"));
  title_->setFont(theme.text.titleLarge.font());
  column->addWidget(title_);
  column->addSpacing(kTitleGap);
  criteria_ = new CollapsibleSection(
      QStringLiteral("집계 기준"),
      plainLabel(QStringLiteral("현재 기간·검색·유형 조건의 직접 연결 · 자료별 1회 · 과거 버전 제외"), nullptr),
      holder);
  column->addWidget(criteria_);
  changedNote_ = plainLabel(QStringLiteral("자료 변경 · 현재 목록 기준"), holder);
  changedNote_->setObjectName(QStringLiteral("diary-metric-changed"));
  column->addWidget(changedNote_);
  loading_ = busyBar(holder);
  loading_->setMaximumHeight(4);
  loading_->setObjectName(QStringLiteral("diary-metric-loading"));
  column->addWidget(loading_);
  failure_ = new QVBoxLayout();
  column->addLayout(failure_);
  column->addSpacing(kListGap);
  placeholder_ = plainLabel(QString(), holder);
  placeholder_->setObjectName(QStringLiteral("diary-metric-placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  column->addWidget(placeholder_, 1);
  const auto scroll = content_views::scrollingColumn(holder);
  scroll_ = scroll.area;
  content_views::seeThrough(scroll_);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setMinimumHeight(kListLeastHeight);
  ReadingPlace::keep(scroll_);
  RecordList::Options options;
  options.key = QStringLiteral("metric");
  options.onOpen = std::move(onOpen);
  options.showUpdated = true;
  scroll.layout->setContentsMargins(0, 0, 0, 0);
  list_ = new RecordList(std::move(options), scroll.column);
  list_->setObjectName(QStringLiteral("diary-metric-list"));
  scroll.layout->addWidget(list_);
  scroll.layout->addStretch(1);
  column->addWidget(scroll_, 1);
  content_views::keepFocusInView(this);
  connect(state_, &FacetMetricSheetState::changed, this, &FacetMetricSheet::refresh);
  refresh();
}

void FacetMetricSheet::resizeEvent(QResizeEvent* event) {
  const int padding = event->size().width() >= kWideScreen ? kWidePadding : kNarrowPadding;
  // The top and bottom padding stay put, so that the scroll bar keeps clear
  // of the sheet's rounded corners; the sides scroll with the body.
  layout()->setContentsMargins(0, padding, 0, padding);
  column_->setContentsMargins(padding, 0, padding, 0);
  FractionSheet::resizeEvent(event);
}

void FacetMetricSheet::refresh() {
  const std::optional<DiaryPage>& page = state_->page;
  title_->setText(state_->target().label + QStringLiteral(" · 연결 자료") +
                  (page ? QStringLiteral(" (") + QString::number(page->totalCount) + QStringLiteral(")") : QString()));
  changedNote_->setVisible(state_->changedSince);
  loading_->setVisible(state_->loading);
  QPointer<FacetMetricSheetState> guard(state_);
  placeFailure(failure_, failureShown_, state_->error, QStringLiteral("diary-metric-retry"), [guard] {
    if (guard) {
      guard->retry();
    }
  });
  placeholder_->setVisible(!page);
  placeholder_->setText(state_->error ? QStringLiteral("목록 확인 실패") : QStringLiteral("불러오는 중…"));
  scroll_->setVisible(page.has_value());
  if (page) {
    list_->setEmptyText(page->nextCursor ? QStringLiteral("불러온 페이지에 연결 자료 없음")
                                         : QStringLiteral("현재 연결된 자료 없음"));
    list_->setPage(page);
  }
  if (state_->loading) {
    list_->setOnMore({});
  } else {
    list_->setOnMore([guard] {
      if (guard) {
        guard->loadMore();
      }
    });
  }
  // Tab in reading order once the rows are in: the failure row, made last,
  // stands before the list.
  QList<QWidget*> holders{criteria_};
  if (failure_->count() > 0) {
    holders.append(failure_->itemAt(0)->widget());
  }
  holders.append(scroll_);
  content_views::orderTabs(scroll_->parentWidget(), holders);
}

// ---- The sheet of a target without a document

namespace {

// A sheet as tall as its content at the width it is given, whose body scrolls
// once the window is shorter than that (a long label in a short window).
class ContentSheet final : public QWidget {
 public:
  ContentSheet() {
    fillSurface(this);
    auto* frame = new QVBoxLayout(this);
    // The top and bottom padding stay put, so that the scroll bar keeps clear
    // of the sheet's rounded corners; the sides scroll with the body.
    frame->setContentsMargins(0, kWidePadding, 0, kWidePadding);
    const auto body = content_views::scrollingColumn(this);
    body.area->setFocusPolicy(Qt::NoFocus);
    content_views::seeThrough(body.area);
    frame->addWidget(body.area);
    holder_ = body.column;
    column_ = body.layout;
    column_->setContentsMargins(kWidePadding, 0, kWidePadding, 0);
    content_views::keepFocusInView(this);
  }

  [[nodiscard]] QWidget* holder() const { return holder_; }
  [[nodiscard]] QVBoxLayout* column() const { return column_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override {
    const int content =
        column_->hasHeightForWidth() ? column_->totalHeightForWidth(width) : column_->totalSizeHint().height();
    const QMargins frame = layout()->contentsMargins();
    return content + frame.top() + frame.bottom();
  }

 private:
  QWidget* holder_;
  QVBoxLayout* column_;
};

}  // namespace

QWidget* facetRecordsSheet(const DiaryFacet& facet, QWidget* countButtons) {
  auto* sheet = new ContentSheet();
  sheet->setObjectName(QStringLiteral("diary-facet-sheet"));
  QWidget* holder = sheet->holder();
  QVBoxLayout* column = sheet->column();
  auto* title = plainLabel(facet.label, holder);
  title->setObjectName(QStringLiteral("diary-facet-sheet-title"));
  title->setFont(AppDesign::current().text.titleLarge.font());
  column->addWidget(title);
  column->addSpacing(kTitleGap);
  column->addWidget(plainLabel(
      QStringLiteral("정본 본문이 아직 작성되지 않았습니다. 연결된 기록은 아래에서 확인할 수 있습니다."), holder));
  column->addWidget(countButtons);
  return sheet;
}
