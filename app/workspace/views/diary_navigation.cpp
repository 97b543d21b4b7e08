/*
 * Builds the navigation column once and then keeps it in step with the workspace state. The
 * state's changed signal runs DiaryNavigation::refresh, which writes the state into the existing
 * widgets; clicks and typing go the other way, by calling the state or setting its fields. The
 * scrolling controls and the record list share one stretch of height, which fitControls divides
 * again after a refresh, a resize or a change in the controls' own layout. DiaryGlobalNavigation
 * places its buttons by hand from its width and offers those that do not fit in a menu, with
 * shown_ as the border between the two.
 */
#include "app/workspace/views/diary_navigation.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/content_views.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/menu_entry_name.h"
#include "app/ui/menu_icons.h"
#include "app/ui/plain_tooltip.h"
#include "app/workspace/model/diary_layout_rules.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/navigation_column.h"
#include "app/workspace/views/diary_navigation_list.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"
#include "app/workspace/views/search_coverage_note.h"

namespace {

constexpr int kInset = 16;
constexpr int kGap = 16;
constexpr int kMenuItemHeight = 48;
constexpr int kMenuIconSize = 18;
// The entries' icons stand this far from the row's edge and the label this
// far after them.
constexpr int kMenuIconInset = 12;
constexpr int kMenuIconGap = 12;
constexpr int kChipGap = 4;
constexpr int kVaultActionGap = 8;
constexpr int kVaultActionRunGap = 4;
constexpr int kListGap = 8;

// One record serves both forms of an entry, the button in the row and the action in the overflow
// menu. The texts are literals so that the table can be constexpr; a QString is made where one is
// needed.
struct GlobalItem {
  AppIcon icon;
  const char16_t* label;
  DiaryScreen screen;
  const char* key;
};
// The order is that of the screen: the first shown_ entries are buttons and the rest go to the
// menu. The size is tied to kItems, so an entry too many does not compile, while a missing one
// would leave a zeroed record with a null label.
constexpr GlobalItem kGlobalItems[DiaryGlobalNavigation::kItems] = {
    {AppIcon::Dashboard, u"대시보드", DiaryScreen::indexView, "diary-nav-index"},
    {AppIcon::History, u"최근 방문", DiaryScreen::history, "diary-nav-history"},
    {AppIcon::Star, u"즐겨찾기", DiaryScreen::favorites, "diary-nav-favorites"},
    {AppIcon::Help, u"확인 필요", DiaryScreen::needs, "diary-nav-needs"},
};

// The column's icon buttons keep their size in a crowded row.
QToolButton* iconButton(AppIcon icon, const QString& tip, const QString& key, QWidget* parent) {
  QToolButton* button = appIconButton(icon, tip, key, parent);
  // Fixed in both directions, so a layout cannot squeeze or stretch the button.
  button->setFixedSize(AppMetrics::kIconButtonMinSize, AppMetrics::kIconButtonMinSize);
  return button;
}

QPushButton* chip(const QString& text, const QString& key, QWidget* parent) {
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setCheckable(true);
  // Border and padding add up to the same with and without the ring: 1 + 6 and 2 + 5 are both 7
  // above the label, 1 + 12 and 2 + 11 are both 13 beside it.
  setThemedStyleSheet(button, [](const AppTheme& theme) {
    return QStringLiteral(
               "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 12px; }"
               "QPushButton:checked { background: %2; color: %3; border-color: %2; }"
               // The ring, chosen or not, one pixel wider; the padding gives
               // the pixel back so that the label stays put.
               "QPushButton[focusRing=\"true\"]:focus { border: 2px solid %4; padding: 5px 11px; }")
        .arg(theme.colors.outlineVariant.name(), theme.colors.secondaryContainer.name(),
             theme.colors.onSecondaryContainer.name(), theme.colors.primary.name());
  });
  return button;
}

// An active filter as an input chip: its text may wrap, its delete button lifts
// the filter.
QWidget* filterChip(const DiaryFacet& facet, std::function<void()> onDelete, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(navigation_column::filterChipKey(facet));
  // Has Qt paint the plain widget's background through its style, which is where the border from
  // the sheet is drawn.
  box->setAttribute(Qt::WA_StyledBackground);
  // Selected by a fixed property: the chip's name holds the facet's id, which
  // a selector cannot be trusted to hold.
  box->setProperty("filterChip", true);
  setThemedStyleSheet(box, [](const AppTheme& theme) {
    return QStringLiteral("QWidget[filterChip=\"true\"] { border: 1px solid %1; border-radius: 8px; }")
        .arg(theme.colors.outlineVariant.name());
  });
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 2, 2, 2);
  row->setSpacing(2);
  QLabel* text = plainLabel(navigation_column::filterChipText(facet), box);
  // The tip is the facet's plain label, while the visible text is composed by filterChipText.
  setPlainToolTip(text, facet.label);
  row->addWidget(text, 1);
  auto* remove = new QToolButton(box);
  // Axis and id together tell the delete buttons of different facets apart.
  remove->setObjectName(QStringLiteral("diary-active-filter-delete-") + diary_axis::name(facet.axis) + u'-' + facet.id);
  remove->setToolTip(QStringLiteral("조건 해제"));
  remove->setAccessibleName(QStringLiteral("조건 해제"));
  remove->setAutoRaise(true);
  remove->setIcon(appIcon(AppIcon::Close, ColorRole::OnSurfaceVariant));
  // The box is the context object, so the connection ends with the chip. The callback removes the
  // facet, which may replace this very chip while the click is still being handled.
  QObject::connect(remove, &QToolButton::clicked, box, std::move(onDelete));
  row->addWidget(remove);
  return box;
}

}  // namespace

// ---- DiaryGlobalNavigation

DiaryGlobalNavigation::DiaryGlobalNavigation(DiaryWorkspaceState* state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-global-navigation"));
  // The buttons have no layout that could report a height, so the row states its own.
  setFixedHeight(AppMetrics::kIconButtonMinSize);
  const auto style = [](const AppTheme& theme) {
    return QStringLiteral(
               "QToolButton { border: 2px solid transparent; border-radius: 12px; }"
               "QToolButton:checked { background: %1; border: 1px solid %2; }"
               "QToolButton[focusRing=\"true\"]:focus { border: 2px solid %2; }")
        .arg(theme.colors.primaryContainer.name(), theme.colors.primary.name());
  };
  for (int i = 0; i < kItems; ++i) {
    const GlobalItem& item = kGlobalItems[i];
    QToolButton* button = iconButton(item.icon, QString::fromUtf16(item.label), QString::fromLatin1(item.key), this);
    button->setCheckable(true);
    setThemedStyleSheet(button, style);
    const DiaryScreen screen = item.screen;
    connect(button, &QToolButton::clicked, this, [this, screen] {
      state_->openScreen(screen);
      // A checkable button toggles itself when clicked. A click on the screen that is already open
      // would uncheck it, so the marks are set again from the state.
      refresh();
    });
    items_[static_cast<std::size_t>(i)] = button;
  }
  more_ = iconButton(AppIcon::More, QStringLiteral("더보기"), QStringLiteral("diary-navigation-more"), this);
  more_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more_);
  menu->setObjectName(QStringLiteral("diary-navigation-more-menu"));
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; }").arg(kMenuItemHeight - 16));
  // Filled each time it opens, because both the entries that did not fit and the current screen
  // can change between two openings.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    // Deletes the actions of the last opening, which the menu owns; otherwise they would pile up.
    menu->clear();
    for (int i = shown_; i < kItems; ++i) {
      const GlobalItem& item = kGlobalItems[i];
      QAction* action = menu->addAction(exact_text::buttonText(QString::fromUtf16(item.label)));
      // The action carries the same name as the button it stands in for, so an entry is found
      // under one key in either place.
      action->setObjectName(QString::fromLatin1(item.key));
      action->setCheckable(true);
      action->setChecked(state_->screen == item.screen);
      const DiaryScreen screen = item.screen;
      connect(action, &QAction::triggered, this, [this, screen] { state_->openScreen(screen); });
    }
  });
  more_->setMenu(menu);
  // Sets the check marks only. The positions come from relayout(), which runs with the resize
  // events.
  refresh();
}

// Hidden buttons are marked too, so they are right when a wider row brings them back.
void DiaryGlobalNavigation::refresh() {
  for (int i = 0; i < kItems; ++i) {
    items_[static_cast<std::size_t>(i)]->setChecked(state_->screen == kGlobalItems[i].screen);
  }
}

void DiaryGlobalNavigation::resizeEvent(QResizeEvent*) { relayout(); }

// Decides from the width alone how many items stand in the row, and leaves the count in shown_ for
// the menu to start from.
void DiaryGlobalNavigation::relayout() {
  const int width = this->width();
  shown_ = diary_layout::visibleNavigationItems(width, kItems);
  const int size = diary_layout::kNavigationItem;
  const bool overflow = shown_ < kItems;
  more_->setVisible(overflow);
  if (!overflow) {
    // Spread over the row: the free width goes evenly between the items.
    const double step = kItems > 1 ? double(width - size) / (kItems - 1) : 0;
    // The product is rounded, not the step, so errors do not add up along the row. If an item were
    // 40 wide in a row of 340, four items would have a step of 100 and stand at 0, 100, 200 and
    // 300, the last one ending at the row's edge.
    for (int i = 0; i < kItems; ++i) {
      items_[static_cast<std::size_t>(i)]->setGeometry(static_cast<int>(std::round(i * step)), 0, size, size);
      items_[static_cast<std::size_t>(i)]->show();
    }
    return;
  }
  // In a row too narrow for all, the items stand at a fixed gap from the left. After the loop x is
  // already past the last gap, so the menu button follows directly; with no item shown it stands
  // at 0.
  int x = 0;
  for (int i = 0; i < kItems; ++i) {
    QToolButton* button = items_[static_cast<std::size_t>(i)];
    button->setVisible(i < shown_);
    if (i < shown_) {
      button->setGeometry(x, 0, size, size);
      x += size + diary_layout::kNavigationGap;
    }
  }
  more_->setGeometry(x, 0, size, size);
}

// ---- DiaryNavigation

DiaryNavigation::DiaryNavigation(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  // Builds from top to bottom. refresh() touches nearly all the members set on the way, so it is
  // called last.
  setObjectName(QStringLiteral("diary-navigation-column"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kInset, kInset, kInset, kInset);
  layout->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->addStretch(1);
  top->addWidget(buildNewRecordMenu());
  layout->addLayout(top);
  layout->addSpacing(kGap);
  global_ = new DiaryGlobalNavigation(state_, this);
  layout->addWidget(global_);
  layout->addSpacing(kGap);
  shared_ = new QWidget(this);
  // The height to divide is that of shared_, not of the column, so it is the resizing of shared_
  // that is watched.
  shared_->installEventFilter(this);
  auto* shared = new QVBoxLayout(shared_);
  shared->setContentsMargins(0, 0, 0, 0);
  shared->setSpacing(0);
  controls_ = new QScrollArea(shared_);
  controls_->setObjectName(QStringLiteral("diary-search-controls"));
  controls_->setFrameShape(QFrame::NoFrame);
  controls_->setWidgetResizable(true);
  // The controls take the viewport's width instead and wrap or shrink within it.
  controls_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  controls_->setWidget(buildControls());
  // The controls grow by themselves too ("검색 범위" opening): their share
  // of the column follows, so nothing under them is cut off.
  controls_->widget()->installEventFilter(this);
  content_views::seeThrough(controls_);
  shared->addWidget(controls_);
  shared->addSpacing(kListGap);
  list_ = new DiaryNavigationList(state_, shared_);
  // The only stretch in this layout, so the list gets all the height that fitControls leaves.
  shared->addWidget(list_, 1);
  layout->addWidget(shared_, 1);
  layout->addSpacing(kGap);
  layout->addWidget(buildVaultActions());
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryNavigation::refresh);
  refresh();
}

QWidget* DiaryNavigation::buildNewRecordMenu() {
  const AppTheme& theme = AppDesign::current();
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("diary-new-record"));
  button->setText(QStringLiteral("새 기록"));
  button->setToolTip(QStringLiteral("새 기록"));
  button->setAccessibleName(QStringLiteral("새 기록"));
  button->setAutoRaise(true);
  // The button has no action of its own: a press anywhere on it opens the menu, and the sheet
  // below hides the arrow.
  button->setPopupMode(QToolButton::InstantPopup);
  button->setMinimumHeight(AppMetrics::kButtonMinHeight);
  QFont font = theme.text.labelLarge.font();
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  setThemedStyleSheet(button, [](const AppTheme& theme) {
    return QStringLiteral(
               "QToolButton { color: %1; padding: 0 12px; }"
               "QToolButton::menu-indicator { image: none; }")
        .arg(theme.colors.primary.name());
  });
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("diary-new-record-menu"));
  // In a style sheet min-height measures the contents without padding; the value written here is
  // 48 - 16 = 32 px.
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; }").arg(kMenuItemHeight - 16));
  menu_icons::lay(menu, kMenuIconSize, kMenuIconInset, kMenuIconGap);
  const struct {
    AppIcon icon;
    const char16_t* label;
    const char* key;
    bool wiki;
  } entries[] = {
      {AppIcon::EventNote, u"다이어리", "diary-create-diary", false},
      {AppIcon::MenuBook, u"위키", "diary-create-wiki", true},
  };
  for (const auto& entry : entries) {
    const QString label = QString::fromUtf16(entry.label);
    QAction* action = menu->addAction(appIcon(entry.icon, ColorRole::OnSurfaceVariant), exact_text::buttonText(label));
    action->setObjectName(QString::fromLatin1(entry.key));
    // The visible text is only the kind of record; the entry's name adds the verb, as in "위키 만들기".
    setMenuEntryName(action, label + QStringLiteral(" 만들기"));
    // Copied out because the table is a local array that is gone when the action is triggered.
    const bool wiki = entry.wiki;
    connect(action, &QAction::triggered, this, [this, wiki] {
      if (wiki) {
        detached::start(state_->showEntryEditor());
      } else {
        detached::start(state_->showEventEditor());
      }
    });
  }
  button->setMenu(menu);
  return button;
}

// Makes the content of the scroll area, which takes ownership through setWidget(). Texts,
// visibility and check marks that depend on the state are left to refresh().
QWidget* DiaryNavigation::buildControls() {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHistoryRow(column));
  layout->addSpacing(8);
  layout->addWidget(buildSearch(column));

  coverage_ = new SearchCoverageNote(QStringLiteral("diary-search-coverage"), column);
  layout->addWidget(coverage_);

  layout->addSpacing(12);
  layout->addWidget(buildCollectionChips(column));

  filtersCaption_ = plainLabel(QStringLiteral("자료 조회 조건"), column,
                               LabelLook()
                                   .withStyle(AppDesign::current().text.labelMedium)
                                   .withKey(QStringLiteral("diary-active-filters-caption")));
  layout->addSpacing(12);
  layout->addWidget(filtersCaption_);
  filters_ = new QWidget(column);
  filters_->setObjectName(QStringLiteral("diary-active-filters"));
  // The layout installs itself on filters_ and is not stored; refreshFilters() reaches it through
  // filters_->layout().
  new FlowLayout(kChipGap, kChipGap, filters_);
  filters_->layout()->setContentsMargins(0, 4, 0, 0);
  layout->addWidget(filters_);

  clearFilters_ = new QPushButton(QStringLiteral("조건 전체 해제"), column);
  clearFilters_->setObjectName(QStringLiteral("diary-clear-filters"));
  clearFilters_->setFlat(true);
  clearFilters_->setIcon(appIcon(AppIcon::FilterOff, ColorRole::Primary));
  connect(clearFilters_, &QPushButton::clicked, this, [this] { state_->clearFilters(); });
  layout->addWidget(clearFilters_, 0, Qt::AlignLeft);

  // Starts without text; refresh() gives it the caption or hides it.
  drafts_ = plainLabel(
      QString(), column,
      LabelLook().withStyle(AppDesign::current().text.labelMedium).withKey(QStringLiteral("diary-navigation-drafts")));
  drafts_->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(drafts_);
  layout->addStretch(1);
  return column;
}

QWidget* DiaryNavigation::buildHistoryRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  back_ = iconButton(AppIcon::Back, QStringLiteral("이전 기록"), QStringLiteral("diary-history-back"), row);
  // -1 is one step back and 1 one step forward; refresh() enables the buttons by asking
  // historyDestination() with the same numbers.
  connect(back_, &QToolButton::clicked, this, [this] { state_->goHistory(-1); });
  forward_ = iconButton(AppIcon::Forward, QStringLiteral("다음 기록"), QStringLiteral("diary-history-forward"), row);
  connect(forward_, &QToolButton::clicked, this, [this] { state_->goHistory(1); });
  layout->addWidget(back_);
  layout->addWidget(forward_);
  layout->addSpacing(4);
  openCollection_ = new QPushButton(row);
  openCollection_->setObjectName(QStringLiteral("diary-open-collection"));
  openCollection_->setFlat(true);
  openCollection_->setAccessibleDescription(QStringLiteral("header"));
  openCollection_->setIcon(appIcon(AppIcon::List, ColorRole::OnSurfaceVariant));
  openCollection_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 8px; }"));
  openCollection_->setMinimumHeight(AppMetrics::kButtonMinHeight);
  // With the Ignored policy the text's width is no demand on the layout, so a long collection name
  // cannot widen the column. The button gets what the two arrows leave.
  openCollection_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The collection is read at the press, so the connection stays right when another one is chosen.
  connect(openCollection_, &QPushButton::clicked, this, [this] { state_->openScreen(state_->collection); });
  layout->addWidget(openCollection_, 1);
  return row;
}

QWidget* DiaryNavigation::buildSearch(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  search_ = new LineField(row);
  search_->setObjectName(QStringLiteral("diary-search"));
  search_->setPlaceholderText(QStringLiteral("기록 검색"));
  search_->setAccessibleName(QStringLiteral("기록 검색"));
  search_->addAction(appIcon(AppIcon::Search, ColorRole::OnSurfaceVariant), QLineEdit::LeadingPosition);
  // textEdited reports the user's typing only, not setText(), so the text that refreshSearch()
  // puts in the field does not come back here. The typed text is just stored; Return or the button
  // applies it.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->searchText = text; });
  connect(search_, &QLineEdit::returnPressed, this, [this] { state_->submitSearch(); });
  layout->addWidget(search_, 1);
  // Name, tip and icon depend on whether a search is applied, so refreshSearch() sets them.
  searchButton_ = iconButton(AppIcon::Forward, QString(), QString(), row);
  // The button follows the applied search, not the field's text.
  connect(searchButton_, &QToolButton::clicked, this, [this] {
    // `search` is the applied query and `searchText` the typed one. With nothing applied the
    // button submits. Once a query is applied it clears, even if the field has been edited since;
    // Return then submits the new text.
    if (state_->search.isEmpty()) {
      state_->submitSearch();
    } else {
      state_->clearSearch();
    }
  });
  layout->addWidget(searchButton_);
  return row;
}

QWidget* DiaryNavigation::buildCollectionChips(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("diary-collection-switch"));
  box->setAccessibleName(QStringLiteral("조회할 자료 유형"));
  auto* layout = new FlowLayout(8, 4, box);
  layout->setContentsMargins(0, 0, 0, 0);
  diaryChip_ = chip(QStringLiteral("다이어리"), QStringLiteral("diary-nav-diary"), box);
  wikiChip_ = chip(QStringLiteral("위키"), QStringLiteral("diary-nav-wiki"), box);
  connect(diaryChip_, &QPushButton::clicked, this, [this] {
    state_->selectCollection(DiaryScreen::diary);
    // The click has toggled only the pressed chip. refresh() sets both from the state, so exactly
    // the one that matches the collection is checked, also when the chosen chip is pressed again.
    refresh();
  });
  connect(wikiChip_, &QPushButton::clicked, this, [this] {
    state_->selectCollection(DiaryScreen::wiki);
    refresh();
  });
  layout->addWidget(diaryChip_);
  layout->addWidget(wikiChip_);
  return box;
}

QWidget* DiaryNavigation::buildVaultActions() {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("diary-vault-actions"));
  auto* layout = new FlowLayout(kVaultActionGap, kVaultActionRunGap, row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignHCenter);
  import_ = iconButton(AppIcon::Upload, QStringLiteral("백업 가져오기"), QStringLiteral("diary-import-bundle"), row);
  connect(import_, &QToolButton::clicked, this, [this] { detached::start(state_->importBundle()); });
  signIn_ = iconButton(AppIcon::Login, QStringLiteral("로그인"), QStringLiteral("diary-navigation-sign-in"), row);
  connect(signIn_, &QToolButton::clicked, this, [this] {
    // The callback is optional and looked up at the press, so the current parameters count.
    if (state_->parameters().onSignIn) {
      state_->parameters().onSignIn();
    }
  });
  auto* vaults =
      iconButton(AppIcon::Folder, QStringLiteral("보관함 전환"), QStringLiteral("diary-select-workspace"), row);
  connect(vaults, &QToolButton::clicked, this, [this] {
    if (state_->parameters().onSwitchVault) {
      state_->parameters().onSwitchVault();
    }
  });
  collapse_ =
      iconButton(AppIcon::FirstPage, QStringLiteral("문서 목록 접기"), QStringLiteral("navigation-collapse"), row);
  connect(collapse_, &QToolButton::clicked, this, [this] {
    // Setting the field tells nobody, so the change is announced by hand.
    state_->navigationCollapsed = true;
    state_->notifyChanged();
  });
  // The casts give the braced list one element type, which it needs to be looped over.
  for (QWidget* button : {static_cast<QWidget*>(import_), static_cast<QWidget*>(signIn_), static_cast<QWidget*>(vaults),
                          static_cast<QWidget*>(collapse_)}) {
    layout->addWidget(button);
  }
  return row;
}

// refresh() leaves this button alone, so the choice holds until the next call.
void DiaryNavigation::setCollapsible(bool collapsible) { collapse_->setVisible(collapsible); }

// Safe to repeat at any time: it only reads the state and writes it into the widgets. The steps
// that change a height come before fitControls() at the end, which measures the result.
void DiaryNavigation::refresh() {
  global_->refresh();
  back_->setEnabled(state_->historyDestination(-1).has_value());
  forward_->setEnabled(state_->historyDestination(1).has_value());
  const QString name = navigation_column::collectionName(state_->collection);
  openCollection_->setText(exact_text::buttonText(name));
  refreshSearch();
  diaryChip_->setChecked(state_->collection == DiaryScreen::diary);
  wikiChip_->setChecked(state_->collection == DiaryScreen::wiki);
  refreshFilters();
  const auto drafts = navigation_column::draftCaption(state_->serverDrafts().size());
  drafts_->setVisible(drafts.has_value());
  drafts_->setText(drafts.value_or(QString()));
  const auto& parameters = state_->parameters();
  // Offered only in an account workspace that has no account scope yet; a missing scope and an
  // empty one count the same.
  signIn_->setVisible(parameters.isAccountWorkspace && parameters.accountScope.value_or(QString()).isEmpty());
  list_->refresh();
  // While the shell exports or imports, another import cannot start.
  const bool backupBusy = state_->backupBusy();
  import_->setEnabled(!backupBusy);
  // These buttons are not members, so they are looked up by name on each pass, and after
  // list_->refresh(), which may have replaced what the list shows.
  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("diary-empty-import"))) {
    button->setEnabled(!backupBusy);
  }
  fitControls();
}

void DiaryNavigation::refreshSearch() {
  // setText() moves the cursor to the end, so it is called only on a real difference. While the
  // user types, both texts are equal and the cursor stays.
  if (search_->text() != state_->searchText) {
    search_->setText(state_->searchText);
  }
  const bool applied = !state_->search.isEmpty();
  // The name changes with the button's role, so whoever looks it up by name has to ask for the
  // role it has at the moment.
  searchButton_->setObjectName(applied ? QStringLiteral("diary-search-clear") : QStringLiteral("diary-search-submit"));
  const QString tip = applied ? QStringLiteral("검색어 지우기") : QStringLiteral("검색");
  setPlainToolTip(searchButton_, tip);
  searchButton_->setAccessibleName(tip);
  searchButton_->setIcon(appIcon(applied ? AppIcon::Close : AppIcon::Forward, ColorRole::OnSurfaceVariant));
  coverage_->setVisible(applied);
  if (!applied) {
    // The scope tile starts closed whenever it appears anew.
    coverage_->collapse();
  }
  coverage_->setPage(state_->navigationPage);
}

// Rebuilds the chips only when their keys or labels have changed; otherwise the widgets stay, and
// with them a focus on one of their buttons.
void DiaryNavigation::refreshFilters() {
  const std::vector<DiaryFacet> active = state_->activeFilters();
  QString shape;
  for (const DiaryFacet& facet : active) {
    // The two control characters end the key and the label. Without them key "x" with label "yz"
    // and key "xy" with label "z" would both give "xyz", and a change could go unnoticed.
    shape += navigation_column::filterChipKey(facet) + u'\x1f' + facet.label + u'\x1e';
  }
  if (shape != filtersShape_) {
    filtersShape_ = shape;
    QLayout* layout = filters_->layout();
    // The chips go later: the delete button that replaced them may still be
    // running.
    content_views::emptyLayout(layout, content_views::Removal::later);
    for (const DiaryFacet& facet : active) {
      // The chip outlives this call, while the loop's reference points into the local list.
      const DiaryFacet removed = facet;
      layout->addWidget(filterChip(
          facet, [this, removed] { state_->removeFacet(removed); }, filters_));
    }
  }
  filtersCaption_->setVisible(!active.empty());
  filters_->setVisible(!active.empty());
  // Also shown when filters are set that yield no chip, so that they can still be lifted.
  clearFilters_->setVisible(!state_->filters.isEmpty() || !active.empty());
}

bool DiaryNavigation::eventFilter(QObject* watched, QEvent* event) {
  // A layout request arrives when the content's size hint may have changed. shared_ is watched
  // before controls_ is made, hence the null test.
  if (controls_ != nullptr && watched == controls_->widget() && event->type() == QEvent::LayoutRequest) {
    fitControls();
  }
  if (watched == shared_ && event->type() == QEvent::Resize) {
    fitControls();
  }
  // The events are only observed; they go on to the watched widget as usual.
  return QWidget::eventFilter(watched, event);
}

// Fixes the height of the controls only; the list takes the remainder through its stretch.
void DiaryNavigation::fitControls() {
  // The controls take at most their share of the height they and the list
  // stand in; in a window too short for both, the list keeps its least height.
  const int wanted = controls_->widget()->sizeHint().height();
  const int share = static_cast<int>(kControlsShare * shared_->height());
  // What remains once the gap and the list's least height are taken off; in a very short window
  // this goes below zero.
  const int room = shared_->height() - kListGap - list_->minimumSizeHint().height();
  // The smallest of the three wins, and never less than 0. If kControlsShare were 0.5, the list's
  // least height 120 and the wanted height 400, then 600 to share would give min(400, 300, 472) =
  // 300, 200 would give min(400, 100, 72) = 72, and 100 would give a room of -28 and so 0.
  controls_->setFixedHeight(std::max(0, std::min({wanted, share, room})));
}
