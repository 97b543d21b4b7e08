/*
 * Draws the selected period tab and passes the user's choices back to the workspace state. The
 * state's change signal reaches the outer view, which rebuilds the panel it holds or makes a new
 * one, and the panel then refreshes header, period rows and records from the shared tab object.
 * The rows and the status lines are remade only when a string describing them differs from the
 * last one, so focus and scroll position survive unrelated changes. Scroll offsets go to the panel
 * state at once and are persisted after a pause; restoring them waits until the scroll ranges are
 * known.
 */
#include "app/workspace/views/period_workspace_view.h"

#include <algorithm>
#include <set>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/content_views.h"
#include "app/ui/flow_layout.h"
#include "app/workspace/model/diary_layout_rules.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/workspace/views/record_list.h"
#include "app/ui/theme_follow.h"
#include "app/ui/retry_row.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"

namespace {

constexpr int kHeaderGap = 12;
constexpr int kWrapGap = 12;
constexpr int kWrapRunGap = 4;
const QString kReloadText = QStringLiteral("다시 불러오기");

AppIcon grainIcon(DiaryPeriodGrain grain) {
  return diary_icons::named(QStringLiteral("period_") + diary_period_grain::name(grain));
}

// One row of the period list; its key ("year-2024", "week-2024-05-06") names
// the row and its title.
QWidget* periodRow(DiaryPeriodGrain grain, const QString& title, const QString& key, bool selected,
                   std::function<void()> onTap, QWidget* parent) {
  auto* icon = new QLabel();
  setThemedPixmap(icon, grainIcon(grain), ColorRole::OnSurfaceVariant, AppMetrics::kIconSize);
  AppPanelListTile::Options options;
  options.leading = icon;
  options.onTap = std::move(onTap);
  // The key must be unique within the list and the same after a refill: refreshPeriods compares
  // the rows' object names to decide whether the list shows the same periods as before.
  options.key = QStringLiteral("diary-period-") + key;
  auto* label = plainLabel(title, nullptr);
  label->setObjectName(QStringLiteral("diary-period-row-title-") + key);
  label->setMinimumHeight(AppMetrics::kButtonMinHeight - 8);
  return new AppPanelListTile(label, false, selected, true, std::move(options), parent);
}

}  // namespace

DiaryPeriodWorkspace::DiaryPeriodWorkspace(DiaryWorkspaceState* state, std::shared_ptr<DiaryPeriodTab> tab,
                                           QWidget* parent)
    : QWidget(parent), state_(state), panel_(std::move(tab)) {
  const DiaryPeriodGrain grain = panel_.tab()->grain;
  setObjectName(QStringLiteral("diary-period-workspace"));
  setAccessibleName(diary_period_grain::label(grain) + QStringLiteral(" 기간 탐색"));
  // Single-shot and restarted by scrolled(), so a continuous scroll leads to one persist call
  // after the last movement and not one for each pixel.
  scrollEnd_ = new QTimer(this);
  scrollEnd_->setSingleShot(true);
  scrollEnd_->setInterval(kScrollEndMs);
  connect(scrollEnd_, &QTimer::timeout, this, [this] { state_->persistNavigationMerged(); });

  outer_ = new QVBoxLayout(this);
  outer_->setSpacing(0);
  const auto header = content_views::scrollingColumn(
      this, QStringLiteral("diary-period-header-scroll-") + diary_period_grain::name(grain));
  header.layout->setContentsMargins(0, 0, 0, 0);
  header.layout->addWidget(buildHeader());
  header_ = header.area;
  content_views::seeThrough(header_);
  outer_->addWidget(header_);
  outer_->addSpacing(kHeaderGap);
  // The stretch gives the body whatever height the header leaves; relayout() fixes the header's
  // height, so only the body grows with the panel.
  outer_->addWidget(buildBody(), 1);

  // The controllers start where the tab was left; the restoration below then
  // holds those offsets until the lists are long enough for them.
  for (QScrollArea* area : {list_, records_}) {
    // A range changes when rows or record pages arrive or the area is resized, and each such
    // change may be the one that makes a saved offset reachable.
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleRestoration(); });
  }
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Only a movement that did not come from revealChosen() or from the refill ends the following
    // of the chosen row; those two set revealing_ around their own scrolling.
    if (!revealing_) {
      keepChosenInView_ = false;
    }
    panel_.listMoved(value);
    scrolled();
  });
  list_->viewport()->installEventFilter(this);
  connect(records_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    panel_.recordMoved(value);
    scrolled();
  });
  // This comes after the connections and filters, so that the range changes caused by the first
  // fill already lead to a restoration. It also needs header_, list_ and records_, which the two
  // build methods set.
  rebuild();
  relayout();
}

QWidget* DiaryPeriodWorkspace::buildHeader() {
  const DiaryPeriodTab& tab = *panel_.tab();
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  headerTitle_ = plainLabel(diary_period_grain::label(tab.grain) + QStringLiteral(" 기록"), column);
  headerTitle_->setFont(AppDesign::current().text.headlineSmall.font());
  layout->addWidget(headerTitle_);

  context_ = nullptr;
  // The context labels are laid out once, with the panel; rebuild() does not touch them. A tab
  // without labels gets neither the widget nor the gap above it.
  if (!tab.contextLabels.isEmpty()) {
    layout->addSpacing(8);
    auto* context = new QWidget(column);
    context->setObjectName(QStringLiteral("diary-period-context"));
    auto* wrap = new FlowLayout(kWrapGap, kWrapRunGap, context);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const QString& label : tab.contextLabels) {
      wrap->addWidget(plainLabel(label, context));
    }
    layout->addWidget(context);
  }

  choosers_ = new QWidget(column);
  auto* choosers = new FlowLayout(kWrapGap, kWrapRunGap, choosers_);
  choosers->setContentsMargins(0, 8, 0, 0);
  // "연도" and "월" stand level with the choosers they name.
  choosers->setAlignment(Qt::AlignVCenter);
  choosers->addWidget(plainLabel(QStringLiteral("연도"), choosers_));
  years_ = new QComboBox(choosers_);
  years_->setObjectName(QStringLiteral("diary-period-year-selector"));
  connect(years_, &QComboBox::activated, this, [this](int index) {
    const int year = years_->itemData(index).toInt();
    // The copied pointer keeps the tab alive through the call. A new year keeps the month but
    // drops the week, since a week start belongs to one year and month.
    const auto tab = panel_.tab();
    state_->selectPeriod(tab, year, tab->month, std::nullopt);
  });
  choosers->addWidget(years_);
  monthLabel_ = plainLabel(QStringLiteral("월"), choosers_);
  choosers->addWidget(monthLabel_);
  months_ = new QComboBox(choosers_);
  months_->setObjectName(QStringLiteral("diary-period-month-selector"));
  // The twelve items never change, so refreshHeader only moves the index. The number is stored as
  // item data because the order is reversed: index 0 is month 12, index 7 is month 5.
  for (int month = 12; month >= 1; --month) {
    months_->addItem(QString::number(month) + QStringLiteral("월"), month);
  }
  connect(months_, &QComboBox::activated, this, [this](int index) {
    const int month = months_->itemData(index).toInt();
    const auto tab = panel_.tab();
    state_->selectPeriod(tab, tab->year, month, std::nullopt);
  });
  choosers->addWidget(months_);
  layout->addWidget(choosers_);
  const bool week = tab.grain == DiaryPeriodGrain::week;
  // A year tab chooses from its list alone, a month tab needs the year chooser as well, and a week
  // tab needs both year and month. The grain is read here once, so these visibilities last as long
  // as the panel.
  choosers_->setVisible(tab.grain != DiaryPeriodGrain::year);
  monthLabel_->setVisible(week);
  months_->setVisible(week);

  weekNote_ = plainLabel(QStringLiteral("월요일 시작 · 월 경계에서 나눔"), column);
  weekNote_->setVisible(week);
  layout->addWidget(weekNote_);
  range_ = plainLabel(QString(), column);
  range_->setObjectName(QStringLiteral("diary-period-range"));
  range_->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(range_);
  return column;
}

QWidget* DiaryPeriodWorkspace::buildBody() {
  const QString grain = diary_period_grain::name(panel_.tab()->grain);
  body_ = new QWidget(this);
  // The body's own width decides between side by side and stacked, so its resize events are
  // watched apart from the panel's.
  body_->installEventFilter(this);
  auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  const auto list = content_views::scrollingColumn(body_, QStringLiteral("diary-period-list-scroll-") + grain);
  list_ = list.area;
  auto* periods = new QWidget();
  periods->setObjectName(QStringLiteral("diary-period-list"));
  periodsLayout_ = new QVBoxLayout(periods);
  periodsLayout_->setContentsMargins(0, 0, 0, 0);
  periodsLayout_->setSpacing(2);
  list.layout->setContentsMargins(0, 0, 0, 0);
  list.layout->addWidget(periods);
  list.layout->addStretch(1);
  content_views::seeThrough(list_);
  layout->addWidget(list_);

  divider_ = new QWidget(body_);
  auto* dividerLayout = new QBoxLayout(QBoxLayout::LeftToRight, divider_);
  dividerLayout->setContentsMargins(0, 0, 0, 0);
  auto* line = new QFrame(divider_);
  line->setObjectName(QStringLiteral("diary-period-divider"));
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  setTextRole(line, ColorRole::OutlineVariant);
  dividerLayout->addWidget(line, 0, Qt::AlignHCenter);
  layout->addWidget(divider_);

  const auto records = content_views::scrollingColumn(body_, QStringLiteral("diary-period-record-scroll-") + grain);
  records_ = records.area;
  QWidget* recordColumn = records.column;
  QVBoxLayout* column = records.layout;
  column->setContentsMargins(0, 0, 0, 0);
  // A layout of its own above the records lets refreshRecords empty and refill the busy bar and
  // the retry row without touching the record section.
  recordsStatus_ = new QVBoxLayout();
  column->addLayout(recordsStatus_);
  choosePeriod_ = plainLabel(QStringLiteral("기간을 선택하세요."), recordColumn);
  choosePeriod_->setObjectName(QStringLiteral("diary-period-choose"));
  column->addWidget(choosePeriod_);
  RecordList::Options options;
  options.key = QStringLiteral("period-") + grain;
  options.onOpen = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  options.emptyText = QStringLiteral("표시할 기록이 없습니다.");
  section_ = new RecordSection(QString(), grainIcon(panel_.tab()->grain), std::move(options), recordColumn);
  section_->setObjectName(QStringLiteral("diary-period-records"));
  column->addWidget(section_);
  column->addStretch(1);
  content_views::seeThrough(records_);
  layout->addWidget(records_, 1);
  return body_;
}

void DiaryPeriodWorkspace::rebuild() {
  // The panel state is told first, before the refreshes below can move the scroll bars and report
  // offsets through listMoved and recordMoved.
  panel_.rebuilt();
  refreshHeader();
  refreshPeriods();
  refreshRecords();
  scheduleRestoration();
}

void DiaryPeriodWorkspace::refreshHeader() {
  const DiaryPeriodTab& tab = *panel_.tab();
  if (tab.grain != DiaryPeriodGrain::year) {
    // A set in descending order puts the newest year first and merges duplicates. The chosen year
    // is added even when the loaded years lack it, so findData below can find it: years 2022 and
    // 2024 with 2023 chosen give 2024, 2023, 2022.
    std::set<int, std::greater<>> years;
    if (tab.years) {
      years.insert(tab.years->begin(), tab.years->end());
    }
    if (tab.year) {
      years.insert(*tab.year);
    }
    // Clearing and refilling would otherwise send index changes out of the combo box while it is
    // only being brought in line with the tab.
    const QSignalBlocker blocker(years_);
    years_->clear();
    for (const int year : years) {
      years_->addItem(QString::number(year) + QStringLiteral("년"), year);
    }
    // Index -1 leaves the chooser without a selection, which is how a tab with no year yet is
    // shown.
    years_->setCurrentIndex(tab.year ? years_->findData(*tab.year) : -1);
    const QSignalBlocker monthBlocker(months_);
    months_->setCurrentIndex(tab.month ? months_->findData(*tab.month) : -1);
  }
  const auto range = tab.range();
  range_->setVisible(range.has_value());
  if (range) {
    range_->setText(QStringLiteral("선택 기간: ") + range->startDate + QStringLiteral(" ~ ") + range->endDate);
  }
  // The header's lines changed: its height follows them.
  relayout();
}

void DiaryPeriodWorkspace::refreshPeriods() {
  const DiaryPeriodTab& tab = *panel_.tab();
  // The rows stay while what they show stays, so the list keeps its place.
  QString shape = QStringLiteral("%1|%2|%3|%4|%5|%6")
                      .arg(QString::number(tab.loadingYears), tab.yearsError.value_or(QStringLiteral("-")),
                           QString::number(tab.year.value_or(0)), QString::number(tab.month.value_or(0)),
                           tab.weekStart.value_or(QString()), QString::number(tab.years.has_value()));
  if (tab.years) {
    for (const int year : *tab.years) {
      shape += u',' + QString::number(year);
    }
  }
  if (shape == periodsShape_) {
    return;
  }
  periodsShape_ = shape;
  QWidget* host = periodsLayout_->parentWidget();
  // The focus stays on the row of the same period. It leaves the old row
  // before that row hides: Qt would hand it to the next control in the chain,
  // and the list would scroll to show that one.
  periodsFocus_.remember();
  if (QWidget* focused = window()->focusWidget(); focused != nullptr && host->isAncestorOf(focused)) {
    focused->clearFocus();
  }
  const auto rowKeys = [host] {
    QStringList keys;
    for (auto* row : host->findChildren<AppPanelListTile*>(Qt::FindDirectChildrenOnly)) {
      // Rows without an object name are left out here and in the loop below, so only rows that
      // stand for a period count.
      if (!row->objectName().isEmpty()) {
        keys << row->objectName();
      }
    }
    return keys;
  };
  // The keys, the chosen row and the offset are read before the layout is emptied, because
  // afterwards the old rows no longer stand for the list and the scroll bar may already have been
  // clamped.
  const QStringList keysBefore = rowKeys();
  const QString chosenKey = chosenRow_ ? chosenRow_->objectName() : QString();
  const int kept = list_->verticalScrollBar()->value();
  // Rows go later: the tap that replaced them may still be running in one.
  content_views::emptyLayout(periodsLayout_, content_views::Removal::later);
  fillPeriods(host);
  // Shown now, not on the layout's later turn: until then the list would
  // measure without them and pull its place back to the top.
  chosenRow_ = nullptr;
  for (auto* row : host->findChildren<AppPanelListTile*>(Qt::FindDirectChildrenOnly)) {
    if (!row->objectName().isEmpty()) {
      row->show();
      if (row->isSelected()) {
        chosenRow_ = row;
      }
    }
  }
  content_views::orderTabs(host);
  periodsFocus_.restore();
  {
    // The same periods keep their place; other ones start at the top.
    const QScopedValueRollback<bool> ours(revealing_, true);
    // Choosing another month of the same year leaves the same twelve keys, so the offset stays.
    // Choosing another year changes them from "month-2024-…" to "month-2023-…", and the list goes
    // back to 0.
    list_->verticalScrollBar()->setValue(rowKeys() == keysBefore ? kept : 0);
  }
  // Only a new choice starts the following; a refill with the same chosen row leaves the flag as
  // it was, so a user who has scrolled away is not pulled back. The reveal waits for the event
  // loop because the new rows have no final geometry yet.
  if (chosenRow_ && chosenRow_->objectName() != chosenKey) {
    keepChosenInView_ = true;
    QTimer::singleShot(0, this, &DiaryPeriodWorkspace::revealChosen);
  }
}

void DiaryPeriodWorkspace::revealChosen() {
  // The conditions are checked again here because the call is queued: in the meantime the user may
  // have scrolled, the row may have been deleted, or the panel may have been hidden. The flag
  // stays set when hidden, so a later viewport resize can still reveal the row.
  if (!keepChosenInView_ || !chosenRow_ || !isVisible()) {
    return;
  }
  const QScopedValueRollback<bool> ours(revealing_, true);
  // Margins of 0 scroll just far enough to show the row, and not at all if it is already in full
  // view.
  list_->ensureWidgetVisible(chosenRow_, 0, 0);
}

void DiaryPeriodWorkspace::fillPeriods(QWidget* host) {
  const DiaryPeriodTab& tab = *panel_.tab();
  // The callbacks below hold the tab by shared pointer, since a row or retry button can outlive
  // this call by any length of time. They read year and month from it when tapped, not when built.
  const auto held = panel_.tab();
  if (tab.loadingYears) {
    periodsLayout_->addWidget(busyBar(host));
  }
  // An error takes the place of the rows, and loading leaves just the bar; rows appear only when
  // neither is set.
  if (tab.yearsError) {
    periodsLayout_->addWidget(new RetryRow(
        *tab.yearsError, QStringLiteral("diary-period-years-retry"),
        [this, held] { detached::start(state_->ensurePeriodTab(held)); }, host, kReloadText, RetryRow::Form::Block));
    return;
  }
  if (tab.loadingYears) {
    return;
  }
  switch (tab.grain) {
    case DiaryPeriodGrain::year:
      // Years that have not been loaded give neither rows nor this text; it is kept for a list
      // that was loaded and is empty.
      if (tab.years && tab.years->empty()) {
        auto* none = plainLabel(QStringLiteral("연결된 기간 없음"), host);
        none->setObjectName(QStringLiteral("diary-period-none"));
        periodsLayout_->addWidget(none);
      }
      for (const int year : tab.years.value_or(std::vector<int>())) {
        // The chosen year is optional: when it is unset the comparison is false for all rows, and
        // none is marked.
        periodsLayout_->addWidget(periodRow(
            tab.grain, QString::number(year) + QStringLiteral("년"), QStringLiteral("year-") + QString::number(year),
            tab.year == year, [this, held, year] { state_->selectPeriod(held, year, held->month, std::nullopt); },
            host));
      }
      break;
    case DiaryPeriodGrain::month:
      if (!tab.year) {
        break;
      }
      for (int month = 12; month >= 1; --month) {
        periodsLayout_->addWidget(periodRow(
            tab.grain, QString::number(month) + QStringLiteral("월"),
            QStringLiteral("month-%1-%2")
                .arg(QString::number(*tab.year), QString::number(month).rightJustified(2, u'0')),
            tab.month == month, [this, held, month] { state_->selectPeriod(held, held->year, month, std::nullopt); },
            host));
      }
      break;
    case DiaryPeriodGrain::week:
      // Weeks are computed from a year and a month, so the list stays empty until both are chosen.
      if (!tab.year || !tab.month) {
        break;
      }
      for (const diary_layout::PeriodWeek& week : diary_layout::periodWeeks(*tab.year, *tab.month)) {
        const QString start = week.weekStart;
        periodsLayout_->addWidget(periodRow(
            tab.grain, week.title, QStringLiteral("week-") + start, tab.weekStart == start,
            [this, held, start] { state_->selectPeriod(held, held->year, held->month, start); }, host));
      }
      break;
  }
}

void DiaryPeriodWorkspace::refreshRecords() {
  const DiaryPeriodTab& tab = *panel_.tab();
  const QString status =
      QStringLiteral("%1|%2").arg(QString::number(tab.loadingRecords), tab.recordsError.value_or(QStringLiteral("-")));
  // Only the busy bar and the retry row depend on this string. The record section below is updated
  // on each call, as its page can change while the status stays the same.
  if (status != recordsStatusShape_) {
    recordsStatusShape_ = status;
    content_views::emptyLayout(recordsStatus_, content_views::Removal::later);
    QWidget* host = choosePeriod_->parentWidget();
    if (tab.loadingRecords) {
      recordsStatus_->addWidget(busyBar(host));
    }
    if (tab.recordsError) {
      const auto held = panel_.tab();
      recordsStatus_->addWidget(new RetryRow(
          *tab.recordsError, QStringLiteral("diary-period-records-retry"),
          [this, held] { detached::start(state_->loadPeriodRecords(held)); }, host, kReloadText,
          RetryRow::Form::Block));
    }
  }
  // The tab yields a range only once its choice is complete, so exactly one of the hint and the
  // record section is visible.
  const bool complete = tab.range().has_value();
  choosePeriod_->setVisible(!complete);
  section_->setVisible(complete);
  if (!complete) {
    return;
  }
  section_->setTitle(tab.selectionLabel() + QStringLiteral(" 기록"));
  section_->setPage(tab.records);
  if (tab.loadingRecords) {
    // While a load runs the list gets an empty callback, so reaching its end cannot start a second
    // request. The refresh after the load puts the callback back.
    section_->list()->setOnMore({});
  } else {
    const auto held = panel_.tab();
    section_->list()->setOnMore([this, held] { detached::start(state_->loadPeriodRecords(held, true)); });
  }
}

// Starting a running timer begins its interval again, so the 150 ms count from the latest
// movement.
void DiaryPeriodWorkspace::scrolled() { scrollEnd_->start(); }

void DiaryPeriodWorkspace::scheduleRestoration() {
  // The panel state decides whether a restoration is to be queued; on false nothing is. The zero
  // timer lets the current round of changes finish, so that the offsets are applied to the
  // finished lists.
  if (!panel_.scheduleRestoration()) {
    return;
  }
  QTimer::singleShot(0, this, &DiaryPeriodWorkspace::restoreOffsets);
}

void DiaryPeriodWorkspace::restoreOffsets() {
  // A hidden panel has no usable extents, so both maxima are passed on as unset instead of as a
  // misleading 0. showEvent schedules another attempt.
  const bool shown = isVisible();
  std::optional<double> listMax;
  std::optional<double> recordMax;
  if (shown) {
    // The extents are known once the layouts asked for so far have run.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    listMax = list_->verticalScrollBar()->maximum();
    recordMax = records_->verticalScrollBar()->maximum();
  }
  const DiaryPeriodWorkspaceState::Restoration restoration = panel_.restore(listMax, recordMax);
  if (restoration.listJump) {
    list_->verticalScrollBar()->setValue(static_cast<int>(*restoration.listJump));
    // The persist timer is started here too, because setValue sends no signal when the bar already
    // stands at that value.
    scrolled();
  }
  if (restoration.recordJump) {
    records_->verticalScrollBar()->setValue(static_cast<int>(*restoration.recordJump));
    scrolled();
  }
  // The saved record offset may lie beyond the pages loaded so far. The next page makes the list
  // longer, its range change schedules another restoration, and the steps repeat until the panel
  // state asks for no more.
  if (restoration.requestMore) {
    detached::start(state_->loadPeriodRecords(panel_.tab(), true));
  }
}

void DiaryPeriodWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void DiaryPeriodWorkspace::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The surrounding window is known for certain only once the panel is shown, and it can differ at
  // a later show, so the filter moves along with it. A panel that is its own window needs no
  // filter, as resizeEvent covers it.
  if (window() != this && window() != watchedWindow_) {
    if (watchedWindow_ != nullptr) {
      watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  relayout();
  scheduleRestoration();
}

bool DiaryPeriodWorkspace::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    relayout();
  }
  if (watched == body_ && event->type() == QEvent::Resize) {
    relayoutBody();
  }
  if (keepChosenInView_ && list_ != nullptr && event->type() == QEvent::Resize && watched == list_->viewport()) {
    // After the scroll area has taken its new size in.
    QTimer::singleShot(0, this, &DiaryPeriodWorkspace::revealChosen);
  }
  // The filter only observes; the events go on to their widgets.
  return QWidget::eventFilter(watched, event);
}

// Sets the padding and caps the header. In a window 800 wide with the panel 800 high, the padding
// is 24, 752 remain, and the header gets at most 300 (0.4 of 752, cut to a whole number). A taller
// header scrolls within its area, which leaves room for the body.
void DiaryPeriodWorkspace::relayout() {
  // The window's width decides, not the panel's: beside the navigation column
  // the panel keeps the padding of the wide window it stands in.
  const int padding = window()->width() >= kWideWindow ? kWidePadding : kNarrowPadding;
  outer_->setContentsMargins(padding, padding, padding, padding);
  const int available = std::max(0, height() - 2 * padding);
  // The height the header's lines take at the width they are shown at: the
  // choosers wrap when the panel is narrow.
  QWidget* content = header_->widget();
  const int shownWidth = std::max(0, width() - 2 * padding);
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(shownWidth) : content->sizeHint().height();
  header_->setFixedHeight(std::min(wanted, static_cast<int>(kHeaderShare * available)));
}

void DiaryPeriodWorkspace::relayoutBody() {
  // The cast relies on buildBody having given the body a QBoxLayout.
  auto* layout = static_cast<QBoxLayout*>(body_->layout());
  wide_ = diary_layout::periodBodyWide(body_->width());
  auto* line = divider_->findChild<QFrame*>(QStringLiteral("diary-period-divider"));
  if (wide_) {
    layout->setDirection(QBoxLayout::LeftToRight);
    // A fixed size sets both minimum and maximum, so the limits left by the stacked form must be
    // lifted before the width is fixed; otherwise the list would keep its old height. The other
    // branch does the same for the width.
    list_->setMinimumHeight(0);
    list_->setMaximumHeight(QWIDGETSIZE_MAX);
    list_->setFixedWidth(diary_layout::kPeriodListWidth);
    divider_->setFixedSize(kDividerWidth, QWIDGETSIZE_MAX);
    // With the minimum back at 0 and the maximum unbounded, only the divider's width stays fixed,
    // and its height follows the body.
    divider_->setMinimumHeight(0);
    line->setFrameShape(QFrame::VLine);
  } else {
    layout->setDirection(QBoxLayout::TopToBottom);
    list_->setMinimumWidth(0);
    list_->setMaximumWidth(QWIDGETSIZE_MAX);
    list_->setFixedHeight(static_cast<int>(diary_layout::kPeriodListHeightShare * body_->height()));
    divider_->setMinimumWidth(0);
    divider_->setMaximumWidth(QWIDGETSIZE_MAX);
    // One pixel of line with 4 on either side, 9 in all.
    divider_->setFixedHeight(1 + 2 * 4);
    line->setFrameShape(QFrame::HLine);
  }
}

// ---- DiaryPeriodView

DiaryPeriodView::DiaryPeriodView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-period-view"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryPeriodView::refresh);
  refresh();
}

void DiaryPeriodView::refresh() {
  std::shared_ptr<DiaryPeriodTab> tab;
  if (state_->selectedPeriod()) {
    if (const auto* held = state_->periodTabs().find(*state_->selectedPeriod())) {
      tab = *held;
    }
  }
  // With no period selected, or none found under that key, the panel shown last stays as it is.
  if (!tab) {
    return;
  }
  // The comparison is by object, not by content: changes within the same tab object keep the panel
  // with its focus and scroll positions, while a different object gets a new panel even for the
  // same period.
  if (panel_ && panel_->tab() == tab) {
    panel_->rebuild();
    return;
  }
  delete panel_;
  panel_ = new DiaryPeriodWorkspace(state_, tab, this);
  layout()->addWidget(panel_);
}
