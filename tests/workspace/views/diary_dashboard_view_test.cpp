#include <QApplication>
#include <QCalendarWidget>
#include <QTableView>
#include <QTextCharFormat>
#include <QComboBox>
#include <QToolButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <set>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/progress_ring.h"
#include "app/ui/retry_row.h"
#include "app/ui/snack_bar.h"
#include "app/ui/waiting_button.h"
#include "app/workspace/state/facet_sheets_state.h"
#include "app/workspace/views/diary_collection_view.h"
#include "app/workspace/views/diary_dashboard_view.h"
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/facet_sections.h"
#include "app/workspace/views/facet_sheets_view.h"
#include "app/workspace/views/record_list.h"
#include "app/workspace/views/schedule_editor_dialog.h"
#include "hostile_texts.h"
#include "icon_shapes.h"
#include "tests/support/keyboard_place.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"
#include "theme_shots.h"
#include "user_input.h"

namespace workspace_test {
namespace {

const QString kQueryIndex = QStringLiteral("queryIndex");

Json fullIndex(std::int64_t revision = 3, const QString& label = QStringLiteral("연결된 대상")) {
  Json index = parse(R"({
    "counts": {"diary": 7, "wiki": 4},
    "axisCounts": {"time": 1, "relationships": 2, "projects": 3, "resources": 4, "topics": 5},
    "axes": {}, "axisPages": {}})");
  index["dataRevision"] = revision;
  for (const char* key : {"time", "relationships", "projects", "resources", "topics"}) {
    index["axes"][key] = Json::array({Json{{"id", std::string(key) + "-1"},
                                           {"label", label.toStdString()},
                                           {"counts", {{"diary", 2}, {"wiki", 0}}},
                                           {"linkedRecordCount", 2},
                                           {"lastActivity", "2024-05-02T09:30:00Z"},
                                           {"target", {{"unit", "entry"}, {"id", "w1"}}}}});
    index["axisPages"][key] = Json{{"totalCount", 5}, {"nextCursor", "next"}};
  }
  return index;
}

// The first page of a list of entries "e0" to "e29" at revision 3, with a
// next page behind it.
Json firstOfThirty() {
  std::vector<std::string> names;
  for (int n = 0; n < 30; ++n) {
    names.push_back(test_support::numbered("e", n));
  }
  std::vector<const char*> ids;
  for (const std::string& name : names) {
    ids.push_back(name.c_str());
  }
  return pageAnswer(ids, 3, "c30");
}

class DashboardViewTest : public WorkspaceStateTest {
 protected:
  // The label of every target the index sends.
  QString facetLabel = QStringLiteral("연결된 대상");

  void SetUp() override { app_motion::setAnimationsEnabled(false); }
  void TearDown() override {
    view.reset();
    app_motion::setAnimationsEnabled(true);
  }

  void showDashboard(Brightness brightness = Brightness::Light, QSize size = QSize(1280, 900),
                     std::optional<DiaryWorkspaceParameters> opened = std::nullopt) {
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), items);
    api->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({"u1"}));
    api->answerWith(kQueryIndex, [label = facetLabel](const Json&) { return fullIndex(3, label); });
    view.reset(new DiaryWorkspace(opened ? *opened : parameters()));
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    view->resize(size);
    view->show();
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().opening && view->state().indexLoad().jobsInFlight() == 0 &&
             view->state().indexLoad().queued().empty() && view->state().eventsPage;
    }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return view->findChild<T*>(key);
  }

  // A collection screen in one look, with the window active: the section of
  // its first page, once that page is in.
  struct CollectionLook {
    DiaryScreen screen;
    Brightness brightness;
    QSize size;
  };
  RecordSection* showCollection(const CollectionLook& look) {
    showDashboard(look.brightness, look.size);
    view->activateWindow();
    if (!waitUntil([&] { return QApplication::activeWindow() == view.get(); }))
      return nullptr;
    DiaryWorkspaceState& state = view->state();
    state.openScreen(look.screen);
    if (!waitUntil([&] { return !state.contentLoading && state.collectionPage; }))
      return nullptr;
    test_support::processEventsFor(std::chrono::milliseconds(30));
    return find<RecordSection>(QStringLiteral("diary-collection-primary"));
  }

  // What every list of the dashboard and the collections answers.
  Json items = pageAnswer({"e1", "e2"}, 3, "c2");
  std::unique_ptr<DiaryWorkspace> view;
};

TEST_F(DashboardViewTest, ShowsTheCountsRangeAndEachPartsStatus) {
  showDashboard();
  auto* dashboard = find<DiaryDashboardView>(QStringLiteral("diary-index"));
  ASSERT_TRUE(dashboard);
  EXPECT_TRUE(dashboard->isVisible());
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-index-count-diary"))->text(), QStringLiteral("현재 다이어리 7개"));
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary-current-range"))->text(),
            QStringLiteral("현재: 2024-04-17 ~ 2024-05-17"));
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("diary-basis-today"))->isVisible());
  // A local vault keeps no server drafts: block 12 takes no room.
  EXPECT_FALSE(dashboard->findChild<QWidget*>(QStringLiteral("diary-drafts"))->isVisible());
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-index-contents-topic"))->text(), QStringLiteral("주제 (5)"));
  QWidget* facetCard = find(QStringLiteral("diary-facet-project-projects-1"));
  ASSERT_TRUE(facetCard);
  facetCard = facetCard->parentWidget();
  ASSERT_TRUE(facetCard);
  // The vault's activity text is a plain-text tooltip, never markup.
  QStringList tips;
  for (QLabel* label : facetCard->findChildren<QLabel*>()) {
    if (!label->toolTip().isEmpty()) {
      tips << label->toolTip();
    }
  }
  EXPECT_EQ(tips, QStringList{QStringLiteral("2024-05-02T09:30:00Z")});
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-index-more-project"))->text(), QStringLiteral("더 보기 (1/5)"));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-facet-count-project-projects-1-diary"))->text(),
            QStringLiteral("다이어리 2"));

  // A failed part shows its failure row; its retry loads it again.
  api->holdAgain(kQueryIndex);
  view->state().queueIndexPart(IndexPart::wikiCount);
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* loading = find<QProgressBar>(QStringLiteral("diary-index-loading-wikiCount"));
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->accessibleName(), QStringLiteral("항목 불러오는 중"));
  ASSERT_TRUE(api->fail(kQueryIndex, QStringLiteral("network"), QStringLiteral("연결 끊김")));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-index-error-wikiCount")); }));
  auto* retry = find<QPushButton>(QStringLiteral("diary-index-retry-wikiCount"));
  ASSERT_TRUE(retry);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  EXPECT_FALSE(view->state().indexPartErrors().contains(IndexPart::wikiCount));
  ASSERT_TRUE(api->answer(kQueryIndex, fullIndex()));
}

// A failed part's retry pressed by key keeps the keyboard at the part: in
// its place while it loads, on the retry again when it fails again, and in
// its place once it loaded, so that Tab goes on from there.
TEST_F(DashboardViewTest, ARetryPressedByKeyKeepsTheKeyboardAtItsPart) {
  // A count shown under its pill.
  for (const IndexPart part : {IndexPart::wikiCount}) {
    const QString name = index_part::name(part);
    SCOPED_TRACE(name.toStdString());
    api = std::make_shared<FakeDiaryApi>();
    showDashboard();
    view->activateWindow();
    QWidget* dashboard = find(QStringLiteral("diary-index"));
    const auto focusIn = [&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && dashboard->isAncestorOf(focus);
    };
    const QString method = part == IndexPart::events ? QStringLiteral("queryItems") : kQueryIndex;
    api->holdAgain(method);
    view->state().queueIndexPart(part);
    ASSERT_TRUE(api->waitForHeld(method));
    ASSERT_TRUE(api->fail(method, QStringLiteral("network"), QStringLiteral("연결 끊김")));
    const QString retryKey = QStringLiteral("diary-index-retry-") + name;
    ASSERT_TRUE(waitUntil([&] { return find(retryKey) != nullptr; }));
    for (const bool failsAgain : {true, false}) {
      auto* retry = find<QPushButton>(retryKey);
      ASSERT_NE(retry, nullptr);
      retry->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return retry->hasFocus(); }));
      const int place = retry->mapTo(dashboard, QPoint()).y();
      api->holdAgain(method);
      QTest::keyClick(retry, Qt::Key_Space);
      ASSERT_TRUE(api->waitForHeld(method));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      EXPECT_TRUE(focusIn()) << "while the part loads";
      if (failsAgain) {
        ASSERT_TRUE(api->fail(method, QStringLiteral("network"), QStringLiteral("연결 끊김")));
        ASSERT_TRUE(waitUntil([&] { return find(retryKey) != nullptr; }));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), retryKey) << "once it failed again";
        continue;
      }
      ASSERT_TRUE(part == IndexPart::events ? api->answer(method, items) : api->answer(method, fullIndex()));
      ASSERT_TRUE(waitUntil([&] { return !view->state().indexPartLoading(part); }));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      EXPECT_TRUE(focusIn()) << "once it loaded";
      // Tab goes on from the part's place, not from the top of the screen.
      if (QApplication::focusWidget() != nullptr) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(focusIn());
        EXPECT_GE(QApplication::focusWidget()->mapTo(dashboard, QPoint()).y(), place)
            << QApplication::focusWidget()->objectName().toStdString();
      }
    }
    view.reset();
  }
}

// A header or card action pressed by keys that hides itself with its press
// ("오늘" once the basis date is today's again, "필터 지우기" once no filter
// is left) leaves the keyboard on the control beside it, ringed.
TEST_F(DashboardViewTest, AnActionThatHidesByItsKeyLeavesTheKeyboardBesideIt) {
  using Self = std::remove_reference_t<decltype(*this)>;
  const auto withFacet = [](Self& t) {
    t.view->state().selectFacet(t.view->state().dashboardIndex->axes.find(DiaryAxis::project)->front());
  };
  const auto settled = [](Self& t) {
    const DiaryWorkspaceState& state = t.view->state();
    return !state.contentLoading && state.indexLoad().jobsInFlight() == 0 && state.indexLoad().queued().empty() &&
           state.eventsPage;
  };
  const struct {
    const char* name;
    Json items;
    std::function<void(Self&)> before;
    const char* control;
    std::function<bool(Self&)> done;
    std::function<bool(Self&, QWidget*)> lands;
  } cases[] = {
      {"오늘", items, [](Self& t) { t.view->state().selectBasisDate(QStringLiteral("2024-03-01")); },
       "diary-basis-today", [](Self& t) { return !t.view->state().basisDate.has_value(); },
       [](Self&, QWidget* focus) { return focus->objectName() == QStringLiteral("diary-basis-date"); }},
      {"the header's 필터 지우기", items, withFacet, "diary-dashboard-clear-filters",
       [](Self& t) { return t.view->state().filters.isEmpty(); },
       [](Self&, QWidget* focus) { return focus->objectName() == QStringLiteral("diary-basis-date"); }},
      {"the schedule card's 필터 지우기", pageAnswer({}), withFacet, "diary-schedules-clear-filters",
       [](Self& t) { return t.view->state().filters.isEmpty(); },
       [](Self& t, QWidget* focus) { return t.find(QStringLiteral("diary-index"))->isAncestorOf(focus); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
      api = std::make_shared<FakeDiaryApi>();
      items = c.items;
      showDashboard();
      view->activateWindow();
      ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
      c.before(*this);
      QWidget* control = find(QString::fromUtf8(c.control));
      ASSERT_NE(control, nullptr);
      ASSERT_TRUE(waitUntil([&] { return control->isVisible() && settled(*this); }));
      control->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
      ASSERT_TRUE(test_support::pressKey(key));
      ASSERT_TRUE(waitUntil([&] { return c.done(*this) && settled(*this); })) << "key " << key;
      EXPECT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && c.lands(*this, focus) && test_support::keyboardPlaceFault(view.get()).isEmpty();
      })) << "key "
          << key << ": " << test_support::keyboardHolder() << " "
          << test_support::keyboardPlaceFault(view.get()).toStdString();
      view.reset();
    }
  }
}

// A period opened by keys from the dashboard, whose launcher goes with the
// dashboard, leaves the keyboard on a control of the period once it shows
// one (here its retry, the vault not answering): never on the area that
// holds the period's header.
TEST_F(DashboardViewTest, APeriodOpenedByKeysStartsTheKeyboardOnItsControl) {
  showDashboard();
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  QWidget* launcher = find(QStringLiteral("diary-period-open-year"));
  launcher->setFocus(Qt::TabFocusReason);
  QTest::keyClick(launcher, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-period-workspace")) != nullptr; }));
  test_support::failHeldCalls();
  auto* period = find(QStringLiteral("diary-period-workspace"));
  ASSERT_TRUE(waitUntil([&] {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && period->isAncestorOf(focused);
  }));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(qobject_cast<QScrollArea*>(focused), nullptr) << focused->objectName().toStdString();
  EXPECT_TRUE(focus_ring::showsFocusRing(focused)) << focused->objectName().toStdString();
}

TEST_F(DashboardViewTest, MoreAppendsRowsWithoutRebuildingTheShownOnes) {
  showDashboard();
  auto* events = find<RecordSection>(QStringLiteral("diary-dashboard-events"));
  ASSERT_TRUE(events);
  RecordList* list = events->list();
  ASSERT_EQ(list->rowCount(), 2);
  QPointer<QWidget> firstRow = list->row(0);
  auto* more = list->findChild<QPushButton*>(QStringLiteral("diary-page-more-events"));
  ASSERT_TRUE(more && more->isVisible());
  EXPECT_EQ(more->text(), QStringLiteral("2개 중 더 보기"));
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e3"}, 3));
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return list->rowCount() == 3; }));
  EXPECT_EQ(list->row(0), firstRow.data());
  EXPECT_FALSE(more->isVisible());
}

TEST_F(DashboardViewTest, PiecesOfTheLists) {
  // Elided text keeps to its line budget.
  ElidedText text(QStringLiteral("하나 둘 셋 넷 다섯 여섯 일곱 여덟 아홉 열 ").repeated(20), 2);
  EXPECT_EQ(text.shownLines(200).size(), 2);
  EXPECT_TRUE(text.shownLines(200).last().endsWith(QStringLiteral("…")));
  ElidedText lines(QStringLiteral("첫 줄\n둘째 줄\n셋째 줄"), 4);
  EXPECT_EQ(lines.shownLines(400), (QStringList{"첫 줄", "둘째 줄", "셋째 줄"}));

  EXPECT_EQ(CountPill::text(QStringLiteral("위키"), 12), QStringLiteral("위키 12개"));
  EXPECT_EQ(CountPill::text(QStringLiteral("위키"), std::nullopt), QStringLiteral("위키 미집계"));
  EXPECT_EQ(diary_dashboard::rangeLine(QStringLiteral("2024-12-25")), QStringLiteral("현재: 2024-12-10 ~ 2025-01-09"));

  DiaryFacet facet;
  EXPECT_EQ(facet_sections::activityLine(facet), QStringLiteral("최근 활동 미집계"));
  facet.linkedRecordCount = 0;
  EXPECT_EQ(facet_sections::activityLine(facet), QStringLiteral("최근 활동 없음"));
  facet.lastActivity = QStringLiteral("2024-05-02");
  EXPECT_EQ(facet_sections::activityLine(facet), QStringLiteral("최근 활동 May 2, 2024"));
  facet.lastActivity = QStringLiteral("어제쯤");
  EXPECT_EQ(facet_sections::activityLine(facet), QStringLiteral("최근 활동 어제쯤"));

  // Rows: the preview's own target, else one made from it, none for an
  // imported link without one.
  DiaryPreview preview;
  preview.unit = QStringLiteral("entry");
  preview.id = QStringLiteral("e1");
  preview.revision = 3;
  EXPECT_EQ(RecordList::rowTarget(preview), entry("e1", 3));
  preview.unavailableReason = QStringLiteral("legacy_navigation_target_unavailable");
  EXPECT_FALSE(RecordList::rowTarget(preview));
}

TEST(FacetActivity, ShowsTheLocalDateWhateverTheOffset) {
  const QByteArray before = qgetenv("TZ");
  const bool had = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Asia/Seoul");
  tzset();
  DiaryFacet facet;
  facet.linkedRecordCount = 1;
  const struct {
    const char* written;
    const char* shown;
  } cases[] = {
      {"2026-03-09T23:30:00-05:00", "Mar 10, 2026"}, {"2026-03-09T14:59:59Z", "Mar 9, 2026"},
      {"2026-03-09T15:00:00Z", "Mar 10, 2026"},      {"2026-03-10T08:30:00+14:00", "Mar 10, 2026"},
      {"2026-03-10T01:00:00+14:00", "Mar 9, 2026"},  {"2026-03-09T23:59:59+09:00", "Mar 9, 2026"},
      {"2026-03-09T23:59:59", "Mar 9, 2026"},        {"2026-12-31T20:00:00-04:00", "Jan 1, 2027"},
  };
  for (const auto& c : cases) {
    facet.lastActivity = QString::fromLatin1(c.written);
    EXPECT_EQ(facet_sections::activityLine(facet), QStringLiteral("최근 활동 ") + QString::fromLatin1(c.shown))
        << c.written;
  }
  if (had) {
    qputenv("TZ", before);
  } else {
    qunsetenv("TZ");
  }
  tzset();
}

// An item of a unit this app does not know is listed like any other, opens
// nothing when pressed, and leaves its neighbours working.
TEST_F(DashboardViewTest, ARowOfAnUnknownUnitStaysVisibleAndInert) {
  answerRecordsAlways();
  // An unknown unit first, then an entry with this id.
  const auto mixed = [](const char* id) {
    Json page = pageAnswer({id});
    page["items"].insert(page["items"].begin(), Json{{"unit", "note"}, {"id", "n1"}, {"title", "모르는 종류 & %1"}});
    page["totalCount"] = 2;
    return page;
  };
  items = mixed("e1");
  showDashboard();

  const auto check = [&](RecordList* list, const QString& key, const char* known) {
    SCOPED_TRACE(key.toStdString());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rowCount(), 2);
    QWidget* unknown = list->findChild<QWidget*>(QStringLiteral("diary-record-") + key + QStringLiteral("-note-n1"));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isVisible());
    EXPECT_EQ(list->row(0), unknown);
    EXPECT_EQ(unknown->cursor().shape(), Qt::ArrowCursor);
    const auto before = view->state().selectedTab;
    QTest::mouseClick(unknown, Qt::LeftButton);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(view->state().selectedTab, before);
    // The row beside it still opens its record.
    QTest::mouseClick(list->row(1), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return view->state().selectedTab == entry(known); }));
  };
  check(find<RecordSection>(QStringLiteral("diary-dashboard-events"))->list(), QStringLiteral("events"), "e1");

  api->answerAlways(QStringLiteral("queryItems"), mixed("e2"));
  view->state().openScreen(DiaryScreen::wiki);
  ASSERT_TRUE(
      waitUntil([&] { return find(QStringLiteral("diary-collection-wiki")) && !view->state().contentLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  check(find<RecordSection>(QStringLiteral("diary-collection-primary"))->list(), QStringLiteral("collection"), "e2");
}

TEST_F(DashboardViewTest, TheCollectionScreenPagesAndShowsItsEmptyStates) {
  showDashboard();
  view->state().openScreen(DiaryScreen::wiki);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-collection-wiki")); }));
  ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* section = find<RecordSection>(QStringLiteral("diary-collection-primary"));
  ASSERT_TRUE(section);
  EXPECT_EQ(section->list()->rowCount(), 2);
  EXPECT_EQ(find<QPushButton>(QStringLiteral("diary-collection-create"))->text(), QStringLiteral("위키 작성"));
  QPointer<QWidget> firstRow = section->list()->row(0);
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e3"}, 3));
  auto* more = section->list()->findChild<QPushButton*>(QStringLiteral("diary-page-more-collection"));
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return section->list()->rowCount() == 3; }));
  EXPECT_EQ(section->list()->row(0), firstRow.data());
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("collection-more-paged"));

  // An empty list with a search offers to clear it.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  view->state().searchText = QStringLiteral("없는 말");
  view->state().submitSearch();
  ASSERT_TRUE(waitUntil([&] {
    auto* clear = find<QPushButton>(QStringLiteral("diary-collection-clear-search"));
    return clear && clear->isVisible();
  }));
  EXPECT_FALSE(find<QPushButton>(QStringLiteral("diary-collection-create"))->isVisible());
}

// A collection screen opened after another starts at its top, whatever place
// the one before held; a next page added below keeps the place.
TEST_F(DashboardViewTest, ACollectionScreenOpenedAfterAnotherStartsAtItsTop) {
  items = firstOfThirty();
  answerRecordsAlways();
  showDashboard(Brightness::Light, QSize(1280, 700));
  DiaryWorkspaceState& state = view->state();
  for (int n = 0; n < 30; ++n) {
    const std::string name = test_support::numbered("e", n);
    state.toggleFavorite(entry(name.c_str()));
    state.visit(entry(name.c_str()));
  }
  auto* collection = view->findChild<DiaryCollectionView*>();
  ASSERT_NE(collection, nullptr);
  QScrollBar* bar = collection->findChild<QScrollArea*>()->verticalScrollBar();
  const auto show = [&](DiaryScreen screen) {
    state.openScreen(screen);
    return waitUntil([&] { return !state.contentLoading && state.collectionPage && collection->isVisible(); });
  };
  const std::pair<DiaryScreen, DiaryScreen> cases[] = {{DiaryScreen::wiki, DiaryScreen::diary},
                                                       {DiaryScreen::favorites, DiaryScreen::history}};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(diary_screen::name(before).toStdString() + " then " + diary_screen::name(after).toStdString());
    ASSERT_TRUE(show(before));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(bar->maximum() - 10);
    ASSERT_TRUE(show(after));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(bar->value(), 0);
  }

  ASSERT_TRUE(show(DiaryScreen::wiki));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  ASSERT_GT(place, 0);
  detached::start(state.loadMoreCollection());
  ASSERT_TRUE(waitUntil([&] { return !state.collectionLoadingMore; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(state.collectionPage->items.size(), 60u);
  EXPECT_EQ(bar->value(), place);
}

// The results of a search typed in the side column replace the list shown:
// they start at their top, also when they hold the very rows the list held,
// and so does the whole list when the search is cleared. The same list read
// again (a reload of the same search) keeps the place the user scrolled to.
TEST_F(DashboardViewTest, ANewSearchStartsTheCollectionAtItsTopAndAReloadKeepsThePlace) {
  items = firstOfThirty();
  answerRecordsAlways();
  showDashboard(Brightness::Light, QSize(1280, 700));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  DiaryWorkspaceState& state = view->state();
  auto* collection = view->findChild<DiaryCollectionView*>();
  ASSERT_NE(collection, nullptr);
  QScrollBar* bar = collection->findChild<QScrollArea*>()->verticalScrollBar();
  const auto loaded = [&] {
    return waitUntil([&] { return !state.contentLoading && state.collectionPage && collection->isVisible(); }) &&
           (test_support::processEventsFor(std::chrono::milliseconds(30)), true);
  };
  const auto scrollDown = [&] {
    bar->setValue(bar->maximum() / 2);
    return bar->value();
  };
  state.openScreen(DiaryScreen::diary);
  ASSERT_TRUE(loaded());
  ASSERT_GT(bar->maximum(), 300);

  // Scrolled first: the list may follow the typed text before Return.
  int place = scrollDown();
  ASSERT_GT(place, 0);
  auto* field = find<QLineEdit>(QStringLiteral("diary-search"));
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::TabFocusReason);
  test_support::typeText(field, QStringLiteral("e1"));
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Return));
  ASSERT_EQ(state.search, QStringLiteral("e1"));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(bar->value(), 0) << "a new search's results start at their top";

  place = scrollDown();
  ASSERT_GT(place, 0);
  state.reloadShown();
  ASSERT_TRUE(loaded());
  EXPECT_NEAR(bar->value(), place, 2) << "the same search read again keeps the place";

  scrollDown();
  auto* clear = find<QToolButton>(QStringLiteral("diary-search-clear"));
  ASSERT_NE(clear, nullptr);
  clear->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
  ASSERT_TRUE(state.search.isEmpty());
  ASSERT_TRUE(loaded());
  EXPECT_EQ(bar->value(), 0) << "the whole list, the search cleared, starts at its top";
}

// Another horizon's dashboard replaces the one shown: it shows where the
// user left it (at its top the first time), not at the place read in the
// horizon before, though its rows are the same.
TEST_F(DashboardViewTest, AnotherHorizonStartsWhereItWasLeft) {
  items = firstOfThirty();
  showDashboard(Brightness::Light, QSize(1280, 700));
  DiaryWorkspaceState& state = view->state();
  auto* dashboard = view->findChild<DiaryDashboardView*>();
  ASSERT_NE(dashboard, nullptr);
  QScrollBar* bar = dashboard->scrollArea()->verticalScrollBar();
  const auto loaded = [&] {
    return waitUntil([&] {
             return state.indexLoad().jobsInFlight() == 0 && state.indexLoad().queued().empty() && state.eventsPage &&
                    dashboard->isVisible();
           }) &&
           (test_support::processEventsFor(std::chrono::milliseconds(30)), true);
  };
  ASSERT_GT(bar->maximum(), 1000);
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  state.selectWorkspaceTab(DiaryWorkspaceState::horizonKey(DiaryHorizon::past));
  ASSERT_EQ(state.horizon, DiaryHorizon::past);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(bar->value(), 0) << "the past horizon starts at its top";
  state.selectWorkspaceTab(DiaryWorkspaceState::horizonKey(DiaryHorizon::current));
  ASSERT_TRUE(loaded());
  EXPECT_NEAR(bar->value(), place, 2) << "the current horizon is back where it was left";
}

// A collection read again (the banner's "새로고침", a change the vault
// reported) while the keyboard is on a row deep in it: the list stands where
// it stood and the keyboard is back on that row, found again by its key, and
// goes on from there.
TEST_F(DashboardViewTest, ACollectionReadAgainKeepsTheKeyboardOnItsRow) {
  items = firstOfThirty();
  for (const CollectionLook& each : {CollectionLook{DiaryScreen::wiki, Brightness::Light, QSize(1280, 700)},
                                     CollectionLook{DiaryScreen::diary, Brightness::Dark, QSize(800, 700)}}) {
    SCOPED_TRACE(diary_screen::name(each.screen).toStdString());
    RecordSection* section = showCollection(each);
    ASSERT_NE(section, nullptr);
    DiaryWorkspaceState& state = view->state();
    auto* area = view->findChild<DiaryCollectionView*>()->findChild<QScrollArea*>();
    QWidget* row = section->list()->row(19);
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == row; }));
    QTest::keyClick(row, Qt::Key_Down);
    row = section->list()->row(20);
    ASSERT_EQ(QApplication::focusWidget(), row);
    area->ensureWidgetVisible(row);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const int place = area->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    const int rowTop = row->mapTo(area->viewport(), QPoint()).y();

    detached::start(state.refreshCurrent());
    ASSERT_TRUE(waitUntil([&] { return !state.contentLoading && state.collectionPage; }));
    test_support::processEventsFor(std::chrono::milliseconds(40));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "the keyboard went to nothing";
    EXPECT_EQ(focus->objectName(), QStringLiteral("diary-record-collection-entry-e20"));
    EXPECT_EQ(focus, section->list()->row(20));
    EXPECT_NEAR(area->verticalScrollBar()->value(), place, 2);
    EXPECT_NEAR(section->list()->row(20)->mapTo(area->viewport(), QPoint()).y(), rowTop, 2);
    QTest::keyClick(focus, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), section->list()->row(21));
    view.reset();
  }
}

// "more" pressed by key is answered with a page of another data revision:
// the list is read again from its first page, and the keyboard stays on
// "more" with the list where it stood, as a plain reload keeps it.
TEST_F(DashboardViewTest, MoreAnsweredFromAnotherRevisionKeepsTheKeyboardAndThePlace) {
  items = firstOfThirty();
  items["totalCount"] = 45;
  for (const CollectionLook& each : {CollectionLook{DiaryScreen::diary, Brightness::Light, QSize(1280, 700)},
                                     CollectionLook{DiaryScreen::wiki, Brightness::Dark, QSize(800, 700)}}) {
    SCOPED_TRACE(diary_screen::name(each.screen).toStdString());
    RecordSection* section = showCollection(each);
    ASSERT_NE(section, nullptr);
    DiaryWorkspaceState& state = view->state();
    auto* more = section->list()->findChild<QPushButton*>(QStringLiteral("diary-page-more-collection"));
    ASSERT_TRUE(more != nullptr && more->isVisible());
    auto* area = view->findChild<DiaryCollectionView*>()->findChild<QScrollArea*>();
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == more; }));
    area->ensureWidgetVisible(more);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const int place = area->verticalScrollBar()->value();
    ASSERT_GT(place, 0);

    api->holdAgain(QStringLiteral("queryItems"));
    QTest::keyClick(more, Qt::Key_Space);
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
    Json changed = items;
    changed["dataRevision"] = 4;
    ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), changed));
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems"))) << "the list is read again";
    ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), changed));
    ASSERT_TRUE(
        waitUntil([&] { return !state.contentLoading && state.collectionPage && !state.collectionLoadingMore; }));
    test_support::processEventsFor(std::chrono::milliseconds(40));
    EXPECT_EQ(view->snackBar().text(), QStringLiteral("기록이 변경되어 목록을 새로 불러옵니다."));
    EXPECT_EQ(section->list()->rowCount(), 30);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("diary-page-more-collection"));
    EXPECT_NEAR(area->verticalScrollBar()->value(), place, 2);
    view.reset();
  }
}

// The dashboard of a vault is long (30 events, the facets): the user reads it
// half way down. Made anew by a reload of the same vault, it shows again what
// the user was reading where it stood; the dashboard of another vault opened
// in the same workspace starts at its top.
TEST_F(DashboardViewTest, AReloadKeepsThePlaceAndAnotherVaultStartsAtTheTop) {
  items = firstOfThirty();
  showDashboard(Brightness::Light, QSize(1280, 700));
  DiaryWorkspaceState& state = view->state();
  auto* dashboard = view->findChild<DiaryDashboardView*>();
  ASSERT_NE(dashboard, nullptr);
  QScrollBar* bar = dashboard->scrollArea()->verticalScrollBar();
  const auto loaded = [&] {
    return waitUntil([&] {
      return !state.opening && state.diaryState && state.indexLoad().jobsInFlight() == 0 &&
             state.indexLoad().queued().empty() && state.eventsPage && dashboard->isVisible();
    });
  };
  ASSERT_GT(bar->maximum(), 1500);
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  // What the user reads at the top of the dashboard.
  QWidget* row = find(QStringLiteral("diary-record-events-entry-e15"));
  ASSERT_NE(row, nullptr);
  const int rowTop = row->mapTo(dashboard->scrollArea()->viewport(), QPoint(0, 0)).y();

  // The reload empties every part while it waits for the vault: the page
  // shrinks under the place, then fills again.
  api->holdAgain(kQueryIndex);
  detached::start(state.refreshCurrent());
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() < place; }));
  api->answerWith(kQueryIndex, [label = facetLabel](const Json&) { return fullIndex(3, label); });
  while (api->answer(kQueryIndex, fullIndex(3, facetLabel))) {
  }
  ASSERT_TRUE(loaded());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_NEAR(bar->value(), place, 2) << "a reload keeps the place";
  QWidget* again = find(QStringLiteral("diary-record-events-entry-e15"));
  ASSERT_NE(again, nullptr);
  EXPECT_NEAR(again->mapTo(dashboard->scrollArea()->viewport(), QPoint(0, 0)).y(), rowTop, 2);

  // Another vault, opened in the workspace that showed this one.
  auto other = std::make_shared<FakeDiaryApi>();
  other->answerAlways(QStringLiteral("state"), stateAnswer("w2"));
  other->answerAlways(QStringLiteral("queryItems"), items);
  other->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({"u1"}));
  other->answerWith(kQueryIndex, [label = facetLabel](const Json&) { return fullIndex(3, label); });
  DiaryWorkspaceParameters opened = parameters();
  opened.api = other;
  view->setParameters(std::move(opened));
  ASSERT_TRUE(loaded());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(state.diaryState->workspaceId, QStringLiteral("w2"));
  EXPECT_EQ(bar->value(), 0) << "another vault's dashboard starts at its top";
}

// The rows of a page added by the "more" button go on from the rows above
// them: Tab from the last row of a page reaches the first row of the next,
// and the button after the last one, page after page.
TEST_F(DashboardViewTest, TabGoesFromTheLastRowOfAPageToTheRowsOfTheNext) {
  showDashboard();
  view->activateWindow();
  view->state().openScreen(DiaryScreen::wiki);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-collection-wiki")); }));
  ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
  RecordList* list = find<RecordSection>(QStringLiteral("diary-collection-primary"))->list();
  QPushButton* more = list->moreButton();
  const std::vector<std::vector<const char*>> pages = {{"e3", "e4"}, {"e5"}};
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const int before = list->rowCount();
    api->answerAlways(QStringLiteral("queryItems"),
                      pageAnswer(pages[page], 3, page + 1 < pages.size() ? "c3" : nullptr));
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == more; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == before + static_cast<int>(pages[page].size()); }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    list->row(before - 1)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list->row(before - 1); }));
    QStringList reached;
    QStringList expected;
    for (int row = before; row < list->rowCount(); ++row) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget()->objectName();
      expected << list->row(row)->objectName();
    }
    if (more->isVisible()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget()->objectName();
      expected << more->objectName();
    }
    EXPECT_EQ(reached, expected) << "page " << page;
  }
}

// The facet sections stand between the sort control and the needs card, and
// Tab reaches their rebuilt controls there: every section's "전체 보기" comes
// after the sort control and before the needs button.
TEST_F(DashboardViewTest, TabReachesTheRebuiltFacetSectionsWhereTheyStand) {
  showDashboard();
  view->activateWindow();
  QWidget* sort = find(QStringLiteral("diary-target-sort"));
  ASSERT_NE(sort, nullptr);
  sort->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sort; }));
  QStringList between;
  for (int stop = 0; stop < 100; ++stop) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QString key = QApplication::focusWidget()->objectName();
    if (key == QStringLiteral("diary-open-needs") || QApplication::focusWidget() == sort) {
      break;
    }
    if (key.startsWith(QStringLiteral("diary-facet-more-"))) {
      between << key;
    }
  }
  EXPECT_EQ(between,
            (QStringList{QStringLiteral("diary-facet-more-relationship"), QStringLiteral("diary-facet-more-project"),
                         QStringLiteral("diary-facet-more-resource"), QStringLiteral("diary-facet-more-topic")}));
}

// A wheel notch over the group sort the user did not focus scrolls the
// dashboard: the sort stays, nothing is saved and nothing reloads.
TEST_F(DashboardViewTest, AWheelOverTheUnfocusedSortScrollsTheDashboardAndChangesNothing) {
  showDashboard(Brightness::Light, QSize(1280, 600));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  auto* sort = find<QComboBox>(QStringLiteral("diary-target-sort"));
  ASSERT_NE(sort, nullptr);
  auto* dashboard = find<DiaryDashboardView>(QStringLiteral("diary-index"));
  auto* scroll = dashboard->findChild<QScrollArea*>();
  scroll->ensureWidgetVisible(sort);
  test_support::processEventsFor(std::chrono::milliseconds(10));
  ASSERT_FALSE(sort->hasFocus());
  const int index = sort->currentIndex();
  const QString chosen = view->state().targetSort;
  const int loads = api->callCount(kQueryIndex);
  const std::size_t saves = saved->size();
  const int scrolled = scroll->verticalScrollBar()->value();
  test_support::rollWheel(sort, -1);
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(sort->currentIndex(), index);
  EXPECT_EQ(view->state().targetSort, chosen);
  EXPECT_EQ(api->callCount(kQueryIndex), loads);
  EXPECT_EQ(saved->size(), saves);
  EXPECT_FALSE(sort->hasFocus());
  if (scrolled < scroll->verticalScrollBar()->maximum()) {
    EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled);
  }
}

// The collection screen's search coverage is the navigation column's note,
// its empty-state actions stand centred in their styles with their icons.
TEST_F(DashboardViewTest, TheCollectionScreensCoverageNoteAndActions) {
  showDashboard();
  Json empty = pageAnswer({});
  empty["searchScope"] = Json{{"status", "building"}, {"unavailableExtractionCount", 2}, {"fields", {"title", "body"}}};
  api->answerAlways(QStringLiteral("queryItems"), empty);
  view->state().openScreen(DiaryScreen::diary);
  view->state().searchText = QStringLiteral("없는 말");
  view->state().submitSearch();
  ASSERT_TRUE(waitUntil([&] {
    auto* clear = find<QPushButton>(QStringLiteral("diary-collection-clear-search"));
    return clear && clear->isVisible() && !view->state().contentLoading;
  }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* unavailable = find<QLabel>(QStringLiteral("diary-collection-coverage-unavailable"));
  ASSERT_TRUE(unavailable && unavailable->isVisible());
  EXPECT_EQ(unavailable->text(), QStringLiteral("첨부 2개 내용 검색 불가 · 파일명만 검색"));
  EXPECT_EQ(unavailable->palette().color(QPalette::WindowText), AppDesign::current().colors.error);
  EXPECT_TRUE(find(QStringLiteral("diary-collection-coverage-limited"))->isVisible());
  // The "검색 범위" tile starts closed and opens on a press.
  auto* toggle = find<QToolButton>(QStringLiteral("diary-collection-coverage-toggle"));
  ASSERT_TRUE(toggle && toggle->isVisible());
  EXPECT_FALSE(find(QStringLiteral("diary-collection-coverage-fields"))->isVisible());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(find(QStringLiteral("diary-collection-coverage-fields"))->isVisible());
  // The empty list's action, centred, a text button with its icon.
  auto* clear = find<QPushButton>(QStringLiteral("diary-collection-clear-search"));
  EXPECT_FALSE(clear->icon().isNull());
  EXPECT_FALSE(clear->property("appButton").isValid());
  auto* actions = find(QStringLiteral("diary-collection-actions"));
  const QWidget* column = actions->parentWidget();
  EXPECT_NEAR(actions->geometry().center().x(), column->rect().center().x(), 2);
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("collection-empty-search"));

  // A list with records: the create buttons at the start, filled and outlined.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
  view->state().clearSearch();
  ASSERT_TRUE(waitUntil([&] {
    auto* create = find<QPushButton>(QStringLiteral("diary-collection-create"));
    return create && create->isVisible() && !view->state().contentLoading;
  }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* create = find<QPushButton>(QStringLiteral("diary-collection-create"));
  auto* schedule = find<QPushButton>(QStringLiteral("diary-collection-create-schedule"));
  EXPECT_EQ(create->property("appButton").toString(), QStringLiteral("filled"));
  EXPECT_EQ(schedule->property("appButton").toString(), QStringLiteral("outlined"));
  EXPECT_FALSE(create->icon().isNull());
  EXPECT_FALSE(schedule->icon().isNull());
  EXPECT_EQ(actions->geometry().left(), 0);
  EXPECT_FALSE(find(QStringLiteral("diary-collection-coverage"))->isVisible());
  // The record section carries its screen's icon.
  auto* section = find<RecordSection>(QStringLiteral("diary-collection-primary"));
  ASSERT_TRUE(section);
  EXPECT_NE(section->findChild<AppIconBox*>(), nullptr);
}

Json targetsAnswer(std::vector<const char*> ids, const char* cursor) {
  Json items = Json::array();
  for (const char* id : ids) {
    Json item = Json{
        {"id", id}, {"label", std::string("대상 ") + id}, {"kind", "project"}, {"counts", {{"diary", 3}, {"wiki", 1}}}};
    item["bodyState"] = std::string(id) == "p1" ? "written" : "missing";
    if (std::string(id) == "p1") {
      item["target"] = Json{{"unit", "entry"}, {"id", "w-p1"}};
    }
    items.push_back(std::move(item));
  }
  Json page = Json{{"dataRevision", 3}, {"totalCount", 3}, {"items", items}};
  page["nextCursor"] = cursor ? Json(cursor) : Json(nullptr);
  return page;
}

class FacetSheetViewTest : public DashboardViewTest {
 protected:
  const QString kListTargets = QStringLiteral("listTargets");

  BottomSheetHost& sheets() const { return view->sheets(); }

  // Opens the project axis's target sheet and answers its first page.
  FacetTargetSheet* openTargets() {
    auto* all = find<QPushButton>(QStringLiteral("diary-facet-more-project"));
    test_support::scrollToSee(all);
    QTest::mouseClick(all, Qt::LeftButton);
    auto* sheet = dynamic_cast<FacetTargetSheet*>(sheets().sheet());
    if (sheet == nullptr || !api->waitForHeld(kListTargets) ||
        !api->answer(kListTargets, targetsAnswer({"p1", "p2"}, "c2"))) {
      return nullptr;
    }
    waitUntil([&] { return !sheet->state()->loading; });
    test_support::processEventsFor(std::chrono::milliseconds(20));
    return sheet;
  }

  // Opens the first project's metric sheet over its one page of three records.
  FacetMetricSheet* openMetric() {
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"m1", "m2", "m3"}, 3, "c2"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-metric-project-projects-1")), Qt::LeftButton);
    auto* sheet = dynamic_cast<FacetMetricSheet*>(sheets().sheet());
    if (sheet == nullptr || !waitUntil([&] { return sheet->state()->page.has_value(); })) {
      return nullptr;
    }
    test_support::processEventsFor(std::chrono::milliseconds(20));
    return sheet;
  }
};

TEST_F(FacetSheetViewTest, TheTargetSheetPagesChoosesAndFilters) {
  answerRecordsAlways();
  showDashboard();
  FacetTargetSheet* sheet = openTargets();
  ASSERT_TRUE(sheet);
  EXPECT_NEAR(sheet->height(), view->height() * 0.72, 2);
  EXPECT_TRUE(find(QStringLiteral("diary-target-row-p1"))->isVisible());
  EXPECT_TRUE(find(QStringLiteral("diary-facet-count-project-p2-diary"))->isVisible());
  auto* more = find<QPushButton>(QStringLiteral("diary-targets-more"));
  ASSERT_TRUE(more && more->isVisible());
  EXPECT_TRUE(test_support::showsIcon(more->icon(), AppIcon::ExpandMore));
  QPointer<QWidget> firstRow = find(QStringLiteral("diary-target-p1"));
  QTest::mouseClick(more, Qt::LeftButton);
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  // It takes no second press while its page loads.
  EXPECT_FALSE(waiting_button::isAvailable(more));
  const int asked = api->callCount(kListTargets);
  QTest::mouseClick(more, Qt::LeftButton);
  EXPECT_EQ(api->callCount(kListTargets), asked);
  EXPECT_EQ(api->heldArgs(kListTargets)->at(2).at("cursor"), "c2");
  ASSERT_TRUE(api->answer(kListTargets, targetsAnswer({"p3"}, nullptr)));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-target-p3")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("diary-target-p1")), firstRow.data());  // appended, not rebuilt
  EXPECT_FALSE(more->isVisible());

  // Once the dashboard query changed, the rows do nothing.
  view->state().selectHorizon(DiaryHorizon::past);
  auto* row = find<QWidget>(QStringLiteral("diary-target-row-p1"));
  QTest::mouseClick(row, Qt::LeftButton);
  QTest::mouseClick(find<QToolButton>(QStringLiteral("diary-target-filter-p2")), Qt::LeftButton);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(sheets().sheet(), sheet);
  EXPECT_FALSE(view->state().selectedTab);
  EXPECT_TRUE(view->state().filters.isEmpty());
  sheets().finish(QVariant());

  // A chosen row closes the sheet and opens the target's own document.
  sheet = openTargets();
  ASSERT_TRUE(sheet);
  QTest::mouseClick(find<QWidget>(QStringLiteral("diary-target-row-p1")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->state().selectedTab == entry("w-p1"); }));
  EXPECT_FALSE(sheets().isOpen());

  // The filter button closes the sheet and narrows the results.
  view->state().openScreen(DiaryScreen::indexView);
  ASSERT_TRUE(waitUntil([&] { return view->state().indexLoad().jobsInFlight() == 0; }));
  sheet = openTargets();
  ASSERT_TRUE(sheet);
  QTest::mouseClick(find<QToolButton>(QStringLiteral("diary-target-filter-p2")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->state().filters.isEmpty(); }));
  EXPECT_EQ(view->state().filters.projects, QStringList{"p2"});
  EXPECT_FALSE(sheets().isOpen());
}

// A filter pressed with the keyboard, on a card or in the target sheet, leaves
// the keyboard on the control a user goes on from once the explorer has
// reloaded: the card's rebuilt filter, or the "전체 보기" that opened the sheet.
TEST_F(FacetSheetViewTest, AFilterPressedByKeyKeepsTheKeyboard) {
  answerRecordsAlways();
  showDashboard();
  view->activateWindow();
  const QString filterKey = QStringLiteral("diary-filter-project-projects-1");
  const auto focusName = [] {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName().toStdString() : std::string("(nothing)");
  };
  const auto focusedOn = [](const QString& key) {
    return waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && focus->objectName() == key && focus->isVisible();
    });
  };
  const auto settled = [&] {
    return waitUntil([&] {
      return !view->state().contentLoading && view->state().indexLoad().jobsInFlight() == 0 &&
             view->state().indexLoad().queued().empty();
    });
  };
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Enter");
    const bool wasFiltered = !view->state().filters.isEmpty();
    auto* filter = find<QToolButton>(filterKey);
    ASSERT_TRUE(filter);
    filter->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == filter; }));
    QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_TRUE(waitUntil([&] { return view->state().filters.isEmpty() == wasFiltered; }));
    ASSERT_TRUE(settled());
    // The focus arrives from the event loop once the rebuilt screen shows.
    EXPECT_TRUE(focusedOn(filterKey)) << focusName();
    EXPECT_NE(find(filterKey), nullptr);
  }
  ASSERT_TRUE(view->state().filters.isEmpty());

  auto* all = find<QPushButton>(QStringLiteral("diary-facet-more-project"));
  all->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == all; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  auto* sheet = dynamic_cast<FacetTargetSheet*>(sheets().sheet());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(api->waitForHeld(kListTargets));
  ASSERT_TRUE(api->answer(kListTargets, targetsAnswer({"p1", "p2"}, "c2")));
  ASSERT_TRUE(waitUntil([&] { return !sheet->state()->loading; }));
  auto* sheetFilter = find<QToolButton>(QStringLiteral("diary-target-filter-p2"));
  ASSERT_TRUE(sheetFilter);
  sheetFilter->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheetFilter; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !view->state().filters.isEmpty() && !sheets().isOpen(); }));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(focusedOn(QStringLiteral("diary-facet-more-project"))) << focusName();
  // And it stays there.
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(focusName(), "diary-facet-more-project");
}

// A facet's records opened by key replace the dashboard with their collection,
// and the keyboard goes with them into it: from the dashboard's own count
// buttons, from a target sheet's row and from a facet's own sheet.
TEST_F(FacetSheetViewTest, RecordsOpenedByKeyTakeTheKeyboardIntoTheirCollection) {
  struct Road {
    const char* name;
    // Brings up the button to press and answers its key.
    std::function<QWidget*()> reach;
    DiaryScreen screen;
  };
  const auto press = [&](const QString& key, Qt::Key with) {
    auto* button = find<QWidget>(key);
    if (button == nullptr) {
      return false;
    }
    button->setFocus(Qt::TabFocusReason);
    if (!waitUntil([&] { return QApplication::focusWidget() == button; })) {
      return false;
    }
    QTest::keyClick(button, with);
    return true;
  };
  const std::vector<Road> roads = {
      {"a dashboard card's count button",
       [&] { return find<QWidget>(QStringLiteral("diary-facet-count-project-projects-1-entry")); }, DiaryScreen::wiki},
      {"the dashboard's count of diary records",
       [&] { return find<QWidget>(QStringLiteral("diary-index-count-diary")); }, DiaryScreen::diary},
      {"a target sheet's count button",
       [&]() -> QWidget* {
         if (!press(QStringLiteral("diary-facet-more-project"), Qt::Key_Space) || !api->waitForHeld(kListTargets) ||
             !api->answer(kListTargets, targetsAnswer({"p1", "p2"}, "c2"))) {
           return nullptr;
         }
         waitUntil([&] { return find(QStringLiteral("diary-facet-count-project-p2-diary")) != nullptr; });
         return find<QWidget>(QStringLiteral("diary-facet-count-project-p2-diary"));
       },
       DiaryScreen::diary},
      {"the sheet of a target without a document",
       [&]() -> QWidget* {
         if (!press(QStringLiteral("diary-facet-more-project"), Qt::Key_Space) || !api->waitForHeld(kListTargets) ||
             !api->answer(kListTargets, targetsAnswer({"p1", "p2"}, "c2"))) {
           return nullptr;
         }
         waitUntil([&] { return find(QStringLiteral("diary-target-row-p2")) != nullptr; });
         if (!press(QStringLiteral("diary-target-row-p2"), Qt::Key_Return)) {
           return nullptr;
         }
         waitUntil([&] { return sheets().isOpen() && sheets().sheet()->objectName() == u"diary-facet-sheet"; });
         return sheets().isOpen()
                    ? sheets().sheet()->findChild<QWidget*>(QStringLiteral("diary-facet-count-project-p2-entry"))
                    : nullptr;
       },
       DiaryScreen::wiki},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    api = std::make_shared<FakeDiaryApi>();
    answerRecordsAlways();
    showDashboard();
    view->activateWindow();
    QWidget* button = road.reach();
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button; }));
    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return view->state().screen == road.screen && !view->state().contentLoading && !sheets().isOpen(); }));
    test_support::processEventsFor(std::chrono::milliseconds(50));
    QWidget* body = find(QStringLiteral("diary-content-body"));
    const auto inCollection = [&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && focus->isVisible() && body->isAncestorOf(focus) &&
             !find(QStringLiteral("diary-index"))->isAncestorOf(focus);
    };
    EXPECT_TRUE(inCollection()) << (QApplication::focusWidget() != nullptr
                                        ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("(nothing)"));
    // Tab goes on inside the collection.
    if (QApplication::focusWidget() != nullptr) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_TRUE(inCollection());
    }
    view.reset();
  }
}

// Ids numbered from `from` to `to` after `prefix`.
std::vector<std::string> numberedIds(const char* prefix, int from, int to) {
  std::vector<std::string> ids;
  for (int n = from; n <= to; ++n) {
    ids.push_back(test_support::numbered(prefix, n));
  }
  return ids;
}

std::vector<const char*> pointersTo(const std::vector<std::string>& ids) {
  std::vector<const char*> pointers;
  for (const std::string& id : ids) {
    pointers.push_back(id.c_str());
  }
  return pointers;
}

// "더 보기" pressed by key at the end of a long list keeps the keyboard and
// the place: it waits for its page with the keyboard on it, taking no second
// press; a page with more leaves the keyboard on it, and the last page hands
// the keyboard to the first row it brought. Nothing scrolls back to the top.
TEST_F(FacetSheetViewTest, MorePressedByKeyWaitsForItsPageAndGoesOnToItsRows) {
  answerRecordsAlways();
  showDashboard(Brightness::Light, QSize(700, 700));
  view->activateWindow();
  const QString listTargets = kListTargets;
  const QString queryItems = QStringLiteral("queryItems");
  // Pages of a list of 33.
  const auto targetsPage = [](int from, int to, const char* cursor) {
    Json page = targetsAnswer(pointersTo(numberedIds("p", from, to)), cursor);
    page["totalCount"] = 33;
    return page;
  };
  const auto recordsPage = [](int from, int to, const char* cursor) {
    Json page = pageAnswer(pointersTo(numberedIds("m", from, to)), 3, cursor);
    page["totalCount"] = 33;
    return page;
  };
  const struct {
    const char* what;
    std::function<void()> open;
    QString method;
    std::function<Json(int, int, const char*)> page;
    QString more;
    QString rowKey;
    Qt::Key key;
  } roads[] = {
      {"target sheet",
       [&] { QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-more-project")), Qt::LeftButton); },
       listTargets, targetsPage, QStringLiteral("diary-targets-more"), QStringLiteral("diary-target-row-p"),
       Qt::Key_Space},
      {"metric sheet",
       [&] {
         QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-metric-project-projects-1")), Qt::LeftButton);
       },
       queryItems, recordsPage, QStringLiteral("diary-page-more-metric"), QStringLiteral("diary-record-metric-entry-m"),
       Qt::Key_Return},
      {"wiki collection", [&] { view->state().openScreen(DiaryScreen::wiki); }, queryItems, recordsPage,
       QStringLiteral("diary-page-more-collection"), QStringLiteral("diary-record-collection-entry-m"), Qt::Key_Space},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    api->answerAlways(road.method, road.page(1, 30, "c2"));
    road.open();
    ASSERT_TRUE(waitUntil([&] { return find(road.rowKey + QStringLiteral("30")) != nullptr; }));
    auto* more = find<QPushButton>(road.more);
    ASSERT_TRUE(more);
    ASSERT_TRUE(waitUntil([&] { return more->isVisible(); }));
    QScrollArea* area = nullptr;
    for (QWidget* up = more->parentWidget(); up != nullptr && area == nullptr; up = up->parentWidget()) {
      area = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_TRUE(area);
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] {
      area->ensureWidgetVisible(more);
      return more->hasFocus() && area->verticalScrollBar()->value() > 0;
    }));
    // The list stays where the user went down to, far from its first row.
    const auto awayFromTheTop = [&] {
      QWidget* first = find(road.rowKey + QStringLiteral("1"));
      return first != nullptr && test_support::shownRect(first).isEmpty();
    };
    ASSERT_TRUE(awayFromTheTop());
    const struct {
      int from;
      int to;
      const char* cursor;
    } pages[] = {{31, 32, "c3"}, {33, 33, nullptr}};
    for (const auto& next : pages) {
      SCOPED_TRACE(next.from);
      api->holdAgain(road.method);
      ASSERT_TRUE(test_support::pressKey(road.key));
      ASSERT_TRUE(api->waitForHeld(road.method));
      const int asked = api->callCount(road.method);
      // It waits with the keyboard on it, and takes no second press.
      ASSERT_TRUE(waitUntil([&] { return !waiting_button::isAvailable(more); }));
      EXPECT_EQ(QApplication::focusWidget(), more);
      ASSERT_TRUE(test_support::pressKey(road.key));
      QTest::mouseClick(more, Qt::LeftButton);
      EXPECT_EQ(api->callCount(road.method), asked);
      EXPECT_TRUE(awayFromTheTop());
      ASSERT_TRUE(api->answer(road.method, road.page(next.from, next.to, next.cursor)));
      const QString firstNew = road.rowKey + QString::number(next.from);
      ASSERT_TRUE(waitUntil([&] { return find(firstNew) != nullptr; }));
      if (next.cursor != nullptr) {
        ASSERT_TRUE(waitUntil([&] { return waiting_button::isAvailable(more); }));
        EXPECT_EQ(QApplication::focusWidget(), more);
      } else {
        EXPECT_TRUE(waitUntil([&] {
          QWidget* focused = QApplication::focusWidget();
          return focused != nullptr && focused->objectName() == firstNew;
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        EXPECT_FALSE(more->isVisible());
        // The row that took the keyboard shows.
        EXPECT_TRUE(waitUntil([&] { return !test_support::shownRect(find(firstNew)).isEmpty(); }));
      }
      EXPECT_TRUE(awayFromTheTop());
    }
    if (sheets().isOpen()) {
      sheets().finish(QVariant());
      ASSERT_TRUE(waitUntil([&] { return !sheets().isOpen(); }));
    }
  }
}

TEST_F(FacetSheetViewTest, TheMetricSheetListsTheLinkedRecordsAndOpensOne) {
  answerRecordsAlways();
  showDashboard();
  // The index counted 2 linked records; the vault now has 3.
  api->holdAgain(QStringLiteral("queryItems"));
  QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-metric-project-projects-1")), Qt::LeftButton);
  auto* sheet = dynamic_cast<FacetMetricSheet*>(sheets().sheet());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
  const Json query = api->heldArgs(QStringLiteral("queryItems"))->at(0);
  EXPECT_EQ(query.at("unit"), "all");
  EXPECT_EQ(query.at("collection"), "all");
  EXPECT_EQ(query.at("filters").at("projects"), Json::array({"projects-1"}));
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary-metric-placeholder"))->text(), QStringLiteral("불러오는 중…"));
  ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), pageAnswer({"m1", "m2", "m3"}, 3, "c2")));
  ASSERT_TRUE(waitUntil([&] { return sheet->state()->page.has_value(); }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_NEAR(sheet->height(), view->height() * 0.85, 2);
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary-metric-title"))->text(), QStringLiteral("연결된 대상 · 연결 자료 (3)"));
  EXPECT_TRUE(find(QStringLiteral("diary-metric-changed"))->isVisible());
  EXPECT_FALSE(find(QStringLiteral("diary-metric-placeholder"))->isVisible());
  // A failed next page keeps the rows under its failure row.
  auto* list = find<RecordList>(QStringLiteral("diary-metric-list"));
  QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("diary-page-more-metric")), Qt::LeftButton);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
  ASSERT_TRUE(api->throwOther(QStringLiteral("queryItems"), QStringLiteral("깨짐")));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-metric-retry")) != nullptr; }));
  EXPECT_EQ(list->rowCount(), 3);

  QTest::mouseClick(list->row(1), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->state().selectedTab == entry("m2"); }));
  EXPECT_FALSE(sheets().isOpen());
}

// In a window too short for the sheet's head and its list, the sheet's body
// scrolls as a whole: a long title and a long failure show all their lines, the
// list keeps room for its rows, and Tab and Shift+Tab bring every control into
// view. In a tall window only the list scrolls.
TEST_F(FacetSheetViewTest, TheMetricSheetScrollsItsBodyInAShortWindow) {
  const QString label = hostile_texts::screenText();
  const QString message = QStringLiteral("보관함을 읽지 못했습니다 ") + hostile_texts::screenText();
  // Shows whole: all the lines its width needs, and all of it inside the sheet
  // and every scroll area's viewport that holds it.
  const auto whole = [](QWidget* widget, QWidget* sheet) {
    const QRect inSheet(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
    return widget->visibleRegion().boundingRect() == widget->rect() && sheet->rect().contains(inSheet);
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const QSize size : {QSize(1280, 480), QSize(700, 480)}) {
      const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
      SCOPED_TRACE(QStringLiteral("%1×%2 %3").arg(size.width()).arg(size.height()).arg(theme).toStdString());
      api = std::make_shared<FakeDiaryApi>();
      answerRecordsAlways();
      facetLabel = label;
      showDashboard(brightness, size);
      api->holdAgain(QStringLiteral("queryItems"));
      QTest::mouseClick(find<QPushButton>(QStringLiteral("diary-facet-metric-project-projects-1")), Qt::LeftButton);
      auto* sheet = dynamic_cast<FacetMetricSheet*>(sheets().sheet());
      ASSERT_TRUE(sheet);
      ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
      ASSERT_TRUE(api->answer(QStringLiteral("queryItems"), pageAnswer({"m1", "m2", "m3", "m4", "m5"}, 3, "c2")));
      ASSERT_TRUE(waitUntil([&] { return sheet->state()->page && !sheet->state()->loading; }));
      auto* list = find<RecordList>(QStringLiteral("diary-metric-list"));
      QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("diary-page-more-metric")), Qt::LeftButton);
      ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
      ASSERT_TRUE(api->fail(QStringLiteral("queryItems"), QStringLiteral("unavailable"), message));
      ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diary-metric-retry")) != nullptr; }));
      sheet->findChild<CollapsibleSection*>()->setExpanded(true);
      test_support::processEventsFor(std::chrono::milliseconds(20));

      EXPECT_TRUE(sheets().rect().contains(sheet->geometry()));
      auto* title = find<QLabel>(QStringLiteral("diary-metric-title"));
      EXPECT_EQ(title->text(), label + QStringLiteral(" · 연결 자료 (5)"));
      EXPECT_GE(title->height(), title->heightForWidth(title->width()));
      auto* failure = sheet->findChild<RetryRow*>();
      ASSERT_TRUE(failure);
      EXPECT_GE(failure->message()->height(), failure->message()->heightForWidth(failure->message()->width()));
      // Room for two rows at least.
      auto* rows = list->parentWidget()->parentWidget();
      EXPECT_GE(rows->height(), 2 * list->row(0)->height()) << rows->height();

      if (size.width() > 700) {
        find<QScrollArea>(QStringLiteral("diary-metric-body"))->verticalScrollBar()->setValue(0);
        test_support::saveScreenshot(view.get(), QStringLiteral("facet-metric-sheet-short-") + theme);
      }
      view->activateWindow();
      ASSERT_TRUE(waitUntil(
          [&] { return QApplication::focusWidget() != nullptr && sheet->isAncestorOf(QApplication::focusWidget()); }));
      for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        QStringList reached;
        for (int i = 0; i < 12; ++i) {
          QTest::keyClick(QApplication::focusWidget(), key);
          QWidget* focused = QApplication::focusWidget();
          ASSERT_TRUE(focused != nullptr && sheet->isAncestorOf(focused));
          EXPECT_TRUE(waitUntil([&] { return whole(focused, sheet); })) << focused->objectName().toStdString();
          reached << focused->objectName();
        }
        for (const char* key : {"diary-record-metric-entry-m1", "diary-record-metric-entry-m5",
                                "diary-page-more-metric", "diary-metric-retry"}) {
          EXPECT_TRUE(reached.contains(QString::fromLatin1(key))) << key;
        }
      }
      // Tab goes in reading order, the failure row (made last) before the list.
      sheet->findChild<CollapsibleSection*>()->toggle()->setFocus(Qt::TabFocusReason);
      QStringList order;
      for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
      }
      EXPECT_EQ(order,
                QStringList({"diary-metric-retry", "diary-record-metric-entry-m1", "diary-record-metric-entry-m2",
                             "diary-record-metric-entry-m3", "diary-record-metric-entry-m4",
                             "diary-record-metric-entry-m5", "diary-page-more-metric"}));
      // The retry, reached and pressed by key, loads the first page again.
      auto* retry = find<QPushButton>(QStringLiteral("diary-metric-retry"));
      while (QApplication::focusWidget() != retry) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      ASSERT_TRUE(api->waitForHeld(QStringLiteral("queryItems")));
      EXPECT_TRUE(api->heldArgs(QStringLiteral("queryItems"))->at(1).at("cursor").is_null());
      view.reset();
    }
  }

  // A tall window: the sheet's body fills it and only the list scrolls.
  api = std::make_shared<FakeDiaryApi>();
  answerRecordsAlways();
  facetLabel = QStringLiteral("연결된 대상");
  showDashboard();
  FacetMetricSheet* sheet = openMetric();
  ASSERT_TRUE(sheet);
  auto* body = find<QScrollArea>(QStringLiteral("diary-metric-body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->verticalScrollBar()->maximum(), 0);
  auto* rows = find<RecordList>(QStringLiteral("diary-metric-list"))->parentWidget()->parentWidget();
  EXPECT_NEAR(rows->mapTo(sheet, QPoint(0, rows->height())).y(), sheet->height() - 24, 2);
}

// The first row takes the keyboard once the first page shows; Shift+Tab from
// it reaches "더 보기" at the end of the list and goes back through the rows
// in order, each coming into view; the list's scroll area is no stop.
TEST_F(FacetSheetViewTest, TheKeyboardGoesThroughTheTargetsInOrderAndBringsEachIntoView) {
  const QString label = hostile_texts::screenText();
  for (const QSize size : {QSize(1280, 480), QSize(700, 480)}) {
    SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
    api = std::make_shared<FakeDiaryApi>();
    answerRecordsAlways();
    showDashboard(Brightness::Light, size);
    view->activateWindow();
    auto* all = find<QPushButton>(QStringLiteral("diary-facet-more-project"));
    all->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == all; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* sheet = dynamic_cast<FacetTargetSheet*>(sheets().sheet());
    ASSERT_TRUE(sheet);
    // Nothing in the sheet takes the keyboard while it loads: its host holds it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &sheets(); }));
    ASSERT_TRUE(api->waitForHeld(kListTargets));
    Json page = targetsAnswer({"p1", "p2", "p3"}, "c2");
    for (Json& item : page["items"]) {
      item["label"] = label.toStdString();
    }
    ASSERT_TRUE(api->answer(kListTargets, page));
    // Its first row takes the keyboard once it shows.
    ASSERT_TRUE(waitUntil([&] {
      QWidget* focused = QApplication::focusWidget();
      return focused != nullptr && focused->objectName() == QStringLiteral("diary-target-row-p1");
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    QStringList reached;
    for (int i = 0; i < 16; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QWidget* focused = QApplication::focusWidget();
      ASSERT_TRUE(focused != nullptr && sheet->isAncestorOf(focused));
      EXPECT_EQ(qobject_cast<QScrollArea*>(focused), nullptr);
      EXPECT_TRUE(waitUntil([&] { return focused->visibleRegion().boundingRect() == focused->rect(); }))
          << focused->objectName().toStdString();
      reached << focused->objectName();
    }
    EXPECT_EQ(reached.first(), QStringLiteral("diary-targets-more"));
    EXPECT_EQ(reached.at(1), QStringLiteral("diary-facet-count-project-p3-entry"));
    const auto at = [&](const char* key) { return reached.indexOf(QString::fromLatin1(key)); };
    EXPECT_LT(at("diary-target-row-p3"), at("diary-target-row-p2"));
    EXPECT_LT(at("diary-target-row-p2"), at("diary-target-row-p1"));
    EXPECT_GE(at("diary-target-row-p1"), 0);
    view.reset();
  }
}

// The sheet of a target without its own document is as tall as its content
// at the width it gets: a long label shows whole, and in a short window the
// body scrolls and the count buttons come into view by keyboard.
TEST_F(FacetSheetViewTest, TheRecordsSheetShowsALongLabelWhole) {
  // Taller than a short window's sheet, shorter than a tall one's.
  const QString label = hostile_texts::screenText() + u' ' + hostile_texts::screenText();
  DiaryFacet facet;
  facet.axis = DiaryAxis::project;
  facet.id = QStringLiteral("p9");
  facet.label = label;
  facet.counts.diary = 3;
  facet.counts.wiki = 1;
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const QSize size : {QSize(1280, 900), QSize(1280, 480), QSize(700, 480)}) {
      const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
      SCOPED_TRACE(QStringLiteral("%1×%2 %3").arg(size.width()).arg(size.height()).arg(theme).toStdString());
      api = std::make_shared<FakeDiaryApi>();
      answerRecordsAlways();
      showDashboard(brightness, size);
      view->activateWindow();
      view->state().openFacet(facet);
      ASSERT_TRUE(waitUntil([&] { return sheets().isOpen(); }));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      QWidget* sheet = sheets().sheet();
      EXPECT_TRUE(sheets().rect().contains(sheet->geometry()));
      auto* title = find<QLabel>(QStringLiteral("diary-facet-sheet-title"));
      ASSERT_TRUE(title);
      EXPECT_EQ(title->text(), label);
      EXPECT_GE(title->height(), title->heightForWidth(title->width()));
      auto* body = sheet->findChild<QScrollArea*>();
      ASSERT_TRUE(body);
      // Tall enough for all of it, nothing scrolls; shorter, the body does.
      EXPECT_EQ(body->verticalScrollBar()->maximum() == 0, size.height() > 480);
      ASSERT_TRUE(waitUntil(
          [&] { return QApplication::focusWidget() != nullptr && sheet->isAncestorOf(QApplication::focusWidget()); }));
      for (int i = 0; i < 2; ++i) {
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused->objectName().startsWith(QStringLiteral("diary-facet-count-project-p9-")));
        EXPECT_TRUE(waitUntil([&] { return focused->visibleRegion().boundingRect() == focused->rect(); }))
            << focused->objectName().toStdString();
        QTest::keyClick(focused, Qt::Key_Tab);
      }
      if (size.width() > 700) {
        test_support::saveScreenshot(
            view.get(), QStringLiteral("facet-records-sheet-") +
                            (size.height() > 480 ? QStringLiteral("long-label-") : QStringLiteral("short-")) + theme);
      }
      view.reset();
    }
  }
}

// Each sheet is one surface in both themes: the empty room under a list shows
// the sheet's own colour, not the window's behind it.
TEST_F(FacetSheetViewTest, EachSheetIsOneSurfaceInBothThemes) {
  // Looked at in the window, where the sheet's host paints the sheet's surface.
  const auto oneSurface = [&](QWidget* sheet) {
    const QImage picture = view->grab().toImage();
    const QColor surface = picture.pixelColor(sheet->mapTo(view.get(), QPoint(sheet->width() / 2, 8)));
    int areas = 0;
    for (QScrollArea* area : sheet->findChildren<QScrollArea*>()) {
      if (!area->isVisible()) {
        continue;
      }
      ++areas;
      QWidget* viewport = area->viewport();
      const QPoint under = viewport->mapTo(view.get(), QPoint(viewport->width() / 2, viewport->height() - 3));
      EXPECT_EQ(picture.pixelColor(under).name(), surface.name()) << area->objectName().toStdString();
    }
    EXPECT_GT(areas, 0);
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    SCOPED_TRACE(theme.toStdString());
    api = std::make_shared<FakeDiaryApi>();
    showDashboard(brightness);
    FacetTargetSheet* targets = openTargets();
    ASSERT_TRUE(targets);
    oneSurface(targets);
    test_support::saveScreenshot(view.get(), QStringLiteral("facet-target-sheet-") + theme);
    sheets().finish(QVariant());
    FacetMetricSheet* sheet = openMetric();
    ASSERT_TRUE(sheet);
    oneSurface(sheet);
    test_support::saveScreenshot(view.get(), QStringLiteral("facet-metric-sheet-") + theme);
    view.reset();
  }
}

TEST_F(DashboardViewTest, TheCollectionsCreateButtonsOpenTheirEditors) {
  showDashboard();
  struct Case {
    DiaryScreen screen;
    const char* key;
    std::function<bool(QWidget*)> isEditor;
  };
  const std::vector<Case> cases = {
      {DiaryScreen::diary, "diary-collection-create",
       [](QWidget* w) { return qobject_cast<EventEditorDialog*>(w) != nullptr; }},
      {DiaryScreen::diary, "diary-collection-create-schedule",
       [](QWidget* w) { return qobject_cast<ScheduleEditorDialog*>(w) != nullptr; }},
      {DiaryScreen::wiki, "diary-collection-create",
       [](QWidget* w) { return qobject_cast<EntryEditorDialog*>(w) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    view->state().openScreen(c.screen);
    ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    QTest::mouseClick(find<QPushButton>(QString::fromLatin1(c.key)), Qt::LeftButton);
    QWidget* modal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      modal = QApplication::activeModalWidget();
      return modal != nullptr;
    }));
    EXPECT_TRUE(c.isEditor(modal)) << modal->metaObject()->className();
    QPointer<QWidget> open(modal);
    static_cast<QDialog*>(modal)->reject();
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
  }
}

// The cards' empty states offer what fills them, by horizon: the current one
// an event (and clearing filters), the future one a goal and a schedule.
TEST_F(DashboardViewTest, EmptyCardsOfferTheirEditorsByHorizon) {
  showDashboard();
  DiaryWorkspaceState& ws = view->state();
  const auto emptyCards = [&] {
    DiaryPage empty;
    empty.dataRevision = 3;
    ws.updatesPage = empty;
    ws.goalsPage = empty;
    ws.plansPage = empty;
    ws.notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(20));
  };
  const auto shown = [&](const char* key) {
    auto* button = find<QPushButton>(QString::fromLatin1(key));
    return button != nullptr && button->isVisible();
  };
  const auto opens = [&](const char* key, const std::function<bool(QWidget*)>& isEditor) {
    SCOPED_TRACE(key);
    QTest::mouseClick(find<QPushButton>(QString::fromLatin1(key)), Qt::LeftButton);
    QWidget* modal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      modal = QApplication::activeModalWidget();
      return modal != nullptr;
    }));
    EXPECT_TRUE(isEditor(modal)) << modal->metaObject()->className();
    QPointer<QWidget> open(modal);
    static_cast<QDialog*>(modal)->reject();
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
  };

  emptyCards();
  EXPECT_TRUE(shown("diary-updates-create"));
  EXPECT_FALSE(shown("diary-create-goal"));
  EXPECT_FALSE(shown("diary-schedules-create"));
  EXPECT_FALSE(shown("diary-schedules-clear-filters")) << "no filter is active";
  opens("diary-updates-create", [](QWidget* w) { return qobject_cast<EventEditorDialog*>(w); });

  ws.selectHorizon(DiaryHorizon::future);
  ASSERT_TRUE(waitUntil([&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty(); }));
  emptyCards();
  EXPECT_TRUE(shown("diary-create-goal"));
  EXPECT_TRUE(shown("diary-schedules-create"));
  EXPECT_FALSE(shown("diary-updates-create"));
  opens("diary-create-goal", [](QWidget* w) { return qobject_cast<EntryEditorDialog*>(w); });
  opens("diary-schedules-create", [](QWidget* w) { return qobject_cast<ScheduleEditorDialog*>(w); });
}

// The icon an app section shows beside its title, found by the title.
std::optional<AppIcon> sectionIcon(QWidget* root, const QString& title) {
  for (auto* section : root->findChildren<AppSection*>()) {
    if (section->titleLabel()->text() == title) {
      auto* icon = section->findChild<AppIconBox*>();
      return icon != nullptr && icon->isVisibleTo(section) ? std::optional<AppIcon>(icon->icon()) : std::nullopt;
    }
  }
  ADD_FAILURE() << "no section " << title.toStdString();
  return std::nullopt;
}

// Every section and action of the dashboard and the needs screen with the
// picture its meaning calls for, and the contents buttons with an arrow, or a
// location mark for the focused axis, after their words.
TEST_F(DashboardViewTest, SectionsAndActionsShowTheirOwnIcons) {
  showDashboard();
  DiaryWorkspaceState& ws = view->state();
  auto* dashboard = find<DiaryDashboardView>(QStringLiteral("diary-index"));
  const struct {
    const char* title;
    AppIcon icon;
  } sections[] = {
      {"대시보드 목차", AppIcon::List},
      {"확인 필요 작업 대기열", AppIcon::Help},
      {"일정", AppIcon::Calendar},
      {"최신 업데이트", AppIcon::History},
  };
  for (const auto& c : sections) {
    EXPECT_EQ(sectionIcon(dashboard, QString::fromUtf8(c.title)), c.icon) << c.title;
  }
  const struct {
    const char* key;
    AppIcon icon;
  } buttons[] = {
      {"diary-dashboard-clear-filters", AppIcon::Close}, {"diary-open-needs", AppIcon::Forward},
      {"diary-index-contents-topic", AppIcon::Forward},  {"diary-index-more-project", AppIcon::ExpandMore},
      {"diary-facet-more-project", AppIcon::More},       {"diary-page-more-events", AppIcon::ExpandMore},
  };
  for (const auto& c : buttons) {
    auto* button = find<QPushButton>(QString::fromLatin1(c.key));
    ASSERT_NE(button, nullptr) << c.key;
    EXPECT_TRUE(test_support::showsIcon(button->icon(), c.icon)) << c.key;
  }
  // The period launchers: outlined, each with its grain's icon, and no two
  // grains share one.
  std::set<AppIcon> grainIcons;
  for (const DiaryPeriodGrain grain : kDiaryPeriodGrains) {
    const QString name = diary_period_grain::name(grain);
    grainIcons.insert(diary_icons::named(QStringLiteral("period_") + name));
    auto* button = find<QPushButton>(QStringLiteral("diary-period-open-") + name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    EXPECT_EQ(button->property("appButton").toString(), QStringLiteral("outlined")) << name.toStdString();
    EXPECT_TRUE(test_support::showsIcon(button->icon(), diary_icons::named(QStringLiteral("period_") + name)))
        << name.toStdString();
  }
  EXPECT_EQ(grainIcons.size(), std::size(kDiaryPeriodGrains));
  dashboard->scrollArea()->ensureWidgetVisible(find(QStringLiteral("diary-period-launcher")), 50, 200);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("dashboard-period-launchers"));
  dashboard->scrollArea()->verticalScrollBar()->setValue(0);

  // The contents buttons: the words alone, the icon after them.
  auto* topic = find<QPushButton>(QStringLiteral("diary-index-contents-topic"));
  EXPECT_EQ(topic->text(), QStringLiteral("주제 (5)"));
  const QImage face = topic->grab().toImage();
  const int textEnd = topic->fontMetrics().horizontalAdvance(topic->text());
  int inkRight = -1;
  for (int x = face.width() - 3; x >= 0 && inkRight < 0; --x) {
    for (int y = 0; y < face.height(); ++y) {
      if (face.pixelColor(x, y).rgb() != face.pixelColor(face.width() - 3, 1).rgb()) {
        inkRight = x;
        break;
      }
    }
  }
  EXPECT_GT(inkRight, textEnd) << "something is drawn after the words";
  QTest::mouseClick(topic, Qt::LeftButton);
  ASSERT_EQ(ws.focusedAxis, DiaryAxis::topic);
  auto* project = find<QPushButton>(QStringLiteral("diary-index-contents-project"));
  EXPECT_TRUE(test_support::showsIcon(topic->icon(), AppIcon::Adjust)) << "the focused axis is marked";
  EXPECT_TRUE(topic->font().bold());
  EXPECT_TRUE(test_support::showsIcon(project->icon(), AppIcon::Forward));
  // The focused axis is highlighted, the others are not; every line is 44 high.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const QColor highlight = AppDesign::theme(brightness).colors.secondaryContainer;
    const auto ground = [](QPushButton* button) {
      return button->grab().toImage().pixelColor(4, button->height() / 2);
    };
    EXPECT_EQ(ground(topic), highlight) << "the focused axis is highlighted";
    EXPECT_NE(ground(project), highlight) << "the other axes are not";
    for (QPushButton* line : {topic, project})
      EXPECT_EQ(line->height(), 44) << line->objectName().toStdString();
  }
  AppDesign::install(view.get(), AppDesign::theme(Brightness::Light));

  ws.selectHorizon(DiaryHorizon::future);
  ASSERT_TRUE(waitUntil([&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty(); }));
  EXPECT_EQ(sectionIcon(dashboard, QStringLiteral("목표")), AppIcon::Flag);
  ws.selectHorizon(DiaryHorizon::current);
  ASSERT_TRUE(waitUntil([&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty(); }));
  EXPECT_EQ(sectionIcon(dashboard, QStringLiteral("최신 업데이트")), AppIcon::History) << "back from the future";
  ws.selectHorizon(DiaryHorizon::future);
  ASSERT_TRUE(waitUntil([&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty(); }));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("dashboard-future-icons"));

  ws.openScreen(DiaryScreen::needs);
  ASSERT_TRUE(
      waitUntil([&] { return find(QStringLiteral("diary-needs")) != nullptr && ws.indexLoad().jobsInFlight() == 0; }));
  QWidget* needs = find(QStringLiteral("diary-needs"));
  EXPECT_EQ(sectionIcon(needs, QStringLiteral("확인 필요 이벤트")), AppIcon::Help);
  EXPECT_EQ(sectionIcon(needs, QStringLiteral("확인 필요 계획")), AppIcon::PendingActions);
}

// The "일정" card and the record section mark plans before the shown date:
// the basis date when one is chosen, else the vault's today (2024-05-02).
TEST_F(DashboardViewTest, PlansBeforeTheShownDateAreMarkedAsPast) {
  showDashboard();
  DiaryWorkspaceState& ws = view->state();
  DiaryPreview plan;
  plan.unit = QStringLiteral("schedule");
  plan.id = QStringLiteral("s1");
  plan.revision = 1;
  plan.title = QStringLiteral("분기 보고");
  plan.status = QStringLiteral("planned");
  plan.localDate = QStringLiteral("2024-04-30");
  const auto pastMarks = [&](const char* section) {
    auto* holder = find(QString::fromLatin1(section));
    int marks = 0;
    for (QLabel* label : holder->findChildren<QLabel*>()) {
      marks += label->text() == QStringLiteral("지난 계획") && label->isVisibleTo(holder) ? 1 : 0;
    }
    return marks;
  };
  struct Case {
    std::optional<QString> basisDate;
    int marks;
  };
  for (const Case& c :
       {Case{std::nullopt, 1}, Case{QStringLiteral("2024-04-01"), 0}, Case{QStringLiteral("2024-06-01"), 1}}) {
    SCOPED_TRACE(c.basisDate.value_or(QStringLiteral("today")).toStdString());
    ws.basisDate = c.basisDate;
    ws.plansPage = DiaryPage{
        .dataRevision = 3, .totalCount = 1, .items = {plan}, .nextCursor = std::nullopt, .searchScope = Json::object()};
    ws.eventsPage = DiaryPage{
        .dataRevision = 3, .totalCount = 1, .items = {plan}, .nextCursor = std::nullopt, .searchScope = Json::object()};
    ws.notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(pastMarks("diary-dashboard-schedules"), c.marks);
    EXPECT_EQ(pastMarks("diary-dashboard-events"), c.marks);
  }
}

// The pair of cards takes the taller card's height, stacked too: the
// shorter card keeps its heading and rows at its top, each row's icon beside
// its title, and the room left below them.
TEST_F(DashboardViewTest, AShortCardKeepsItsRowsAtItsTop) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    api = std::make_shared<FakeDiaryApi>();
    showDashboard(brightness, QSize(700, 900));
    DiaryWorkspaceState& ws = view->state();
    std::vector<DiaryPreview> plans;
    for (int i = 0; i < 4; ++i) {
      DiaryPreview plan;
      plan.unit = QStringLiteral("schedule");
      plan.id = QStringLiteral("s") + QString::number(i);
      plan.revision = 1;
      plan.title = QStringLiteral("일정 ") + QString::number(i);
      plan.status = QStringLiteral("planned");
      plan.localDate = QStringLiteral("2024-05-0") + QString::number(i + 2);
      plans.push_back(plan);
    }
    ws.plansPage = DiaryPage{.dataRevision = 3,
                             .totalCount = std::int64_t(plans.size()),
                             .items = plans,
                             .nextCursor = std::nullopt,
                             .searchScope = Json::object()};
    ws.notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    auto* updates = find(QStringLiteral("diary-dashboard-updates"));
    auto* schedules = find(QStringLiteral("diary-dashboard-schedules"));
    ASSERT_TRUE(updates && schedules);
    ASSERT_EQ(updates->height(), schedules->height());
    // Each card's heading takes its own height at the same place in both.
    const auto heading = [](QWidget* card) {
      QLabel* title = card->findChild<AppSection*>()->titleLabel();
      return QRect(title->mapTo(card, QPoint()), title->size());
    };
    for (QWidget* card : {updates, schedules}) {
      QLabel* title = card->findChild<AppSection*>()->titleLabel();
      EXPECT_EQ(title->height(), title->sizeHint().height()) << card->objectName().toStdString();
    }
    EXPECT_EQ(heading(updates), heading(schedules));
    // Each row takes the height of its lines, its icon beside them.
    const auto tiles = updates->findChildren<AppPanelListTile*>();
    ASSERT_FALSE(tiles.isEmpty());
    for (AppPanelListTile* tile : tiles) {
      const int wanted = tile->hasHeightForWidth() ? tile->heightForWidth(tile->width()) : tile->sizeHint().height();
      EXPECT_EQ(tile->height(), wanted);
      QRect lines;
      for (ElidedText* text : tile->findChildren<ElidedText*>()) {
        const int height = text->hasHeightForWidth() ? text->heightForWidth(text->width()) : text->sizeHint().height();
        lines |= QRect(text->mapTo(view.get(), QPoint()), QSize(text->width(), height));
      }
      QLabel* icon = nullptr;
      for (QLabel* label : tile->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
          icon = label;
      }
      ASSERT_TRUE(icon && !lines.isEmpty());
      const int iconMiddle = icon->mapTo(view.get(), QPoint(0, icon->height() / 2)).y();
      EXPECT_GE(iconMiddle, lines.top());
      EXPECT_LE(iconMiddle, lines.bottom());
    }
    view->findChild<DiaryDashboardView*>()->scrollArea()->ensureWidgetVisible(updates);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    test_support::saveScreenshot(view.get(), QStringLiteral("dashboard-stacked-cards-") + theme);
  }
}

// A target's card speaks in its own type and colours, in both themes and after
// a theme switch: the label in the title type, underlined; the label, linked
// records and count buttons at least 48 px tall; the activity line muted. The
// count pills are at least 44 px tall.
TEST_F(DashboardViewTest, TheTargetCardAndThePillsKeepTheirOwnLook) {
  showDashboard(Brightness::Light, QSize(700, 800));
  const auto activityLine = [&] {
    QLabel* found = nullptr;
    for (QLabel* label : find(QStringLiteral("diary-facet-section-project"))->findChildren<QLabel*>()) {
      if (label->text().startsWith(QStringLiteral("최근 활동"))) {
        found = label;
      }
    }
    return found;
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const AppTheme& theme = AppDesign::current();
    auto* label = find<QPushButton>(QStringLiteral("diary-facet-project-projects-1"));
    ASSERT_TRUE(label);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), theme.text.titleMedium.font().pointSizeF());
    EXPECT_EQ(label->font().weight(), theme.text.titleMedium.weight);
    EXPECT_TRUE(label->font().underline());
    for (const char* key :
         {"diary-facet-project-projects-1", "diary-facet-metric-project-projects-1",
          "diary-facet-count-project-projects-1-diary", "diary-facet-count-project-projects-1-entry"}) {
      auto* button = find<QPushButton>(QString::fromLatin1(key));
      ASSERT_TRUE(button) << key;
      EXPECT_GE(button->height(), 48) << key;
    }
    QLabel* activity = activityLine();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->palette().color(QPalette::WindowText), theme.colors.onSurfaceVariant);
    EXPECT_DOUBLE_EQ(activity->font().pointSizeF(), theme.text.bodySmall.font().pointSizeF());
    int pills = 0;
    for (CountPill* pill : view->findChildren<CountPill*>()) {
      if (pill->isVisible()) {
        ++pills;
        EXPECT_GE(pill->height(), AppMetrics::kButtonMinHeight) << pill->QPushButton::text().toStdString();
      }
    }
    EXPECT_GT(pills, 0);
  }
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("dashboard-cards-700"));
}

// An empty list's action stands 8 px under its text, and each row leads with
// its unit's icon: a file for an asset, a page with lines for a unit the app
// does not open, a broken link for an imported record.
TEST(RecordListPieces, TheEmptyActionAndTheLeadingIcons) {
  auto* action = new QPushButton(QStringLiteral("작성"));
  RecordList::Options options;
  options.key = QStringLiteral("pieces");
  options.emptyText = QStringLiteral("기록이 없습니다.");
  options.emptyAction = action;
  RecordList list(options);
  list.resize(700, 500);
  list.show();
  DiaryPage empty;
  empty.dataRevision = 3;
  list.setPage(empty);
  QLabel* text = nullptr;
  for (QLabel* label : list.findChildren<QLabel*>()) {
    if (label->text() == options.emptyText) {
      text = label;
    }
  }
  ASSERT_TRUE(text);
  ASSERT_TRUE(waitUntil([&] { return text->isVisible() && action->isVisible(); }));
  ASSERT_EQ(text->parentWidget(), action->parentWidget());
  EXPECT_EQ(action->geometry().top() - text->geometry().bottom() - 1, 8);

  const struct {
    const char* unit;
    bool imported;
    AppIcon icon;
  } rows[] = {
      {"asset", false, AppIcon::File},      {"memo", false, AppIcon::Document},     {"entry", false, AppIcon::Article},
      {"event", false, AppIcon::EventNote}, {"schedule", false, AppIcon::Calendar}, {"entry", true, AppIcon::LinkOff},
  };
  DiaryPage page;
  page.dataRevision = 3;
  for (const auto& row : rows) {
    DiaryPreview preview;
    preview.unit = QString::fromLatin1(row.unit);
    preview.id = QStringLiteral("r") + QString::number(page.items.size());
    preview.title = hostile_texts::screenText();
    if (row.imported) {
      preview.target = DiaryNavigationTarget(
          preview.unit, preview.id, {.unavailableReason = QStringLiteral("legacy_navigation_target_unavailable")});
    }
    page.items.push_back(preview);
  }
  page.totalCount = static_cast<std::int64_t>(page.items.size());
  list.setPage(page);
  ASSERT_EQ(list.rowCount(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < list.rowCount(); ++i) {
    SCOPED_TRACE(std::string(rows[i].unit) + (rows[i].imported ? " imported" : ""));
    EXPECT_TRUE(test_support::showsIcon(test_support::leadingPicture(list.row(i)), rows[i].icon));
  }
}

// A count pill with nothing to do when pressed is no control: no Tab stop,
// no press, no focus from a click; and it looks exactly like one that opens
// its records, in either theme.
TEST(RecordListPieces, APillWithoutAPressIsInertAndLooksTheSame) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* before = new QPushButton(QStringLiteral("앞"), &window);
  int presses = 0;
  auto* opens = new CountPill(
      QStringLiteral("계획"), 12, [&] { ++presses; }, &window);
  auto* inert = new CountPill(QStringLiteral("계획"), 12, {}, &window);
  auto* after = new QPushButton(QStringLiteral("뒤"), &window);
  for (QWidget* widget : std::initializer_list<QWidget*>{before, opens, inert, after}) {
    column->addWidget(widget);
  }
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  EXPECT_FALSE(inert->isEnabled());
  opens->setFocus(Qt::TabFocusReason);
  QTest::keyClick(opens, Qt::Key_Space);
  EXPECT_EQ(presses, 1);
  QTest::keyClick(opens, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after) << "Tab passes the pill without a press";
  QTest::mouseClick(inert, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), after) << "a click does not take the keyboard";
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    AppDesign::install(&window, AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_EQ(opens->size(), inert->size());
    EXPECT_EQ(opens->grab().toImage(), inert->grab().toImage());
  }
}

// A list waiting for its page shows one circular indicator in its middle,
// at any width and in either theme, and nothing else.
TEST(RecordListPieces, AListWithoutAPageShowsARingInItsMiddle) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {600, 280}) {
      SCOPED_TRACE(width);
      RecordList::Options options;
      options.key = QStringLiteral("pieces");
      options.emptyText = QStringLiteral("기록이 없습니다.");
      RecordList list(options);
      AppDesign::install(&list, AppDesign::theme(brightness));
      list.resize(width, 300);
      list.show();
      ASSERT_TRUE(waitUntil([&] { return list.isVisible(); }));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      for (QProgressBar* bar : list.findChildren<QProgressBar*>()) {
        EXPECT_FALSE(bar->isVisibleTo(&list)) << "a bar " << bar->width() << " wide";
      }
      QList<ProgressRing*> rings;
      for (ProgressRing* ring : list.findChildren<ProgressRing*>()) {
        if (ring->isVisibleTo(&list))
          rings.append(ring);
      }
      ASSERT_EQ(rings.size(), 1);
      const QRect ring(rings.front()->mapTo(&list, QPoint()), rings.front()->size());
      EXPECT_EQ(ring.width(), ring.height());
      EXPECT_NEAR(ring.center().x(), list.width() / 2, 1);
      for (QLabel* label : list.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisibleTo(&list)) << label->text().toStdString();
      }
    }
  }
  AppDesign::install(nullptr, AppDesign::theme(Brightness::Light));
}

// The dashboard's two cards sit side by side from 2 × 320 × the user's text
// scale + 24 on and are stacked below, whatever size the theme gives its body
// text.
TEST(RecordListPieces, TheCardPairsThresholdFollowsTheTextScaleAlone) {
  struct Case {
    qreal bodySize;
    std::optional<double> textScale;
    int stacked;
  };
  for (const Case& each : {Case{16, std::nullopt, 663}, Case{24, std::nullopt, 663}, Case{14, std::nullopt, 663},
                           Case{16, 1.5, 983}, Case{24, 1.5, 983}}) {
    SCOPED_TRACE(std::to_string(each.bodySize) + " px at " + std::to_string(each.textScale.value_or(1)));
    AppTheme theme = AppDesign::theme(Brightness::Light);
    theme.text.bodyLarge.size = each.bodySize;
    auto* first = new QLabel(QStringLiteral("가"));
    auto* second = new QLabel(QStringLiteral("나\n다\n라"));
    CardPair pair(first, second);
    AppDesign::install(&pair, theme);
    if (each.textScale)
      pair.setTextScale(*each.textScale);
    pair.show();
    pair.resize(each.stacked, 400);
    test_support::processEventsFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(pair.sideBySide()) << each.stacked;
    EXPECT_EQ(first->width(), each.stacked);
    pair.resize(each.stacked + 1, 400);
    test_support::processEventsFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(pair.sideBySide()) << each.stacked + 1;
    EXPECT_EQ(first->height(), second->height());
  }
  AppDesign::install(nullptr, AppDesign::theme(Brightness::Light));
}

// The texts shown inside `root`, joined: what a card shows of its records.
QString shownTexts(QWidget* root) {
  QStringList texts;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (const QVariant text = widget->property("text"); text.isValid() && widget->isVisibleTo(root)) {
      texts << text.toString();
    }
  }
  return texts.join(QStringLiteral(" | "));
}

// Only the updates card tells when its records were changed: the goals card
// that takes its place in the future shows the same records without it, and
// the updates come back with it.
TEST_F(DashboardViewTest, OnlyTheUpdatesCardShowsWhenARecordChanged) {
  items = parse(R"({"dataRevision":3,"totalCount":1,"nextCursor":null,"items":[
      {"unit":"entry","id":"g1","title":"목표 문서","updatedAt":"2024-05-01T10:00:00Z"}]})");
  showDashboard();
  api->answerAlways(QStringLiteral("listRecentUpdates"), items);
  DiaryWorkspaceState& ws = view->state();
  const auto settled = [&] {
    return waitUntil(
        [&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty() && ws.eventsPage; });
  };
  ws.selectHorizon(DiaryHorizon::future);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(waitUntil([&] { return ws.goalsPage.has_value(); }));
  QWidget* goals = find(QStringLiteral("diary-future-goals"));
  ASSERT_NE(goals, nullptr);
  EXPECT_TRUE(shownTexts(goals).contains(QStringLiteral("목표 문서")));
  EXPECT_FALSE(shownTexts(goals).contains(QStringLiteral("수정 "))) << shownTexts(goals).toStdString();
  ws.selectHorizon(DiaryHorizon::current);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(waitUntil([&] { return ws.updatesPage.has_value(); }));
  QWidget* updates = find(QStringLiteral("diary-dashboard-updates"));
  ASSERT_NE(updates, nullptr);
  EXPECT_TRUE(shownTexts(updates).contains(QStringLiteral("수정 2024-05-01T10:00:00Z")))
      << shownTexts(updates).toStdString();
}

// Each horizon keeps its own place: the current one scrolled down, left for
// the past and chosen again, comes back where it was once its parts are in,
// although they come back one by one from an empty dashboard.
TEST_F(DashboardViewTest, EachHorizonKeepsItsOwnScrollPlace) {
  items = firstOfThirty();
  showDashboard(Brightness::Light, QSize(1280, 700));
  DiaryWorkspaceState& ws = view->state();
  auto* dashboard = view->findChild<DiaryDashboardView*>();
  QScrollBar* bar = dashboard->scrollArea()->verticalScrollBar();
  const auto settled = [&] {
    return waitUntil(
        [&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty() && ws.eventsPage; });
  };
  ASSERT_GT(bar->maximum(), 1500);
  bar->setValue(1200);
  ws.selectHorizon(DiaryHorizon::past);
  ASSERT_TRUE(settled());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(bar->value(), 0) << "the past horizon starts at its own top";
  bar->setValue(300);
  ws.selectHorizon(DiaryHorizon::current);
  ASSERT_TRUE(settled());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(bar->value(), 1200) << "the current horizon's place";
  ws.selectHorizon(DiaryHorizon::past);
  ASSERT_TRUE(settled());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(bar->value(), 300) << "the past horizon's place";
  // Read again there, it keeps that place.
  api->holdAgain(kQueryIndex);
  detached::start(ws.refreshCurrent());
  ASSERT_TRUE(api->waitForHeld(kQueryIndex));
  api->answerWith(kQueryIndex, [label = facetLabel](const Json&) { return fullIndex(3, label); });
  while (api->answer(kQueryIndex, fullIndex(3, facetLabel))) {
  }
  ASSERT_TRUE(settled());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_NEAR(bar->value(), 300, 2) << "a reload keeps the place";
}

// The needs screen replaces the dashboard: it starts at its top each time it
// is opened, wherever it was left.
TEST_F(DashboardViewTest, TheNeedsScreenStartsAtItsTopEachTimeItIsOpened) {
  items = firstOfThirty();
  showDashboard(Brightness::Light, QSize(1280, 600));
  DiaryWorkspaceState& ws = view->state();
  const auto needsIn = [&] {
    return waitUntil(
        [&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty() && ws.needsPlansPage; });
  };
  ws.openScreen(DiaryScreen::needs);
  ASSERT_TRUE(needsIn());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  auto* needs = view->findChild<DiaryNeedsView*>();
  ASSERT_TRUE(needs && needs->isVisible());
  QScrollBar* bar = needs->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 1000);
  bar->setValue(1000);
  // Read again in place, it keeps the place.
  detached::start(ws.refreshCurrent());
  ASSERT_TRUE(needsIn());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_NEAR(bar->value(), 1000, 2) << "a reload keeps the place";
  ws.openScreen(DiaryScreen::indexView);
  ASSERT_TRUE(waitUntil([&] { return ws.indexLoad().jobsInFlight() == 0 && ws.indexLoad().queued().empty(); }));
  ws.openScreen(DiaryScreen::needs);
  ASSERT_TRUE(needsIn());
  test_support::processEventsFor(std::chrono::milliseconds(30));
  EXPECT_EQ(bar->value(), 0) << "opened again, the needs screen starts at its top";
}

// The basis-date picker: its day grid on the theme's surface with the theme's
// text, the vault's today marked in the theme's primary colour also after a
// switch, and Enter on a day takes that day as OK does.
TEST_F(DashboardViewTest, TheBasisDatePickerFollowsTheThemeAndTakesADayByEnter) {
  showDashboard();
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  auto* basis = find<QPushButton>(QStringLiteral("diary-basis-date"));
  basis->setFocus(Qt::TabFocusReason);
  QTest::keyClick(basis, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
  QWidget* picker = QApplication::activeModalWidget();
  auto* calendar = picker->findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  auto* grid = calendar->findChild<QTableView*>();
  ASSERT_NE(grid, nullptr);
  const QDate today(2024, 5, 2);
  for (const Brightness brightness : {Brightness::Dark, Brightness::Light}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const AppTheme& theme = AppDesign::current();
    EXPECT_EQ(grid->palette().color(QPalette::Base), theme.colors.surface) << "the grid's ground";
    EXPECT_EQ(grid->palette().color(QPalette::Text), theme.colors.onSurface) << "the grid's digits";
    EXPECT_EQ(calendar->dateTextFormat(today).foreground().color(), theme.colors.primary) << "today's mark";
    EXPECT_EQ(calendar->weekdayTextFormat(Qt::Sunday).foreground().color(), theme.colors.error) << "the weekend";
  }
  test_support::saveInBothThemes(view.get(), picker, QStringLiteral("dashboard-basis-picker"));
  grid->setFocus(Qt::TabFocusReason);
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }))
      << "Enter on a day closes the picker";
  EXPECT_EQ(view->state().basisDate, QStringLiteral("2024-05-03"));
}

TEST_F(DashboardViewTest, Screenshots) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    api = std::make_shared<FakeDiaryApi>();
    // A server vault with a kept draft: block 12 shows between the records
    // of the horizon and the needs queue.
    Json navigation = parse(R"({"schema":1,"serverDrafts":[{"workspaceId":"w1","accountScope":"a1",
        "method":"saveEntry","args":[{"id":"e1","expectedRevision":2,
        "record":{"title":"보내지 못한 문서","body":"초안"}}]}]})");
    showDashboard(brightness, QSize(1280, 900), parameters(navigation, true, QStringLiteral("a1")));
    auto* drafts = find(QStringLiteral("diary-index"))->findChild<QWidget*>(QStringLiteral("diary-drafts"));
    ASSERT_TRUE(drafts && drafts->isVisible());
    EXPECT_GT(drafts->mapTo(view.get(), QPoint()).y(),
              find(QStringLiteral("diary-dashboard-events"))->mapTo(view.get(), QPoint()).y());
    view->findChild<DiaryDashboardView*>()->scrollArea()->ensureWidgetVisible(drafts);
    test_support::saveScreenshot(view.get(), QStringLiteral("dashboard-current-") + theme);
    view->state().openScreen(DiaryScreen::needs);
    ASSERT_TRUE(waitUntil([&] { return view->state().indexLoad().jobsInFlight() == 0; }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("dashboard-needs-") + theme);
  }
}

}  // namespace
}  // namespace workspace_test
