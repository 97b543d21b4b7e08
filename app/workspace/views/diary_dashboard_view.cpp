/*
 * Shows the dashboard of a vault and, in a second view, the queue of records that need
 * confirmation. The build methods create the widgets once and keep pointers to them; refresh, run
 * on every change of the workspace state, copies the state into them, so user actions change the
 * state and not the widgets. The index is loaded in parts, and each part has its own busy bar or
 * retry row, replaced only when a signature of its status differs from the one last shown. The
 * dashboard also remembers a scroll position per horizon and holds it back until the parts of that
 * horizon have loaded.
 */
#include "app/workspace/views/diary_dashboard_view.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/common/iso_date.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/content_views.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_place.h"
#include "app/ui/retry_row.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"
#include "app/ui/thin_bars.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_drafts_view.h"
#include "app/workspace/views/facet_sections.h"
#include "app/workspace/views/record_list.h"

namespace {

// Counted to each side of the basis date, so the range line spans 31 days with the date itself.
constexpr int kRangeDays = 15;
constexpr int kBlockGap = 16;
constexpr int kSortMaxWidth = 320;
constexpr int kContentsButtonHeight = 44;
// Between a contents line's words and the icon after them.
constexpr int kTrailingIconGap = 8;
// The limits of the date picker, which keep the year of a chosen date at four digits.
const QDate kFirstBasisDate(1900, 1, 1);
const QDate kLastBasisDate(9999, 12, 31);

// A flat text button whose icon follows its words instead of leading them:
// the contents lines of the dashboard, an arrow after each axis.
class TrailingIconButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

  [[nodiscard]] QSize sizeHint() const override {
    // Qt's hint puts 4 px between icon and words.
    const QSize hint = QPushButton::sizeHint();
    // Swaps the 4 px for the wider gap painted below: a hint of 100 becomes 104. Without the
    // difference the words would be elided at the button's own preferred width.
    return {hint.width() + kTrailingIconGap - 4, hint.height()};
  }

 protected:
  // Has the style draw the bare button and then places the words and the icon by hand, since the
  // style puts an icon in front of the text.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString text = option.text;
    const QIcon icon = option.icon;
    // Emptied in the option only, after both were copied: the style then draws background, frame
    // and focus without a second copy of the words.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int side = iconSize().width();
    // With 200 px of content and a 16 px icon, 176 px are left for the words. On a button narrower
    // than gap and icon the room is 0, not negative.
    const int room = std::max(0, content.width() - kTrailingIconGap - side);
    const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, room, Qt::TextShowMnemonic);
    // Bounded by the room, so the icon that follows the words stays within the content even if the
    // measured text is wider.
    const int textWidth = std::min(room, fontMetrics().horizontalAdvance(shown));
    const QRect words(content.left(), content.top(), textWidth, content.height());
    style()->drawItemText(&painter, words, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), shown, QPalette::ButtonText);
    // QRect::right() is the last pixel inside the rectangle, hence the 1 before the gap. The icon
    // follows the words as drawn, not the right edge of the button.
    const QRect place(words.right() + 1 + kTrailingIconGap, content.center().y() - side / 2, side, side);
    icon.paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
};

// A column at most `maxWidth` wide, centred in a scroll area.
QWidget* centredColumn(QScrollArea* scroll, int maxWidth, QVBoxLayout** column) {
  auto* outer = new QWidget();
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(24, 24, 24, 24);
  auto* inner = new QWidget(outer);
  inner->setMaximumWidth(maxWidth);
  *column = new QVBoxLayout(inner);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(kBlockGap);
  // The column has the only stretch factor, so it grows first; once it has reached maxWidth the
  // rest of the width is shared by both sides.
  row->addStretch(0);
  row->addWidget(inner, 1);
  row->addStretch(0);
  scroll->setWidget(outer);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Parts load, reload and grow above what the user reads.
  ReadingPlace::keep(scroll);
  return inner;
}

// The text that tells whether a part's status element must be rebuilt.
QString statusSignature(DiaryWorkspaceState* state, IndexPart part) {
  // An error is tested before loading, in the same order as in partFeedback; the two must agree,
  // or a signature would stand for an element that is not shown. The message is part of the
  // signature, so a new failure text rebuilds the row, and the prefix keeps a message "loading"
  // apart from the loading state.
  if (const auto error = state->indexPartErrors().find(part); error != state->indexPartErrors().end()) {
    return QStringLiteral("error:") + error->second;
  }
  return state->indexPartLoading(part) ? QStringLiteral("loading") : QString();
}

// The last control that can take the keyboard among what stands before
// `place` in its parent.
QWidget* controlBefore(QWidget* place) {
  // Goes by the order of the parent's children, normally the order of creation, and not by where
  // the layout puts them. A holder must therefore be created after the control it should lead to.
  const QObjectList& siblings = place->parentWidget()->children();
  for (qsizetype i = siblings.indexOf(place) - 1; i >= 0; --i) {
    auto* sibling = qobject_cast<QWidget*>(siblings.at(i));
    // Dialogs can be children too, but are windows of their own; hidden siblings cannot take the
    // keyboard.
    if (sibling == nullptr || sibling->isWindow() || !sibling->isVisible()) {
      continue;
    }
    QList<QWidget*> inside = sibling->findChildren<QWidget*>();
    // Put in front so that the backward walk reaches the sibling itself last, after the controls
    // within it.
    inside.prepend(sibling);
    for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
      // Only widgets reachable with Tab qualify; one that takes focus by click alone would be an
      // odd place for the keyboard to land.
      if (((*it)->focusPolicy() & Qt::TabFocus) != 0 && (*it)->isVisible() && (*it)->isEnabled()) {
        return *it;
      }
    }
  }
  return nullptr;
}

// The keyboard on the part's retry stays at the part while the status
// element it is in goes: in the part's place while the part loads, on the
// retry again when it fails again.
content_views::FocusKeeper& statusFocus(diary_dashboard::PartStatuses& statuses, IndexPart part, QWidget* place) {
  // try_emplace creates the keeper on the first call for a part and returns that same one
  // afterwards, so what it remembers lasts from one status change to the next.
  return statuses.focus.try_emplace(part, place).first->second;
}

// Replaces the status element in a holder, in a fixed order: remember the focus, empty the layout,
// add the new element, restore the focus. Remembering after the layout is emptied would be too
// late, as the focused retry button would be gone.
void placeStatus(DiaryWorkspaceState* state, QWidget* holder, IndexPart part, diary_dashboard::PartStatuses& statuses) {
  const QString signature = statusSignature(state, part);
  // Refresh runs on every state change; without this test the busy bar would start anew and a
  // retry button would be replaced under the user's hands each time.
  if (statuses.shown.contains(part) && statuses.shown[part] == signature) {
    return;
  }
  statuses.shown[part] = signature;
  content_views::FocusKeeper& focus = statusFocus(statuses, part, holder);
  focus.remember();
  auto* layout = static_cast<QVBoxLayout*>(holder->layout());
  content_views::emptyLayout(layout, content_views::Removal::now);
  QWidget* feedback = diary_dashboard::partFeedback(state, part);
  if (feedback != nullptr) {
    layout->addWidget(feedback);
  }
  focus.restore();
  // Loaded: the keyboard waiting in the now empty place goes on to the part's
  // own control, the last one before its place (a count's pill).
  if (feedback == nullptr && holder->window()->focusWidget() == holder) {
    if (QWidget* control = controlBefore(holder)) {
      focus_ring::giveFocus(control);
    }
  }
}

// A record section takes its part's status element in place of its list.
void placeSectionStatus(DiaryWorkspaceState* state, RecordSection* section, IndexPart part,
                        diary_dashboard::PartStatuses& statuses) {
  const QString signature = statusSignature(state, part);
  // The contains test matters for a loaded part, whose signature is empty: an erased entry must
  // count as not shown, while a plain lookup would create an empty string and find it equal.
  if (statuses.shown.contains(part) && statuses.shown[part] == signature) {
    return;
  }
  statuses.shown[part] = signature;
  // For a loaded part the feedback is null, which takes the status away and gives the place back
  // to the list.
  section->setStatus(diary_dashboard::partFeedback(state, part));
}

// The layout has to be a QVBoxLayout, since placeStatus casts it to that without a check. Without
// margins an empty holder adds no height of its own.
QWidget* statusHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  return holder;
}

}  // namespace

namespace diary_dashboard {

// Makes the element for a part's current status: a retry row after a failure, a busy bar while
// loading, otherwise null. It has no parent yet, so the caller must place it in a layout or
// section that takes it over.
QWidget* partFeedback(DiaryWorkspaceState* state, IndexPart part) {
  const QString name = index_part::name(part);
  if (const auto error = state->indexPartErrors().find(part); error != state->indexPartErrors().end()) {
    // The retry callback belongs to a widget whose lifetime is separate from the state's; the
    // guarded pointer turns a click after the state is gone into nothing.
    QPointer<DiaryWorkspaceState> guard(state);
    auto* row = new RetryRow(error->second, QStringLiteral("diary-index-retry-") + name, [guard, part] {
      if (guard) {
        guard->queueIndexPart(part);
      }
    });
    row->setObjectName(QStringLiteral("diary-index-error-") + name);
    return row;
  }
  if (state->indexPartLoading(part)) {
    QProgressBar* bar = busyBar(nullptr, QStringLiteral("diary-index-loading-") + name);
    bar->setAccessibleName(QStringLiteral("항목 불러오는 중"));
    return bar;
  }
  return nullptr;
}

// For 2024-03-10 the line runs from 2024-02-24 to 2024-03-25. A text that is no calendar date
// gives the label alone instead of a made-up range.
QString rangeLine(const QString& date) {
  const QDate day = iso_date::parseCalendarDate(date);
  if (!day.isValid()) {
    return QStringLiteral("현재: ");
  }
  return QStringLiteral("현재: ") + iso_date::formatCalendarDate(day.addDays(-kRangeDays)) + QStringLiteral(" ~ ") +
         iso_date::formatCalendarDate(day.addDays(kRangeDays));
}

}  // namespace diary_dashboard

// ---- DiaryDashboardView

DiaryDashboardView::DiaryDashboardView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-index"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  outer->addWidget(scroll_);
  // Filled by centredColumn through the pointer, so it is null until that call.
  QVBoxLayout* column = nullptr;
  centredColumn(scroll_, kMaxWidth, &column);
  column->addWidget(buildHeader());
  column->addWidget(buildCounts());
  column->addWidget(buildCards());
  column->addWidget(buildContents());
  column->addWidget(buildSort());
  column->addWidget(
      plainLabel(QStringLiteral("분류 대상은 위키입니다. 별표는 내 중요 표시이며, 연결 자료와 유형별 건수는 "
                                "현재 기간·검색·유형 조건으로 조회한 직접 연결 자료입니다."),
                 this));
  column->addWidget(buildFacets());
  column->addWidget(buildEvents());
  column->addWidget(new DiaryDraftsSection(state_, this));
  column->addWidget(buildNeeds());
  column->addStretch(1);
  // Comes after all the build methods, because refresh uses the pointers they store without
  // testing them.
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryDashboardView::refresh);
  refresh();
}

// Builds the labels and buttons of the header; the texts that depend on the date, and whether the
// today and clear buttons show, are left to refresh.
QWidget* DiaryDashboardView::buildHeader() {
  const AppTheme& theme = AppDesign::current();
  auto* block = new QWidget(this);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(styledLabel(QStringLiteral("대시보드"), theme.text.headlineSmall, block));
  dateLine_ = plainLabel(QString(), block);
  column->addWidget(dateLine_);
  auto* row = new QHBoxLayout();
  basisButton_ = new QPushButton(block);
  basisButton_->setObjectName(QStringLiteral("diary-basis-date"));
  basisButton_->setIcon(appIcon(AppIcon::Calendar, ColorRole::Primary));
  basisButton_->setFlat(true);
  connect(basisButton_, &QPushButton::clicked, this, &DiaryDashboardView::chooseBasisDate);
  todayButton_ = new QPushButton(QStringLiteral("오늘"), block);
  todayButton_->setObjectName(QStringLiteral("diary-basis-today"));
  todayButton_->setFlat(true);
  // No date means that none is pinned; refresh then hides this button, as it shows only while the
  // state holds a basis date.
  connect(todayButton_, &QPushButton::clicked, this, [this] { state_->selectBasisDate(std::nullopt); });
  row->addWidget(basisButton_);
  row->addWidget(todayButton_);
  row->addStretch(1);
  column->addLayout(row);
  rangeLine_ = plainLabel(QString(), block);
  rangeLine_->setObjectName(QStringLiteral("diary-current-range"));
  column->addWidget(rangeLine_);
  clearFilters_ = new QPushButton(QStringLiteral("필터 지우기"), block);
  clearFilters_->setObjectName(QStringLiteral("diary-dashboard-clear-filters"));
  clearFilters_->setIcon(appIcon(AppIcon::Close, ColorRole::Primary));
  clearFilters_->setFlat(true);
  connect(clearFilters_, &QPushButton::clicked, this, [this] { state_->clearFilters(); });
  column->addWidget(clearFilters_, 0, Qt::AlignRight);
  return block;
}

// Builds the two count pills without numbers, to be set by refresh. A pill's click opens the
// records it counts.
QWidget* DiaryDashboardView::buildCounts() {
  auto* block = new QWidget(this);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  auto* pills = new FlowLayout(8, 8);
  diaryPill_ = new CountPill(
      QString(), std::nullopt, [this] { state_->openIndexRecords(QStringLiteral("diary")); }, block);
  diaryPill_->setObjectName(QStringLiteral("diary-index-count-diary"));
  wikiPill_ = new CountPill(
      QStringLiteral("위키"), std::nullopt, [this] { state_->openIndexRecords(QStringLiteral("entry")); }, block);
  wikiPill_->setObjectName(QStringLiteral("diary-index-count-wiki"));
  pills->addWidget(diaryPill_);
  pills->addWidget(wikiPill_);
  column->addLayout(pills);
  // Created after the pills on purpose: when a retry succeeds, controlBefore walks back from the
  // holder and finds a pill to take the keyboard.
  for (const IndexPart part : {IndexPart::diaryCount, IndexPart::wikiCount}) {
    statusHolders_[part] = statusHolder(block);
    column->addWidget(statusHolders_[part]);
  }
  return block;
}

// Makes an action button for a card's empty state. The key becomes the object name, and the
// connection has the dashboard as its context, so the callback is dropped when the dashboard goes.
QPushButton* DiaryDashboardView::cardAction(AppIcon icon, const QString& text, const QString& key, QWidget* parent,
                                            std::function<void()> onClick) {
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setIcon(appIcon(icon, ColorRole::Primary));
  button->setMinimumHeight(AppMetrics::kIconButtonMinSize);
  connect(button, &QPushButton::clicked, this, std::move(onClick));
  return button;
}

// Builds both cards with the texts used outside the future horizon; refresh changes the first one
// between updates and goals. The callbacks for more rows are missing here because refresh sets
// them. The action widgets start without a parent and are handed over through the options of the
// lists.
QWidget* DiaryDashboardView::buildCards() {
  const auto open = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  // Each card's empty state offers what fills it; which one shows follows the horizon.
  auto* firstActions = new QWidget();
  auto* firstRow = new QHBoxLayout(firstActions);
  firstRow->setContentsMargins(0, 0, 0, 0);
  createGoal_ = cardAction(AppIcon::Add, QStringLiteral("목표 작성"), QStringLiteral("diary-create-goal"), firstActions,
                           [this] { detached::start(state_->showEntryEditor(std::nullopt, true)); });
  createUpdate_ = cardAction(AppIcon::Add, QStringLiteral("이벤트 작성"), QStringLiteral("diary-updates-create"),
                             firstActions, [this] { detached::start(state_->showEventEditor()); });
  firstRow->addWidget(createGoal_);
  firstRow->addWidget(createUpdate_);
  auto* secondActions = new QWidget();
  auto* secondRow = new QHBoxLayout(secondActions);
  secondRow->setContentsMargins(0, 0, 0, 0);
  createSchedule_ = cardAction(AppIcon::Add, QStringLiteral("일정 작성"), QStringLiteral("diary-schedules-create"),
                               secondActions, [this] { detached::start(state_->showScheduleEditor()); });
  cardClearFilters_ =
      cardAction(AppIcon::FilterOff, QStringLiteral("필터 지우기"), QStringLiteral("diary-schedules-clear-filters"),
                 secondActions, [this] { state_->clearFilters(); });
  secondRow->addWidget(createSchedule_);
  secondRow->addWidget(cardClearFilters_);
  RecordList::Options first;
  first.key = QStringLiteral("latest");
  first.onOpen = open;
  first.showUpdated = true;
  first.emptyText = QStringLiteral("최근 업데이트가 없습니다.");
  first.emptyAction = firstActions;
  firstCard_ = new RecordSection(QStringLiteral("최신 업데이트"), AppIcon::History, first);
  RecordList::Options second;
  second.key = QStringLiteral("schedules");
  second.onOpen = open;
  second.emptyText = QStringLiteral("등록된 일정이 없습니다.");
  second.emptyAction = secondActions;
  secondCard_ = new RecordSection(QStringLiteral("일정"), AppIcon::Calendar, second);
  cards_ = new CardPair(firstCard_, secondCard_, this);
  return cards_;
}

// Builds one button per axis, without text: the label carries a count, which refresh writes. The
// holder below the buttons shows the status of the counts, which are loaded as one part for all
// axes.
QWidget* DiaryDashboardView::buildContents() {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const DiaryAxis axis : kDiaryAxes) {
    auto* button = new TrailingIconButton(body);
    button->setObjectName(QStringLiteral("diary-index-contents-") + diary_axis::key(axis));
    button->setFlat(true);
    button->setFixedHeight(kContentsButtonHeight);
    button->setStyleSheet(QStringLiteral("text-decoration: underline;"));
    connect(button, &QPushButton::clicked, this, [this, axis] {
      // Focus is stored and announced before the scroll, so the buttons can show the new mark as
      // the movement starts.
      state_->focusedAxis = axis;
      state_->notifyChanged();
      scrollToAxis(axis);
    });
    contents_[axis] = button;
    column->addWidget(button);
  }
  statusHolders_[IndexPart::axisCounts] = statusHolder(body);
  column->addWidget(statusHolders_[IndexPart::axisCounts]);
  return new AppSection(QStringLiteral("대시보드 목차"), body, true, AppSection::Options{.icon = AppIcon::List}, this);
}

QWidget* DiaryDashboardView::buildSort() {
  auto* block = new QWidget(this);
  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(plainLabel(QStringLiteral("그룹 정렬"), block));
  sort_ = new QComboBox(block);
  sort_->setObjectName(QStringLiteral("diary-target-sort"));
  sort_->setMaximumWidth(kSortMaxWidth);
  sort_->addItem(QStringLiteral("중요 표시 · 본문 언급순"), QStringLiteral("importance_mentions"));
  sort_->addItem(QStringLiteral("연결 자료 많은순"), QStringLiteral("record_count"));
  sort_->addItem(QStringLiteral("최근 활동순"), QStringLiteral("recent_activity"));
  // activated fires only for a choice by the user. A signal for every index change would also
  // answer the setCurrentIndex in refresh.
  connect(sort_, &QComboBox::activated, this, [this](int index) {
    const QString chosen = sort_->itemData(index).toString();
    // Choosing the entry that is already set also fires activated; leaving here saves a reload
    // that would bring the same order.
    if (chosen == state_->targetSort) {
      return;
    }
    state_->targetSort = chosen;
    state_->notifyChanged();
    state_->refreshExplorer();
  });
  row->addWidget(sort_, 1);
  return block;
}

QWidget* DiaryDashboardView::buildFacets() {
  facets_ = new QWidget(this);
  facetsLayout_ = new QVBoxLayout(facets_);
  facetsLayout_->setContentsMargins(0, 0, 0, 0);
  facetsLayout_->setSpacing(kBlockGap);
  for (const DiaryAxis axis : kDiaryAxes) {
    // Only FacetSection objects go into axisSections_, and refreshFacets relies on it when it
    // casts the stored pointers back.
    auto* section = new FacetSection(state_, axis, facets_);
    axisSections_[axis] = section;
    facetsLayout_->addWidget(section);
  }
  return facets_;
}

// Built without a title, as it names the horizon and is set by refresh. Unlike in the two cards,
// the callback for more rows is fixed, because this section always shows the same list.
QWidget* DiaryDashboardView::buildEvents() {
  RecordList::Options options;
  options.key = QStringLiteral("events");
  options.onOpen = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  options.onMore = [this] { state_->loadMoreIndex(IndexList::events); };
  options.emptyText = QStringLiteral("표시할 기록이 없습니다.");
  events_ = new RecordSection(QString(), AppIcon::EventNote, options, this);
  events_->setObjectName(QStringLiteral("diary-dashboard-events"));
  return events_;
}

QWidget* DiaryDashboardView::buildNeeds() {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(plainLabel(QStringLiteral("시간 정보 또는 계획 상태를 확인해야 하는 기록입니다. "
                                              "과거·현재·미래 수와 합산하지 않습니다."),
                               body));
  auto* pills = new FlowLayout(8, 8);
  // Both pills get an empty callback and only show a count; the button at the end of the section
  // leads to the queue.
  needsEvents_ = new CountPill(QStringLiteral("이벤트"), std::nullopt, {}, body);
  needsPlans_ = new CountPill(QStringLiteral("계획"), std::nullopt, {}, body);
  pills->addWidget(needsEvents_);
  pills->addWidget(needsPlans_);
  column->addLayout(pills);
  for (const IndexPart part : {IndexPart::needsEvents, IndexPart::needsPlans}) {
    statusHolders_[part] = statusHolder(body);
    column->addWidget(statusHolders_[part]);
  }
  auto* open = new QPushButton(QStringLiteral("대기열 열기"), body);
  open->setObjectName(QStringLiteral("diary-open-needs"));
  open->setIcon(appIcon(AppIcon::Forward, ColorRole::Primary));
  open->setFlat(true);
  connect(open, &QPushButton::clicked, this, [this] { state_->openScreen(DiaryScreen::needs); });
  column->addWidget(open, 0, Qt::AlignRight);
  return new AppSection(QStringLiteral("확인 필요 작업 대기열"), body, true, AppSection::Options{.icon = AppIcon::Help},
                        this);
}

// Copies the whole state into the widgets. The scroll position comes first, so that the old place
// is read before any content changes height; then follow the header, the counts, the cards, the
// contents lines and the lists, and last the status holders. It is safe to repeat: elements that
// would lose focus or restart are replaced only when their status differs.
void DiaryDashboardView::refresh() {
  // Without a vault's state there is no time zone to show; the widgets stay as they are until a
  // later change brings one.
  if (!state_->diaryState) {
    return;
  }
  // Another vault's dashboard replaces this one's: it starts at its top, and
  // no horizon keeps a place from the vault before.
  if (state_->scopeGeneration != shownScope_) {
    shownScope_ = state_->scopeGeneration;
    scrollPositions_.clear();
    // With no horizon on record the block below runs even if the horizon is the same in both
    // vaults, and it skips the save, so the old vault's position is not stored for the new one.
    shownHorizon_.reset();
  }
  // Each horizon keeps its own scroll position.
  if (shownHorizon_ != state_->horizon) {
    if (shownHorizon_) {
      // Read while the widgets still show the old horizon; further down the lists already hold
      // other pages.
      scrollPositions_[*shownHorizon_] = ReadingPlace::value(scroll_);
    }
    // A horizon not shown before gets a new entry in the map, which starts at zero, the top.
    shownHorizon_ = state_->horizon;
    // The horizon's parts come back one by one: its place waits for them.
    ReadingPlace::scrollTo(scroll_, scrollPositions_[state_->horizon]);
    placeWaiting_ = true;
    placeLoaded_ = false;
    placeLoadSeen_ = false;
    // Kept to notice a load that begins after this call: the horizon can change before any of its
    // parts is marked as loading.
    placeGeneration_ = state_->indexLoad().generation();
  }
  // Waits in two phases. Say the horizon changes at generation 7: load 8 starts and is seen, and
  // once no part is loading the place counts as loaded with 8 on record. The place stays requested
  // until generation 9, a reload, releases it.
  if (placeWaiting_) {
    const std::int64_t generation = state_->indexLoad().generation();
    if (!placeLoaded_) {
      const bool loading =
          std::ranges::any_of(kIndexParts, [this](IndexPart part) { return state_->indexPartLoading(part); });
      // That no part is loading can mean that the load is over or that it has not begun. Only a
      // load that was seen, by a loading part or a new generation, tells the two apart.
      placeLoadSeen_ = placeLoadSeen_ || loading || generation != placeGeneration_;
      if (placeLoadSeen_ && !loading) {
        placeLoaded_ = true;
        placeGeneration_ = generation;
      }
    } else if (generation != placeGeneration_) {
      // Read again in place: from here on the place is what shows, kept as
      // every reload keeps it.
      placeWaiting_ = false;
      ReadingPlace::release(scroll_);
    }
  }
  const QString date = state_->shownDate();
  const DiaryHorizon horizon = state_->horizon;
  dateLine_->setText(date + QStringLiteral(" · ") + state_->diaryState->timeZone);
  basisButton_->setText(exact_text::buttonText(QStringLiteral("기준 날짜 ") + date));
  todayButton_->setVisible(state_->basisDate.has_value());
  rangeLine_->setText(diary_dashboard::rangeLine(date));
  clearFilters_->setVisible(!state_->filters.isEmpty());

  // Until the index arrives an empty one is used, so the contents lines below read as not counted
  // instead of being skipped.
  const DiaryIndex index = state_->dashboardIndex.value_or(DiaryIndex());
  diaryPill_->setText(
      CountPill::text(diary_labels::horizonLabel(horizon) + QStringLiteral(" 다이어리"), index.counts.diary));
  wikiPill_->setCount(index.counts.wiki);

  // The past horizon hides both cards, but they are still updated below, so they are right as soon
  // as they show again.
  cards_->setVisible(horizon != DiaryHorizon::past);
  // Both branches set the same properties of the same two cards. A property set in only one of
  // them would keep the other horizon's value after a switch.
  if (horizon == DiaryHorizon::future) {
    firstCard_->setTitle(QStringLiteral("목표"));
    firstCard_->setIcon(AppIcon::Flag);
    firstCard_->list()->setShowUpdated(false);
    firstCard_->list()->setEmptyText(QStringLiteral("등록된 목표가 없습니다."));
    firstCard_->setObjectName(QStringLiteral("diary-future-goals"));
    firstCard_->setPage(state_->goalsPage);
    firstCard_->list()->setOnMore([this] { state_->loadMoreIndex(IndexList::goals); });
    secondCard_->setObjectName(QStringLiteral("diary-future-schedules"));
  } else {
    firstCard_->setTitle(QStringLiteral("최신 업데이트"));
    firstCard_->setIcon(AppIcon::History);
    // Only the updates tell when each record was changed.
    firstCard_->list()->setShowUpdated(true);
    firstCard_->list()->setEmptyText(QStringLiteral("최근 업데이트가 없습니다."));
    firstCard_->setObjectName(QStringLiteral("diary-dashboard-updates"));
    firstCard_->setPage(state_->updatesPage);
    firstCard_->list()->setOnMore([this] { state_->loadMoreIndex(IndexList::updates); });
    secondCard_->setObjectName(QStringLiteral("diary-dashboard-schedules"));
  }
  const bool future = horizon == DiaryHorizon::future;
  createGoal_->setVisible(future);
  createUpdate_->setVisible(!future);
  createSchedule_->setVisible(future);
  // In the second card's empty state, the future offers to create a schedule and the other
  // horizons offer to clear the filters, if there are any.
  cardClearFilters_->setVisible(!future && !state_->filters.isEmpty());
  // Plans before the shown date are marked as past plans.
  secondCard_->list()->setToday(date);
  secondCard_->setPage(state_->plansPage);
  secondCard_->list()->setOnMore([this] { state_->loadMoreIndex(IndexList::plans); });
  // The first card shows goals or updates: its status follows the part shown.
  const IndexPart firstPart = horizon == DiaryHorizon::future ? IndexPart::goals : IndexPart::updates;
  if (firstCardPart_ != firstPart) {
    firstCardPart_ = firstPart;
    // Forgets the signature so that the next call sets the status again. Goals and updates that
    // are both loaded have the same empty signature, and without this the card could keep the
    // error row of the part it showed before.
    statuses_.shown.erase(firstPart);
  }
  placeSectionStatus(state_, firstCard_, firstPart, statuses_);
  placeSectionStatus(state_, secondCard_, IndexPart::plans, statuses_);
  placeSectionStatus(state_, events_, IndexPart::events, statuses_);

  for (const auto& [axis, button] : contents_) {
    // A missing count differs from zero: null reads as not counted, while a stored 0 shows as (0).
    const std::int64_t* count = index.axisCounts.find(axis);
    const bool focused = state_->focusedAxis == axis;
    button->setText(exact_text::buttonText(diary_axis::label(axis) + QStringLiteral(" (") +
                                           (count ? QString::number(*count) : QStringLiteral("미집계")) +
                                           QStringLiteral(")")));
    // A location mark on the focused axis, an arrow on the others.
    button->setIcon(appIcon(focused ? AppIcon::Adjust : AppIcon::Forward, ColorRole::Primary));
    // The focused axis on a highlight, in the label type's weight; the others
    // plain, in the body's.
    const QString look = focused ? QStringLiteral("tonal") : QString();
    // Changed only when it differs, to spare a restyling of every contents line on each state
    // change.
    if (button->property("appButton").toString() != look)
      setButtonLook(button, look);
    QFont font = button->font();
    font.setWeight(focused ? QFont::DemiBold : QFont::Normal);
    button->setFont(font);
  }
  // findData gives -1 for a sort key that is not in the box; the first entry is then shown, while
  // the state keeps its own value.
  sort_->setCurrentIndex(std::max(0, sort_->findData(state_->targetSort)));
  refreshFacets();

  events_->setTitle(diary_labels::horizonLabel(horizon) + QStringLiteral(" 발생 기록"));
  events_->list()->setToday(date);
  events_->setPage(state_->eventsPage);
  // No page gives no number instead of 0, so a queue that is not loaded does not look empty.
  needsEvents_->setCount(state_->needsEventsPage ? std::optional<std::int64_t>(state_->needsEventsPage->totalCount)
                                                 : std::nullopt);
  needsPlans_->setCount(state_->needsPlansPage ? std::optional<std::int64_t>(state_->needsPlansPage->totalCount)
                                               : std::nullopt);
  // Covers the parts shown outside a record section: the pills' counts, the axis counts and the
  // two queues. The sections took their status further up.
  for (const auto& [part, holder] : statusHolders_) {
    refreshStatus(holder, part);
  }
}

void DiaryDashboardView::refreshStatus(QWidget* holder, IndexPart part) {
  placeStatus(state_, holder, part, statuses_);
}

void DiaryDashboardView::refreshFacets() {
  for (const auto& [axis, section] : axisSections_) {
    // The map holds plain widget pointers; the cast is valid because buildFacets fills it with
    // FacetSection objects alone.
    static_cast<FacetSection*>(section)->refresh();
  }
}

void DiaryDashboardView::scrollToAxis(DiaryAxis axis) {
  QWidget* section = axisSections_.at(axis);
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Measured within the scrolled content, so the result is the same wherever the view stands now
  // and can be used directly as a scroll bar value.
  const int target = section->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  if (app_motion::reduced()) {
    // With reduced motion the view jumps. The bar limits the value itself, so no bound is needed
    // here.
    bar->setValue(target);
    return;
  }
  // No start value is set, so the motion begins at the bar's current value. It deletes itself when
  // it stops, and being a child of the view it goes with the view if that is closed sooner.
  auto* motion = new QPropertyAnimation(bar, "value", this);
  motion->setDuration(kContentsScrollMs);
  motion->setEasingCurve(QEasingCurve::OutCubic);
  // A section near the end cannot reach the top edge. With a target of 1800 and a maximum of 1500
  // the motion ends at 1500; otherwise it would hit the end early and lose its easing out.
  motion->setEndValue(std::min(target, bar->maximum()));
  motion->start(QAbstractAnimation::DeleteWhenStopped);
}

// Opens the date picker and returns at once; the choice arrives later through the accepted signal.
// What can change in between is therefore checked there, and not here.
void DiaryDashboardView::chooseBasisDate() {
  if (!state_->diaryState) {
    return;
  }
  // Taken when the dialog opens and asked again on acceptance, so a date picked for one vault is
  // not applied after another has replaced it.
  const auto current = state_->scopeGuard();
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("diary-basis-date-picker"));
  dialog->setWindowTitle(QStringLiteral("기준 날짜 선택"));
  // Each call builds a new dialog, so this one has to go when it closes. Deletion is deferred, so
  // the calendar can still be read while accepted is handled.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(QStringLiteral("기준 날짜 선택"), dialog));
  auto* calendar = new QCalendarWidget(dialog);
  calendar->setObjectName(QStringLiteral("diary-basis-calendar"));
  calendar->setDateRange(kFirstBasisDate, kLastBasisDate);
  const QDate today = iso_date::parseCalendarDate(state_->diaryState->todayDate);
  // The vault's today in the primary colour, the weekend in the error colour,
  // of whichever theme is in effect.
  followTheme(calendar, [calendar, today] {
    // Read anew on each run instead of being captured, so the marks take the colours of the theme
    // then in effect.
    const ColorScheme& colors = AppDesign::current().colors;
    QTextCharFormat todayMark;
    todayMark.setFontWeight(QFont::Bold);
    todayMark.setForeground(colors.primary);
    calendar->setDateTextFormat(today, todayMark);
    QTextCharFormat weekend;
    weekend.setForeground(colors.error);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
  });
  // These are names that Qt gives to the calendar's inner buttons, not a documented interface. A
  // button that is not found just keeps its own icon.
  for (const auto& [name, icon] : {std::pair{"qt_calendar_prevmonth", AppIcon::ChevronLeft},
                                   std::pair{"qt_calendar_nextmonth", AppIcon::ChevronRight}}) {
    if (auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(name))) {
      button->setIcon(appIcon(icon, ColorRole::Primary));
    }
  }
  const QDate initial = iso_date::parseCalendarDate(state_->shownDate());
  // Opens on the date the dashboard shows, or on the vault's today if that text cannot be read as
  // a date.
  calendar->setSelectedDate(initial.isValid() ? initial : today);
  column->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Enter on a day takes it, as OK does.
  connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  // Guards against the state being destroyed while the dialog is open; the view itself is covered
  // as the context of the connection, which ends with it.
  QPointer<DiaryWorkspaceState> state(state_);
  connect(dialog, &QDialog::accepted, this, [state, current, calendar] {
    if (state && current()) {
      state->selectBasisDate(iso_date::formatCalendarDate(calendar->selectedDate()));
    }
  });
  dialog->open();
}

// ---- DiaryNeedsView

DiaryNeedsView::DiaryNeedsView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-needs"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  outer->addWidget(scroll_);
  QVBoxLayout* column = nullptr;
  centredColumn(scroll_, kMaxWidth, &column);
  const AppTheme& theme = AppDesign::current();
  column->addWidget(styledLabel(QStringLiteral("확인 필요 작업 대기열"), theme.text.headlineSmall, this));
  column->addWidget(plainLabel(QStringLiteral("시간 정보 또는 계획 상태를 확인해야 하는 기록입니다. "
                                              "과거·현재·미래 목록과 별도로 검토합니다."),
                               this));
  const auto open = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  RecordList::Options events;
  events.key = QStringLiteral("needs-events");
  events.onOpen = open;
  events.onMore = [this] { state_->loadMoreIndex(IndexList::needsEvents); };
  events.emptyText = QStringLiteral("표시할 기록이 없습니다.");
  events_ = new RecordSection(QStringLiteral("확인 필요 이벤트"), AppIcon::Help, events, this);
  // Copied from the events' options to share the open callback and the empty text. Key and
  // callback for more rows must be replaced, or the plans section would load events.
  RecordList::Options plans = events;
  plans.key = QStringLiteral("needs-plans");
  plans.onMore = [this] { state_->loadMoreIndex(IndexList::needsPlans); };
  plans_ = new RecordSection(QStringLiteral("확인 필요 계획"), AppIcon::PendingActions, plans, this);
  column->addWidget(events_);
  column->addWidget(plans_);
  column->addStretch(1);
  // As in the dashboard, the first refresh needs both sections to exist. Here it also runs while
  // another screen is shown, which is how the view notices when it is opened.
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryNeedsView::refresh);
  refresh();
}

void DiaryNeedsView::refresh() {
  // Opened in place of another screen, or for another vault, the queue starts
  // at its top; read again while shown, it keeps its place.
  const bool shown = state_->screen == DiaryScreen::needs && !state_->selectedTab;
  // Needs the change from hidden to shown or a new scope. While the queue stays open in the same
  // vault, shown_ is true and the generations agree, so a reload does not move it.
  if (shown && (!shown_ || state_->scopeGeneration != shownScope_)) {
    scroll_->verticalScrollBar()->setValue(0);
  }
  // Stored after the comparison and also while hidden: leaving the screen sets it to false, so the
  // next opening starts at the top again.
  shown_ = shown;
  shownScope_ = state_->scopeGeneration;
  // Without a vault's state the date is empty and the pages are still passed on, unlike in the
  // dashboard, which leaves early.
  const QString today = state_->diaryState ? state_->diaryState->todayDate : QString();
  events_->list()->setToday(today);
  plans_->list()->setToday(today);
  events_->setPage(state_->needsEventsPage);
  plans_->setPage(state_->needsPlansPage);
  // The signatures are kept in this view's own record: the dashboard shows the same two parts, and
  // with a shared record one view would take the other's status as already placed.
  placeSectionStatus(state_, events_, IndexPart::needsEvents, statuses_);
  placeSectionStatus(state_, plans_, IndexPart::needsPlans, statuses_);
}
