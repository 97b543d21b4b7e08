#include "app/workspace/views/diary_collection_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/record_list.h"

namespace {

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// A button of the screen's actions: its icon in the colour its style puts text
// in (the filled style's on-primary, the others' primary).
QPushButton* button(const QString& text, const QString& key, AppIcon icon, const char* style, QWidget* parent) {
  auto* result = new QPushButton(text, parent);
  result->setObjectName(key);
  result->setMinimumHeight(AppMetrics::kButtonMinHeight);
  const bool filled = qstrcmp(style, "filled") == 0;
  if (style[0] != '\0') {
    result->setProperty("appButton", QString::fromLatin1(style));
  }
  result->setIcon(appIcon(icon, filled ? ColorRole::OnPrimary : ColorRole::Primary));
  result->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  return result;
}

// The record section's icon by screen.
AppIcon listIcon(DiaryScreen screen) {
  switch (screen) {
    case DiaryScreen::diary:
      return AppIcon::EventAvailable;
    case DiaryScreen::wiki:
      return AppIcon::Book;
    case DiaryScreen::favorites:
      return AppIcon::Star;
    case DiaryScreen::history:
      return AppIcon::History;
    default:
      return AppIcon::List;
  }
}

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

// The search coverage note of a page's "searchScope".
QString coverageText(const std::optional<DiaryPage>& page) {
  if (!page || lenient::jsonMap(page->searchScope).empty()) {
    return QStringLiteral("검색 범위 확인 중…");
  }
  const Json& scope = lenient::jsonMap(page->searchScope);
  if (scope.empty()) {
    return QStringLiteral("검색 범위 확인 중…");
  }
  QStringList lines;
  const std::int64_t unavailable = lenient::intValue(lenient::member(scope, "unavailableExtractionCount"));
  if (unavailable > 0) {
    lines << QStringLiteral("첨부 ") + QString::number(unavailable) +
                 QStringLiteral("개 내용 검색 불가 · 파일명만 검색");
  }
  if (lenient::string(scope, "status") != u"ready") {
    lines << QStringLiteral("검색 범위 제한");
  }
  QStringList fields;
  for (const QString& field : lenient::strings(lenient::member(scope, "fields"))) {
    fields << diary_labels::searchFieldLabel(field);
  }
  lines << QStringLiteral("검색 범위: ") + fields.join(QStringLiteral(" · "));
  return lines.join(u'\n');
}

}  // namespace

DiaryCollectionView::DiaryCollectionView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  list_ = buildList();
  error_ = buildError();
  outer->addWidget(list_);
  outer->addWidget(error_);
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryCollectionView::refresh);
  refresh();
}

QWidget* DiaryCollectionView::buildError() {
  auto* holder = new QWidget(this);
  auto* row = new QHBoxLayout(holder);
  auto* column = new QWidget(holder);
  column->setObjectName(QStringLiteral("diary-collection-error"));
  column->setMaximumWidth(kErrorMaxWidth);
  auto* layout = new QVBoxLayout(column);
  errorTitle_ = plainLabel(column);
  errorTitle_->setAlignment(Qt::AlignCenter);
  errorText_ = plainLabel(column);
  errorText_->setAlignment(Qt::AlignCenter);
  auto* retry =
      button(QStringLiteral("다시 불러오기"), QStringLiteral("diary-collection-retry"), AppIcon::Refresh, "filled", column);
  connect(retry, &QPushButton::clicked, this, [this] { state_->reloadShown(); });
  layout->addStretch(1);
  layout->addWidget(errorTitle_);
  layout->addWidget(errorText_);
  layout->addWidget(retry, 0, Qt::AlignCenter);
  layout->addStretch(1);
  row->addStretch(1);
  row->addWidget(column, 2);
  row->addStretch(1);
  return holder;
}

QWidget* DiaryCollectionView::buildList() {
  auto* scroll = new QScrollArea(this);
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
  title_ = plainLabel(inner);
  title_->setFont(AppDesign::current().text.headlineSmall.font());
  column->addWidget(title_);
  coverage_ = plainLabel(inner);
  column->addWidget(coverage_);
  emptyText_ = plainLabel(inner);
  emptyText_->setAlignment(Qt::AlignCenter);
  column->addWidget(emptyText_);
  auto* actions = new QHBoxLayout();
  clearSearch_ = button(QStringLiteral("검색어 지우기"), QStringLiteral("diary-collection-clear-search"),
                        AppIcon::SearchOff, "", inner);
  connect(clearSearch_, &QPushButton::clicked, this, [this] { state_->clearSearch(); });
  clearFilters_ = button(QStringLiteral("필터 지우기"), QStringLiteral("diary-collection-clear-filters"),
                         AppIcon::FilterOff, "", inner);
  connect(clearFilters_, &QPushButton::clicked, this, [this] { state_->clearFilters(); });
  create_ = button(QString(), QStringLiteral("diary-collection-create"), AppIcon::Add, "filled", inner);
  connect(create_, &QPushButton::clicked, this, [this] {
    emit createRequested(state_->screen == DiaryScreen::wiki ? QStringLiteral("entry") : QStringLiteral("event"));
  });
  createSchedule_ = button(QStringLiteral("계획/일정 작성"), QStringLiteral("diary-collection-create-schedule"),
                           AppIcon::Calendar, "outlined", inner);
  connect(createSchedule_, &QPushButton::clicked, this, [this] { emit createRequested(QStringLiteral("schedule")); });
  for (QPushButton* action : {clearSearch_, clearFilters_, create_, createSchedule_}) {
    actions->addWidget(action);
  }
  actions->addStretch(1);
  column->addLayout(actions);
  RecordList::Options options;
  options.onOpen = [this](const DiaryNavigationTarget& target) { state_->openTarget(target); };
  options.emptyText = QStringLiteral("표시할 기록이 없습니다.");
  section_ = new RecordSection(QString(), std::nullopt, options, inner);
  section_->setObjectName(QStringLiteral("diary-collection-primary"));
  column->addWidget(section_);
  column->addStretch(1);
  row->addStretch(0);
  row->addWidget(inner, 1);
  row->addStretch(0);
  scroll->setWidget(outer);
  return scroll;
}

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
  const bool empty = page && page->items.empty() && !page->nextCursor;
  const bool collection = screen == DiaryScreen::diary || screen == DiaryScreen::wiki;
  title_->setText(title);
  coverage_->setVisible(searching);
  coverage_->setText(coverageText(page));
  emptyText_->setVisible(empty);
  emptyText_->setText(searching  ? QStringLiteral("검색 결과가 없습니다.")
                      : filtered ? QStringLiteral("선택한 필터에 맞는 기록이 없습니다.")
                                 : QStringLiteral("아직 기록이 없습니다."));
  clearSearch_->setVisible(empty && searching);
  clearFilters_->setVisible(empty && !searching && filtered);
  const bool creates = !(empty && (searching || filtered)) && collection;
  create_->setVisible(creates);
  create_->setText(screen == DiaryScreen::wiki ? QStringLiteral("위키 작성") : QStringLiteral("다이어리 작성"));
  createSchedule_->setVisible(creates && screen == DiaryScreen::diary);
  section_->setIcon(listIcon(screen));
  section_->setTitle(listName(screen) + QStringLiteral(" (") + QString::number(page ? page->totalCount : 0) +
                     QStringLiteral(")"));
  section_->setPage(page);
  if (state_->collectionLoadingMore) {
    section_->list()->setOnMore({});
  } else {
    section_->list()->setOnMore([this] { detached::start(state_->loadMoreCollection()); });
  }
}
