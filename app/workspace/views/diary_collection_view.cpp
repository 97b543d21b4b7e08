/*
 * Shows one page of records for the diary, wiki, favorites and history screens, with a separate
 * widget for a failed load. Both widgets are built once and share a layout; refresh then runs on
 * every change of the workspace state and copies that state into them, showing one and hiding the
 * other. The record section is the exception: it is built by refresh and replaced when the screen
 * changes. Clicks go back to the state, or out through createRequested, and the widgets change
 * when the state reports its change. The scroll position is reset only when a page of a different
 * list arrives.
 */
#include "app/workspace/views/diary_collection_view.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/elided_text.h"
#include "app/ui/reading_place.h"
#include "app/ui/text_label.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/empty_state_button.h"
#include "app/workspace/views/record_list.h"
#include "app/workspace/views/search_coverage_note.h"

namespace {

// Upper bounds on lines, since titles and failure texts can be of any length; longer text is
// elided and stays readable as a tooltip.
constexpr int kTitleLines = 2;
constexpr int kErrorLines = 8;

// The record section's icon by screen.
AppIcon listIcon(DiaryScreen screen) {
  switch (screen) {
    case DiaryScreen::diary:
      return AppIcon::EventAvailable;
    case DiaryScreen::wiki:
      return AppIcon::MenuBook;
    case DiaryScreen::favorites:
      return AppIcon::Star;
    case DiaryScreen::history:
      return AppIcon::History;
    default:
      return AppIcon::List;
  }
}

// The name in the section's heading, to which refresh adds the record count.
QString listName(DiaryScreen screen) {
  switch (screen) {
    case DiaryScreen::diary:
      return QStringLiteral("다이어리");
    case DiaryScreen::wiki:
      return QStringLiteral("위키");
    case DiaryScreen::favorites:
      return QStringLiteral("즐겨찾기");
    case DiaryScreen::history:
      return QStringLiteral("방문 기록");
    default:
      return QStringLiteral("기록");
  }
}

}  // namespace

DiaryCollectionView::DiaryCollectionView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  list_ = buildList();
  error_ = buildError();
  outer->addWidget(list_);
  outer->addWidget(error_);
  // The direct call after this fills the widgets for the first time, without waiting for a signal.
  // It has to follow both build methods, because refresh uses the widgets they store.
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryCollectionView::refresh);
  refresh();
}

// Builds the failure widget with empty texts; refresh fills them in when collectionError is set.
// The stretches above and below keep the message and its retry button in the middle of the height.
QWidget* DiaryCollectionView::buildError() {
  auto* holder = new QWidget(this);
  auto* row = new QHBoxLayout(holder);
  auto* column = new QWidget(holder);
  column->setObjectName(QStringLiteral("diary-collection-error"));
  column->setMaximumWidth(kErrorMaxWidth);
  auto* layout = new QVBoxLayout(column);
  // Titles and failure texts from the vault keep to the column's width.
  errorTitle_ = new ElidedText(QString(), kTitleLines, column);
  errorTitle_->showTextAsTip();
  errorText_ = new ElidedText(QString(), kErrorLines, column);
  errorText_->setObjectName(QStringLiteral("diary-collection-error-message"));
  errorText_->showTextAsTip();
  auto* retry = emptyStateButton(AppIcon::Refresh, QStringLiteral("다시 불러오기"),
                                 QStringLiteral("diary-collection-retry"), EmptyButtonStyle::Filled, column);
  connect(retry, &QPushButton::clicked, this, [this] { state_->reloadShown(); });
  layout->addStretch(1);
  addCentred(layout, errorTitle_);
  addCentred(layout, errorText_);
  layout->addWidget(retry, 0, Qt::AlignCenter);
  layout->addStretch(1);
  // The column takes the room up to its widest; what is left goes evenly to
  // both sides.
  row->addStretch(0);
  row->addWidget(column, 1);
  row->addStretch(0);
  return holder;
}

// Builds everything in the list widget but the record section, which depends on the screen. All
// four action buttons exist from the start, and refresh decides which of them show.
QWidget* DiaryCollectionView::buildList() {
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* outer = new QWidget();
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(24, 24, 24, 24);
  auto* inner = new QWidget(outer);
  inner->setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  title_ = new ElidedText(QString(), kTitleLines, inner);
  title_->setObjectName(QStringLiteral("diary-collection-title"));
  title_->setFont(AppDesign::current().text.headlineSmall.font());
  title_->showTextAsTip();
  column->addWidget(title_);
  coverage_ = new SearchCoverageNote(QStringLiteral("diary-collection-coverage"), inner);
  column->addWidget(coverage_);
  emptyText_ = plainLabel(QString(), inner);
  emptyText_->setAlignment(Qt::AlignCenter);
  column->addWidget(emptyText_);
  actions_ = new QWidget(inner);
  actions_->setObjectName(QStringLiteral("diary-collection-actions"));
  auto* actions = new QHBoxLayout(actions_);
  actions->setContentsMargins(0, 0, 0, 0);
  clearSearch_ = emptyStateButton(AppIcon::SearchOff, QStringLiteral("검색어 지우기"),
                                  QStringLiteral("diary-collection-clear-search"), EmptyButtonStyle::Text, actions_);
  connect(clearSearch_, &QPushButton::clicked, this, [this] { state_->clearSearch(); });
  clearFilters_ = emptyStateButton(AppIcon::FilterOff, QStringLiteral("필터 지우기"),
                                   QStringLiteral("diary-collection-clear-filters"), EmptyButtonStyle::Text, actions_);
  connect(clearFilters_, &QPushButton::clicked, this, [this] { state_->clearFilters(); });
  create_ = emptyStateButton(AppIcon::Add, QString(), QStringLiteral("diary-collection-create"),
                             EmptyButtonStyle::Filled, actions_);
  connect(create_, &QPushButton::clicked, this, [this] {
    // The screen is read at the click, not when the button is built, because one button serves
    // both the wiki and the diary.
    emit createRequested(state_->screen == DiaryScreen::wiki ? QStringLiteral("entry") : QStringLiteral("event"));
  });
  createSchedule_ =
      emptyStateButton(AppIcon::Calendar, QStringLiteral("계획/일정 작성"),
                       QStringLiteral("diary-collection-create-schedule"), EmptyButtonStyle::Outlined, actions_);
  connect(createSchedule_, &QPushButton::clicked, this, [this] { emit createRequested(QStringLiteral("schedule")); });
  for (QPushButton* action : {clearSearch_, clearFilters_, create_, createSchedule_}) {
    actions->addWidget(action);
  }
  column->addWidget(actions_, 0, Qt::AlignLeft);
  column_ = column;
  // Must stay the last item of the column: it takes the spare height, and buildSection counts on
  // it when it inserts the section in front.
  column->addStretch(1);
  row->addStretch(0);
  row->addWidget(inner, 1);
  row->addStretch(0);
  scroll->setWidget(outer);
  ReadingPlace::keep(scroll);
  return scroll;
}

// Replaces the section for a screen. Deleting a null pointer does nothing, so the first call needs
// no test, and deleting a widget also takes it out of its layout, so the old section leaves no
// gap.
void DiaryCollectionView::buildSection(DiaryScreen screen) {
  // The section's icon belongs to the screen: a new screen gets its own.
  delete section_;
  RecordList::Options options;
  options.key = QStringLiteral("collection");
  options.onOpen = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  options.emptyText = QStringLiteral("표시할 기록이 없습니다.");
  // Made without a parent; inserting it into the column gives it one, and with it an owner.
  section_ = new RecordSection(QString(), listIcon(screen), options);
  section_->setObjectName(QStringLiteral("diary-collection-primary"));
  // Before the closing stretch.
  column_->insertWidget(column_->count() - 1, section_);
  sectionScreen_ = screen;
}

// Brings the widgets in line with the state and can be called at any time, also when nothing
// changed. The error case comes first and returns early, leaving the hidden list with its old
// content until a refresh without an error updates it.
void DiaryCollectionView::refresh() {
  const DiaryScreen screen = state_->screen;
  setObjectName(QStringLiteral("diary-collection-") + diary_screen::name(screen));
  const QString title = state_->contentTitle();
  if (state_->collectionError) {
    errorTitle_->setText(title);
    errorText_->setText(*state_->collectionError);
    list_->hide();
    error_->show();
    return;
  }
  error_->hide();
  list_->show();
  const std::optional<DiaryPage>& page = state_->collectionPage;
  const bool searching = !state_->search.isEmpty();
  const bool filtered = !state_->filters.isEmpty();
  // Empty means that a page has arrived, holds no rows and has no next page. While no page is
  // there this is false, so the empty text does not appear during the first load.
  const bool empty = page && page->items.empty() && !page->nextCursor;
  const bool collection = screen == DiaryScreen::diary || screen == DiaryScreen::wiki;
  title_->setText(title);
  if (!searching) {
    // The scope tile starts closed whenever the note appears anew.
    coverage_->collapse();
  }
  coverage_->setVisible(searching);
  coverage_->setPage(page);
  emptyText_->setVisible(empty);
  // A search outranks a filter, both here and in the two clear buttons below, so with both set the
  // text and the button shown speak of the search.
  emptyText_->setText(searching  ? QStringLiteral("검색 결과가 없습니다.")
                      : filtered ? QStringLiteral("선택한 필터에 맞는 기록이 없습니다.")
                                 : QStringLiteral("아직 기록이 없습니다."));
  clearSearch_->setVisible(empty && searching);
  clearFilters_->setVisible(empty && !searching && filtered);
  // An empty result of a search or filter offers to clear it instead of creating a record. An
  // empty diary without either still offers creation, and favorites and history do not offer it at
  // all.
  const bool creates = !(empty && (searching || filtered)) && collection;
  create_->setVisible(creates);
  create_->setText(screen == DiaryScreen::wiki ? QStringLiteral("위키 작성") : QStringLiteral("다이어리 작성"));
  createSchedule_->setVisible(creates && screen == DiaryScreen::diary);
  // The actions stand centred under an empty list, at the start over a list.
  actions_->setVisible(clearSearch_->isVisibleTo(actions_) || clearFilters_->isVisibleTo(actions_) ||
                       create_->isVisibleTo(actions_) || createSchedule_->isVisibleTo(actions_));
  column_->setAlignment(actions_, empty ? Qt::AlignHCenter : Qt::AlignLeft);
  // Rebuilt only for another screen; otherwise the section is kept and takes the new title and
  // page.
  if (section_ == nullptr || sectionScreen_ != screen) {
    buildSection(screen);
  }
  section_->setTitle(listName(screen) + QStringLiteral(" (") + QString::number(page ? page->totalCount : 0) +
                     QStringLiteral(")"));
  section_->setPage(page);
  // One scroll area serves the four screens: a new list starts at its top.
  if (page && state_->contentGeneration != shownLoad_) {
    // The load is marked as handled only once its page is there, so a refresh that runs while the
    // page is missing does not use up the chance to scroll.
    shownLoad_ = state_->contentGeneration;
    const QString list = state_->recordListKey(screen);
    // exchange stores the new key and returns the old one, so the test compares the two lists. A
    // reload has a new generation but the same key, and the position stays.
    if (list != std::exchange(shownList_, list)) {
      ReadingPlace::scrollTo(scroll_, 0);
    }
  }
  if (state_->collectionLoadingMore) {
    // An empty callback while a page is on its way keeps a second request for the same page from
    // starting.
    section_->list()->setOnMore({});
  } else {
    section_->list()->setOnMore([this] { detached::start(state_->loadMoreCollection()); });
  }
}
