// The navigation column and the period panel on the workspace screen, over a
// hand-driven vault.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/elided_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/retry_row.h"
#include "app/ui/waiting_button.h"
#include "app/workspace/views/diary_navigation.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/period_workspace_view.h"
#include "app/workspace/views/record_list.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_support.h"
#include "tests/support/icon_shapes.h"
#include "tests/support/theme_shots.h"
#include "tests/support/user_input.h"
#include "tests/workspace/workspace_state_fixture.h"

namespace workspace_test {
namespace {

// Drives the navigation column and the period panel of a DiaryWorkspace with clicks and keys, and
// checks the widgets, the workspace state and the calls that reached the fake API. answerVault
// scripts the API first and tells side list queries from period queries by their date range;
// show() then builds the view and waits for the opening and the first list. Widgets are found by
// object name through inColumn and inPanel, and the state is reached through ws(). Loading runs on
// the event loop, so checks on loaded data follow a waitUntil. To look at a list while it loads, a
// test holds the query and releases it with answer().
const QString kQueryItems = QStringLiteral("queryItems");

// A period page: `perPage` records of 120 in all, four pages c1 to c3 deep.
Json periodPage(const Json& args) {
  // The cursor is in the second argument, beside the query. Null asks for the first page; "c2"
  // loses its letter and gives index 2.
  const Json& cursor = args.at(1).at("cursor");
  const int index = cursor.is_null() ? 0 : std::stoi(cursor.get<std::string>().substr(1));
  Json items = Json::array();
  for (int i = 0; i < 30; ++i) {
    // Ids run on across the pages: page 2 starts at 2 * 30 = 60, so its records are p60 to p89 and
    // no id comes twice.
    const std::string id = test_support::numbered("p", index * 30 + i);
    // The dates go round the first nine days of May 2024: i = 0 gives 2024-05-01, i = 8 gives
    // 2024-05-09 and i = 9 is back at the 1st.
    items.push_back(Json{{"unit", "event"},
                         {"id", id},
                         {"title", "기간 기록 " + id},
                         {"localDate", test_support::numbered("2024-05-0", 1 + i % 9)}});
  }
  Json page = Json{{"dataRevision", 3}, {"totalCount", 120}, {"items", items}};
  // Indexes 0 to 2 point on to c1, c2 and c3, and index 3 ends with null: four pages of 30 make up
  // the 120 of totalCount.
  page["nextCursor"] = index < 3 ? Json(test_support::numbered("c", index + 1)) : Json(nullptr);
  return page;
}

// The side list and the period panel both call "queryItems"; the dateRange among the filters is
// what marks a query from the panel.
bool isPeriodQuery(const Json& args) { return args.at(0).at("filters").contains("dateRange"); }

// Holds one workspace view at a time, with lookups into its column and panel that report a missing
// widget by name.
class NavigationViewTest : public WorkspaceStateTest {
 protected:
  // With animations off, positions and pictures are final after a short wait, and the loading ring
  // stays on one frame. The setting is global, so TearDown restores it.
  void SetUp() override { app_motion::setAnimationsEnabled(false); }
  void TearDown() override {
    view.reset();
    app_motion::setAnimationsEnabled(true);
  }

  // The vault answers the side list with `sidePage` and period queries by cursor.
  void answerVault(Json sidePage) {
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    // sidePage is captured by value because the handler is called long after answerVault has
    // returned. A later answerAlways for the same method takes its place, for period queries as
    // well.
    api->answerWith(kQueryItems,
                    [sidePage](const Json& args) { return isPeriodQuery(args) ? periodPage(args) : sidePage; });
    // The years on offer are 2024 and 2022, with a gap between them, so an index in the year
    // chooser is not simply an offset from the current year.
    api->answerAlways(QStringLiteral("listTargets"),
                      parse(R"({"dataRevision":3,"items":[{"id":"2024"},{"id":"2022"}],"nextCursor":null})"));
    answerRecordsAlways();
  }

  void show(DiaryWorkspaceParameters parameters, QSize size = QSize(1200, 720),
            Brightness brightness = Brightness::Light) {
    // The previous view is destroyed before a new one is built. References from ws(), column() or
    // panel() taken before a second show() are therefore dead afterwards.
    view.reset();
    root = std::make_unique<QWidget>();
    AppDesign::install(root.get(), AppDesign::theme(brightness));
    view.reset(new DiaryWorkspace(std::move(parameters)));
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    view->resize(size);
    view->show();
    // The side list loads separately from the opening, so both flags have to be down before a test
    // may read the column.
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening && !view->state().navigationLoading; }));
  }

  DiaryWorkspaceState& ws() const { return view->state(); }
  DiaryNavigation* column() const { return view->findChild<DiaryNavigation*>(); }

  template <typename T = QWidget>
  T* inColumn(const QString& key) const {
    // A missing widget is recorded as a failure that names it, but the test goes on with null.
    // Callers that use the pointer without a check of their own rely on the widget being there.
    T* found = column()->findChild<T*>(key);
    if (found == nullptr) {
      ADD_FAILURE() << "no " << key.toStdString() << " in the column";
    }
    return found;
  }
  // Reports quietly, so it can be polled and used to prove absence. It finds hidden widgets as
  // well; whether something is on screen needs isVisible on top.
  [[nodiscard]] bool columnHas(const QString& key) const { return column()->findChild<QWidget*>(key) != nullptr; }

  DiaryPeriodWorkspace* panel() const {
    // Null as long as no period view exists, so a test waits for a known row before it works with
    // the panel.
    auto* host = view->findChild<DiaryPeriodView*>();
    return host ? host->panel() : nullptr;
  }

  template <typename T = QWidget>
  T* inPanel(const QString& key) const {
    // Calls into panel() without a null check, so the panel has to exist already; panelHas is the
    // one to poll before that.
    T* found = panel()->findChild<T*>(key);
    if (found == nullptr) {
      ADD_FAILURE() << "no " << key.toStdString() << " in the panel";
    }
    return found;
  }
  [[nodiscard]] bool panelHas(const QString& key) const {
    // The null check comes first, which makes this usable in a waitUntil that starts before the
    // panel has been created.
    return panel() != nullptr && panel()->findChild<QWidget*>(key) != nullptr;
  }
  // Text typed into a field as a user would, past what key clicks can spell.
  static void type(QWidget* field, const QString& text) {
    // One key press with key code 0 carries the whole text, and a line edit inserts an event's
    // text at the cursor. That is how Hangul gets into the field as typed input.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
  }

  int periodCallsWithCursor(const char* cursor) const {
    int count = 0;
    // Goes through the recorded calls of the current API object, so replacing api starts the count
    // again. First pages have a null cursor and match no string passed here.
    for (const auto& call : api->calls()) {
      if (call.method == kQueryItems && isPeriodQuery(call.args) && call.args.at(1).at("cursor") == Json(cursor)) {
        ++count;
      }
    }
    return count;
  }

  std::unique_ptr<QWidget> root;
  std::unique_ptr<DiaryWorkspace> view;
};

// Makes a facet on the relationship axis. Two of them compete for the same axis, which the filter
// test uses.
DiaryFacet person(const char* id, const char* label) {
  DiaryFacet facet;
  facet.axis = DiaryAxis::relationship;
  facet.id = QString::fromUtf8(id);
  facet.kind = QStringLiteral("person");
  facet.label = QString::fromUtf8(label);
  return facet;
}

TEST_F(NavigationViewTest, TheSearchButtonFollowsTheAppliedSearchNotTheField) {
  answerVault(pageAnswer({"e1", "e2"}));
  show(parameters());
  auto* field = inColumn<QLineEdit>(QStringLiteral("diary-search"));
  ASSERT_TRUE(field);
  ASSERT_TRUE(inColumn<QToolButton>(QStringLiteral("diary-search-submit")));
  EXPECT_FALSE(inColumn(QStringLiteral("diary-search-coverage"))->isVisible());

  type(field, QStringLiteral("회의"));
  // searchText follows the field at each input, while search is the text the list is filtered by;
  // only submitting copies one into the other.
  EXPECT_EQ(ws().searchText, QStringLiteral("회의"));
  EXPECT_TRUE(ws().search.isEmpty()) << "typing applies nothing";
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(ws().search, QStringLiteral("회의"));
  auto* clear = inColumn<QToolButton>(QStringLiteral("diary-search-clear"));
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->toolTip(), QStringLiteral("검색어 지우기"));
  EXPECT_TRUE(inColumn(QStringLiteral("diary-search-coverage"))->isVisible());

  // Editing the applied search keeps the clear button; Enter submits the edit.
  type(field, QStringLiteral(" 메모"));
  EXPECT_TRUE(columnHas(QStringLiteral("diary-search-clear")));
  QTest::keyClick(field, Qt::Key_Return);
  // The second text was inserted behind the first, so the field held "회의 메모", and Enter applies
  // the whole of it.
  EXPECT_EQ(ws().search, QStringLiteral("회의 메모"));

  // The pointer is the one found after the first search: the button stayed the same object through
  // the edit and the second submission.
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_TRUE(ws().search.isEmpty());
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(columnHas(QStringLiteral("diary-search-submit")));
}

TEST_F(NavigationViewTest, ChipsFiltersAndTheDraftCount) {
  answerVault(pageAnswer({"e1", "e2"}));
  show(parameters());
  auto* diary = inColumn<QPushButton>(QStringLiteral("diary-nav-diary"));
  auto* wiki = inColumn<QPushButton>(QStringLiteral("diary-nav-wiki"));
  EXPECT_TRUE(diary->isChecked());
  EXPECT_FALSE(wiki->isChecked());
  EXPECT_EQ(inColumn<QWidget>(QStringLiteral("diary-collection-switch"))->accessibleName(),
            QStringLiteral("조회할 자료 유형"));
  QTest::mouseClick(wiki, Qt::LeftButton);
  EXPECT_EQ(ws().collection, DiaryScreen::wiki);
  EXPECT_TRUE(wiki->isChecked());
  EXPECT_FALSE(diary->isChecked());
  QTest::mouseClick(wiki, Qt::LeftButton);
  EXPECT_TRUE(wiki->isChecked()) << "the selected chip stays selected";
  EXPECT_EQ(inColumn<QPushButton>(QStringLiteral("diary-open-collection"))->text(), QStringLiteral("위키"));

  // No filters: neither the chips nor the clear-all action.
  EXPECT_FALSE(inColumn(QStringLiteral("diary-active-filters"))->isVisible());
  EXPECT_FALSE(inColumn(QStringLiteral("diary-clear-filters"))->isVisible());
  // Both persons go on the same axis. withFacet returns a changed copy that has to be assigned
  // back, and the second person replaces the first, so one chip is expected at the end.
  for (const DiaryFacet& facet : {person("p1", "김서연"), person("p2", "Northwind <Labs>")}) {
    ws().filters = ws().filters.withFacet(facet);
    ws().facetsByAxis.set(facet.axis, facet);
  }
  // The fields above were written directly, so the column learns of them through this call;
  // without it there would be no chip to look for.
  ws().notifyChanged();
  EXPECT_TRUE(inColumn(QStringLiteral("diary-active-filters"))->isVisible());
  EXPECT_TRUE(inColumn(QStringLiteral("diary-clear-filters"))->isVisible());
  QWidget* chip = inColumn(QStringLiteral("diary-active-filter-relationship-p2"));
  ASSERT_TRUE(chip) << "one facet per axis: the later one stands";
  EXPECT_EQ(chip->findChild<QLabel*>()->text(), QStringLiteral("관계: Northwind <Labs>"));
  // As plain text, the "<Labs>" in the label is shown as written. A label that guesses its format
  // could take it for a tag and drop it.
  EXPECT_EQ(chip->findChild<QLabel*>()->textFormat(), Qt::PlainText);
  auto* remove = chip->findChild<QToolButton*>(QStringLiteral("diary-active-filter-delete-relationship-p2"));
  ASSERT_TRUE(remove);
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_TRUE(ws().activeFilters().empty());
  EXPECT_FALSE(columnHas(QStringLiteral("diary-active-filter-relationship-p2")));

  auto* drafts = inColumn<QLabel>(QStringLiteral("diary-navigation-drafts"));
  EXPECT_FALSE(drafts->isVisible()) << "no count at 0";
  // Two drafts that differ only in their id count as two in the line "서버 초안 2개".
  for (const char* id : {"a", "b"}) {
    ws().drafts().add(DiaryServerDraft(QStringLiteral("w1"), QStringLiteral("acc"), QStringLiteral("saveEntry"),
                                       Json::array({Json{{"id", id}}}), std::nullopt));
  }
  ws().notifyChanged();
  EXPECT_TRUE(drafts->isVisible());
  EXPECT_EQ(drafts->text(), QStringLiteral("서버 초안 2개"));
}

TEST_F(NavigationViewTest, TheListAppendsPagesAndTheEmptyStateOffersItsActions) {
  // The third value is the cursor of a next page; it is what makes the "more" button appear under
  // two rows.
  answerVault(pageAnswer({"e1", "e2"}, 3, "c2"));
  show(parameters());
  auto* heading = inColumn<QLabel>(QStringLiteral("diary-navigation-section-primary"));
  // The heading counts the rows loaded so far, 2, and does not announce the page still to come.
  EXPECT_EQ(heading->text(), QStringLiteral("다이어리 (2)"));
  const QString firstKey = QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry("e1"));
  // The pointer is kept so that, after the next page, comparing it with a new lookup shows whether
  // the tile was kept or rebuilt.
  QWidget* first = inColumn(firstKey);
  ASSERT_TRUE(first);
  auto* more = inColumn<QPushButton>(QStringLiteral("diary-navigation-page-more"));
  EXPECT_EQ(more->text(), QStringLiteral("다이어리 더 보기"));
  // The next answer has no cursor, so e3 is the last row and the button has to disappear after it.
  api->answerAlways(kQueryItems, pageAnswer({"e3"}));
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return columnHas(QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry("e3")));
  }));
  EXPECT_EQ(inColumn(firstKey), first) << "the shown tiles stay";
  EXPECT_FALSE(more->isVisible());

  // A tap opens the record and marks its tile.
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_EQ(ws().selectedTab, entry("e1"));

  // An empty diary list, then the wiki's, then with a search.
  api->answerAlways(kQueryItems, pageAnswer({}));
  // refreshNavigation returns a task, which is started detached; the waits below follow its effect
  // in the column.
  detached::start(ws().refreshNavigation());
  // The button must exist and also be visible, since a lookup by name would be satisfied by a
  // hidden one.
  ASSERT_TRUE(waitUntil([&] {
    return columnHas(QStringLiteral("diary-empty-create")) &&
           inColumn(QStringLiteral("diary-empty-create"))->isVisible();
  }));
  EXPECT_EQ(inColumn<QPushButton>(QStringLiteral("diary-empty-create"))->text(), QStringLiteral("다이어리 작성"));
  for (const char* key : {"diary-empty-create-schedule", "diary-empty-import", "diary-empty-tutorial"}) {
    EXPECT_TRUE(columnHas(QString::fromLatin1(key))) << key;
  }
  EXPECT_EQ(inColumn<QLabel>(QStringLiteral("diary-navigation-empty-heading"))->text(), QStringLiteral("다이어리 (0)"));
  // While the shell's backup runs, neither import control starts another.
  ws().setBackupBusy(true);
  EXPECT_FALSE(inColumn(QStringLiteral("diary-empty-import"))->isEnabled());
  EXPECT_FALSE(inColumn(QStringLiteral("diary-import-bundle"))->isEnabled());
  ws().setBackupBusy(false);
  EXPECT_TRUE(inColumn(QStringLiteral("diary-empty-import"))->isEnabled());
  EXPECT_TRUE(inColumn(QStringLiteral("diary-import-bundle"))->isEnabled());
  ws().selectCollection(DiaryScreen::wiki);
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoading; }));
  EXPECT_EQ(inColumn<QPushButton>(QStringLiteral("diary-empty-create"))->text(), QStringLiteral("위키 작성"));
  // Offering to create a schedule belongs to the empty diary list; the wiki's empty list leaves it
  // out.
  EXPECT_FALSE(columnHas(QStringLiteral("diary-empty-create-schedule")));
  // Writing searchText and submitting takes the same path as typing and pressing Enter. The list
  // is still empty, but now the offer is to clear the search and not to create a record.
  ws().searchText = QStringLiteral("없는 말");
  ws().submitSearch();
  ASSERT_TRUE(waitUntil([&] { return columnHas(QStringLiteral("diary-empty-clear-search")); }));
  EXPECT_EQ(inColumn<QLabel>(QStringLiteral("diary-navigation-empty-text"))->text(),
            QStringLiteral("검색 결과가 없습니다."));
  EXPECT_FALSE(columnHas(QStringLiteral("diary-empty-create")));

  // A failed list shows its text and retries.
  api->failAlways(kQueryItems, QStringLiteral("unavailable"), QStringLiteral("실행기가 멈췄습니다."));
  detached::start(ws().refreshNavigation());
  ASSERT_TRUE(waitUntil([&] { return ws().navigationError.has_value(); }));
  EXPECT_EQ(inColumn<QLabel>(QStringLiteral("diary-navigation-error-text"))->text(),
            QStringLiteral("실행기가 멈췄습니다."));
  // The good answer is in place before the click, so the retry's own query succeeds.
  api->answerAlways(kQueryItems, pageAnswer({"e1"}));
  QTest::mouseClick(inColumn(QStringLiteral("diary-navigation-retry")), Qt::LeftButton);
  // Both parts are checked, because the error may be cleared when the retry starts, before its
  // answer is in.
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationError && !ws().navigationLoading; }));
}

// "more" asks for its page as the record lists' "more" does: pressed by key,
// it keeps the keyboard while the page loads, takes no second press, and
// takes presses again once the page is in and another follows.
TEST_F(NavigationViewTest, TheMoreButtonWaitsForItsPageWithTheKeyboard) {
  answerVault(pageAnswer({"e1", "e2"}, 3, "c2"));
  show(parameters());
  // Keyboard focus is given only within the active window, so the test waits for the activation
  // before it sets any focus.
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  auto* more = inColumn<QPushButton>(QStringLiteral("diary-navigation-page-more"));
  ASSERT_TRUE(more != nullptr && more->isVisible());
  more->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == more; }));

  // The standing answer is suspended: from here a list query waits in the API until answer() is
  // called, so the loading phase can be observed for as long as needed.
  api->holdAgain(kQueryItems);
  QTest::keyClick(more, Qt::Key_Space);
  ASSERT_TRUE(api->waitForHeld(kQueryItems));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(QApplication::focusWidget(), more) << "the keyboard stays on the waiting button";
  // The button's availability is asked of waiting_button and not of isEnabled, since Qt takes the
  // focus away from a widget that is disabled and the focus is to stay here.
  EXPECT_FALSE(waiting_button::isAvailable(more));
  QTest::keyClick(more, Qt::Key_Space);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // One held query after two presses shows that the second press started nothing.
  EXPECT_EQ(api->heldCount(kQueryItems), 1) << "a waiting button takes no press";

  // This page carries another cursor, c3, so the button is still needed afterwards and its return
  // to service can be checked.
  ASSERT_TRUE(api->answer(kQueryItems, pageAnswer({"e3"}, 3, "c3")));
  // Three items are the two shown before plus e3, which tells an appended page from a list that
  // was replaced.
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoadingMore && ws().navigationPage->items.size() == 3; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(QApplication::focusWidget(), more);
  EXPECT_TRUE(waiting_button::isAvailable(more));
}

// Forty ids, "<prefix>0" to "<prefix>39".
std::vector<std::string> manyIds(const char* prefix) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(test_support::numbered(prefix, i));
  }
  return ids;
}

Json pageOf(const std::vector<std::string>& ids, const char* cursor = nullptr) {
  // pageAnswer takes C strings. The pointers refer to the strings in ids, which the caller keeps
  // alive during the call.
  std::vector<const char*> raw;
  for (const std::string& id : ids) {
    raw.push_back(id.c_str());
  }
  return pageAnswer(raw, 3, cursor);
}

// A next page keeps the list where the user was; a list that replaces the
// shown one (another collection, a new search, a retry) starts at its top.
TEST_F(NavigationViewTest, AReplacingListStartsAtItsTopAndANextPageKeepsThePlace) {
  answerVault(pageOf(manyIds("d"), "c2"));
  // Forty rows do not fit a window 600 high, so the list has a scroll range to work with.
  show(parameters(), QSize(1200, 600));
  auto* list = inColumn<QScrollArea>(QStringLiteral("diary-record-list"));
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  const int place = bar->value();
  ASSERT_GT(place, 0);

  // The second page uses the prefix "n", so its rows are distinct from the forty "d" rows already
  // shown, and having no cursor it ends the list.
  api->answerAlways(kQueryItems, pageOf(manyIds("n")));
  auto* more = inColumn<QPushButton>(QStringLiteral("diary-navigation-page-more"));
  QTest::mouseClick(more, Qt::LeftButton);
  // 80 is 40 + 40: the place is compared only after the new rows are in the list.
  ASSERT_TRUE(waitUntil([&] { return ws().navigationPage && ws().navigationPage->items.size() == 80; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The scroll value stays the same although the range has grown: what was the end of the list is
  // now somewhere in the middle.
  EXPECT_EQ(bar->value(), place) << "a next page keeps the place";

  // Each function starts one kind of replacement; the loop below prepares the same long list and
  // the same scrolled position for all of them.
  const std::vector<std::function<void()>> replacements = {
      [&] { ws().selectCollection(DiaryScreen::wiki); },
      [&] {
        ws().searchText = QStringLiteral("검색");
        ws().submitSearch();
      },
      [&] {
        // A retry after the list failed to load.
        api->failAlways(kQueryItems, QStringLiteral("unavailable"), QStringLiteral("실행기가 멈췄습니다."));
        detached::start(ws().refreshNavigation());
        ASSERT_TRUE(waitUntil([&] { return ws().navigationError.has_value(); }));
        api->answerAlways(kQueryItems, pageOf(manyIds("w"), "c2"));
        QTest::mouseClick(inColumn(QStringLiteral("diary-navigation-retry")), Qt::LeftButton);
      },
  };
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    // Set anew for each round, with enough rows that the new list can scroll as well; in a list
    // too short to scroll, 0 would prove nothing.
    api->answerAlways(kQueryItems, pageOf(manyIds("w"), "c2"));
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    // Makes sure the list really stands away from its top, so the 0 expected later is a change.
    ASSERT_GT(bar->value(), 0);
    replacements[i]();
    ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoading && ws().navigationPage.has_value(); })) << i;
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(bar->value(), 0) << "replacement " << i;
  }
}

QCoro::Task<void> saveRecord(DiaryWorkspaceState* state, DiaryNavigationTarget target) {
  // This is a function with value parameters and not a capturing lambda: a coroutine keeps its
  // parameters and locals in its frame across co_await, while a lambda's captures die with the
  // lambda. The state is passed as a pointer and has to outlive the write.
  const QString method = QStringLiteral("saveEntry");
  const Json args = Json::array();
  (void)co_await state->write(method, args, std::move(target));
}

// A save reloads the side list from its first page: the list the user was
// reading comes back where it stood, with the saved record chosen and in
// view, even when its row stood below the place.
TEST_F(NavigationViewTest, ASaveKeepsTheListsPlaceAndTheSavedRowInView) {
  answerVault(pageOf(manyIds("d"), "c2"));
  // The stored answer is the same whichever row is saved. What the test follows is the target
  // given to write(), which becomes the selected tab.
  api->answerAlways(QStringLiteral("saveEntry"), parse(R"({"id":"d1","revision":2})"));
  show(parameters(), QSize(1200, 600));
  auto* list = inColumn<QScrollArea>(QStringLiteral("diary-record-list"));
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  // Looks the tile up at each use, because a save reloads the list and may replace its tiles. Null
  // means the record has no tile.
  const auto tile = [&](const std::string& id) {
    return column()->findChild<QWidget*>(QStringLiteral("diary-navigation-item-") +
                                         DiaryWorkspaceState::targetTabKey(entry(id.c_str())));
  };
  // A row counts as shown when its visible part is as high as the row, so one cut off at an edge
  // of the list does not count.
  const auto shown = [&](const std::string& id) {
    QWidget* row = tile(id);
    return row != nullptr && test_support::shownRect(row).height() == row->height();
  };
  // Starts the save and waits until its record is selected and the reloaded list is in, returning
  // false on a timeout.
  const auto save = [&](const std::string& id) {
    detached::start(saveRecord(&ws(), entry(id.c_str())));
    return waitUntil(
        [&] { return ws().selectedTab == entry(id.c_str()) && ws().navigationPage && !ws().navigationLoading; });
  };
  // Halfway down there are rows out of view on both sides, so a jump to the top or to the end
  // would be noticed.
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  ASSERT_GT(place, 0);
  std::string inView;
  std::string below;
  // The ids are in list order. The first row wholly in view becomes inView; the first one after it
  // with no visible part becomes below, and coming later in the order it must lie under the
  // visible area.
  for (const std::string& id : manyIds("d")) {
    if (inView.empty() && shown(id)) {
      inView = id;
    }
    if (!inView.empty() && below.empty() && tile(id) != nullptr && test_support::shownRect(tile(id)).isEmpty()) {
      below = id;
    }
  }
  ASSERT_FALSE(inView.empty());
  ASSERT_FALSE(below.empty());

  ASSERT_TRUE(save(inView));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  // The row was already in view, so there is no reason to scroll; two pixels of difference are
  // allowed.
  EXPECT_NEAR(bar->value(), place, 2) << "the list stays where the user was";
  EXPECT_TRUE(shown(inView));

  ASSERT_TRUE(save(below));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  // This row was wholly out of view, so here the list does have to move, and downwards from the
  // old place.
  EXPECT_TRUE(shown(below)) << "the saved record's row comes into view";
  EXPECT_GT(bar->value(), place) << "going no further than the row";
}

// The list's rows are the stops right after the controls above the list,
// the card holding them is none, and a chip shows the focus the keyboard
// brought to it, chosen or not.
TEST_F(NavigationViewTest, TheKeyboardReachesTheRowsRightAfterTheChipsAndSeesTheChipsFocus) {
  answerVault(pageAnswer({"e1", "e2"}));
  show(parameters());
  view->activateWindow();
  auto* diary = inColumn<QPushButton>(QStringLiteral("diary-nav-diary"));
  auto* wiki = inColumn<QPushButton>(QStringLiteral("diary-nav-wiki"));
  ASSERT_TRUE(diary->isChecked());
  // The chosen chip comes last, so the loop covers both looks and leaves the focus on "diary". The
  // count of Tab stops below starts from there.
  for (QPushButton* chip : {wiki, diary}) {
    // Taken before the chip gets the focus, as the picture the focused one must differ from.
    const QImage plain = chip->grab().toImage();
    chip->setFocus(Qt::OtherFocusReason);
    // The ring follows the keyboard: Tab away and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), chip);
    EXPECT_NE(chip->grab().toImage(), plain) << chip->objectName().toStdString() << " shows no focus";
  }
  // Light comes second, so the view is back in the light theme for the rest of the test.
  for (const Brightness brightness : {Brightness::Dark, Brightness::Light}) {
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    test_support::saveScreenshot(
        inColumn(QStringLiteral("diary-collection-switch")),
        QStringLiteral("navigation-chip-focused-") +
            (brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark")));
  }

  int stops = 0;
  // Tab goes round in a circle, so the limit of 40 ends the search when no row can be reached;
  // stops then fails the check below.
  for (; stops < 40; ++stops) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus->objectName(), QStringLiteral("diary-record-list")) << "the card is no stop";
    if (focus->objectName().startsWith(QStringLiteral("diary-navigation-item-"))) {
      break;
    }
    // The key goes to whichever widget has the focus at the moment, following the real Tab chain
    // step by step.
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_LE(stops, 5) << "rows reached after " << stops << " stops";
  EXPECT_EQ(QApplication::focusWidget()->objectName(),
            QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry("e1")));
  // Enter on a row opens its record.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(ws().selectedTab, entry("e1"));
}

// The shown texts of a tile, title and subtitle, as painted.
QStringList tileTexts(QWidget* tile) {
  QStringList texts;
  // A tile with no subtitle gives one text, and one with a subtitle gives two; the test below uses
  // the count to tell a search result from a plain row.
  for (const ElidedText* text : tile->findChildren<ElidedText*>()) {
    texts << text->text();
  }
  return texts;
}

TEST_F(NavigationViewTest, AKeptTileShowsWhatItsRecordReadsNow) {
  // The search finds e1 by its title; cleared, the list starts with e1 again
  // under its own summary, and e1 has since been renamed.
  Json found = pageAnswer({"e1"});
  // A match in the title field becomes the subtitle "제목: " followed by the snippet, which is the
  // text that must not survive into the next list.
  found["items"][0]["searchMatches"] = Json::array({Json{{"field", "title"}, {"snippet", "제주 여행 첫날"}}});
  answerVault(pageAnswer({"e1", "e2"}));
  show(parameters());
  const QString key = QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry("e1"));
  api->answerAlways(kQueryItems, found);
  ws().searchText = QStringLiteral("제주");
  ws().submitSearch();
  // Two texts mean that e1 already shows its search subtitle; the flag alone would not say what
  // the tile reads.
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoading && tileTexts(inColumn(key)).size() == 2; }));
  EXPECT_EQ(tileTexts(inColumn(key)), (QStringList{QStringLiteral("제목 e1"), QStringLiteral("제목: 제주 여행 첫날")}));

  Json cleared = pageAnswer({"e1", "e2"});
  // The new title holds an ampersand, a percent sign and an emoji, which have to arrive unchanged
  // both in the tile and in its accessible name.
  cleared["items"][0]["title"] = "제주 & 100% 🏝";
  api->answerAlways(kQueryItems, cleared);
  ws().clearSearch();
  // e2 was not among the search results, so its tile proves that the cleared list has arrived.
  ASSERT_TRUE(waitUntil([&] {
    return !ws().navigationLoading &&
           columnHas(QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry("e2")));
  }));
  // Looked up anew: the tile may have been replaced when the list changed, and an older pointer
  // could be dead.
  QWidget* tile = inColumn(key);
  ASSERT_TRUE(tile);
  for (const QString& text : tileTexts(tile)) {
    EXPECT_FALSE(text.contains(QStringLiteral("제주 여행 첫날"))) << text.toStdString();
  }
  EXPECT_TRUE(tileTexts(tile).contains(QStringLiteral("제주 & 100% 🏝")));
  EXPECT_EQ(tile->accessibleName(), QStringLiteral("제주 & 100% 🏝"));
  EXPECT_EQ(column()->findChildren<QWidget*>(key).size(), 1) << "the old tile leaves";
  // The replaced tile still opens its record.
  QTest::mouseClick(tile, Qt::LeftButton);
  EXPECT_EQ(ws().selectedTab, entry("e1"));
}

// The column's record tiles are the rows of the record lists: each kind shows
// the one icon the lists show for it (a file for an asset), and every tile is
// framed, outlined on the surface container colour, the chosen one on the
// primary container colour with a primary outline, in either theme.
TEST_F(NavigationViewTest, RecordTilesAreTheFramedRowsOfTheRecordLists) {
  // The last row is an entry like the first but is marked unavailable, so the broken link has to
  // win over the icon of its kind.
  const struct {
    const char* unit;
    const char* id;
    bool unavailable;
    AppIcon icon;
  } kinds[] = {
      {"entry", "e1", false, AppIcon::Article},   {"asset", "f1", false, AppIcon::File},
      {"event", "v1", false, AppIcon::EventNote}, {"schedule", "s1", false, AppIcon::Calendar},
      {"memo", "m1", false, AppIcon::Document},   {"entry", "x1", true, AppIcon::LinkOff},
  };
  Json items = Json::array();
  for (const auto& kind : kinds) {
    Json item{{"unit", kind.unit}, {"id", kind.id}, {"title", std::string("제목 ") + kind.id}};
    if (kind.unavailable) {
      item["unavailableReason"] = "legacy_navigation_target_unavailable";
    }
    items.push_back(item);
  }
  const Json answer{{"dataRevision", 3}, {"totalCount", items.size()}, {"items", items}, {"nextCursor", nullptr}};
  RecordList::Options listOptions;
  listOptions.key = QStringLiteral("kinds");
  // A record list filled from the same answer without any API, as the reference: row i here and
  // tile i in the column must show the same icon.
  RecordList list(listOptions);
  list.setPage(DiaryPage::fromJson(answer));
  ASSERT_EQ(list.rowCount(), static_cast<int>(std::size(kinds)));

  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    SCOPED_TRACE(theme.toStdString());
    api = std::make_shared<FakeDiaryApi>();
    answerVault(answer);
    show(parameters(), QSize(1200, 720), brightness);
    const ColorScheme& c = AppDesign::current().colors;
    using test_support::colourDistance;
    std::vector<AppPanelListTile*> tiles;
    for (AppPanelListTile* tile : column()->findChildren<AppPanelListTile*>()) {
      // Other tiles may live in the column, so the record rows are picked by their name prefix,
      // and hidden ones are left out.
      if (tile->objectName().startsWith(QStringLiteral("diary-navigation-item-")) && tile->isVisible()) {
        tiles.push_back(tile);
      }
    }
    // findChildren follows the object tree and not the screen, so the tiles are sorted from top to
    // bottom to match the order of kinds.
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    ASSERT_EQ(tiles.size(), std::size(kinds));
    // The fill well inside the tile's right end, and its top edge.
    const auto look = [](QWidget* tile) {
      const QImage shot = tile->grab().toImage();
      // The fill is read 8 pixels from the right edge at half height, and the outline in the
      // topmost pixel row at mid width.
      return std::pair{shot.pixelColor(shot.width() - 8, shot.height() / 2), shot.pixelColor(shot.width() / 2, 0)};
    };
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(std::string(kinds[i].unit) + (kinds[i].unavailable ? " unavailable" : ""));
      EXPECT_TRUE(test_support::showsIcon(test_support::leadingPicture(tiles[i]), kinds[i].icon));
      EXPECT_TRUE(test_support::showsIcon(test_support::leadingPicture(list.row(static_cast<int>(i))), kinds[i].icon));
      const auto [fill, edge] = look(tiles[i]);
      EXPECT_LE(colourDistance(fill, c.surfaceContainer), 3) << fill.name().toStdString();
      // The outline only has to stand out clearly from the fill, so this is a lower bound on the
      // difference and not a comparison with one colour.
      EXPECT_GT(colourDistance(edge, fill), 12) << "no outline: " << edge.name().toStdString();
    }
    test_support::saveScreenshot(column(), QStringLiteral("navigation-column-kinds-") + theme);

    ws().openTarget(entry("e1"));
    ASSERT_TRUE(waitUntil([&] { return tiles[0]->isSelected(); }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const auto [fill, edge] = look(tiles[0]);
    EXPECT_LE(colourDistance(fill, c.primaryContainer), 3) << fill.name().toStdString();
    // The outline may be further from its theme colour than the fill, 60 against 3, since a single
    // row of pixels is sampled.
    EXPECT_LE(colourDistance(edge, c.primary), 60) << edge.name().toStdString();
    EXPECT_LE(colourDistance(look(tiles[1]).first, c.surfaceContainer), 3) << "only the chosen tile turns";
    test_support::saveScreenshot(column(), QStringLiteral("navigation-column-chosen-tile-") + theme);
  }
}

TEST_F(NavigationViewTest, OpeningTheSearchScopeKeepsTheCollectionChipsInView) {
  Json found = pageAnswer({"e1"});
  found["searchScope"] =
      Json{{"status", "ready"}, {"fields", Json::array({"title", "summary", "body", "tags", "people", "places"})}};
  // The plain list is shown first; the answer with a search scope is set after that and reaches
  // the column with the search.
  answerVault(pageAnswer({"e1"}));
  show(parameters(), QSize(1200, 900));
  api->answerAlways(kQueryItems, found);
  ws().searchText = QStringLiteral("제주");
  ws().submitSearch();
  auto* toggle = inColumn<QToolButton>(QStringLiteral("diary-search-coverage-toggle"));
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoading && toggle->isVisible(); }));
  auto* controls = inColumn<QScrollArea>(QStringLiteral("diary-search-controls"));
  QWidget* chips = inColumn(QStringLiteral("diary-collection-switch"));
  // Maps the chips into the viewport of the scrolling controls and asks for the whole rectangle,
  // so a row that is cut off counts as out of view.
  const auto chipsWhole = [&] {
    const QRect shown = QRect(chips->mapTo(controls->viewport(), QPoint(0, 0)), chips->size());
    return controls->viewport()->rect().contains(shown);
  };
  ASSERT_TRUE(waitUntil(chipsWhole));
  QTest::mouseClick(toggle, Qt::LeftButton);
  ASSERT_TRUE(inColumn(QStringLiteral("diary-search-coverage-fields"))->isVisible());
  // Polled, because opening the scope makes the controls higher and the scroll position may catch
  // up after the click.
  EXPECT_TRUE(waitUntil(chipsWhole)) << "the chips under the opened scope stay whole";
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(waitUntil(chipsWhole));
}

TEST_F(NavigationViewTest, TheGlobalRowOverflowsIntoMoreBelow188) {
  answerVault(pageAnswer({"e1"}));
  show(parameters());
  auto* row = inColumn<DiaryGlobalNavigation>(QStringLiteral("diary-global-navigation"));
  auto* more = inColumn<QToolButton>(QStringLiteral("diary-navigation-more"));
  // The row is resized directly, without the window, so the exact limit can be tried: at 188 all
  // four buttons fit, at 140 two give way to the "more" button.
  row->resize(188, row->height());
  EXPECT_EQ(row->shownItems(), 4);
  // isVisibleTo(row) asks about the button within its row, whatever the state of the window around
  // it.
  EXPECT_FALSE(more->isVisibleTo(row));
  EXPECT_TRUE(inColumn<QToolButton>(QStringLiteral("diary-nav-index"))->isChecked());
  row->resize(140, row->height());
  EXPECT_EQ(row->shownItems(), 2);
  EXPECT_TRUE(more->isVisibleTo(row));
  EXPECT_FALSE(inColumn(QStringLiteral("diary-nav-favorites"))->isVisibleTo(row));
  // The menu lists the rest; choosing one opens its screen.
  emit more->menu()->aboutToShow();
  const auto actions = more->menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("즐겨찾기"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("확인 필요"));
  actions[1]->trigger();
  EXPECT_EQ(ws().screen, DiaryScreen::needs);
  // The column lays the row out again after the switch.
  row->resize(140, row->height());
  // Filled again after the screen has changed, so the entry of the current screen now carries the
  // check mark.
  emit more->menu()->aboutToShow();
  ASSERT_EQ(more->menu()->actions().size(), 2);
  EXPECT_TRUE(more->menu()->actions()[1]->isChecked());
  // The narrowest case: with 40 pixels no button is shown in the row itself.
  row->resize(40, row->height());
  EXPECT_EQ(row->shownItems(), 0);
}

// The vault actions stand centred under the list, however many are offered;
// the controls above the list take at most 0.48 of the height the two share.
TEST_F(NavigationViewTest, TheVaultActionsStandCentredAndTheControlsKeepTheirShare) {
  Json found = pageAnswer({"e1"});
  found["searchScope"] = Json{{"status", "partial"},
                              {"unavailableExtractionCount", 2},
                              {"fields", Json::array({"title", "summary", "body", "tags", "people", "places"})}};
  answerVault(pageAnswer({"e1"}));
  for (const QSize size : {QSize(1200, 560), QSize(1200, 720)}) {
    SCOPED_TRACE(size.height());
    show(parameters(), size);
    QWidget* actions = inColumn(QStringLiteral("diary-vault-actions"));
    // Being collapsible adds or removes a button, so the centring is checked for two different
    // numbers of buttons.
    for (const bool collapsible : {true, false}) {
      column()->setCollapsible(collapsible);
      test_support::processEventsFor(std::chrono::milliseconds(10));
      // Becomes the rectangle around all visible buttons; uniting with the empty start value
      // yields the first button's geometry.
      QRect shown;
      for (QToolButton* button : actions->findChildren<QToolButton*>()) {
        if (button->isVisibleTo(actions))
          shown |= button->geometry();
      }
      ASSERT_FALSE(shown.isEmpty());
      const int left = shown.left();
      // QRect::right() is the last pixel inside the rectangle, hence the - 1: with a width of 200
      // and right() at 179, 20 pixels are free.
      const int right = actions->width() - 1 - shown.right();
      // When the free space is odd it cannot be split evenly, so the gaps may differ by one pixel.
      EXPECT_LE(std::abs(left - right), 1) << "gaps " << left << " and " << right;
    }

    // Controls that want more than their share: a search with its scope open
    // and two filters.
    api->answerAlways(kQueryItems, found);
    ws().filters = ws().filters.withFacet(person("p1", "김서연"));
    ws().facetsByAxis.set(DiaryAxis::relationship, person("p1", "김서연"));
    ws().searchText = QStringLiteral("제주");
    ws().submitSearch();
    auto* toggle = inColumn<QToolButton>(QStringLiteral("diary-search-coverage-toggle"));
    ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoading && toggle->isVisible(); }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto* controls = inColumn<QScrollArea>(QStringLiteral("diary-search-controls"));
    QWidget* list = inColumn(QStringLiteral("diary-navigation-records"));
    // The height both parts share, measured in the column from the top of the controls to the
    // bottom of the list.
    const auto shared = [&] {
      return list->mapTo(column(), QPoint(0, list->height())).y() - controls->mapTo(column(), QPoint(0, 0)).y();
    };
    // The limit is tested only if the controls want more than it allows, so the test waits until
    // their content asks for over 0.48 of the height.
    ASSERT_TRUE(waitUntil([&] { return controls->widget()->sizeHint().height() > 0.48 * shared(); }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_LE(controls->height(), static_cast<int>(0.48 * shared())) << "of " << shared();
    // Together with the line above this pins the height to within one pixel: for a shared height
    // of 500 the limit is 240, and 239 or 240 passes.
    EXPECT_GE(controls->height(), static_cast<int>(0.48 * shared()) - 1) << "of " << shared();
    if (size.height() == 560) {
      test_support::saveInBothThemes(view.get(), column(), QStringLiteral("navigation-column-short-search"));
    }
    // The next size opens a new view over the same API, and it should start from the plain list
    // without a search scope.
    api->answerAlways(kQueryItems, pageAnswer({"e1"}));
  }
}

// The collection's title button leads with a list, the picture of what it
// opens, not with the three bars of a menu.
TEST_F(NavigationViewTest, TheCollectionButtonLeadsWithAList) {
  answerVault(pageAnswer({"e1"}));
  show(parameters());
  auto* open = inColumn<QPushButton>(QStringLiteral("diary-open-collection"));
  ASSERT_NE(open, nullptr);
  // Compares the drawn icon, so the check holds however the icon was set on the button.
  EXPECT_TRUE(test_support::showsIcon(open->icon(), AppIcon::List));
  EXPECT_EQ(open->text(), QStringLiteral("다이어리"));
}

// Assistive technology hears what each entry of "새 기록" makes; the menu
// shows the short labels, and pressing an entry that way opens its editor.
TEST_F(NavigationViewTest, TheNewRecordEntriesAreNamedForWhatTheyMake) {
  answerVault(pageAnswer({"e1"}));
  show(parameters());
  // The menu is read from the button without being opened; its entries and their accessible
  // children are available already.
  QMenu* menu = inColumn<QToolButton>(QStringLiteral("diary-new-record"))->menu();
  ASSERT_NE(menu, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->childCount(), 2);
  const char* names[] = {"다이어리 만들기", "위키 만들기"};
  const char* labels[] = {"다이어리", "위키"};
  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* entry = face->child(i);
    ASSERT_NE(entry, nullptr);
    // The accessible name says what the entry makes, "다이어리 만들기", while the action's visible text
    // stays the short "다이어리".
    EXPECT_EQ(entry->text(QAccessible::Name), QString::fromUtf8(names[i]));
    EXPECT_EQ(entry->role(), QAccessible::MenuItem);
    // Child and index must agree in both directions, since assistive technology moves from a child
    // back to its place in the menu.
    EXPECT_EQ(face->indexOfChild(entry), i);
    EXPECT_EQ(menu->actions()[i]->text(), QString::fromUtf8(labels[i]));
  }
  // Child 1 is the wiki entry. It is pressed through the accessibility interface alone, with no
  // mouse or key event.
  QAccessibleActionInterface* press = face->child(1)->actionInterface();
  ASSERT_NE(press, nullptr);
  ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
  press->doAction(QAccessibleActionInterface::pressAction());
  QWidget* modal = nullptr;
  // The assignment inside the condition keeps the dialog that ended the wait, so it can be checked
  // and closed below.
  ASSERT_TRUE(waitUntil([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }));
  EXPECT_NE(qobject_cast<EntryEditorDialog*>(modal), nullptr);
  static_cast<QDialog*>(modal)->reject();
}

// The new-record menu's rows draw their icons at 18, 12 from the label.
TEST_F(NavigationViewTest, TheNewRecordMenuDrawsItsIconsAt18) {
  answerVault(pageAnswer({"e1"}));
  show(parameters());
  QMenu* menu = inColumn<QToolButton>(QStringLiteral("diary-new-record"))->menu();
  ASSERT_NE(menu, nullptr);
  // The style sheet and the metrics that depend on it apply once the widget is polished, so this
  // comes before the icon size is read.
  menu->ensurePolished();
  EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 18);
  // As drawn, in either theme: the icon as large as the icon at 18, its box
  // 12 from the label, the rows 48 high.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(column()->window(), AppDesign::theme(brightness));
    // popup() returns at once, unlike exec(), so the test can go on and grab the open menu.
    menu->popup(column()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    for (QAction* action : menu->actions()) {
      SCOPED_TRACE(action->objectName().toStdString());
      const QRect row = menu->actionGeometry(action);
      EXPECT_EQ(row.height(), 48);
      // Measures the row as painted: the extent of the icon's ink, that of the same icon drawn at
      // 18 for reference, and the gap to the label.
      const test_support::MenuRowInk ink = test_support::menuRowInk(menu->grab().toImage(), row, action->icon(), 18);
      // A negative extent stops the test here, before it could be compared with the reference.
      ASSERT_GE(ink.iconInk, 0);
      EXPECT_NEAR(ink.iconInk, ink.referenceInk, 1) << "the icon is not drawn at 18 px";
      EXPECT_NEAR(ink.gap, 12, 2);
    }
    // Closed before the next theme is installed, so the menu is opened and painted afresh in that
    // theme.
    menu->hide();
  }
}

// While the next page loads, the more button's icon is the turning ring, 20
// square with an arc 2 wide; with the page in, the expand icon is back.
TEST_F(NavigationViewTest, TheMoreButtonTurnsARingWhileItsPageLoads) {
  answerVault(pageAnswer({"e1", "e2"}, 4, "c2"));
  show(parameters());
  auto* more = inColumn<QPushButton>(QStringLiteral("diary-navigation-page-more"));
  ASSERT_NE(more, nullptr);
  // The pixmap is taken at the button's icon size and screen ratio and brought to one fixed
  // format, so that comparing two images compares their pixels.
  const auto iconImage = [&] {
    return more->icon()
        .pixmap(more->iconSize(), more->devicePixelRatioF())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  // The expand icon as it looks before loading, kept to be compared again at the end.
  const QImage idle = iconImage();
  // Holding the query keeps the button in its waiting look until the answer is given below.
  api->holdAgain(kQueryItems);
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(api->waitForHeld(kQueryItems));
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting_button::isAvailable(more));
  EXPECT_EQ(more->iconSize(), QSize(20, 20));
  const qreal ratio = more->devicePixelRatioF();
  // The expected ring is scaled to the screen: 20 pixels with an arc of 2 at ratio 1, 40 with 4 at
  // ratio 2. With animations off the ring stays on its first frame, so the pictures can be equal.
  EXPECT_EQ(iconImage(), progress_ring::frame(qRound(20 * ratio), 2 * ratio, 0, AppDesign::current().colors.primary));
  // The cursor c3 keeps the button in place, so its icon can be compared after loading.
  ASSERT_TRUE(api->answer(kQueryItems, pageAnswer({"e3"}, 4, "c3")));
  ASSERT_TRUE(waitUntil([&] { return !ws().navigationLoadingMore; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(waiting_button::isAvailable(more));
  EXPECT_EQ(iconImage(), idle);
}

TEST_F(NavigationViewTest, CollapseIsOfferedBesideTheContentOnly) {
  answerVault(pageAnswer({"e1"}));
  show(parameters(), QSize(1200, 720));
  auto* collapse = inColumn<QToolButton>(QStringLiteral("navigation-collapse"));
  EXPECT_TRUE(collapse->isVisibleTo(column()));
  // At 700 the content no longer stands beside the column, so there is nothing to collapse
  // towards; widening the window brings the button back.
  view->resize(700, 720);
  EXPECT_FALSE(collapse->isVisibleTo(column()));
  view->resize(1200, 720);
  QTest::mouseClick(collapse, Qt::LeftButton);
  EXPECT_TRUE(ws().navigationCollapsed);
}

TEST_F(NavigationViewTest, AMonthTabListsYearsMonthsAndRecordsAndAWeekTabItsWeeks) {
  answerVault(pageAnswer({"e1"}));
  show(parameters(), QSize(1280, 720));
  ws().openPeriodTab(DiaryPeriodGrain::month);
  // The row of December shows that the years have been loaded and the months of 2024 are listed.
  ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-month-2024-12")); }));
  EXPECT_EQ(panel()->accessibleName(), QStringLiteral("월간 기간 탐색"));
  auto* years = inPanel<QComboBox>(QStringLiteral("diary-period-year-selector"));
  ASSERT_EQ(years->count(), 2);
  EXPECT_EQ(years->itemText(0), QStringLiteral("2024년"));
  EXPECT_EQ(years->itemText(1), QStringLiteral("2022년"));
  // The month chooser belongs to the week tab; on the month tab the months are the rows
  // themselves.
  EXPECT_FALSE(inPanel(QStringLiteral("diary-period-month-selector"))->isVisibleTo(panel()));
  EXPECT_TRUE(inPanel(QStringLiteral("diary-period-choose"))->isVisibleTo(panel()));

  QTest::mouseClick(inPanel(QStringLiteral("diary-period-month-2024-05")), Qt::LeftButton);
  // 30 rows are the first of the four pages of periodPage.
  ASSERT_TRUE(waitUntil(
      [&] { return inPanel<RecordSection>(QStringLiteral("diary-period-records"))->list()->rowCount() == 30; }));
  EXPECT_EQ(inPanel<QLabel>(QStringLiteral("diary-period-range"))->text(),
            QStringLiteral("선택 기간: 2024-05-01 ~ 2024-05-31"));
  EXPECT_TRUE(panel()->bodyIsWide());

  // Choosing another year on the month tab keeps the month: a year without
  // records stays among the chooser's entries.
  emit years->activated(1);
  ASSERT_TRUE(waitUntil([&] { return ws().periodTabs().find(DiaryPeriodGrain::month)->get()->year == 2022; }));
  EXPECT_EQ(ws().periodTabs().find(DiaryPeriodGrain::month)->get()->month, 5);

  ws().openPeriodTab(DiaryPeriodGrain::week);
  // The grain is checked as well as the row, because for a moment the panel of the month tab may
  // still be the one in place.
  ASSERT_TRUE(waitUntil([&] {
    return panel() && panel()->tab()->grain == DiaryPeriodGrain::week &&
           panelHas(QStringLiteral("diary-period-week-2024-05-27"));
  }));
  EXPECT_TRUE(inPanel(QStringLiteral("diary-period-month-selector"))->isVisibleTo(panel()));
  // May 2024 starts on a Wednesday: its first week is cut at the 1st.
  auto* first = inPanel(QStringLiteral("diary-period-week-2024-05-01"));
  ASSERT_TRUE(first);
  // The cut first week runs from Wednesday the 1st to Sunday the 5th; the next one starts on
  // Monday the 6th.
  EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("diary-period-row-title-week-2024-05-01"))->text(),
            QStringLiteral("5/1–5/5"));
  QTest::mouseClick(inPanel(QStringLiteral("diary-period-week-2024-05-06")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !ws().periodTabs().find(DiaryPeriodGrain::week)->get()->loadingRecords; }));
  // The first label in the section is its heading, and a full week from the 6th ends on the 12th.
  EXPECT_EQ(inPanel<RecordSection>(QStringLiteral("diary-period-records"))->findChild<QLabel*>()->text(),
            QStringLiteral("2024-05-06 ~ 2024-05-12 기록"));

  // Below 620 of body the list stands above the records.
  view->resize(660, 720);
  ASSERT_TRUE(waitUntil([&] { return !panel()->bodyIsWide(); }));
  // Stacked means the same width for both parts and the list above; the geometry follows the
  // change of mode, so it is polled.
  EXPECT_TRUE(waitUntil([&] {
    return panel()->periodList()->width() == panel()->recordList()->width() &&
           panel()->periodList()->y() < panel()->recordList()->y();
  }));
}

// "연도" and "월" stand centred on the choosers they name.
TEST_F(NavigationViewTest, TheChoosersWordsAreCentredOnTheirChoosers) {
  answerVault(pageAnswer({"e1"}));
  // A wide and a narrow window, since the header may arrange its choosers differently in each.
  for (const QSize size : {QSize(1280, 720), QSize(700, 720)}) {
    SCOPED_TRACE(size.width());
    show(parameters(), size);
    ws().openPeriodTab(DiaryPeriodGrain::week);
    ASSERT_TRUE(waitUntil([&] {
      return panel() && panel()->tab()->grain == DiaryPeriodGrain::week &&
             panelHas(QStringLiteral("diary-period-week-2024-05-27"));
    }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // Twice the vertical middle in the panel's coordinates: y = 10 with a height of 25 gives 45,
    // standing for 22.5, without fractions.
    const auto middle = [&](QWidget* w) { return w->mapTo(panel(), QPoint(0, 0)).y() * 2 + w->height(); };
    const struct {
      const char* word;
      const char* chooser;
    } pairs[] = {{"연도", "diary-period-year-selector"}, {"월", "diary-period-month-selector"}};
    for (const auto& pair : pairs) {
      QLabel* word = nullptr;
      // The words have no object names, so they are found by their text, among the labels the
      // panel shows.
      for (QLabel* label : panel()->findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(pair.word) && label->isVisibleTo(panel()))
          word = label;
      }
      ASSERT_NE(word, nullptr) << pair.word;
      auto* chooser = inPanel<QComboBox>(QString::fromLatin1(pair.chooser));
      ASSERT_NE(chooser, nullptr);
      // Twice the middles, so that a half pixel counts.
      EXPECT_LE(std::abs(middle(word) - middle(chooser)), 2) << pair.word;
    }
    if (size.width() == 1280) {
      test_support::saveInBothThemes(view.get(), panel(), QStringLiteral("period-panel-week-choosers"));
    }
  }
}

// The panel's padding follows the window, as the reader's does: beside the
// navigation column the panel is narrower than 600 while the window is not.
TEST_F(NavigationViewTest, ThePeriodPanelsPaddingFollowsTheWindow) {
  answerVault(pageAnswer({"e1"}));
  // With the column beside it, the panel in this window is narrower than 600, so padding taken
  // from the panel's own width would come out as 16.
  show(parameters(), QSize(800, 720));
  ws().openPeriodTab(DiaryPeriodGrain::week);
  ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-week-2024-05-27")); }));
  // The padding is 24 at window widths from 800 to 1000 and 16 at 560. The last case returns to
  // 800, to show that the wide padding comes back after the narrow one.
  const struct {
    int window;
    int padding;
  } cases[] = {{800, 24}, {900, 24}, {1000, 24}, {560, 16}, {800, 24}};
  for (const auto& c : cases) {
    view->resize(c.window, 720);
    EXPECT_TRUE(waitUntil([&] {
      return panel()->layout()->contentsMargins() == QMargins(c.padding, c.padding, c.padding, c.padding);
    })) << "window "
        << c.window << " panel " << panel()->width() << " margin " << panel()->layout()->contentsMargins().left();
  }
}

// Every context line shows: a label narrowed to the header gets the height its
// wrapped text needs, whatever the search word holds.
TEST_F(NavigationViewTest, ThePeriodContextShowsEveryLineOfHostileText) {
  answerVault(pageAnswer({"e1"}));
  // One text without any space, one of many short words, and one with an ampersand, a "%1", a line
  // separator, a no-break space and an emoji ahead of a long run.
  const QString texts[] = {
      QString(300, QChar(u'가')),
      QStringLiteral("기록검색 ").repeated(40),
      QStringLiteral("&a%1\u2028b\u00a0c \U0001F600 ") + QString(300, QChar(u'가')),
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {1280, 700}) {
      for (const QString& text : texts) {
        show(parameters(), QSize(width, 720), brightness);
        // Set before the tab is opened, so the panel is built with this search in its context
        // lines.
        ws().search = text;
        ws().openPeriodTab(DiaryPeriodGrain::week);
        ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-week-2024-05-27")); }));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        auto* context = inPanel(QStringLiteral("diary-period-context"));
        ASSERT_NE(context, nullptr);
        QLabel* shown = nullptr;
        for (QLabel* label : context->findChildren<QLabel*>()) {
          // The label is recognised by a piece of its text: twenty "가" in a row for the first and
          // third text, the repeated word for the second.
          if (label->text().contains(QString(20, QChar(u'가'))) || label->text().contains(QStringLiteral("기록검색"))) {
            shown = label;
          }
        }
        ASSERT_NE(shown, nullptr) << text.size() << " at " << width;
        // The height is compared with what the text needs at the label's real width, so a line cut
        // off at the bottom would fail.
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << text.size() << " at " << width;
        // bottom() is the last pixel inside the label, so + 1 gives its lower edge, which has to
        // lie within the context.
        EXPECT_LE(shown->geometry().bottom() + 1, context->height()) << text.size() << " at " << width;
        EXPECT_GE(context->height(), context->layout()->heightForWidth(context->width()))
            << text.size() << " at " << width;
        // The right edge must stay inside the panel too: a long unbroken text may wrap but not
        // push the header wider.
        EXPECT_LE(context->mapTo(panel(), QPoint(context->width(), 0)).x(), panel()->width());
      }
    }
  }
}

// A failed load of the periods: the whole text in the error colour, wrapped in
// the narrow list, and below it, at its start, the refresh button.
TEST_F(NavigationViewTest, ThePeriodListsFailureShowsItsWholeTextAboveTheRetry) {
  const QString message = QStringLiteral("볼트가 응답하지 않습니다. ").repeated(4) + QStringLiteral("&%1 \U0001F600");
  // The answers are set one by one and not through answerVault, because "listTargets" has to fail
  // here while the side list still loads.
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerWith(kQueryItems, [](const Json&) { return pageAnswer({"e1"}); });
  api->failAlways(QStringLiteral("listTargets"), QStringLiteral("unavailable"), message);
  answerRecordsAlways();
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    show(parameters(), QSize(1280, 720), brightness);
    ws().openPeriodTab(DiaryPeriodGrain::year);
    ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-years-retry")); }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    auto* button = inPanel<QPushButton>(QStringLiteral("diary-period-years-retry"));
    // The button's parent must be a RetryRow, which gives access to the message label next to it.
    auto* row = qobject_cast<RetryRow*>(button->parentWidget());
    ASSERT_NE(row, nullptr);
    QLabel* text = row->message();
    EXPECT_EQ(text->text(), message);
    // The colour is read through the label's own foreground role, so it is the one the text is
    // painted with.
    EXPECT_EQ(text->palette().color(text->foregroundRole()), AppDesign::theme(brightness).colors.error);
    EXPECT_TRUE(test_support::showsIcon(button->icon(), AppIcon::Refresh));
    EXPECT_EQ(button->text(), QStringLiteral("다시 불러오기"));
    // Button below the text and at the same left edge: the two are stacked, not side by side.
    EXPECT_GE(button->y(), text->geometry().bottom());
    EXPECT_EQ(button->x(), text->x());
    // The row's right edge is mapped into the list, so a message that made the row wider than the
    // narrow list would be caught.
    EXPECT_LE(row->mapTo(panel()->periodList(), QPoint(row->width(), 0)).x(), panel()->periodList()->width());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_LE(text->x() + text->width(), row->width());
  }
}

// A chosen period stays whole in view when the chosen range's line comes
// into the header above the list, at the list's top and its end alike.
TEST_F(NavigationViewTest, AChosenPeriodStaysInViewWhenItsRangeAppears) {
  answerVault(pageAnswer({"e1"}));
  // The range line appears with the first choice: once under a row at the
  // list's end, once under one at its top.
  const std::vector<std::pair<QSize, std::array<const char*, 2>>> cases = {
      {QSize(1280, 720), {"01", "12"}},
      {QSize(1280, 720), {"12", "01"}},
      {QSize(700, 560), {"01", "12"}},
      {QSize(700, 560), {"12", "01"}},
  };
  // Each case opens a new view, so the range line is absent at first and appears with the first of
  // the two months.
  for (const auto& [size, months] : cases) {
    show(parameters(), size);
    view->activateWindow();
    ws().openPeriodTab(DiaryPeriodGrain::month);
    ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-month-2024-01")); }));
    QScrollArea* list = panel()->periodList();
    // Looks the row up by name at each call because choosing a period rebuilds the rows. A row
    // that is missing counts as not in view.
    const auto wholeInView = [&](const QString& key) {
      QWidget* row = panel()->findChild<QWidget*>(key);
      if (row == nullptr) {
        return false;
      }
      const QPoint top = row->mapTo(list->viewport(), QPoint());
      return top.y() >= 0 && top.y() + row->height() <= list->viewport()->height();
    };
    for (const char* month : months) {
      const QString key = QStringLiteral("diary-period-month-2024-") + QString::fromLatin1(month);
      QWidget* row = inPanel(key);
      // Margins of 0 scroll just far enough, which leaves the row right at the edge, the place
      // where a header that grows would push it out.
      list->ensureWidgetVisible(row, 0, 0);
      ASSERT_TRUE(wholeInView(key)) << month;
      // One chosen by keys, one by the mouse; either way the row had the focus.
      row->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == row; }));
      // strcmp compares the characters; comparing the two pointers would not. December is chosen
      // with Space, January with the mouse.
      if (std::strcmp(month, "12") == 0) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      } else {
        QTest::mouseClick(row, Qt::LeftButton);
      }
      // For the second month the line is already visible, so the wait also asks that the records
      // of the new choice have been loaded.
      ASSERT_TRUE(waitUntil([&] {
        auto* range = panel()->findChild<QLabel*>(QStringLiteral("diary-period-range"));
        return range != nullptr && range->isVisible() &&
               !ws().periodTabs().find(DiaryPeriodGrain::month)->get()->loadingRecords;
      }));
      test_support::processEventsFor(std::chrono::milliseconds(30));
      EXPECT_TRUE(wholeInView(key)) << size.width() << " " << month << " at " << list->verticalScrollBar()->value();
      // The rebuilt list hands the focus to the new row of the same period.
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget()->objectName(), key) << size.width();
    }
  }
}

// Rows made anew when a period is chosen come in the Tab order where they
// stand on the screen: right after the header's choosers.
TEST_F(NavigationViewTest, TabReachesRebuiltPeriodRowsInReadingOrder) {
  answerVault(pageAnswer({"e1"}));
  show(parameters(), QSize(1280, 720));
  view->activateWindow();
  ws().openPeriodTab(DiaryPeriodGrain::month);
  ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-month-2024-05")); }));
  // Choosing May rebuilds the rows, so they are newer than the widgets that follow them on screen;
  // without care they would come last in the Tab order.
  QTest::mouseClick(inPanel(QStringLiteral("diary-period-month-2024-05")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    auto* range = panel()->findChild<QLabel*>(QStringLiteral("diary-period-range"));
    return range != nullptr && range->isVisible() &&
           !ws().periodTabs().find(DiaryPeriodGrain::month)->get()->loadingRecords;
  }));
  auto* years = panel()->findChild<QWidget*>(QStringLiteral("diary-period-year-selector"));
  ASSERT_NE(years, nullptr);
  // The year chooser is the last stop of the header here, as the month chooser is hidden on the
  // month tab.
  years->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == years; }));
  QStringList reached;
  // Four steps are enough to see the list itself and its first three rows, which run from December
  // downwards.
  for (int step = 0; step < 4; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(reached,
            (QStringList{QStringLiteral("diary-period-list-scroll-month"), QStringLiteral("diary-period-month-2024-12"),
                         QStringLiteral("diary-period-month-2024-11"), QStringLiteral("diary-period-month-2024-10")}));
}

TEST_F(NavigationViewTest, SavedOffsetsComeBackPagingOncePerCursorAndScrollsSaveMerged) {
  answerVault(pageAnswer({"e1"}));
  show(parameters(), QSize(1280, 720));
  ws().openPeriodTab(DiaryPeriodGrain::month);
  ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-month-2024-05")); }));
  // Copies the pointer to the tab, not the tab, so the offsets written by the panel can be read
  // and set through it.
  const auto tab = *ws().periodTabs().find(DiaryPeriodGrain::month);
  ws().selectPeriod(tab, 2024, 5, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return tab->records && !tab->loadingRecords; }));

  // Scrolling writes the offset into the tab; its end saves once, merged.
  QScrollBar* bar = panel()->recordList()->verticalScrollBar();
  // The loop below scrolls to 300, so the records need a range greater than that or the bar would
  // stop short.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 300; }));
  const std::size_t savesBefore = saved->size();
  // Thirty steps, 10 to 300, stand for one drag of the scroll bar.
  for (int value = 10; value <= 300; value += 10) {
    bar->setValue(value);
  }
  // Checked with no wait in between: the tab has the offset at once, and only the saving is put
  // off.
  EXPECT_EQ(tab->recordOffset, 300);
  // The save has to have happened and nothing may be pending, or a second save could still come
  // after the count.
  ASSERT_TRUE(waitUntil([&] { return saved->size() > savesBefore && ws().pendingNavigationSave->isDone(); }));
  EXPECT_EQ(saved->size(), savesBefore + 1) << "one scroll, one save";
  // The month tab is the only period tab, so it is at index 0. The default 0.0 turns a missing
  // offset into a failed comparison.
  EXPECT_EQ(saved->back().at("explorer").at("periodTabs").at(0).value("recordOffset", 0.0), 300);

  // A restart with an offset far below the first page.
  tab->recordOffset = 4000;
  tab->listOffset = 5000;
  ASSERT_TRUE(waitUntil([&] { return ws().pendingNavigationSave->isDone(); }));
  // The offsets were written straight into the tab without any scrolling, so the save is requested
  // by hand.
  detached::start(ws().persistNavigationQuietly());
  ASSERT_TRUE(waitUntil([&] { return ws().pendingNavigationSave->isDone(); }));
  const Json navigation = saved->back();
  // A fresh API starts with no recorded calls, so the counts per cursor below belong to the
  // restart alone.
  api = std::make_shared<FakeDiaryApi>();
  answerVault(pageAnswer({"e1"}));
  show(parameters(navigation), QSize(1280, 720));
  // A pending offset is cleared once it has been applied, so this waits for the restoration to
  // end, including the pages it loads.
  ASSERT_TRUE(waitUntil([&] {
    return panel() && !panel()->panelState().pendingRecordOffset() && !panel()->panelState().pendingListOffset();
  }));
  QScrollBar* records = panel()->recordList()->verticalScrollBar();
  // The restarted view has a tab object of its own; the earlier pointer still refers to the old
  // one.
  const auto restored = *ws().periodTabs().find(DiaryPeriodGrain::month);
  // The offset is restored as far as the records allow: 4000 if the range is that long, otherwise
  // its end.
  EXPECT_EQ(records->value(), std::min(4000, records->maximum()));
  EXPECT_EQ(restored->recordOffset, records->value());
  EXPECT_GT(restored->records->items.size(), 30u) << "further pages were loaded for the offset";
  // c1 must have been asked for exactly once. c2 and c3 depend on how many rows the offset needs,
  // so they may be missing but not repeated.
  EXPECT_EQ(periodCallsWithCursor("c1"), 1);
  EXPECT_LE(periodCallsWithCursor("c2"), 1);
  EXPECT_LE(periodCallsWithCursor("c3"), 1);
  QScrollBar* list = panel()->periodList()->verticalScrollBar();
  EXPECT_EQ(list->value(), list->maximum()) << "a list offset beyond the list is clamped";
  // The clamped value is written back, so the tab no longer holds the 5000 that the list could not
  // reach.
  EXPECT_EQ(restored->listOffset, list->maximum());
}

TEST_F(NavigationViewTest, Screenshots) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    api = std::make_shared<FakeDiaryApi>();
    answerVault(pageAnswer({"e1", "e2", "e3"}, 3, "c2"));
    show(parameters(), QSize(1280, 720), brightness);
    for (const DiaryFacet& facet : {person("p1", "김서연")}) {
      ws().filters = ws().filters.withFacet(facet);
      ws().facetsByAxis.set(facet.axis, facet);
    }
    // A second facet on another axis, so its chip stands beside the person's and does not replace
    // it.
    DiaryFacet topic;
    topic.axis = DiaryAxis::topic;
    topic.id = QStringLiteral("t1");
    topic.label = QStringLiteral("글쓰기");
    ws().filters = ws().filters.withFacet(topic);
    ws().facetsByAxis.set(topic.axis, topic);
    ws().drafts().add(DiaryServerDraft(QStringLiteral("w1"), QStringLiteral("acc"), QStringLiteral("saveEntry"),
                                       Json::array({Json{{"id", "d"}}}), std::nullopt));
    // Filters, facets and the draft were put into the state directly, so the column is told once,
    // after all of them.
    ws().notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(column(), QStringLiteral("navigation-column-filters-") + theme);

    ws().openPeriodTab(DiaryPeriodGrain::week);
    ASSERT_TRUE(waitUntil([&] { return panelHas(QStringLiteral("diary-period-week-2024-05-27")); }));
    const auto week = *ws().periodTabs().find(DiaryPeriodGrain::week);
    // Chooses the week from 6 May, which brings the range line into the header that is checked
    // below.
    ws().selectPeriod(week, 2024, 5, QStringLiteral("2024-05-06"));
    ASSERT_TRUE(waitUntil([&] { return week->records && !week->loadingRecords; }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("period-panel-week-wide-") + theme);
    // The header holds its lines, the chosen range too, without a scroll bar
    // of its own beside the records'.
    auto* header = view->findChild<QScrollArea*>(QStringLiteral("diary-period-header-scroll-week"));
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->verticalScrollBar()->isVisible());
    auto* range = view->findChild<QLabel*>(QStringLiteral("diary-period-range"));
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(range->isVisible());
    // The lower edge of the range line, mapped into the header's viewport, must lie within it: the
    // line is whole without scrolling.
    EXPECT_LE(range->mapTo(header->viewport(), QPoint(0, range->height())).y(), header->viewport()->height());
  }
}

}  // namespace
}  // namespace workspace_test
