/*
 * Shows the records of the chosen collection on one rounded card that switches between five
 * stacked pages: loading, waiting, error, empty and the list. The constructor builds the pages
 * once; from then on refresh() asks navigation_column::listFace which page fits the workspace
 * state, fills that page where it has changing content, and raises it. Clicks call into the
 * workspace state, and their outcome appears when refresh() runs again. The list page matches the
 * loaded records against three parallel vectors of keys, looks and tiles, so that unchanged tiles
 * survive. The generation, list key and choice remembered from the last fill decide whether the
 * list jumps to its top, reveals the chosen row or stays put.
 */
#include "app/workspace/views/diary_navigation_list.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/common/json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/content_views.h"
#include "app/ui/exact_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/reading_place.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/navigation_column.h"
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/ui/theme_follow.h"
#include "app/ui/waiting_button.h"
#include "app/ui/text_label.h"
#include "app/workspace/views/empty_state_button.h"
#include "app/workspace/views/record_list.h"

using navigation_column::EmptyAction;
using navigation_column::ListFace;

namespace {

constexpr int kPanelRadius = 16;
constexpr int kEmptyGap = 8;
constexpr int kSpinnerSize = 20;
// A tile's subtitle without a line limit.
constexpr int kAllLines = 1000;
// The more button's icon while its page loads.
constexpr int kMoreRingSize = 20;
constexpr qreal kMoreRingStroke = 2;

// The tile's name: its target's tab key, or the record it stands for, after
// one prefix so that it never shares a name with the target's open tab.
QString tileKey(const navigation_column::RecordTile& tile, const DiaryPreview& preview) {
  if (tile.target) {
    return QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(*tile.target);
  }
  // A record without a target has no tab key, so its unit and id name it: unit "entry" with id
  // "42" gives "diary-navigation-item-entry-42".
  return QStringLiteral("diary-navigation-item-") + preview.unit + u'-' + preview.id;
}

// Everything a tile shows besides its key, to tell a kept tile that reads
// differently now.
QString tileLook(const navigation_column::RecordTile& tile) {
  // The null character keeps neighbouring fields apart: joined without it, title "ab" with
  // subtitle "c" would read the same as "a" with "bc". Of the target only its presence counts
  // here, since its tab key is already part of the tile's key.
  return QStringList{tile.title,
                     tile.subtitle,
                     QString::number(tile.subtitleLines),
                     tile.icon,
                     tile.target ? QStringLiteral("1") : QStringLiteral("0"),
                     tile.unavailable ? QStringLiteral("1") : QStringLiteral("0")}
      .join(QChar(0));
}

}  // namespace

DiaryNavigationList::DiaryNavigationList(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-navigation-records"));
  setAccessibleName(QStringLiteral("기록 목록"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  // The stack comes first because the pages below are built with it as their parent.
  faces_ = new QStackedWidget(this);
  loading_ = content_views::busyPage(QStringLiteral("diary-navigation-loading"), faces_);
  waiting_ = content_views::busyPage(QStringLiteral("diary-navigation-waiting"), faces_);
  error_ = buildError();
  empty_ = buildEmpty();
  // The cast holds only as long as buildList() returns the scroll area itself; wrapping it in
  // another widget there would make this pointer wrong.
  list_ = static_cast<QScrollArea*>(buildList());
  for (QWidget* face : {loading_, waiting_, error_, empty_, static_cast<QWidget*>(list_)}) {
    faces_->addWidget(face);
  }
  layout->addWidget(faces_);
  // Comes last: it writes into the labels and layouts made above and raises one of the pages, so
  // those pointers must be set by now.
  refresh();
}

// The colour is read at each paint instead of being stored, so a repaint after a theme change
// picks up the new one.
void DiaryNavigationList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppDesign::current().colors.surfaceContainer);
  painter.drawRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
}

QWidget* DiaryNavigationList::buildError() {
  const auto scroll = content_views::scrollingColumn(faces_);
  QWidget* column = scroll.column;
  column->setObjectName(QStringLiteral("diary-navigation-error"));
  QVBoxLayout* layout = scroll.layout;
  // This stretch and the equal one at the end share the spare height, which centres the message
  // and its button vertically.
  layout->addStretch(1);
  errorText_ = plainLabel(QString(), column, LabelLook().withKey(QStringLiteral("diary-navigation-error-text")));
  errorText_->setAlignment(Qt::AlignCenter);
  setTextRole(errorText_, ColorRole::Error);
  layout->addWidget(errorText_);
  auto* retry = new QPushButton(QStringLiteral("다시 불러오기"), column);
  retry->setObjectName(QStringLiteral("diary-navigation-retry"));
  retry->setFlat(true);
  retry->setIcon(appIcon(AppIcon::Refresh, ColorRole::Primary));
  // The click only starts the load. The panel changes when the state does and refresh() is called
  // again.
  connect(retry, &QPushButton::clicked, this, [this] { detached::start(state_->refreshNavigation()); });
  layout->addWidget(retry, 0, Qt::AlignCenter);
  layout->addStretch(1);
  content_views::seeThrough(scroll.area);
  return scroll.area;
}

// Builds only the frame of the empty page. The heading, the text and the buttons depend on the
// collection, search and filters, so refreshEmpty() fills them in.
QWidget* DiaryNavigationList::buildEmpty() {
  const auto scroll = content_views::scrollingColumn(faces_);
  QWidget* column = scroll.column;
  column->setObjectName(QStringLiteral("diary-navigation-empty"));
  QVBoxLayout* layout = scroll.layout;
  layout->setSpacing(kEmptyGap);
  layout->addStretch(1);
  emptyHeading_ = plainLabel(QString(), column, LabelLook().withKey(QStringLiteral("diary-navigation-empty-heading")));
  emptyHeading_->setAlignment(Qt::AlignCenter);
  emptyHeading_->setFont(AppDesign::current().text.titleSmall.font());
  layout->addWidget(emptyHeading_);
  emptyText_ = plainLabel(QString(), column, LabelLook().withKey(QStringLiteral("diary-navigation-empty-text")));
  emptyText_->setAlignment(Qt::AlignCenter);
  layout->addWidget(emptyText_);
  // The buttons get a layout of their own, so that refreshEmpty() can empty it without touching
  // the labels and stretches around it.
  emptyActions_ = new QVBoxLayout();
  emptyActions_->setSpacing(kEmptyGap);
  layout->addLayout(emptyActions_);
  layout->addStretch(1);
  content_views::seeThrough(scroll.area);
  return scroll.area;
}

QWidget* DiaryNavigationList::buildList() {
  auto* scroll = new QScrollArea(faces_);
  scroll->setObjectName(QStringLiteral("diary-record-list"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows are the stops, not the card that holds them.
  scroll->setFocusPolicy(Qt::NoFocus);
  // Has no parent until setWidget() below hands it to the scroll area, which owns it from then on.
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(4, 8, 4, 8);
  layout->setSpacing(2);
  heading_ = plainLabel(QString(), column, LabelLook().withKey(QStringLiteral("diary-navigation-section-primary")));
  heading_->setFont(AppDesign::current().text.titleSmall.font());
  layout->addWidget(heading_);
  emptyPage_ = plainLabel(QString(), column, LabelLook().withKey(QStringLiteral("diary-navigation-page-empty")));
  emptyPage_->setText(QStringLiteral("불러온 페이지에 기록 없음"));
  layout->addWidget(emptyPage_);
  // Tiles are appended to this inner layout, which keeps them below the heading and above the more
  // button however many pages are added.
  tilesLayout_ = new QVBoxLayout();
  tilesLayout_->setSpacing(2);
  layout->addLayout(tilesLayout_);
  more_ = new QPushButton(column);
  more_->setObjectName(QStringLiteral("diary-navigation-page-more"));
  more_->setFlat(true);
  more_->setMinimumHeight(AppMetrics::kButtonMinHeight);
  more_->setIconSize(QSize(kMoreRingSize, kMoreRingSize));
  connect(more_, &QPushButton::clicked, this, [this] { detached::start(state_->loadMoreNavigation()); });
  layout->addWidget(more_, 0, Qt::AlignLeft);
  // Takes up the spare height, so a short list stays at the top instead of spreading over the
  // panel.
  layout->addStretch(1);
  scroll->setWidget(column);
  content_views::seeThrough(scroll);
  ReadingPlace::keep(scroll);
  return scroll;
}

void DiaryNavigationList::refresh() {
  switch (navigation_column::listFace(state_->navigationLoading, state_->navigationError, state_->navigationPage)) {
    case ListFace::loading:
      // Leaves shownList_ alone, unlike the error and empty cases: when the same list comes back
      // after loading, its key still matches and the list is not sent to its top.
      faces_->setCurrentWidget(loading_);
      return;
    case ListFace::error:
      // Forgets the list, so that the one a later load brings counts as a replacement and starts
      // at its top, even if it is the same collection.
      shownList_.clear();
      // Relies on listFace answering error only while the state holds an error text, as the
      // optional is read without a check.
      errorText_->setText(*state_->navigationError);
      faces_->setCurrentWidget(error_);
      return;
    case ListFace::waiting:
      faces_->setCurrentWidget(waiting_);
      return;
    case ListFace::empty:
      shownList_.clear();
      refreshEmpty();
      faces_->setCurrentWidget(empty_);
      return;
    case ListFace::list:
      refreshList();
      faces_->setCurrentWidget(list_);
      return;
  }
}

void DiaryNavigationList::refreshEmpty() {
  const QString name = navigation_column::collectionName(state_->collection);
  const bool hasSearch = !state_->search.isEmpty();
  const bool hasFilters = !state_->filters.isEmpty() || !state_->activeFilters().empty();
  // Without a page the heading counts 0.
  const std::int64_t total = state_->navigationPage ? state_->navigationPage->totalCount : 0;
  emptyHeading_->setText(name + QStringLiteral(" (") + QString::number(total) + u')');
  emptyText_->setText(navigation_column::emptyText(hasSearch, hasFilters));
  const std::vector<EmptyAction> actions = navigation_column::emptyActions(state_->collection, hasSearch, hasFilters);
  // The shape sums up what the buttons depend on: a collection named "wiki" with actions numbered
  // 2 and 4 would give "wiki 2 4". The collection belongs in it because the create button's label
  // and click differ for the wiki.
  QString shape = diary_screen::name(state_->collection);
  for (const EmptyAction action : actions) {
    shape += u' ' + QString::number(static_cast<int>(action));
  }
  // With the same shape the buttons stay, and so does a keyboard focus on one of them. The heading
  // and text were set before this return because they can change while the shape does not, for
  // example when only the total differs.
  if (shape == emptyShape_) {
    return;
  }
  emptyShape_ = shape;
  // The buttons go later: the click that replaced them may still be running.
  content_views::emptyLayout(emptyActions_, content_views::Removal::later);
  QWidget* host = emptyText_->parentWidget();
  const bool wiki = state_->collection == DiaryScreen::wiki;
  for (const EmptyAction action : actions) {
    // Each action needs a case below that sets this, since the result goes straight into the
    // layout.
    QPushButton* button = nullptr;
    switch (action) {
      case EmptyAction::clearSearch:
        button = emptyStateButton(AppIcon::SearchOff, QStringLiteral("검색어 지우기"),
                                  QStringLiteral("diary-empty-clear-search"), EmptyButtonStyle::Text, host);
        connect(button, &QPushButton::clicked, this, [this] { state_->clearSearch(); });
        break;
      case EmptyAction::clearFilters:
        button = emptyStateButton(AppIcon::FilterOff, QStringLiteral("필터 지우기"),
                                  QStringLiteral("diary-empty-clear-filters"), EmptyButtonStyle::Text, host);
        connect(button, &QPushButton::clicked, this, [this] { state_->clearFilters(); });
        break;
      case EmptyAction::create:
        button = emptyStateButton(AppIcon::Add, wiki ? QStringLiteral("위키 작성") : QStringLiteral("다이어리 작성"),
                                  QStringLiteral("diary-empty-create"), EmptyButtonStyle::Filled, host);
        // Capturing wiki by value is enough: a change of collection changes the shape, which
        // replaces this button.
        connect(button, &QPushButton::clicked, this, [this, wiki] {
          if (wiki) {
            detached::start(state_->showEntryEditor());
          } else {
            detached::start(state_->showEventEditor());
          }
        });
        break;
      case EmptyAction::createSchedule:
        button = emptyStateButton(AppIcon::Calendar, QStringLiteral("계획/일정 작성"),
                                  QStringLiteral("diary-empty-create-schedule"), EmptyButtonStyle::Outlined, host);
        connect(button, &QPushButton::clicked, this, [this] { detached::start(state_->showScheduleEditor()); });
        break;
      case EmptyAction::import:
        button = emptyStateButton(AppIcon::Upload, QStringLiteral("백업 가져오기"),
                                  QStringLiteral("diary-empty-import"), EmptyButtonStyle::Text, host);
        connect(button, &QPushButton::clicked, this, [this] { detached::start(state_->importBundle()); });
        break;
      case EmptyAction::tutorial:
        button = emptyStateButton(AppIcon::Help, QStringLiteral("사용 안내"), QStringLiteral("diary-empty-tutorial"),
                                  EmptyButtonStyle::Text, host);
        connect(button, &QPushButton::clicked, this, [this] {
          // Looked up at the click, so a callback that is not set makes the button do nothing.
          if (state_->parameters().onTutorial) {
            state_->parameters().onTutorial();
          }
        });
        break;
    }
    emptyActions_->addWidget(button);
  }
}

AppPanelListTile* DiaryNavigationList::buildTile(const navigation_column::RecordTile& tile, const QString& key) {
  // A subtitleLines of 0 stands for no limit and becomes kAllLines, 1000; a value such as 2 is
  // passed on as it is.
  const RecordRowLook look{tile.title, 1, tile.subtitle, tile.subtitleLines == 0 ? kAllLines : tile.subtitleLines,
                           diary_icons::named(tile.icon)};
  AppPanelListTile::Options options;
  options.key = key;
  if (tile.target) {
    // Copied for the click handler, because the tile description belongs to refreshList() and is
    // gone when that returns.
    const DiaryNavigationTarget target = *tile.target;
    options.onTap = [this, target] { state_->openTarget(target, true); };
  }
  // The heading's parent is the scrolled column, so the tile is a child of it before it joins the
  // layout.
  auto* widget = recordRow(look, std::move(options), tile.target.has_value(), heading_->parentWidget());
  widget->setAccessibleName(tile.title);
  return widget;
}

void DiaryNavigationList::revealChosen() {
  if (!state_->selectedTab) {
    return;
  }
  AppPanelListTile* chosen = nullptr;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    if (tiles_[i]->isSelected()) {
      chosen = tiles_[i];
    }
  }
  if (chosen == nullptr) {
    return;
  }
  // The rows just made stand where they go once the list's layout has run.
  QTimer::singleShot(0, chosen, [this, chosen] {
    // The timer is bound to the tile, so it does not fire once that tile is deleted. Another page
    // may have been raised in the meantime, though, and then there is nothing to scroll.
    if (faces_->currentWidget() != list_) {
      return;
    }
    // Runs a pending layout at once; otherwise a new tile could still report its old position and
    // the list would scroll to the wrong place.
    list_->widget()->layout()->activate();
    list_->ensureWidgetVisible(chosen, 0, 0);
  });
}

// Works in a fixed order: describe the page's records, drop or keep the shown tiles, rebuild
// changed ones, append new ones, then set selection, tab order, scroll position and the more
// button. It needs a loaded page, which is read without a check.
void DiaryNavigationList::refreshList() {
  const DiaryPage& page = *state_->navigationPage;
  const QString name = navigation_column::collectionName(state_->collection);
  heading_->setText(name + QStringLiteral(" (") + QString::number(page.totalCount) + u')');
  emptyPage_->setVisible(page.items.empty());

  std::vector<navigation_column::RecordTile> tiles;
  std::vector<QString> keys;
  tiles.reserve(page.items.size());
  for (const DiaryPreview& preview : page.items) {
    tiles.push_back(navigation_column::recordTile(preview));
    keys.push_back(tileKey(tiles.back(), preview));
  }
  // A page that begins with the shown tiles continues them: only the new
  // tiles are built.
  const bool continues =
      keys.size() >= tileKeys_.size() && std::equal(tileKeys_.begin(), tileKeys_.end(), keys.begin());
  // With a, b, c shown, the page a, b, c, d continues them and only d is built. The page a, b is
  // shorter and b, c, d starts differently, so either drops all tiles. With no tiles shown, any
  // page counts as continuing.
  if (!continues) {
    for (AppPanelListTile* tile : tiles_) {
      tile->hide();
      // The old tile lives on until the event loop deletes it; without its name, a lookup by key
      // cannot find it in place of its successor.
      tile->setObjectName(QString());
      tile->deleteLater();
    }
    tiles_.clear();
    tileKeys_.clear();
    tileLooks_.clear();
  }
  // Counted after a possible clearing and before new tiles are added, so it is the number of kept
  // tiles. The minimum of 1 keeps the index used for the focus below from going under zero.
  const std::size_t shownBefore = std::max<std::size_t>(tiles_.size(), 1);
  // A kept tile whose record now reads differently (a search's matches come
  // and go with the same record) is built anew in its place.
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // The kept tiles match the start of the new page key for key, so one index serves both the old
    // vectors and the new ones.
    const QString look = tileLook(tiles[i]);
    if (look == tileLooks_[i]) {
      continue;
    }
    AppPanelListTile* old = tiles_[i];
    tiles_[i] = buildTile(tiles[i], keys[i]);
    tileLooks_[i] = look;
    tilesLayout_->replaceWidget(old, tiles_[i]);
    old->hide();
    old->setObjectName(QString());
    old->deleteLater();
  }
  // Starts behind the kept tiles: with 20 kept and 30 records, it builds those at 20 to 29.
  for (std::size_t i = tiles_.size(); i < tiles.size(); ++i) {
    AppPanelListTile* widget = buildTile(tiles[i], keys[i]);
    tilesLayout_->addWidget(widget);
    // Shown now, not on the layout's later turn: until then the list would
    // measure without the new rows (and without the more button it hides),
    // and a list scrolled to its end would be pulled back.
    widget->show();
    // The three vectors grow together, as the comparisons of the next refresh read them by the
    // same index.
    tiles_.push_back(widget);
    tileKeys_.push_back(keys[i]);
    tileLooks_.push_back(tileLook(tiles[i]));
  }
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // The first test matters when nothing is selected: two empty optionals compare equal, so a
    // tile without a target would otherwise be marked as chosen.
    tiles_[i]->setSelected(tiles[i].target && state_->selectedTab == tiles[i].target);
  }
  // Tab reaches the rows where they stand, right after the list's place, and
  // the more button after them; rows built later would come last.
  QList<QWidget*> stops(tiles_.begin(), tiles_.end());
  stops.append(more_);
  content_views::placeTabs(list_, stops);
  // A list that replaces the one shown starts at its top; the same list loaded
  // again (a save reloads it) and a next page added below keep the place, and
  // the chosen record's row comes into view.
  bool reveal = false;
  bool replaced = false;
  // A refresh within the same load, such as one that only shows the more button as busy, skips
  // this block and leaves the scroll position alone.
  if (state_->navigationGeneration != shownGeneration_) {
    shownGeneration_ = state_->navigationGeneration;
    const QString key = state_->recordListKey(state_->collection);
    // Must be compared before shownList_ takes the new key. A different key means another list; an
    // equal one means the same list was loaded again.
    replaced = key != shownList_;
    reveal = !replaced;
    shownList_ = key;
  }
  if (state_->selectedTab != shownChoice_) {
    shownChoice_ = state_->selectedTab;
    reveal = true;
  }
  // Replacement wins over revealing: if the list and the choice changed together, the new list
  // still starts at its top.
  if (replaced) {
    ReadingPlace::scrollTo(list_, 0);
  } else if (reveal) {
    revealChosen();
  }

  // Pressed, the more button waits for its page with the keyboard on it. Once
  // the list is whole it hides: the focus goes to the row above it, where the
  // new rows follow, instead of on through the column (which would scroll the
  // list).
  if (!page.nextCursor && !tiles_.empty() && (more_->hasFocus() || more_->window()->focusWidget() == more_)) {
    // With 20 kept tiles and 30 now, the focus goes to index 19, the last old row; with none kept,
    // it goes to index 0. This has to precede the hiding below, because Qt moves the focus away
    // from a widget as it is hidden.
    content_views::handFocusOn(more_, tiles_[std::min(shownBefore, tiles_.size()) - 1]);
  }
  more_->setVisible(page.nextCursor.has_value());
  more_->setText(exact_text::buttonText(name + QStringLiteral(" 더 보기")));
  const bool busy = state_->navigationLoadingMore;
  // Plainly disabling the button would make Qt take the keyboard focus from it while its page
  // loads.
  waiting_button::setAvailable(more_, !busy);
  // The ring has the same 20 pixels that buildList() sets as the icon size.
  progress_ring::showOnButton(more_, busy, appIcon(AppIcon::ExpandMore, ColorRole::Primary), kMoreRingSize,
                              kMoreRingStroke);
}
