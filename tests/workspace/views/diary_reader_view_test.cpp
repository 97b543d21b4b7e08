/*
 * Drives the workspace's record reader through its real widgets, with a fake diary API supplying
 * the records, versions and related items. The usual way in is the fixture's showRecord, which
 * scripts the API, builds a workspace and opens one record; a test then replaces, fails or holds
 * back API answers, sends mouse or key events and waits on the loading flags in the workspace
 * state. Widgets are looked up by object name, and since the reader makes its parts anew when the
 * state changes, a pointer taken before a change has to be looked up again or watched through a
 * QPointer. Focus checks also need the window to be active first. Several tests save screenshots
 * along the way, which assert nothing by themselves.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/common/detached.h"
#include "app/ui/elided_text.h"
#include "app/ui/app_panel.h"
#include "app/ui/eliding_button.h"
#include "app/reader/paged_markdown_view.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/retry_row.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/focus_ring.h"
#include "app/workspace/views/diary_icons.h"
#include "app/workspace/views/diary_reader_view.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/reader_preferences_sheet.h"
#include "app/workspace/views/record_source_freshness_view.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/icon_shapes.h"
#include "tests/support/keyboard_place.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"
#include "theme_shots.h"
#include "user_input.h"

namespace workspace_test {
namespace {

// The default record, whose details the tests lean on. Its id and revision give the details tile
// its key "entry-a-2", and the one evidence item gives the keys ending in "evidence-0". The title
// differs from the body's first heading, so the header keeps its own title. The word "alpha"
// stands once in the body's second line and once in its fourth, which is where a find count of two
// comes from.
const char* kEntry =
    R"({"id":"a","revision":2,"kind":"wiki","title":"가이드","body":"# 개요\n본문 alpha\n## 세부\nalpha 끝",
  "evidence":[{"unit":"entry","id":"b","revision":1,"representation":"markdown","sha256":"00","role":"quote"}],
  "links":[{"relation":"origin","unit":"entry","id":"b","revision":1}],
  "memberships":[{"kind":"person","targetId":"kim"}],
  "searchIndex":{"status":"indexed","revision":2,"indexedRevision":2}})";

// Adds the reader's needs to the workspace state fixture: one live workspace, a routine that opens
// a record in it, and lookups by object name. The scripted api, the list of saved preferences and
// the workspace's parameters come from the base class.
class ReaderViewTest : public WorkspaceStateTest {
 protected:
  // Without animations a scroll or an opening section reaches its end state at once, so tests can
  // compare positions straight after an action. The one test about eased scrolling turns them on
  // again itself.
  void SetUp() override { app_motion::setAnimationsEnabled(false); }
  // The workspace goes first, while the base fixture's api still exists. The animation switch is
  // global to the process, so it is put back for whatever test runs next.
  void TearDown() override {
    view.reset();
    app_motion::setAnimationsEnabled(true);
  }

  // `beforeOpen` runs once the workspace is up, just before the record opens.
  void showRecord(const char* record, Json versionPage, Brightness brightness = Brightness::Light,
                  QSize size = QSize(1200, 900), const std::function<void()>& beforeOpen = {}) {
    // The answers are in place before the workspace is constructed, so the requests it makes while
    // opening already find them. A test that wants other answers sets them in beforeOpen or after
    // this call returns.
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"a"}));
    // Parsed once and captured by value below. Callers may pass the c_str() of a temporary string,
    // which is gone after this call, while the API's answer function goes on being used.
    const Json answer = parse(record);
    api->answerWith(QStringLiteral("getEntry"), [answer](const Json& args) -> Json {
      // Only the opened record's own id gets the full record. Another id, such as the cited source
      // "b", gets a small valid entry at revision 1, so source checks and later opens of a second
      // record succeed without extra scripting.
      if (args.at(0) == answer.at("id"))
        return answer;
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
    });
    // The page's current revision decides how the opened record is presented: kEntry at revision 2
    // reads as editable when the page says 2 and as read-only when it says 5.
    api->answerAlways(QStringLiteral("listVersions"), versionPage);
    // Two items are loaded out of a stated total of 42, and a cursor is given. That yields the "2
    // / 42" count and the button for more related records, and leaves one outgoing and one
    // incoming row to look for.
    api->answerAlways(QStringLiteral("listRelated"),
                      parse(R"({"dataRevision":3,"totalCount":42,"nextCursor":"n","items":[
                        {"unit":"entry","id":"b","revision":1,"title":"출처 문서","direction":"outgoing","via":"evidence","role":"quote"},
                        {"unit":"event","id":"v","revision":1,"title":"회의","direction":"incoming","via":"link","relation":"context"}]})"));
    // This can be called repeatedly within one test. The new workspace is constructed before the
    // old one is destroyed, as the argument is evaluated before reset runs, so a loop that wants
    // no overlap calls view.reset() itself at the end of each round.
    view.reset(new DiaryWorkspace(parameters()));
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    view->resize(size);
    view->show();
    // A fatal assertion here leaves only this helper, not the test that called it; the test goes
    // on with the workspace as far as it got.
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
    // At this point the workspace has finished opening but no record has been asked for. It is the
    // moment to connect a watcher, set the starting preferences or hold back a method so that the
    // record's very first request is affected.
    if (beforeOpen)
      beforeOpen();
    view->state().openTarget(entry(answer.at("id").get<std::string>().c_str()));
    // All three loads have to finish, with one exception: a test that holds back listRelated in
    // beforeOpen would wait here for ever, so a held request counts as settled too.
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading &&
             (!view->state().relatedLoading || api->heldCount(QStringLiteral("listRelated")) > 0);
    }));
    // The flags tell only that the answers are in. A few more turns of the event loop let deferred
    // rebuilding and layout run before a test measures or clicks.
    test_support::processEventsFor(std::chrono::milliseconds(20));
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Null when no child of that type carries the name, so a widget of another class under the
    // same name is not returned. While a part is being replaced, an old one may still be found;
    // tests that care filter by visibility.
    return view->findChild<T*>(key);
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    // Lets tests pass plain literals as keys; the text is taken as UTF-8.
    return find<T>(QString::fromUtf8(key));
  }
  bool shown(const char* key) const {
    // Visibility is judged relative to the workspace, so it does not depend on whether the window
    // itself is on screen. A widget that does not exist counts as not shown, so a false result
    // covers both hidden and removed.
    QWidget* widget = find(key);
    return widget != nullptr && widget->isVisibleTo(view.get());
  }
  QStringList texts() const {
    // Hidden labels are left out, so a text that exists only in a closed or replaced part is not
    // reported. Looking up a string in the result matches a label's whole text, not a part of it.
    QStringList all;
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (label->isVisibleTo(view.get()))
        all << label->text();
    }
    return all;
  }

  // The page the paged body shows, or -1 when the record has none.
  int shownPage() const {
    // Pages count from zero: a freshly opened document reports 0 and two presses of the next
    // button make it 2. The -1 can therefore not be mistaken for the first page.
    auto* found = view->findChild<PagedMarkdownDocument*>();
    return found != nullptr ? found->state().page() : -1;
  }

  // Both looks a reader that keeps the user's place is tried in: light and
  // wide, dark and narrow.
  struct Look {
    Brightness brightness;
    QSize size;
  };
  static std::vector<Look> bothLooks() {
    return {Look{Brightness::Light, QSize(1200, 700)}, Look{Brightness::Dark, QSize(700, 700)}};
  }

  // Widgets found in it are its children and die with it, so no raw pointer may be used across a
  // reset or another showRecord.
  std::unique_ptr<DiaryWorkspace> view;
};

// Builds the answer to listVersions. The two listed revisions are fixed and only the current one
// varies, so versionPage(5) describes a record whose current revision is not among the items,
// which is enough to make revision 2 an old one.
Json versionPage(std::int64_t current) {
  Json page = parse(R"({"dataRevision":3,"totalCount":2,"items":[{"revision":2,"operation":"update"},
                        {"revision":1,"operation":"create"}]})");
  page["currentRevision"] = current;
  return page;
}

// Checks the header's words for an editable current revision, then that focus mode strips the
// body's extras, and last that the info button brings the record details back although focus mode
// is on.
TEST_F(ReaderViewTest, HeaderFocusModeAndDetails) {
  showRecord(kEntry, versionPage(2));
  EXPECT_EQ(find<QLabel>("diary-reader-kind")->text(), QStringLiteral("위키"));
  EXPECT_EQ(find<QLabel>("diary-reader-version")->text(), QStringLiteral("버전 2"));
  EXPECT_EQ(find<QLabel>("diary-reader-editability")->text(), QStringLiteral("편집 가능"));
  EXPECT_TRUE(find<QToolButton>("diary-reader-edit")->isEnabled());
  EXPECT_TRUE(shown("diary-reader-current-canonical"));
  EXPECT_TRUE(shown("diary-source-freshness-evidence-0"));
  // The two related items of the fixture's first page against its stated total of 42.
  EXPECT_TRUE(texts().contains(QStringLiteral("저장된 연결 2 / 42개")));

  // The preferences are replaced as a whole on the state, bypassing the settings sheet. Assigning
  // a field tells nobody, so notifyChanged has to follow or the reader would keep its old look.
  view->state().readerPreferences = view->state().readerPreferences.copyWith({.focusMode = true});
  view->state().notifyChanged();
  EXPECT_FALSE(shown("diary-reader-current-canonical"));
  EXPECT_FALSE(shown("diary-source-freshness-evidence-0"));
  // Stricter than the two checks before it: the details tile must not exist at all, not merely be
  // hidden, so that its later appearance proves the button's press made it.
  EXPECT_EQ(find("diary-record-details-entry-a-2"), nullptr);
  QTest::mouseClick(find<QToolButton>("diary-reader-info"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return find("diary-record-details-entry-a-2") != nullptr; }));
  EXPECT_TRUE(view->state().revealDetails);
  // The record's index status names indexed revision 2, the same as the record's own revision,
  // hence the wording for a current v2.
  EXPECT_TRUE(texts().contains(QStringLiteral("검색 색인: 현재 v2 검색 가능")));
}

// The check disables its button while it runs and makes the element anew: the
// focus waits on the next button and comes back to "다시 확인" afterwards.
TEST_F(ReaderViewTest, ASourceCheckStartedByKeyKeepsTheFocusOnItsButton) {
  showRecord(kEntry, versionPage(2));
  auto* check = find<QPushButton>("diary-source-check-evidence-0");
  // Only a null check; the button exists from the start because the record cites one source.
  ASSERT_TRUE(check);
  check->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == check; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  auto* freshness = find<RecordSourceFreshnessView>("diary-source-freshness-evidence-0");
  // The result comes from the fixture's small entry for "b". The flag is on the freshness view's
  // own state, and the press is not over until it is set.
  ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult; }));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-source-freshness-checked"));
  ASSERT_TRUE(QApplication::focusWidget());
  // Compared by name and not with the earlier pointer, since the finished check may have put
  // another button object in the same place.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-source-check-evidence-0"));
  EXPECT_EQ(static_cast<QPushButton*>(QApplication::focusWidget())->text(), QStringLiteral("다시 확인"));
}

// The body's and the history's buttons read their own words, their pictures
// are icons, and a related record's title is its title alone.
TEST_F(ReaderViewTest, TheBodysButtonsReadTheirWordsBesideIcons) {
  showRecord(kEntry, versionPage(2));
  auto* canonical = find<QPushButton>("diary-reader-current-canonical");
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->text(), QStringLiteral("현재 정본 열기"));
  EXPECT_FALSE(canonical->icon().isNull());
  auto* more = find<QPushButton>("diary-reader-related-more");
  ASSERT_TRUE(more);
  EXPECT_EQ(more->text(), QStringLiteral("관련 기록 더 보기"));
  EXPECT_FALSE(more->icon().isNull());
  // These two belong to revision 1, the older version in the list, which offers both opening and
  // restoring.
  for (const char* key : {"diary-version-open-1", "diary-version-restore-1"}) {
    auto* button = find<QToolButton>(key);
    ASSERT_TRUE(button) << key;
    // Either way of showing no words is accepted: an empty text, or a text the button's style does
    // not draw. A button without visible words needs its spoken name, so that is compared with the
    // tooltip next.
    EXPECT_TRUE(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly) << key;
    EXPECT_FALSE(button->icon().isNull()) << key;
    EXPECT_EQ(button->accessibleName(), button->toolTip()) << key;
  }
  // The list must hold the bare title as an entry of its own. A label reading an arrow or a
  // direction together with the title would not match.
  EXPECT_TRUE(texts().contains(QStringLiteral("회의")));
}

// Whether the title repeats the body's first heading belongs to the record
// being built, from its first build on: the title neither shows twice nor
// vanishes when another record was read before.
TEST_F(ReaderViewTest, TheTitleFollowsTheFirstHeadingOfTheRecordBeingBuilt) {
  // Title and first heading are both "가이드", so the header leaves its title out. This also sets the
  // state the next record could wrongly inherit: the last one read had its title dropped.
  showRecord(R"({"id":"a","revision":2,"kind":"wiki","title":"가이드","body":"# 가이드\n본문"})", versionPage(2));
  EXPECT_EQ(find("diary-reader-title"), nullptr) << "the first heading is the title";

  // The two records take opposite sides. "c" has a title unlike its heading and must show it; "d"
  // has them equal and must not. Opened after "a", the order is dropped, shown, dropped, so a
  // decision carried over from the previous record shows up at either change.
  const Json other = parse(R"({"id":"c","revision":1,"kind":"wiki","title":"회의록","body":"# 안건\n본문"})");
  const Json titled = parse(R"({"id":"d","revision":1,"kind":"wiki","title":"계획","body":"# 계획\n본문"})");
  api->answerWith(QStringLiteral("getEntry"),
                  [other, titled](const Json& args) -> Json { return args.at(0) == "c" ? other : titled; });
  // After the view's own rebuild: what each build of the open record shows.
  QStringList builds;
  // Qt calls directly connected slots in the order they were connected, so this one looks after
  // the workspace has reacted to the same signal. Changes during loading are skipped, since no
  // finished record is on show then.
  QObject::connect(&view->state(), &DiaryWorkspaceState::changed, view.get(), [&] {
    const auto& open = view->state().openRecord;
    if (open && !view->state().readerLoading) {
      auto* title = find<ElidedText>("diary-reader-title");
      // One line for each build, such as "c:회의록" where a title is shown and "d:-" where none is.
      builds << open->id() + u':' + (title != nullptr ? title->text() : QStringLiteral("-"));
    }
  });
  // The two opens follow each other without a new workspace, so the reader goes from one record
  // directly to the next.
  view->state().openTarget(entry("c"));
  ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading && !view->state().relatedLoading; }));
  view->state().openTarget(entry("d"));
  ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading && !view->state().relatedLoading; }));
  ASSERT_FALSE(builds.isEmpty());
  // Each recorded build has to be right, not just the last: a title that is wrong for a single
  // build and then corrected would still flicker on screen. "a:-" is allowed because changes may
  // arrive while the first record is still the open one.
  for (const QString& build : builds) {
    EXPECT_TRUE(build == QStringLiteral("a:-") || build == QStringLiteral("c:회의록") || build == QStringLiteral("d:-"))
        << build.toStdString();
  }
}

// The workspace changes many times while a record opens (the record, its
// versions, its related records): the reader builds its header again only
// when what it shows changed.
TEST_F(ReaderViewTest, ARecordOpenBuildsTheHeaderAtMostTwice) {
  // Holds the distinct header objects seen so far. A QPointer turns null when its header is
  // deleted, so a later header allocated at the same address counts as a new one; with plain
  // pointers the two would be taken for one.
  std::vector<QPointer<QWidget>> headers;
  int changes = 0;
  // Runs at each state change and once more by hand. Headers already seen are skipped, so the list
  // grows only when another header object turns up.
  const auto look = [&] {
    ++changes;
    for (QWidget* header : view->findChildren<QWidget*>(QStringLiteral("diary-reader-header"))) {
      if (std::none_of(headers.begin(), headers.end(),
                       [header](const QPointer<QWidget>& seen) { return seen == header; }))
        headers.emplace_back(header);
    }
  };
  QMetaObject::Connection watch;
  // The watcher is connected in beforeOpen, after the workspace's own opening, so that only the
  // changes caused by opening the record are counted.
  showRecord(kEntry, versionPage(2), Brightness::Light, QSize(1200, 900),
             [&] { watch = QObject::connect(&view->state(), &DiaryWorkspaceState::changed, view.get(), look); });
  // Catches a header that was made after the last change signal, for instance by deferred work.
  look();
  QObject::disconnect(watch);
  // The call by hand just above accounts for one, so more than one means that at least one real
  // signal arrived and the header limit below was put to the test.
  EXPECT_GT(changes, 1);
  EXPECT_GE(headers.size(), 1u);
  // Room for the first build and a single rebuild, however many changes the records, versions and
  // related items caused.
  EXPECT_LE(headers.size(), 2u);
}

// The first page is laid out once, at its real width, however often the
// workspace changes and the content grows while the record opens; again
// only when its width changes.
TEST_F(ReaderViewTest, ARecordOpenLaysTheFirstPageOutOnce) {
  showRecord(kEntry, versionPage(2), Brightness::Light, QSize(1200, 900));
  auto* pages = view->findChild<PagedMarkdownDocument*>();
  // Both the paged document and its current page must exist before the pass counter can be read.
  // The counter belongs to the page's layout, so a page made anew would start counting afresh.
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(pages->page(), nullptr);
  EXPECT_EQ(pages->page()->pageLayout().layoutPasses(), 1);

  // A change signal with nothing behind it. The document must stay the same object, which is
  // compared first, as a replaced one could also report a single pass.
  view->state().notifyChanged();
  test_support::processEventsFor(std::chrono::milliseconds(20));
  ASSERT_EQ(pages, view->findChild<PagedMarkdownDocument*>());
  EXPECT_EQ(pages->page()->pageLayout().layoutPasses(), 1) << "nothing changed";

  view->resize(1000, 900);
  // Waits for the second pass to begin, then gives a possible third one time to happen, so that
  // the exact count afterwards means something. Only the width differs between the two window
  // sizes.
  ASSERT_TRUE(waitUntil([&] { return pages->page()->pageLayout().layoutPasses() > 1; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(pages->page()->pageLayout().layoutPasses(), 2) << "one pass for the new width";
}

// Walks through find and the version history in both themes and saves a picture of each.
TEST_F(ReaderViewTest, EntryScreens) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    showRecord(kEntry, versionPage(2), brightness);
    // Opens the find bar through the reader's command object, the way a shortcut or menu outside
    // the reader can, instead of through the header's button.
    view->state().readerCommands->requestFind();
    auto* input = find<QLineEdit>("diary-reader-find-input");
    ASSERT_NE(input, nullptr);
    QTest::keyClicks(input, QStringLiteral("alpha"));
    // The counter reads the current match and the total: the first of the two "alpha" in kEntry's
    // body.
    EXPECT_EQ(find<QLabel>("diary-reader-find-counter")->text(), QStringLiteral("1/2"));
    QTest::mouseClick(find<QToolButton>("diary-reader-history"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->state().historyExpanded; }));
    test_support::processEventsFor(std::chrono::milliseconds(50));
    // Opening the history scrolls the pane down to it, so the pane is sent back to the top for a
    // picture that begins with the header.
    find<QScrollArea>("diary-reader-scroll")->verticalScrollBar()->setValue(0);
    test_support::saveScreenshot(view.get(), brightness == Brightness::Light ? QStringLiteral("reader-entry-light")
                                                                             : QStringLiteral("reader-entry-dark"));
  }
}

// Tries the font size control on its own, without a workspace, at and beyond the ends of its
// range. The sizes it asks for are collected in one list by the callbacks of all three controls.
TEST_F(ReaderViewTest, FontSizeControlAtTwentyThree) {
  std::vector<double> asked;
  DocumentFontSizeControl control(23, [&](double size) { asked.push_back(size); });
  // 23 lies above the largest size on offer, so there is nothing to increase to, yet the control
  // still names the size it was given.
  EXPECT_FALSE(control.increase()->isEnabled());
  EXPECT_TRUE(control.picker()->text().contains(QStringLiteral("23")));
  QTest::mouseClick(control.decrease(), Qt::LeftButton);
  // One click, one request, and the size is brought back into range: a half step down from 23
  // would be 22.5, still too large, so 22 is asked for.
  ASSERT_EQ(asked, std::vector<double>{22});
  DocumentFontSizeControl low(14, [&](double size) { asked.push_back(size); });
  EXPECT_FALSE(low.decrease()->isEnabled());
  // A size between two steps, close to the upper end. A half step up from 21.75 would give 22.25,
  // so the request stops at 22.
  DocumentFontSizeControl near(21.75, [&](double size) { asked.push_back(size); });
  QTest::mouseClick(near.increase(), Qt::LeftButton);
  EXPECT_EQ(asked.back(), 22);
  QStringList keys;
  for (QAction* action : near.picker()->menu()->actions())
    keys << action->objectName();
  // From 14 to 22 in steps of 0.5 makes (22 - 14) / 0.5 + 1 = 17 entries. The names below carry
  // whole sizes without a decimal and halves with one.
  EXPECT_EQ(keys.size(), 17);
  EXPECT_EQ(keys.first(), QStringLiteral("diary-font-size-14"));
  EXPECT_EQ(keys[1], QStringLiteral("diary-font-size-14.5"));
  EXPECT_EQ(keys.last(), QStringLiteral("diary-font-size-22"));
  // The text is rounded to whole points, so 14.5 reads as 15 pt. A label alone therefore does not
  // tell a half size from the whole one above it.
  EXPECT_EQ(ReaderPreferencesSheet::fontSizeText(14.5), QStringLiteral("15 pt"));
  EXPECT_EQ(ReaderPreferencesSheet::lineHeightText(1.6), QStringLiteral("1.60"));
  EXPECT_EQ(ReaderPreferencesSheet::proseWidthText(720), QStringLiteral("720 px"));
}

// The header is made anew with each size: the button the keyboard pressed
// keeps the focus and its ring, so that the next key presses it again; a
// button its own press disabled hands the focus to the size beside it.
TEST_F(ReaderViewTest, TheFontSizeButtonsKeepTheKeyboardThroughTheHeadersRebuild) {
  // Each case gives the starting size, the button pressed, the size expected after each press and
  // the button that must hold the focus at the end. The buttons are member function pointers, not
  // widgets, because the control they are read from is replaced with every size.
  const struct {
    const char* name;
    double from;
    QToolButton* (DocumentFontSizeControl::*button)() const;
    std::vector<double> sizes;
    QToolButton* (DocumentFontSizeControl::*focusedAtEnd)() const;
  } cases[] = {
      {"plus twice", 16, &DocumentFontSizeControl::increase, {16.5, 17}, &DocumentFontSizeControl::increase},
      {"minus twice", 16, &DocumentFontSizeControl::decrease, {15.5, 15}, &DocumentFontSizeControl::decrease},
      {"plus up to the largest", 21, &DocumentFontSizeControl::increase, {21.5, 22}, &DocumentFontSizeControl::picker},
      {"minus down to the smallest", 14.5, &DocumentFontSizeControl::decrease, {14}, &DocumentFontSizeControl::picker},
  };
  for (const auto& c : cases) {
    // The starting size is set before the record opens, so the header is first built with it and
    // no rebuild precedes the first key press.
    showRecord(kEntry, versionPage(2), Brightness::Light, QSize(1200, 900), [&] {
      view->state().readerPreferences = view->state().readerPreferences.copyWith({.fontSize = c.from});
    });
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); })) << c.name;
    // Looks the control up on each call, so it is the present one even after a rebuild.
    const auto control = [this] { return find<DocumentFontSizeControl>("diary-reader-font-size-control"); };
    QToolButton* first = (control()->*c.button)();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return first->hasFocus(); })) << c.name;
    for (const double size : c.sizes) {
      // No target widget is named, unlike QTest::keyClick, so the second press has an effect only
      // if the focus survived the rebuild caused by the first.
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Space)) << c.name;
      // Exact comparison of doubles works here because whole and half numbers have an exact binary
      // form.
      ASSERT_TRUE(waitUntil([&] { return view->state().readerPreferences.fontSize() == size; }))
          << c.name << " " << size;
      test_support::processEventsFor(std::chrono::milliseconds(10));
    }
    // In the first two cases the pressed button is still enabled and keeps the focus. At 22 the
    // plus button and at 14 the minus button can do no more, so the focus is expected on the size
    // picker between them.
    QToolButton* focused = (control()->*c.focusedAtEnd)();
    EXPECT_TRUE(focused->hasFocus()) << c.name << ": the focus is on "
                                     << (QApplication::focusWidget() != nullptr
                                             ? QApplication::focusWidget()->metaObject()->className()
                                             : "nothing");
    EXPECT_TRUE(focus_ring::showsFocusRing(focused)) << c.name;
  }
}

// A size chosen from the menu by keys leaves the focus on the menu's button.
TEST_F(ReaderViewTest, ASizeChosenFromTheMenuByKeysKeepsTheFocusOnTheMenusButton) {
  showRecord(kEntry, versionPage(2));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  const auto control = [this] { return find<DocumentFontSizeControl>("diary-reader-font-size-control"); };
  QToolButton* picker = control()->picker();
  picker->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return picker->hasFocus(); }));
  // The choice is arranged before the key is pressed, since an opening menu can take over event
  // handling until it closes.
  test_support::chooseInNextMenu(QStringLiteral("diary-font-size-18"));
  QTest::keyClick(picker, Qt::Key_Space);
  // Both conditions are needed: the size can already be set while the menu is still the active
  // popup and holds the keyboard.
  ASSERT_TRUE(waitUntil([&] {
    return view->state().readerPreferences.fontSize() == 18 && QApplication::activePopupWidget() == nullptr;
  }));
  // The window takes the activation back from the closed menu, as a
  // desktop's window manager hands it back; the offscreen platform, on a
  // busy machine, sometimes does not.
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  // The page is laid out again at the new size from the event loop; once that
  // has run the keyboard is on the button, with its ring.
  EXPECT_TRUE(waitUntil([&] {
    return control()->picker()->hasFocus() && focus_ring::showsFocusRing(control()->picker());
  })) << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

// Follows two visits to the settings sheet. The first changes two sliders and cancels, which must
// leave the preferences and the number of saves as they were; the second changes one and applies,
// which must do both.
TEST_F(ReaderViewTest, TheSettingsSheetAppliesOnlyOnApply) {
  showRecord(kEntry, versionPage(2));
  const ReaderPreferences before = view->state().readerPreferences;
  // Only the count of saves is kept, to be compared after Cancel and again after Apply.
  const std::size_t saves = saved->size();
  QTest::mouseClick(find<QToolButton>("diary-reader-settings"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->sheets().isOpen(); }));
  // Slider positions are steps, not units: step 2 of the font size shows 15 pt and step 13 of the
  // line height shows 2.00. The labels follow the sliders at once although nothing has been
  // applied.
  find<QSlider>("diary-reader-font-size")->setValue(2);
  find<QSlider>("diary-reader-line-height")->setValue(13);
  EXPECT_EQ(find<QLabel>("diary-reader-font-size-value")->text(), QStringLiteral("15 pt"));
  EXPECT_EQ(find<QLabel>("diary-reader-line-height-value")->text(), QStringLiteral("2.00"));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-settings-sheet"));
  QTest::mouseClick(find<QPushButton>("diary-reader-settings-cancel"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->sheets().isOpen(); }));
  // Gives a save or a late change that the cancel might have set off time to show before both are
  // compared.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(view->state().readerPreferences, before);
  EXPECT_EQ(saved->size(), saves);

  QTest::mouseClick(find<QToolButton>("diary-reader-settings"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->sheets().isOpen(); }));
  // Step 20 stands for a prose width of 960. The sliders moved before the cancel are left alone
  // this time.
  find<QSlider>("diary-reader-prose-width")->setValue(20);
  QTest::mouseClick(find<QPushButton>("diary-reader-settings-apply"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->state().readerPreferences.proseWidth() == 960; }));
  // Waited for separately, since the save may come later than the change of the state.
  EXPECT_TRUE(waitUntil([&] { return saved->size() > saves; }));
}

// "집중 모드" reached with Tab shows one focus ring, around the whole row: it
// crosses neither the check box nor the words, and no second mark is drawn
// around the words.
TEST_F(ReaderViewTest, TheFocusModeCheckBoxShowsOneRingAroundItself) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Dark ? "dark" : "light");
    showRecord(kEntry, versionPage(2), brightness);
    view->activateWindow();
    QTest::mouseClick(find<QToolButton>("diary-reader-settings"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->sheets().isOpen(); }));
    auto* box = view->sheets().sheet()->findChild<QCheckBox*>(QStringLiteral("diary-reader-focus-mode"));
    ASSERT_NE(box, nullptr);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // The row as drawn without focus, taken after the sheet has settled. Every later statement
    // about the ring rests on comparing this picture with the focused one pixel by pixel.
    const QImage unfocused = box->grab().toImage();
    // The keyboard brings the focus from the slider before it.
    QWidget* before = view->sheets().sheet()->findChild<QWidget*>(QStringLiteral("diary-reader-prose-width"));
    before->setFocus(Qt::OtherFocusReason);
    // A real Tab press is used because the reason for a focus change matters: a style or ring may
    // be shown for the keyboard only, and setting the focus directly would not show what a
    // keyboard user sees.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), box);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const QImage focused = box->grab().toImage();
    // Pictures of different sizes could not be compared point by point, and the focus should not
    // change the row's size in any case.
    ASSERT_EQ(focused.size(), unfocused.size());

    // Asks the style itself where the box and the words lie, so the check follows the theme's
    // geometry and holds no coordinates of its own.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QRect words = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // The ring is the band along the row's edge, its corners rounded; nothing
    // inside it changes.
    constexpr int kBand = 3;
    const QRect inside = box->rect().adjusted(kBand, kBand, -kBand, -kBand);
    const auto inRing = [&](int x, int y) {
      // A rounded corner bends further inwards than the straight band. The squares at the four
      // corners, as wide as the control radius, are therefore also counted as ring; a point must
      // be near a side edge and near the top or bottom to fall into one.
      constexpr int kCorner = AppMetrics::kControlRadius;
      const bool cornerX = x < kCorner || x >= box->width() - kCorner;
      const bool cornerY = y < kCorner || y >= box->height() - kCorner;
      return !inside.contains(x, y) || (cornerX && cornerY);
    };
    int ring = 0;
    QStringList inner;
    for (int y = 0; y < focused.height(); ++y) {
      for (int x = 0; x < focused.width(); ++x) {
        // Pixels equal in both pictures are not part of any focus mark.
        if (focused.pixel(x, y) == unfocused.pixel(x, y)) {
          continue;
        }
        if (!inRing(x, y)) {
          // Records the position and which part it hit, so that a failure tells whether a mark
          // crossed the check box or the words.
          inner << QStringLiteral("%1,%2%3").arg(x).arg(y).arg(
              indicator.contains(x, y) ? QStringLiteral(" (box)")
                                       : (words.contains(x, y) ? QStringLiteral(" (words)") : QString()));
        } else {
          ring += 1;
        }
      }
    }
    // One single-pixel line along the top would change at most as many pixels as the row is wide.
    // More than that means the mark goes on along other edges.
    EXPECT_GT(ring, box->width()) << "a ring along the row's edge";
    EXPECT_TRUE(inner.isEmpty()) << inner.size()
                                 << " pixels inside the ring change: " << inner.mid(0, 8).join(u' ').toStdString();
    // If the box itself reached into the band, the comparison above would count a ring drawn over
    // it as correct.
    EXPECT_TRUE(inside.contains(indicator)) << "the check box keeps clear of the ring's band";
    test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-settings-focus-mode"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  }
}

// Tab goes from the reading pane to the header's buttons first, then on to
// the body and the sections below, also once the header was made anew (a
// favourite marked from it).
TEST_F(ReaderViewTest, TabReachesTheHeaderBeforeTheBodyAfterItIsMadeAnew) {
  showRecord(kEntry, versionPage(2));
  view->activateWindow();
  // Puts the focus on the pane and presses Tab once, then tells where it landed. Called before and
  // after the header is made anew, so both answers come about in the same way.
  const auto afterThePane = [this] {
    auto* scroll = find<QWidget>("diary-reader-scroll");
    scroll->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == scroll; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget()->objectName();
  };
  EXPECT_EQ(afterThePane(), QStringLiteral("diary-toggle-favorite"));
  // The state before the press; the test only asks that it flips and does not assume the record
  // starts unmarked.
  const bool favorite = view->state().isFavorite(view->state().selectedTab.value());
  auto* star = find<QWidget>("diary-toggle-favorite");
  star->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == star; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // The flipped mark is the sign that the press took effect. The star may by then be another
  // object, so it is not touched again and the second round is compared by name.
  ASSERT_TRUE(waitUntil([&] { return view->state().isFavorite(view->state().selectedTab.value()) != favorite; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_EQ(afterThePane(), QStringLiteral("diary-toggle-favorite"));
}

// The sheet is the keyboard's while it is open: reached and opened by keys,
// it holds the focus and Tab inside it, Escape closes it, and the focus goes
// back to the button that opened it.
TEST_F(ReaderViewTest, TheSettingsSheetBelongsToTheKeyboardWhileItIsOpen) {
  showRecord(kEntry, versionPage(2));
  view->activateWindow();
  auto* opener = find<QToolButton>("diary-reader-settings");
  ASSERT_NE(opener, nullptr);
  opener->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), opener);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Checked without waiting: the sheet is open by the time the key press returns. The focus must
  // already be inside it as well.
  ASSERT_TRUE(view->sheets().isOpen()) << "Enter presses a tool button";
  QWidget* sheet = view->sheets().sheet();
  ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
  // Two steps forward and one back, repeated, so the focus moves through the controls and is also
  // tried backwards. After each of the twelve presses it must still lie within the sheet.
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
    ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()))
        << i << ": " << QApplication::focusWidget()->objectName().toStdString();
  }
  // Kept for the second half, where applying has to make the preferences differ from these.
  const ReaderPreferences before = view->state().readerPreferences;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(view->sheets().isOpen());
  // The same object can be expected here, as a cancelled sheet changes no preference and gives the
  // header no cause to be replaced.
  EXPECT_EQ(QApplication::focusWidget(), opener);
  EXPECT_TRUE(focus_ring::showsFocusRing(opener));

  // Space opens it too; applied, the focus goes back to the button the
  // header was rebuilt with.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(view->sheets().isOpen());
  // The closed sheet may still wait for its deletion: this one's controls.
  QWidget* again = view->sheets().sheet();
  // Some setting has to differ, otherwise applying would change nothing and the wait below could
  // not end.
  again->findChild<QSlider*>(QStringLiteral("diary-reader-font-size"))->setValue(2);
  auto* apply = again->findChild<QPushButton*>(QStringLiteral("diary-reader-settings-apply"));
  QStringList passed;
  // Tabs on until Apply is reached, at most twenty times, so a focus chain that never gets there
  // ends in a failure instead of a loop. The names passed on the way are printed in that case.
  for (int i = 0; i < 20 && QApplication::focusWidget() != apply; ++i) {
    passed << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), apply) << passed.join(u' ').toStdString();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !(view->state().readerPreferences == before); }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // By name, because the applied font size made the header anew and the earlier opener may be
  // gone.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-reader-settings"));
}

// The more buttons of the related records and of the history add a page
// below and leave the reader where it was, from the press to the answer,
// unless the page pushed the button out of view: then only as far as it
// shows again. The focus stays on the button.
TEST_F(ReaderViewTest, MoreButtonsKeepTheReadersPlace) {
  // Thirty versions, from revision 60 down to 31, with a cursor for more. The total of 60 leaves
  // thirty unloaded.
  Json versions = Json::array();
  for (int i = 30; i >= 1; --i)
    versions.push_back(Json{{"revision", i + 30}, {"operation", "update"}});
  Json firstVersions{{"dataRevision", 3}, {"totalCount", 60}, {"items", versions}, {"nextCursor", "v2"}};
  firstVersions["currentRevision"] = 60;
  // A low window makes the page overflow, so there is a scroll position that could be lost.
  showRecord(kEntry, firstVersions, Brightness::Light, QSize(1200, 520));
  view->activateWindow();
  view->state().historyExpanded = true;
  view->state().notifyChanged();
  QScrollBar* bar = find<QScrollArea>("diary-reader-scroll")->verticalScrollBar();
  // Waits until the opened history has been laid out; before that the pane may not yet have the
  // range to scroll to the buttons.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }));

  struct Case {
    const char* button;
    std::function<bool()> answered;
  };
  // Taken before any press. The condition for the related records compares with this number, while
  // the versions are counted outright: the thirty loaded plus one new make 31.
  const std::size_t relatedBefore = view->state().relatedPage->items.size();
  const Case cases[] = {
      {"diary-reader-related-more",
       [&] { return view->state().relatedPage->items.size() > relatedBefore && !view->state().relatedLoading; }},
      {"diary-versions-more",
       [&] { return view->state().versionPage->items.size() == 31 && !view->state().versionsLoading; }},
  };
  // The next pages: one more related record, one more version.
  api->answerAlways(QStringLiteral("listRelated"), parse(R"({"dataRevision":3,"totalCount":42,"nextCursor":"m","items":[
                      {"unit":"entry","id":"c","revision":1,"title":"다른 문서","direction":"outgoing","via":"evidence","role":"quote"}]})"));
  Json nextVersions =
      parse(R"({"dataRevision":3,"totalCount":60,"items":[{"revision":1,"operation":"create"}],"nextCursor":"v3"})");
  nextVersions["currentRevision"] = 60;
  api->answerAlways(QStringLiteral("listVersions"), nextVersions);
  for (const Case& each : cases) {
    auto* more = find<QPushButton>(each.button);
    ASSERT_NE(more, nullptr) << each.button;
    // The button in view, then the reader scrolled on a little past it.
    const int top = more->mapTo(find<QScrollArea>("diary-reader-scroll")->widget(), QPoint()).y();
    bar->setValue(std::min(bar->maximum(), std::max(0, top - 100)));
    const int place = bar->value();
    ASSERT_GT(place, 0) << each.button;
    more->setFocus(Qt::TabFocusReason);
    // Collects each position the bar passes through between the press and the settled answer. A
    // jump to the top that is undone straight away leaves the final value right but shows up here.
    std::vector<int> values;
    const auto watch =
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [&](int value) { values.push_back(value); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The press alone, before any answer, must not move the page.
    EXPECT_EQ(bar->value(), place) << each.button << " at the press";
    ASSERT_TRUE(waitUntil(each.answered)) << each.button;
    test_support::processEventsFor(std::chrono::milliseconds(30));
    QObject::disconnect(watch);
    // Where the next page pushed the button wholly out of view, the reader
    // goes on only as far as it shows again, at the bottom.
    auto* pane = find<QScrollArea>("diary-reader-scroll");
    auto* again = find<QPushButton>(each.button);
    ASSERT_NE(again, nullptr) << each.button;
    // Position of the button within the visible part of the pane; below zero or beyond the
    // viewport's height means out of view.
    const int shownAt = again->mapTo(pane->viewport(), QPoint()).y();
    if (bar->value() != place) {
      // Had the reader moved, the button should stand at the lower edge. Its bottom must be within
      // two button heights of the viewport's: with a pane of 400 and a button of 32 pixels, below
      // 336.
      EXPECT_GT(shownAt + again->height(), pane->viewport()->height() - 2 * again->height())
          << each.button << " scrolled past it";
    }
    EXPECT_LT(shownAt, pane->viewport()->height()) << each.button << " out of view after the answer";
    // Moving down is allowed, passing above the starting place is not, not even for a moment while
    // the old part is being replaced.
    for (const int value : values)
      EXPECT_GE(value, place) << each.button << " passed above the place";
    // The window's focus, once it is active again (this platform may
    // deactivate it when the replaced parts go).
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr) << each.button;
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(each.button));
  }
}

// A control pressed by keys whose part is made anew while its work runs (the
// next related page or versions, a source check) leaves the keyboard on a
// control of the reader in its place, ringed, never on the reading pane, so
// a second key acts on no scrolled page; once the work is over the keyboard
// is back on that control, or on the one made anew in its place, in view
// also when what the work brought pushed it down.
TEST_F(ReaderViewTest, AControlMadeAnewWhileItsWorkRunsKeepsTheKeyboardInItsPlace) {
  Json versions = Json::array();
  for (int i = 30; i >= 1; --i)
    versions.push_back(Json{{"revision", i + 30}, {"operation", "update"}});
  Json firstVersions{{"dataRevision", 3}, {"totalCount", 60}, {"items", versions}, {"nextCursor", "v2"}};
  firstVersions["currentRevision"] = 60;
  Json nextVersions =
      parse(R"({"dataRevision":3,"totalCount":60,"items":[{"revision":1,"operation":"create"}],"nextCursor":"v3"})");
  nextVersions["currentRevision"] = 60;
  const Json nextRelated = parse(R"({"dataRevision":3,"totalCount":42,"nextCursor":"m","items":[
      {"unit":"entry","id":"c","revision":1,"title":"다른 문서","direction":"outgoing","via":"evidence","role":"quote"}]})");
  // What the source check receives for the cited entry "b", given out by hand so that the check
  // can be kept running.
  const Json source = parse(R"({"id":"b","revision":1,"title":"출처","body":"x"})");
  // A next page long enough to push "더 보기" out of view.
  Json longRelated = nextRelated;
  longRelated["items"] = Json::array();
  // Thirty rows, each with an id of its own, so the page grows enough to carry the button below
  // the visible part.
  for (int i = 0; i < 30; ++i) {
    longRelated["items"].push_back(Json{{"unit", "entry"},
                                        {"id", test_support::numbered("c", i)},
                                        {"revision", 1},
                                        {"title", "다른 문서"},
                                        {"direction", "outgoing"},
                                        {"via", "evidence"},
                                        {"role", "quote"}});
  }
  // Makes a test for the focused widget by its object name. Names outlast the rebuild, the widget
  // pointers do not.
  const auto named = [](const char* key) {
    return [key](QWidget* focus) { return focus->objectName() == QLatin1String(key); };
  };
  // This toggle is recognised by its words and class instead of a name.
  const auto detailsToggle = [](QWidget* focus) {
    auto* toggle = qobject_cast<QToolButton*>(focus);
    return toggle != nullptr && toggle->text() == QStringLiteral("비교 정보");
  };
  // Each case names the API method that is held back, the answer it finally gets, the control
  // pressed and a condition for where the focus has to end. Only the source check also moves the
  // focus to another control while the work runs.
  const struct {
    const char* name;
    const char* method;
    Json answer;
    // The control pressed, and the one the keyboard is on when the work ends.
    const char* pressed;
    std::function<QWidget*()> onceRunning;
    std::function<bool(QWidget*)> lands;
    // The work fails instead of answering; it answers before the press returns.
    bool fails = false;
    bool atOnce = false;
  } cases[] = {
      {"the related records' 더 보기", "listRelated", nextRelated, "diary-reader-related-more", nullptr,
       named("diary-reader-related-more")},
      {"the history's 더 보기", "listVersions", nextVersions, "diary-versions-more", nullptr,
       named("diary-versions-more")},
      {"the related records' 더 보기 bringing a page that pushes it out of view", "listRelated", longRelated,
       "diary-reader-related-more", nullptr, named("diary-reader-related-more")},
      {"the related records' 더 보기 whose page fails", "listRelated", nextRelated, "diary-reader-related-more",
       nullptr, named("diary-reader-related-more"), true},
      {"the related records' 더 보기 whose long page comes at once", "listRelated", longRelated,
       "diary-reader-related-more", nullptr, named("diary-reader-related-more"), false, true},
      {"비교 정보 while the source check runs", "getEntry", source, "diary-source-check-evidence-0",
       [this]() -> QWidget* {
         // Searches only inside the one source's freshness view and takes a visible toggle, since
         // the view's content may have been replaced when the check began.
         for (auto* toggle : find("diary-source-freshness-evidence-0")->findChildren<QToolButton*>()) {
           if (toggle->text() == QStringLiteral("비교 정보") && toggle->isVisible())
             return toggle;
         }
         return nullptr;
       },
       detailsToggle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new API for every case: held, failed or long answers of one case must not reach the next.
    api = std::make_shared<FakeDiaryApi>();
    showRecord(kEntry, firstVersions, Brightness::Light, QSize(1200, 700));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    view->state().historyExpanded = true;
    view->state().notifyChanged();
    QWidget* pressed = nullptr;
    // Looked up again on each try, as opening the history just above can still replace the button.
    // It must also be enabled, or the key would do nothing.
    ASSERT_TRUE(waitUntil([&] {
      pressed = find(c.pressed);
      return pressed != nullptr && pressed->isVisible() && pressed->isEnabled();
    }));
    QWidget* pane = find("diary-reader-scroll");
    // Either the answer is ready before the press, so the part is replaced with no waiting phase
    // in between, or the method is held so that the waiting phase can be examined.
    if (c.atOnce) {
      api->answerAlways(QString::fromLatin1(c.method), c.answer);
    } else {
      api->holdAgain(QString::fromLatin1(c.method));
    }
    // Where Tab brings it: in view.
    static_cast<QScrollArea*>(pane)->ensureWidgetVisible(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return pressed->hasFocus(); }));
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    // Ensures the request has been made and is waiting, so the next check really looks at the time
    // while the work runs.
    ASSERT_TRUE(c.atOnce || api->waitForHeld(QString::fromLatin1(c.method)));
    // A widget is not its own ancestor, so a focus on the pane itself fails this condition. The
    // place check adds that the focused control is where a keyboard user can find it; an empty
    // text means no fault.
    EXPECT_TRUE(waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && pane->isAncestorOf(focus) && test_support::keyboardPlaceFault(view.get()).isEmpty();
    })) << "while it runs: "
        << test_support::keyboardHolder() << " " << test_support::keyboardPlaceFault(view.get()).toStdString();
    if (c.onceRunning) {
      QWidget* control = c.onceRunning();
      ASSERT_NE(control, nullptr);
      control->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
    }
    // More than one request may have been held by the same method, so answers are given until none
    // is left.
    while (api->heldCount(QString::fromLatin1(c.method)) > 0) {
      ASSERT_TRUE(c.fails
                      ? api->fail(QString::fromLatin1(c.method), QStringLiteral("unavailable"), QStringLiteral("끊김"))
                      : api->answer(QString::fromLatin1(c.method), c.answer));
    }
    // Undoes the holding for requests that may still follow, so that the loads waited for below
    // can come to an end.
    api->answerAlways(QString::fromLatin1(c.method), c.answer);
    ASSERT_TRUE(waitUntil([&] {
      const DiaryWorkspaceState& state = view->state();
      return !state.relatedLoading && !state.versionsLoading && api->heldCount(QString::fromLatin1(c.method)) == 0;
    }));
    // After the work, the control must be the expected one and pass the same place check, which
    // includes the long page that pushed it down.
    EXPECT_TRUE(waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && c.lands(focus) && test_support::keyboardPlaceFault(view.get()).isEmpty();
    })) << "once it is over: "
        << test_support::keyboardHolder() << " " << test_support::keyboardPlaceFault(view.get()).toStdString();
    view.reset();
  }
}

// The header's "변경 이력" and "기록 정보" pressed by keys scroll the page to
// their section, and the keyboard goes with it to the section's first
// control: the button itself scrolls out of view.
TEST_F(ReaderViewTest, AHeaderButtonPressedByKeysTakesTheKeyboardToItsSection) {
  // The section names are the values of the readerSection property, not object names.
  const struct {
    const char* button;
    const char* section;
  } cases[] = {{"diary-reader-history", "history"}, {"diary-reader-info", "details"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    api = std::make_shared<FakeDiaryApi>();
    // A window only 500 pixels high keeps both sections below the header, so the press has to
    // scroll.
    showRecord(kEntry, versionPage(2), Brightness::Light, QSize(1000, 500));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    QWidget* button = find(c.button);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    // The focus sits on a control inside the section, so the property is searched for from that
    // control upwards through its parents. With no focused widget the loop does not run and the
    // answer is false.
    const auto inSection = [&] {
      for (QWidget* up = QApplication::focusWidget(); up != nullptr; up = up->parentWidget()) {
        if (up->property("readerSection").toString() == QLatin1String(c.section))
          return true;
      }
      return false;
    };
    EXPECT_TRUE(waitUntil([&] { return inSection() && test_support::keyboardPlaceFault(view.get()).isEmpty(); }))
        << test_support::keyboardHolder() << " " << test_support::keyboardPlaceFault(view.get()).toStdString();
    view.reset();
  }
}

// A source's "연결 정보" stays open while the body under it is made anew (the
// next related page arrives), and closes with its own button.
TEST_F(ReaderViewTest, ASourcesInformationStaysOpenWhileTheBodyIsMadeAnew) {
  showRecord(kEntry, versionPage(2));
  QToolButton* info = nullptr;
  // The button is known here by its tooltip. kEntry cites one source, so one such button is
  // expected to be visible.
  for (QToolButton* button : view->findChildren<QToolButton*>()) {
    if (button->toolTip() == u"연결 정보" && button->isVisible())
      info = button;
  }
  ASSERT_NE(info, nullptr);
  QTest::mouseClick(info, Qt::LeftButton);
  // Turns null if the dialog is deleted, which is how the test would learn that the dialog went
  // along with the body.
  QPointer<QDialog> dialog;
  // The dialog is a window of its own, so it is sought among the application's top-level widgets;
  // visibility rules out one that is closed but not yet deleted.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == u"diary-reader-source-info" && top->isVisible())
      dialog = qobject_cast<QDialog*>(top);
  }
  ASSERT_TRUE(dialog);
  // Watches the old body. Only when this turns null has the body truly been replaced, and only
  // then does an open dialog prove anything.
  QPointer<QWidget> body = find("diary-record-body");
  // Starts the load without waiting for it here; the wait below sees its end through the state.
  detached::start(view->state().loadMoreRelated());
  ASSERT_TRUE(waitUntil([&] { return !body && !view->state().relatedLoading; })) << "the body is made anew";
  test_support::processEventsFor(std::chrono::milliseconds(20));
  ASSERT_TRUE(dialog) << "the dialog went with the body";
  EXPECT_TRUE(dialog->isVisible());
  // The box holds the source as indented JSON, still readable after the body it was opened from is
  // gone.
  EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>()->toPlainText().contains(QStringLiteral("\"unit\": \"entry\"")));
  QPushButton* close = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == u"닫기")
      close = button;
  }
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
}

// Every source's "연결 정보" opens by keys, also on a row that cannot be
// tapped, and shows the source in the full box, scrolled beyond it.
TEST_F(ReaderViewTest, EverySourcesInformationOpensByKeysInItsFullBox) {
  // Builds three sources of different kinds: an unavailable one with a lot of text, a bare number
  // in place of an object, and kEntry's normal one. Only the last can be opened as a record, but
  // each must offer its information.
  Json record = parse(kEntry);
  Json unavailable{{"unit", "entry"}, {"id", "c"}, {"unavailableReason", "legacy_unmapped"}};
  // One word of 300 letters that cannot wrap at a space, followed by an ampersand and a
  // placeholder mark, characters that text handling may treat as special.
  unavailable["locator"] = std::string(300, 'w') + " & %1";
  // Forty more fields make the text taller than the box. Each value begins with an invisible
  // U+FEFF, which the check of the box's text expects to find unchanged.
  for (int i = 0; i < 40; ++i)
    unavailable["note" + std::to_string(i)] =
        "\xEF\xBB\xBF"
        "메모 " +
        std::to_string(i);
  record["evidence"] = Json::array({unavailable, 7, record.at("evidence").at(0)});
  const std::string text = record.dump();
  showRecord(text.c_str(), versionPage(2));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  struct Case {
    const char* info;
    const char* row;
    bool tappable;
  };
  // The index at the end of each name is the source's position in the evidence list: 0 is the
  // unavailable one, 1 the number and 2 the normal entry.
  for (const Case& c : {Case{"diary-reader-source-info-evidence-0", "diary-reader-source-evidence-0", false},
                        Case{"diary-reader-source-info-evidence-1", "diary-reader-source-evidence-1", false},
                        Case{"diary-reader-source-info-evidence-2", "diary-reader-source-evidence-2", true}}) {
    auto* row = find<AppPanelListTile>(c.row);
    ASSERT_NE(row, nullptr) << c.row;
    EXPECT_EQ(row->tappable(), c.tappable) << c.row;
    auto* info = find<QToolButton>(c.info);
    ASSERT_NE(info, nullptr) << c.info;
    EXPECT_TRUE(info->isEnabled()) << c.info;
    info->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return info->hasFocus(); })) << c.info;
    QTest::keyClick(info, Qt::Key_Space);
    QPointer<QDialog> dialog;
    // Repeats the search until the dialog is up, as it may appear a little after the key press.
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == u"diary-reader-source-info" && top->isVisible())
          dialog = qobject_cast<QDialog*>(top);
      }
      return !dialog.isNull();
    })) << c.info;
    test_support::processEventsFor(std::chrono::milliseconds(20));
    auto* box = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    // Compared as a string_view, so by content and not by the address of the literal. Only the
    // long source is expected to fill the box and scroll.
    if (c.info == std::string_view("diary-reader-source-info-evidence-0")) {
      EXPECT_EQ(box->size(), QSize(420, 360));
      EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
      EXPECT_TRUE(box->toPlainText().contains(QStringLiteral("\"note0\": \"\uFEFF메모 0\"")));
    }
    // For all three sources 420 by 360 is the upper limit; the short ones may be smaller.
    EXPECT_LE(box->width(), 420);
    EXPECT_LE(box->height(), 360);
    // Closed and waited for before the next source, or the search for a visible dialog could find
    // this one again.
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  }
}

// Covers the two properties of a reveal: it moves the pane gradually, and a newer one replaces an
// older one that has not scrolled yet.
TEST_F(ReaderViewTest, ARevealScrollsOverTimeAndOnlyTheLatestRevealScrolls) {
  app_motion::setAnimationsEnabled(true);
  showRecord(kEntry, versionPage(2), Brightness::Light, QSize(900, 420));
  QScrollBar* bar = find<QScrollArea>("diary-reader-scroll")->verticalScrollBar();
  // The place a reveal should end at, measured in the scrolled content. A section near the end
  // cannot be brought to the pane's top, so the value is limited to the bar's maximum. Returns -1
  // while no visible section has the name.
  const auto sectionTop = [&](const char* name) {
    for (QWidget* widget : find<QScrollArea>("diary-reader-scroll")->widget()->findChildren<QWidget*>()) {
      if (widget->property("readerSection").toString() == QLatin1String(name) && widget->isVisible()) {
        return std::min(bar->maximum(),
                        widget->mapTo(find<QScrollArea>("diary-reader-scroll")->widget(), QPoint()).y());
      }
    }
    return -1;
  };
  bar->setValue(0);
  std::vector<int> values;
  QObject::connect(bar, &QScrollBar::valueChanged, bar, [&](int value) { values.push_back(value); });
  QTest::mouseClick(find<QToolButton>("diary-reader-history"), Qt::LeftButton);
  // Nothing has moved directly after the click: the scroll starts later, from the event loop.
  EXPECT_EQ(bar->value(), 0);
  // The target is worked out anew at each try, because the opening history makes the content grow
  // and moves both the section and the bar's maximum.
  ASSERT_TRUE(waitUntil([&] { return sectionTop("history") > 0 && bar->value() == sectionTop("history"); }));
  // Eased, not jumped: the pane passed through positions on the way.
  EXPECT_GT(values.size(), 2u);

  // The history reveal (already open, so due at once) is overtaken by the
  // details reveal before it scrolls: the pane never goes past the details.
  bar->setValue(0);
  values.clear();
  auto* reader = view->findChild<DiaryReaderView*>();
  ASSERT_NE(reader, nullptr);
  reader->revealSection(DiaryReaderView::Section::history);
  reader->revealSection(DiaryReaderView::Section::details);
  ASSERT_TRUE(waitUntil([&] { return sectionTop("details") > 0 && bar->value() == sectionTop("details"); }));
  // Time for an overtaken scroll to show itself, if it were still running, before the final
  // position is compared.
  test_support::processEventsFor(std::chrono::milliseconds(400));
  EXPECT_EQ(bar->value(), sectionTop("details"));
  for (int value : values)
    EXPECT_LE(value, sectionTop("details"));
}

// A body of nothing but what trimming removes is as unwritten as an empty one.
TEST_F(ReaderViewTest, ABlankBodyReadsAsUnwritten) {
  // The bodies are JSON string literals, quotes included, so the escapes are resolved by the
  // parser and not by the compiler. A byte order mark, no-break space or line separator counts as
  // blank; as soon as an "x" follows, the body counts as written.
  const struct {
    const char* body;
    bool unwritten;
  } cases[] = {
      {R"("")", true},         {R"(" \n\t")", true},    {R"("\ufeff")", true}, {R"("\ufeff\n\u00a0\u2028")", true},
      {R"("\u3000x")", false}, {R"("\ufeffx")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string record =
        std::string(R"({"id":"a","revision":2,"kind":"wiki","title":"t","body":)") + c.body + "}";
    showRecord(record.c_str(), versionPage(2));
    // Compared for equality, so a written body that wrongly shows the empty notice fails just as
    // an empty one without it.
    EXPECT_EQ(shown("diary-empty-canonical-body"), c.unwritten);
  }
}

// A membership and a link whose ids are long words: their chips end in "…"
// inside the reading pane and keep their whole text as tooltip. An 80
// character id is cut beside the navigation column of an 800 px window.
TEST_F(ReaderViewTest, LongMetadataChipsAreElidedInsideThePaneAndTheLinkSectionShowsALink) {
  // "person-" has 7 characters and 73 more follow, which makes the 80 of the description above.
  const QString longId = QStringLiteral("person-") + QString(73, u'k');
  // Only the first line of the hostile text, since a record id is used here as one line.
  const QString hostile = hostile_texts::screenText().section(u'\n', 0, 0);
  Json record = parse(kEntry);
  record["memberships"] = Json::array({Json{{"kind", "person"}, {"targetId", longId.toStdString()}}});
  record["links"] =
      Json::array({Json{{"relation", "context"}, {"unit", "entry"}, {"id", hostile.toStdString()}, {"revision", 3}}});
  const std::string text = record.dump();
  for (const QSize size : {QSize(1200, 900), QSize(800, 700), QSize(700, 800)}) {
    SCOPED_TRACE(size.width());
    showRecord(text.c_str(), versionPage(2), Brightness::Light, size);
    QTest::mouseClick(find<QToolButton>("diary-reader-info"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->state().detailsExpanded && find("diary-record-metadata") != nullptr; }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    auto* scroll = find<QScrollArea>("diary-reader-scroll");
    // A chip that insisted on its full width would widen the page beyond the viewport or bring up
    // a horizontal scroll range; both are ruled out before the chips are examined one by one.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the page is no wider than its view";
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    QWidget* metadata = find("diary-record-metadata");
    // The full texts the two chips should carry: the kind and the id for the membership; relation,
    // unit, id and version for the link. The chips are recognised by these tooltips.
    const QStringList labels = {QStringLiteral("사람 ") + longId,
                                QStringLiteral("context · 문서 · ") + hostile + QStringLiteral(" · v3")};
    int chips = 0;
    for (auto* chip : metadata->findChildren<QPushButton*>()) {
      if (!labels.contains(chip->toolTip()))
        continue;
      ++chips;
      // The chip's rectangle in the page's coordinates, so its right edge can be compared with the
      // viewport's width directly.
      const QRect inPage(chip->mapTo(scroll->widget(), QPoint(0, 0)), chip->size());
      EXPECT_LE(inPage.right(), scroll->viewport()->width()) << chip->toolTip().left(40).toStdString();
      EXPECT_LE(chip->width(), chip->parentWidget()->width());
      auto* eliding = qobject_cast<ElidingButton*>(chip);
      ASSERT_NE(eliding, nullptr) << "a chip of outside text ends in an ellipsis when cut";
      // Cut exactly when it has less room than its words need: the long word
      // always, the long id in a narrow pane.
      EXPECT_EQ(eliding->elided(), chip->width() < chip->sizeHint().width());
      // States outright where cutting is certain: the link at every width, the 80 character id at
      // 800. For the id at 1200 and 700 only the rule just above decides.
      if (chip->toolTip() == labels[1] || size.width() == 800) {
        EXPECT_TRUE(eliding->elided()) << chip->toolTip().left(40).toStdString() << " at " << chip->width();
      }
    }
    // Keeps the loop from passing without having found anything, and catches a chip that appears
    // twice.
    EXPECT_EQ(chips, 2) << "both chips carry their whole text as tooltip";
    for (auto* section : metadata->findChildren<AppSection*>()) {
      const QString title = section->titleLabel()->text();
      auto* icon = section->findChild<AppIconBox*>();
      ASSERT_NE(icon, nullptr);
      if (title == QStringLiteral("연결")) {
        EXPECT_EQ(icon->icon(), AppIcon::Link) << "a link, not a broken one";
      }
      if (title == QStringLiteral("직접 관계")) {
        EXPECT_EQ(icon->icon(), AppIcon::Group);
      }
    }
    if (size.width() == 700) {
      const int top = find("diary-record-metadata")->mapTo(scroll->widget(), QPoint(0, 0)).y();
      scroll->verticalScrollBar()->setValue(top);
      test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-metadata-long-chips"));
    }
  }
}

// The page's padding follows the window: 16 below 600 px wide, 24 from there.
TEST_F(ReaderViewTest, ThePagePaddingFollowsTheWindowsWidth) {
  // 599 and 600 sit on either side of the change, so an off-by-one in the comparison would be
  // noticed.
  const struct {
    int width;
    int padding;
  } cases[] = {{560, 16}, {599, 16}, {600, 24}, {700, 24}, {800, 24}, {900, 24}, {1200, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    showRecord(kEntry, versionPage(2), Brightness::Light, QSize(c.width, 800));
    auto* scroll = find<QScrollArea>("diary-reader-scroll");
    QWidget* header = find("diary-reader-header");
    ASSERT_NE(header, nullptr);
    // The header is the first thing on the page, so its distance from the top of the content
    // equals the padding.
    EXPECT_EQ(header->mapTo(scroll->widget(), QPoint(0, 0)).y(), c.padding);
  }
  // The same window resized across 600 takes the other padding.
  const auto headerTop = [&] {
    auto* scroll = find<QScrollArea>("diary-reader-scroll");
    QWidget* header = find("diary-reader-header");
    return header == nullptr ? -1 : header->mapTo(scroll->widget(), QPoint(0, 0)).y();
  };
  // Unlike the cases above, no new workspace is made here: the padding has to follow a resize of
  // the open window, in both directions.
  view->resize(560, 800);
  EXPECT_TRUE(waitUntil([&] { return headerTop() == 16; })) << headerTop();
  view->resize(900, 800);
  EXPECT_TRUE(waitUntil([&] { return headerTop() == 24; })) << headerTop();
}

// A record the vault could not read is a failure, not a missing record: the
// pane says what failed and offers the read again, promises no history it
// will not load and shows no progress once nothing loads; the failure stays
// when the banner is closed, and "다시 시도" by key reads the record again.
TEST_F(ReaderViewTest, AFailedReadShowsTheFailureInThePane) {
  // Each case scripts one way for getEntry to fail and gives the message expected in the pane.
  // Messages from the vault are shown as they came; an exception from elsewhere, here "broken
  // pipe", is replaced by a general sentence.
  struct Case {
    const char* name;
    std::function<void(FakeDiaryApi&)> fail;
    QString shown;
  };
  const QString hostile = hostile_texts::screenText();
  const std::vector<Case> cases = {
      {"unreachable vault",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
       },
       QStringLiteral("연결 끊김")},
      {"the vault's own text",
       [hostile](FakeDiaryApi& a) { a.failAlways(QStringLiteral("getEntry"), QStringLiteral("forbidden"), hostile); },
       hostile},
      {"a failure of no vault",
       [](FakeDiaryApi& a) {
         a.answerWith(QStringLiteral("getEntry"), [](const Json&) -> Json { throw std::runtime_error("broken pipe"); });
       },
       QStringLiteral("기록을 불러오지 못했습니다.")},
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const QSize size : {QSize(1200, 720), QSize(700, 720)}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width()) +
                     (brightness == Brightness::Light ? " light" : " dark"));
        api = std::make_shared<FakeDiaryApi>();
        showRecord(kEntry, versionPage(2), brightness, size);
        view->activateWindow();
        // Set up only after the first record was read without trouble, so the failure meets a
        // reader that already had content, versions and related records on show.
        c.fail(*api);
        // Taken before the failing open. An unchanged count afterwards proves that no version
        // history was requested for the record that could not be read.
        const int versionCalls = api->callCount(QStringLiteral("listVersions"));
        view->state().openTarget(entry("b"));
        ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        EXPECT_EQ(view->state().errorMessage, c.shown);
        EXPECT_EQ(api->callCount(QStringLiteral("listVersions")), versionCalls);
        EXPECT_FALSE(shown("diary-missing-record"));
        EXPECT_FALSE(texts().contains(QStringLiteral("현재 버전을 찾을 수 없음")));
        // Bars may exist in the pane, but none may be visible once loading is over.
        for (QProgressBar* bar : find("diary-reader-scroll")->findChildren<QProgressBar*>()) {
          EXPECT_FALSE(bar->isVisibleTo(view.get())) << bar->objectName().toStdString();
        }
        ASSERT_TRUE(shown("diary-record-error"));
        auto* failure = find<RetryRow>("diary-record-error");
        EXPECT_EQ(failure->message()->text(), c.shown);
        // The message can be arbitrary text from the vault, so the label must show it literally
        // and not interpret it as rich text.
        EXPECT_EQ(failure->message()->textFormat(), Qt::PlainText);
        // Within the pane at either width.
        QWidget* pane = find("diary-reader-scroll");
        // The retry button's rectangle in the pane's coordinates. It has to lie fully inside, also
        // with the long hostile message beside it at 700 pixels.
        const QRect within(failure->retry()->mapTo(pane, QPoint()), failure->retry()->size());
        EXPECT_TRUE(QRect(QPoint(), pane->size()).contains(within)) << within.x() << "+" << within.width();

        // Closing the banner leaves the pane's failure.
        QTest::mouseClick(find<QPushButton>("diary-banner-close"), Qt::LeftButton);
        EXPECT_TRUE(shown("diary-record-error"));
      }
      view.reset();
    }
  }

  // "다시 시도" pressed by key reads the record again; the vault now answers.
  api = std::make_shared<FakeDiaryApi>();
  showRecord(kEntry, versionPage(2));
  view->activateWindow();
  api->failAlways(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
  view->state().openTarget(entry("b"));
  ASSERT_TRUE(waitUntil([&] { return shown("diary-record-error"); }));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-failed-read"));
  QPushButton* retry = find<RetryRow>("diary-record-error")->retry();
  EXPECT_EQ(retry->objectName(), QStringLiteral("diary-retry-record"));
  // From now on the vault answers, but nothing reads the record by itself; the key press below is
  // what brings it in.
  api->answerWith(QStringLiteral("getEntry"), [](const Json& args) -> Json {
    return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
  });
  retry->setFocus(Qt::TabFocusReason);
  QTest::keyClick(retry, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return view->state().openRecord.has_value() && !view->state().readerLoading; }));
  EXPECT_FALSE(shown("diary-record-error"));
}

// The missing-record view keeps its version history open, and the keyboard
// on the control it was on, however often the view is made again: while the
// versions arrive and while the next page loads.
TEST_F(ReaderViewTest, TheMissingRecordKeepsItsHistoryOpenAndTheKeyboardInIt) {
  // Builds a page of count versions going down from the given revision: versions(60, 30, "v2")
  // holds 60 to 31 and versions(30, 30, "v3") holds 30 to 1. Without a cursor the field is an
  // explicit null.
  const auto versions = [](int from, int count, const char* cursor) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
      items.push_back(Json{{"revision", from - i}, {"operation", "update"}});
    Json page{{"dataRevision", 3}, {"totalCount", 60}, {"items", items}, {"currentRevision", 60}};
    page["nextCursor"] = cursor != nullptr ? Json(cursor) : Json(nullptr);
    return page;
  };
  // The visible history section. Rebuilding can leave an older one of the same name waiting for
  // deletion, and a plain lookup might return that.
  const auto history = [&]() -> CollapsibleSection* {
    for (auto* section : view->findChildren<CollapsibleSection*>(QStringLiteral("diary-version-history"))) {
      if (section->isVisibleTo(view.get()))
        return section;
    }
    return nullptr;
  };
  showRecord(kEntry, versionPage(2), Brightness::Light, QSize(1200, 600));
  view->activateWindow();
  // The error code decides the display: "not_found" leads to the missing-record view, while the
  // network failures of the test above lead to the failure row.
  api->failAlways(QStringLiteral("getEntry"), QStringLiteral("not_found"), QStringLiteral("없음"));
  api->holdAgain(QStringLiteral("listVersions"));
  view->state().openTarget(entry("gone"));
  // The history is requested although the record itself was not found, and it is held here so that
  // the section can be opened before it has any content.
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading && history() != nullptr; }));
  ASSERT_TRUE(shown("diary-missing-record"));

  // Opened by key while the versions are on their way.
  history()->toggle()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(history()->toggle(), Qt::Key_Space);
  ASSERT_TRUE(history()->isExpanded());
  ASSERT_TRUE(api->answer(QStringLiteral("listVersions"), versions(60, 30, "v2")));
  ASSERT_TRUE(waitUntil([&] { return !view->state().versionsLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  ASSERT_NE(history(), nullptr);
  EXPECT_TRUE(history()->isExpanded()) << "when the versions arrived";
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // The toggle is fetched again for the comparison, so it may be another object than the one the
  // key was sent to, as long as the keyboard is on the present one.
  EXPECT_EQ(QApplication::focusWidget(), history()->toggle());

  // "이력 더 보기" by key: open while the page loads and after it arrived,
  // with the keyboard still in the history.
  auto* more = find<QPushButton>("diary-versions-more");
  ASSERT_NE(more, nullptr);
  // Holds the next request as well, giving a third stage to look at: the history open while more
  // of it loads.
  api->holdAgain(QStringLiteral("listVersions"));
  more->setFocus(Qt::TabFocusReason);
  QTest::keyClick(more, Qt::Key_Space);
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  ASSERT_NE(history(), nullptr);
  EXPECT_TRUE(history()->isExpanded()) << "while the next page loads";
  ASSERT_TRUE(api->answer(QStringLiteral("listVersions"), versions(30, 30, "v3")));
  ASSERT_TRUE(waitUntil([&] { return !view->state().versionsLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The thirty versions of the second page were added to the first thirty and did not replace
  // them.
  EXPECT_EQ(view->state().versionPage->items.size(), 60u);
  ASSERT_NE(history(), nullptr);
  EXPECT_TRUE(history()->isExpanded()) << "after the next page arrived";
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus != nullptr && focus->objectName() == u"diary-versions-more" && history()->isAncestorOf(focus))
      << "focus on " << (focus != nullptr ? focus->objectName().toStdString() : std::string("nothing"));
}

// A reference long enough to page and scroll, with its material information
// and a cited source whose comparison opens.
std::string longEntry() {
  // Starts from kEntry and keeps its evidence and links, but the kind "reference" is what gives
  // the record its material information section.
  Json record = parse(kEntry);
  record["kind"] = "reference";
  QString body = QStringLiteral("# 개요\n");
  for (int line = 2; line <= 400; ++line)
    body +=
        line % 40 == 0 ? QStringLiteral("## 절 %1\n").arg(line / 40) : QStringLiteral("본문 %1행 alpha\n").arg(line);
  record["body"] = body.toStdString();
  return record.dump();
}

// "새로고침" reads the shown record again: while the answer is on its way the
// record stays in view, and once it is in the reader keeps what the user set:
// the page, the place in the pane, the open sections, the find bar with what
// was typed into it, the typed line number and the control that had the
// keyboard. Another record then starts at its top with its sections closed.
TEST_F(ReaderViewTest, ARefreshOfTheShownRecordKeepsWhatTheUserSet) {
  const std::string record = longEntry();
  for (const Look& each : bothLooks()) {
    SCOPED_TRACE(each.size.width());
    showRecord(record.c_str(), versionPage(2), each.brightness, each.size);
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    // Sections are found again by their key, else by their title.
    const auto keyOf = [](CollapsibleSection* section) {
      return section->objectName().isEmpty() ? section->toggle()->text() : section->objectName();
    };
    // Several visible sections may share a key, so all of them are returned and each is checked
    // later.
    const auto sections = [this, keyOf](const QString& key) {
      QList<CollapsibleSection*> found;
      for (auto* section : view->findChildren<CollapsibleSection*>()) {
        if (section->isVisibleTo(view.get()) && keyOf(section) == key)
          found.append(section);
      }
      return found;
    };

    QTest::mouseClick(find<QToolButton>("diary-reader-find"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown("diary-reader-find-input"); }));
    // The typed text holds a placeholder mark, an ampersand, a no-break space and a character
    // outside the basic plane, which code that formats or copies text could alter.
    test_support::typeText(find<QLineEdit>("diary-reader-find-input"), QStringLiteral("al%1&\u00A0\U0001F600"));
    // Read back from the field instead of repeating the literal, since what counts is that the
    // text is the same before and after the refresh.
    const QString sought = find<QLineEdit>("diary-reader-find-input")->text();
    ASSERT_TRUE(sought.startsWith(QStringLiteral("al%1&")));
    test_support::processEventsFor(std::chrono::milliseconds(50));
    // Leaves the first page, which a rebuilt document would show by default; two steps from page 0
    // give page 2.
    for (int i = 0; i < 2; ++i)
      QTest::mouseClick(find<QPushButton>("document-next"), Qt::LeftButton);
    // As a user's next step comes: after the screen took the clicks.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const int page = shownPage();
    ASSERT_EQ(page, 2);
    QStringList opened;
    // Opens whatever visible section is still closed and notes its key. The assertion after the
    // loop makes sure that the three important ones were among them.
    for (auto* closed : view->findChildren<CollapsibleSection*>()) {
      if (closed->isVisibleTo(view.get()) && !closed->isExpanded()) {
        QTest::mouseClick(closed->toggle(), Qt::LeftButton);
        opened.append(keyOf(closed));
      }
    }
    for (const char* key : {"diary-record-details-entry-a-2", "diary-version-history", "diary-reader-material-info"})
      ASSERT_TRUE(opened.contains(QString::fromUtf8(key))) << key;
    ASSERT_TRUE(view->state().detailsExpanded);
    ASSERT_TRUE(view->state().historyExpanded);
    auto* jump = find<QLineEdit>("line-jump");
    jump->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == jump; }));
    QTest::keyClicks(jump, QStringLiteral("42"));
    QScrollBar* bar = find<QScrollArea>("diary-reader-scroll")->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }));
    // Halfway down is a place that neither a reset to the top nor a clamp to the end would produce
    // by chance.
    bar->setValue(bar->maximum() / 2);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const int place = bar->value();
    ASSERT_GT(place, 400);
    ASSERT_EQ(QApplication::focusWidget(), jump);

    // The answer is held so that the reader can be looked at while the refresh is running, which
    // is where it could fall back to a loading display.
    api->holdAgain(QStringLiteral("getEntry"));
    view->state().reloadShown();
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(shown("diary-reader-loading")) << "the record gave way to a spinner";
    EXPECT_TRUE(shown("diary-reader-header"));
    // The same bar object is read as before the refresh: the scroll area stays while its content
    // is replaced.
    EXPECT_EQ(bar->value(), place) << "while the record is read";
    ASSERT_TRUE(api->answer(QStringLiteral("getEntry"), parse(record.c_str())));
    // The refresh has its answer by now. Entries read later, among them "b" at the end of the
    // round, get this small record.
    api->answerWith(QStringLiteral("getEntry"), [](const Json& args) -> Json {
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
    });
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading && !view->state().relatedLoading;
    }));
    test_support::processEventsFor(std::chrono::milliseconds(30));

    EXPECT_EQ(shownPage(), page);
    // Two pixels of play, as the new layout may round heights differently.
    EXPECT_NEAR(bar->value(), place, 2);
    for (const QString& key : opened) {
      const QList<CollapsibleSection*> again = sections(key);
      ASSERT_FALSE(again.isEmpty()) << key.toStdString();
      for (CollapsibleSection* open : again)
        EXPECT_TRUE(open->isExpanded()) << key.toStdString();
    }
    ASSERT_TRUE(shown("diary-reader-find-input"));
    EXPECT_EQ(find<QLineEdit>("diary-reader-find-input")->text(), sought);
    ASSERT_NE(find<QLineEdit>("line-jump"), nullptr);
    EXPECT_EQ(find<QLineEdit>("line-jump")->text(), QStringLiteral("42"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("line-jump"));

    // The counterpart of the checks above: what was kept belongs to the record, so another one
    // must not inherit the place or the open history.
    view->state().openTarget(entry("b"));
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading && !view->state().relatedLoading;
    }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(bar->value(), 0) << "another record starts at its top";
    ASSERT_EQ(sections(QStringLiteral("diary-version-history")).size(), 1);
    EXPECT_FALSE(sections(QStringLiteral("diary-version-history")).front()->isExpanded());
  }
}

// "새로고침" pressed twice, the second time while the first read still waits:
// the record stays in view the whole time, and once both answers are in the
// reader still shows the page, the place, the open sections and the typed
// line the user left.
TEST_F(ReaderViewTest, TwoRefreshesInARowKeepWhatTheUserSet) {
  const std::string record = longEntry();
  for (const Look& each : bothLooks()) {
    SCOPED_TRACE(each.size.width());
    showRecord(record.c_str(), versionPage(2), each.brightness, each.size);
    // Counts the visible open sections by adding up booleans. Only the number is compared
    // afterwards, not which sections they are.
    const auto openSections = [this] {
      int open = 0;
      for (auto* section : view->findChildren<CollapsibleSection*>())
        open += section->isVisibleTo(view.get()) && section->isExpanded();
      return open;
    };
    QTest::mouseClick(find<QPushButton>("document-next"), Qt::LeftButton);
    ASSERT_EQ(shownPage(), 1);
    for (auto* closed : view->findChildren<CollapsibleSection*>()) {
      if (closed->isVisibleTo(view.get()) && !closed->isExpanded())
        QTest::mouseClick(closed->toggle(), Qt::LeftButton);
    }
    const int open = openSections();
    ASSERT_GE(open, 3);
    auto* jump = find<QLineEdit>("line-jump");
    jump->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == jump; }));
    QTest::keyClicks(jump, QStringLiteral("42"));
    // An earlier failure left the banner with its "새로고침".
    view->state().errorMessage = QStringLiteral("연결 끊김");
    view->state().notifyChanged();
    auto* refresh = find<QPushButton>("diary-banner-refresh");
    ASSERT_TRUE(waitUntil([&] { return refresh->isVisible(); }));
    QScrollBar* bar = find<QScrollArea>("diary-reader-scroll")->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }));
    bar->setValue(bar->maximum() / 2);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    const int place = bar->value();

    api->holdAgain(QStringLiteral("getEntry"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("getEntry")));
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Two waiting requests prove that the second click was accepted and sent a read of its own
    // while the first was still out.
    ASSERT_TRUE(waitUntil([&] { return api->heldCount(QStringLiteral("getEntry")) == 2; }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(shown("diary-reader-loading")) << "the second refresh gave the record up to a spinner";
    EXPECT_TRUE(shown("diary-reader-header"));
    EXPECT_EQ(bar->value(), place) << "while the second read waits";
    // Gives the record to each waiting request in turn; answer returns false once none is left,
    // which ends the loop.
    while (api->answer(QStringLiteral("getEntry"), parse(record.c_str()))) {
    }
    api->answerWith(QStringLiteral("getEntry"), [](const Json& args) -> Json {
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
    });
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading && !view->state().relatedLoading;
    }));
    test_support::processEventsFor(std::chrono::milliseconds(30));

    EXPECT_EQ(shownPage(), 1);
    EXPECT_NEAR(bar->value(), place, 2);
    EXPECT_EQ(openSections(), open);
    ASSERT_NE(find<QLineEdit>("line-jump"), nullptr);
    EXPECT_EQ(find<QLineEdit>("line-jump")->text(), QStringLiteral("42"));
    view.reset();
  }
}

// A refresh whose answer is a newer revision of the shown record makes the
// body anew while its parts are still being shown: none of the old parts
// shows as a window of its own, and the workspace stays the active window
// with the keyboard where it was.
TEST_F(ReaderViewTest, ARefreshThatBringsANewRevisionOpensNoWindowOfItsOwn) {
  // Listens to the whole application and notes each widget that is shown without a parent, which
  // Qt treats as a window. The workspace itself is excepted by name. A part that loses its parent
  // while still visible would turn up here for the moment it shows.
  struct StrayWindows : QObject {
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget != nullptr && event->type() == QEvent::Show && widget->parentWidget() == nullptr &&
          widget->objectName() != u"diary-workspace")
        shown << QString::fromUtf8(widget->metaObject()->className()) + u':' + widget->objectName();
      // The filter only watches; returning false lets every event go on to its receiver.
      return false;
    }
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    showRecord(longEntry().c_str(), versionPage(2), brightness, QSize(1200, 700));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    auto* findButton = find<QToolButton>("diary-reader-find");
    findButton->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == findButton; }));
    StrayWindows stray;
    // Installed after the workspace is up and active, and removed before the results are read, so
    // only windows shown during the refresh are counted.
    qApp->installEventFilter(&stray);
    Json changed = parse(longEntry().c_str());
    // Everything but the revision stays the same. Together with the version page for 3 below, the
    // record that comes in is again the current one.
    changed["revision"] = 3;
    api->answerWith(QStringLiteral("getEntry"), [changed](const Json& args) -> Json {
      if (args.at(0) == changed.at("id"))
        return changed;
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
    });
    api->answerAlways(QStringLiteral("listVersions"), versionPage(3));
    view->state().reloadShown();
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading && !view->state().relatedLoading;
    }));
    // Leaves time for parts that are replaced or deleted later from the event loop, since a stray
    // window could also appear then.
    test_support::processEventsFor(std::chrono::milliseconds(60));
    qApp->removeEventFilter(&stray);
    EXPECT_EQ(view->state().openRecord->revision(), 3);
    EXPECT_TRUE(stray.shown.isEmpty()) << stray.shown.join(u',').toStdString();
    EXPECT_EQ(QApplication::activeWindow(), view.get());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-reader-find"));
    view.reset();
  }
}

// A cited source shows the icon the record lists show for its kind: a file
// for an asset, an article for a wiki entry, a broken link for a source that
// cannot be opened.
TEST_F(ReaderViewTest, CitedSourcesShowTheKindIconsOfTheRecordLists) {
  // One source for each unit and the icon it should lead with. The last is an entry like the
  // first, but its unavailableReason outweighs the unit and gives it the broken link.
  const struct {
    const char* source;
    AppIcon icon;
  } sources[] = {
      {R"({"unit":"entry","id":"b","revision":1,"representation":"markdown","sha256":"00","role":"quote"})",
       AppIcon::Article},
      {R"({"unit":"asset","id":"f","revision":1,"representation":"extraction","sha256":"00","role":"quote"})",
       AppIcon::File},
      {R"({"unit":"event","id":"v","revision":1,"role":"context"})", AppIcon::EventNote},
      {R"({"unit":"schedule","id":"s","revision":1,"role":"context"})", AppIcon::Calendar},
      {R"({"unit":"entry","id":"x","revision":1,"unavailableReason":"legacy_navigation_target_unavailable","role":"quote"})",
       AppIcon::LinkOff},
  };
  Json record = parse(kEntry);
  record["kind"] = "reference";
  record["evidence"] = Json::array();
  for (const auto& source : sources) {
    record["evidence"].push_back(parse(source.source));
  }
  const std::string text = record.dump();
  showRecord(text.c_str(), versionPage(2));
  // The sources lie inside the material information, which starts closed, so it is opened before
  // their pictures are examined.
  auto* information = find<CollapsibleSection>("diary-reader-material-info");
  ASSERT_NE(information, nullptr);
  QTest::mouseClick(information->toggle(), Qt::LeftButton);
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    SCOPED_TRACE(sources[i].source);
    // The rows are numbered in the order of the evidence list, so the index into the table also
    // finds the row.
    QWidget* row = find(QStringLiteral("diary-reader-source-evidence-") + QString::number(i));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(test_support::showsIcon(test_support::leadingPicture(row), sources[i].icon));
  }
}

// Every picture the reading pane names is the kit's own shape for it: the
// metadata sections and evidence rows, the version history, the related lists
// and their turning arrows, the material's kind, the source tiles and the
// freshness buttons, in both themes and at both widths.
TEST_F(ReaderViewTest, EachPlaceOfTheReadingPaneDrawsTheIconItNames) {
  Json record = parse(kEntry);
  record["kind"] = "reference";
  const std::string text = record.dump();
  // The shown one of the widgets of that key or section title: the body keeps
  // none of those it made before.
  const auto visibleNamed = [this](const char* key) -> QWidget* {
    for (auto* widget : view->findChildren<QWidget*>(QString::fromUtf8(key))) {
      if (widget->isVisibleTo(view.get()))
        return widget;
    }
    return nullptr;
  };
  const auto visibleSection = [this](const char* title) -> AppSection* {
    for (auto* section : view->findChildren<AppSection*>()) {
      if (section->titleLabel()->text() == QString::fromUtf8(title) && section->isVisibleTo(view.get()))
        return section;
    }
    return nullptr;
  };
  // Whether a place shows the icon: a section's heading by the kit's id, a
  // button or a row's leading picture by its drawn shape.
  const auto sectionShows = [visibleSection](const char* title) {
    return [visibleSection, title](AppIcon expected) {
      AppSection* section = visibleSection(title);
      return section != nullptr && section->icon() == expected;
    };
  };
  const auto buttonShows = [this](const char* key) {
    return [this, key](AppIcon expected) {
      auto* button = find<QAbstractButton>(key);
      return button != nullptr && test_support::showsIcon(button->icon(), expected);
    };
  };
  // Takes a way of finding the row instead of the row itself, since each of the four rounds below
  // has rows of its own. No row means the check fails.
  const auto rowShows = [this](std::function<QWidget*()> row) {
    return [row](AppIcon expected) {
      QWidget* found = row();
      return found != nullptr && test_support::showsIcon(test_support::leadingPicture(found), expected);
    };
  };
  // Related rows are found by the common start of their object names and by the start of their
  // spoken name, which is the title.
  const auto relatedRow = [this](const char* title) {
    return [this, title]() -> QWidget* {
      for (auto* tile : view->findChildren<AppPanelListTile*>()) {
        if (tile->objectName().startsWith(QStringLiteral("diary-related-")) &&
            tile->spokenName().startsWith(QString::fromUtf8(title)))
          return tile;
      }
      return nullptr;
    };
  };
  // One entry for each place with its expected icon and the check that looks there. Icons that
  // depend on the unit are taken from diary_icons::unit, so the table follows that mapping.
  const struct {
    const char* place;
    AppIcon icon;
    std::function<bool(AppIcon)> shows;
  } places[] = {
      {"문서 메타데이터", AppIcon::Tune, sectionShows("문서 메타데이터")},
      {"직접 관계", AppIcon::Group, sectionShows("직접 관계")},
      {"연결", AppIcon::Link, sectionShows("연결")},
      {"근거", AppIcon::FormatQuote, sectionShows("근거")},
      {"evidence row", AppIcon::FormatQuote, rowShows([this]() -> QWidget* {
         QWidget* metadata = find("diary-record-metadata");
         return metadata != nullptr ? metadata->findChild<AppPanelListTile*>() : nullptr;
       })},
      {"버전 이력", AppIcon::History,
       [visibleNamed](AppIcon expected) {
         auto* history = qobject_cast<CollapsibleSection*>(visibleNamed("diary-version-history"));
         return history != nullptr && history->icon() == expected &&
                test_support::showsIcon(history->toggle()->icon(), expected);
       }},
      {"version open", AppIcon::OpenInBrowser, buttonShows("diary-version-open-1")},
      {"version restore", AppIcon::History, buttonShows("diary-version-restore-1")},
      {"참조하는 기록", AppIcon::AccountTree, sectionShows("참조하는 기록")},
      {"관련 기록", AppIcon::AccountTree, sectionShows("관련 기록")},
      {"incoming related row", AppIcon::ArrowTurnLeft, rowShows(relatedRow("회의"))},
      {"outgoing related row", AppIcon::ArrowTurnRight, rowShows(relatedRow("배경"))},
      {"관련 기록 더 보기", AppIcon::ExpandMore, buttonShows("diary-reader-related-more")},
      {"현재 정본 열기", AppIcon::OpenInBrowser, buttonShows("diary-reader-current-canonical")},
      {"자료 종류", diary_icons::unit(QStringLiteral("entry")), sectionShows("자료 종류")},
      {"source tile", diary_icons::unit(QStringLiteral("entry")),
       rowShows([this] { return find("diary-reader-source-evidence-0"); })},
      {"연결 정보", AppIcon::Info, buttonShows("diary-reader-source-info-evidence-0")},
      {"다시 확인", AppIcon::Checklist, buttonShows("diary-source-check-evidence-0")},
      {"원본 변경 비교", AppIcon::Compare, buttonShows("diary-source-compare-evidence-0")},
  };
  for (const QSize size : {QSize(1200, 900), QSize(700, 900)}) {
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      const bool light = brightness == Brightness::Light;
      SCOPED_TRACE(std::to_string(size.width()) + (light ? " light" : " dark"));
      // Replaces the fixture's related records just before the record opens. Both directions are
      // needed for the two arrows, and both items are plain links with titles that no other row
      // uses.
      showRecord(text.c_str(), versionPage(2), brightness, size, [this] {
        api->answerAlways(QStringLiteral("listRelated"),
                          parse(R"({"dataRevision":3,"totalCount":42,"nextCursor":"n","items":[
                        {"unit":"event","id":"v","revision":1,"title":"회의","direction":"incoming","via":"link","relation":"context"},
                        {"unit":"entry","id":"c","revision":1,"title":"배경","direction":"outgoing","via":"link","relation":"context"}]})"));
      });
      QTest::mouseClick(find<QToolButton>("diary-reader-info"), Qt::LeftButton);
      ASSERT_TRUE(waitUntil([&] { return find("diary-record-metadata") != nullptr; }));
      auto* history = find<CollapsibleSection>("diary-version-history");
      ASSERT_NE(history, nullptr);
      QTest::mouseClick(history->toggle(), Qt::LeftButton);
      // Opening the section can cause a rebuild, so the history is looked up again on each try
      // instead of asking the widget that was clicked.
      ASSERT_TRUE(waitUntil([&] {
        auto* again = find<CollapsibleSection>("diary-version-history");
        return again != nullptr && again->isExpanded();
      }));
      // The check has to have run: the button for comparing the texts and the words for checking
      // again belong to a source that has a result.
      QTest::mouseClick(find<QPushButton>("diary-source-check-evidence-0"), Qt::LeftButton);
      auto* freshness = find<RecordSourceFreshnessView>("diary-source-freshness-evidence-0");
      ASSERT_NE(freshness, nullptr);
      ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult; }));
      test_support::processEventsFor(std::chrono::milliseconds(30));
      auto* material = find<CollapsibleSection>("diary-reader-material-info");
      ASSERT_NE(material, nullptr);
      material->setExpanded(true);
      test_support::processEventsFor(std::chrono::milliseconds(20));
      for (const auto& place : places) {
        EXPECT_TRUE(place.shows(place.icon)) << place.place;
      }
      auto* scroll = find<QScrollArea>("diary-reader-scroll");
      ASSERT_NE(scroll, nullptr);
      // Only the narrow pictures get a width in their name, so the two sizes do not overwrite each
      // other.
      const QString width = size.width() == 700 ? QStringLiteral("-700") : QString();
      const struct {
        const char* name;
        std::function<QWidget*()> part;
        // How many pixels of the page to show above the part, so the picture includes some of what
        // stands before it.
        int above;
      } parts[] = {
          {"metadata", [&] { return find("diary-record-metadata"); }, 0},
          {"history", [&] { return visibleNamed("diary-version-history"); }, 0},
          {"sources", [&] { return find("diary-source-freshness-evidence-0"); }, 160},
          {"related", [&] { return visibleSection("참조하는 기록"); }, 40},
      };
      for (const auto& [name, part, above] : parts) {
        QWidget* shownPart = part();
        ASSERT_NE(shownPart, nullptr) << name;
        const int top = shownPart->mapTo(scroll->widget(), QPoint(0, 0)).y() - above;
        // Near the top of the page the extra space above could make the value negative, hence the
        // lower limit.
        scroll->verticalScrollBar()->setValue(std::max(0, top));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        test_support::saveScreenshot(view.get(), QStringLiteral("reader-icons-") + QString::fromUtf8(name) + width +
                                                     (light ? QStringLiteral("-light") : QStringLiteral("-dark")));
      }
    }
  }
}

// A cited source's "연결 정보" opened by key, and a refresh brings a newer
// revision while its dialog is read: the dialog stays open, and the window's
// keyboard stays on the button that opened it, made anew with the body, so
// that it is back there once the dialog closes.
TEST_F(ReaderViewTest, TheSourceInformationsButtonKeepsTheKeyboardThroughARefresh) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    showRecord(longEntry().c_str(), versionPage(2), brightness, QSize(1200, 600));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    auto* information = find<CollapsibleSection>("diary-reader-material-info");
    ASSERT_NE(information, nullptr);
    QTest::mouseClick(information->toggle(), Qt::LeftButton);
    auto* info = find<QToolButton>("diary-reader-source-info-evidence-0");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->toolTip(), QStringLiteral("연결 정보"));
    info->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == info; }));
    QTest::keyClick(info, Qt::Key_Space);
    // Watched, because the refresh below could delete the dialog together with the body it was
    // opened from.
    QPointer<QWidget> dialog;
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == u"diary-reader-source-info" && top->isVisible())
          dialog = top;
      }
      // The dialog must be the active window, not just visible, so the refresh happens while the
      // keyboard is really in it.
      return dialog && QApplication::activeWindow() == dialog;
    }));
    test_support::saveScreenshot(
        dialog, QStringLiteral("reader-source-info-open-") +
                    (brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark")));

    Json changed = parse(longEntry().c_str());
    changed["revision"] = 3;
    api->answerWith(QStringLiteral("getEntry"), [changed](const Json& args) -> Json {
      if (args.at(0) == changed.at("id"))
        return changed;
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", "출처"}, {"body", "x"}};
    });
    api->answerAlways(QStringLiteral("listVersions"), versionPage(3));
    // Turns null when the old body is deleted. Without that proof the focus check would also pass
    // if nothing had been rebuilt.
    QPointer<QWidget> before = info;
    view->state().reloadShown();
    ASSERT_TRUE(waitUntil([&] {
      return !view->state().readerLoading && !view->state().versionsLoading && !view->state().relatedLoading;
    }));
    test_support::processEventsFor(std::chrono::milliseconds(40));
    ASSERT_EQ(view->state().openRecord->revision(), 3);
    EXPECT_FALSE(before) << "the body was not made anew";
    EXPECT_TRUE(dialog && dialog->isVisible());
    // The focus the workspace window remembers for itself. The application's focus widget is in
    // the dialog at this time and would say nothing about the button.
    QWidget* kept = view->focusWidget();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->objectName(), QStringLiteral("diary-reader-source-info-evidence-0"));
    EXPECT_TRUE(kept->isVisible());

    ASSERT_TRUE(dialog);
    // Closes the dialog by key. After that the application's focus has to return to the button in
    // the new body, which is asked for once the window is active again.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-reader-source-info-evidence-0"));
    view.reset();
  }
}

// A later related page makes the body anew: the keyboard on the material
// information's toggle, a related row or a link's row stays on the control
// that stands in its place.
TEST_F(ReaderViewTest, ControlsOfTheBodyKeepTheKeyboardWhenTheBodyIsMadeAnew) {
  const std::string record = longEntry();
  showRecord(record.c_str(), versionPage(2), Brightness::Light, QSize(1200, 600));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  // Finds a row that can be opened by words in its spoken name. It runs again after each rebuild
  // to get the row standing in the same place.
  const auto tileReading = [this](const QString& words) -> QWidget* {
    for (auto* tile : view->findChildren<AppPanelListTile*>()) {
      if (tile->tappable() && tile->spokenName().contains(words))
        return tile;
    }
    return nullptr;
  };
  const std::vector<std::pair<const char*, std::function<QWidget*()>>> cases = {
      {"material toggle",
       [this]() -> QWidget* {
         auto* section = find<CollapsibleSection>("diary-reader-material-info");
         return section != nullptr ? section->toggle() : nullptr;
       }},
      {"related row", [&] { return tileReading(QStringLiteral("회의")); }},
      {"link row", [&] { return tileReading(QStringLiteral("원문 연결")); }},
  };
  // Grows by one each round, so the total of related records goes from 42 to 43, 45 and 48. It
  // differs from the last each time, which gives the body a reason to be made anew.
  int round = 0;
  for (const auto& [name, control] : cases) {
    QPointer<QWidget> before = control();
    ASSERT_NE(before, nullptr) << name;
    before->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; })) << name;
    // A copy is changed and put back whole, followed by the change signal. This stands in for a
    // later page arriving without involving the API.
    DiaryPage page = *view->state().relatedPage;
    page.totalCount += ++round;
    view->state().relatedPage = page;
    view->state().notifyChanged();
    // The old control must really be deleted; only then is the focus on its successor a result of
    // the reader restoring it.
    ASSERT_TRUE(waitUntil([&] { return before.isNull(); })) << name << ": the body was not made anew";
    test_support::processEventsFor(std::chrono::milliseconds(20));
    QWidget* again = control();
    ASSERT_NE(again, nullptr) << name;
    EXPECT_EQ(QApplication::focusWidget(), again) << name;
  }
}

// The comparison fits the window it opens over, follows it when it is
// resized, and stacks its two texts once it is too narrow for both.
TEST_F(ReaderViewTest, TheComparisonFollowsTheWindowsSize) {
  showRecord(kEntry, versionPage(2), Brightness::Dark, QSize(700, 500));
  QTest::mouseClick(find<QPushButton>("diary-source-check-evidence-0"), Qt::LeftButton);
  auto* freshness = find<RecordSourceFreshnessView>("diary-source-freshness-evidence-0");
  ASSERT_NE(freshness, nullptr);
  ASSERT_TRUE(waitUntil([&] { return freshness->state()->hasResult; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  auto* compare = find<QPushButton>("diary-source-compare-evidence-0");
  ASSERT_NE(compare, nullptr);
  QTest::mouseClick(compare, Qt::LeftButton);
  // The comparison is opened from the freshness view and asked for there. It needs the result
  // waited for above, as the compare button comes with it.
  ASSERT_TRUE(waitUntil([&] { return freshness->comparison() && freshness->comparison()->isVisible(); }));
  QPointer<QDialog> dialog = freshness->comparison();
  struct Case {
    QSize window;
    bool sideBySide;
  };
  // From narrow to wide and back to narrow, with the same dialog throughout, so the arrangement
  // has to change in both directions.
  for (const Case& c : {Case{QSize(700, 500), false}, Case{QSize(1400, 1000), true}, Case{QSize(720, 560), false}}) {
    view->resize(c.window);
    test_support::processEventsFor(std::chrono::milliseconds(40));
    ASSERT_TRUE(dialog);
    // The dialog is never wider than 960 nor taller than 820, and never larger than its window: at
    // 700 by 500 the window sets both limits, at 1400 by 1000 the fixed ones do.
    EXPECT_LE(dialog->width(), std::min(960, c.window.width())) << c.window.width();
    EXPECT_LE(dialog->height(), std::min(820, c.window.height())) << c.window.width();
    // Both rectangles are in screen coordinates, as both are windows. Two pixels in all are
    // allowed for halving odd sizes.
    const QPoint centre = view->geometry().center() - dialog->geometry().center();
    EXPECT_LE(centre.manhattanLength(), 2) << c.window.width();
    auto* old = dialog->findChild<QWidget*>(QStringLiteral("diary-source-old-text-evidence-0"));
    auto* now = dialog->findChild<QWidget*>(QStringLiteral("diary-source-current-text-evidence-0"));
    ASSERT_TRUE(old && now);
    // Both texts are measured within the dialog, whatever containers lie between. Side by side
    // means the same top and the current text further right; stacked means different tops and the
    // current text not further right.
    const QPoint oldAt = old->mapTo(dialog, QPoint());
    const QPoint nowAt = now->mapTo(dialog, QPoint());
    EXPECT_EQ(nowAt.y() == oldAt.y(), c.sideBySide) << c.window.width();
    EXPECT_EQ(nowAt.x() > oldAt.x(), c.sideBySide) << c.window.width();
  }
  dialog->close();
}

// The first related page arrives after the user opened the material
// information, went down to a cited source with the keyboard and opened its
// "연결 정보": the section and the dialog stay open, the source keeps the
// window's keyboard and the pane its place.
TEST_F(ReaderViewTest, TheFirstRelatedPageKeepsTheOpenSectionsTheFocusAndThePlace) {
  const std::string record = longEntry();
  // The related records are held back before the record opens. showRecord accepts the held request
  // as settled, so it returns with that load still pending.
  showRecord(record.c_str(), versionPage(2), Brightness::Light, QSize(1200, 600),
             [this] { api->holdAgain(QStringLiteral("listRelated")); });
  ASSERT_TRUE(view->state().relatedLoading);
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  auto* information = find<CollapsibleSection>("diary-reader-material-info");
  ASSERT_NE(information, nullptr);
  QTest::mouseClick(information->toggle(), Qt::LeftButton);
  ASSERT_TRUE(information->isExpanded());
  auto* source = find<QWidget>("diary-reader-source-evidence-0");
  ASSERT_NE(source, nullptr);
  source->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == source; }));
  auto* scroll = find<QScrollArea>("diary-reader-scroll");
  QScrollBar* bar = scroll->verticalScrollBar();
  // Puts the source 100 pixels below the top of the pane, so there is content above it that could
  // grow or shrink and push it away.
  bar->setValue(source->mapTo(scroll->widget(), QPoint()).y() - 100);
  test_support::processEventsFor(std::chrono::milliseconds(20));
  const int place = bar->value();
  ASSERT_GT(place, 0) << "the source is out of the first screen";
  // Where the source stands on screen. The bar's value alone would not show that content above it
  // changed its height.
  const int before = source->mapTo(scroll->viewport(), QPoint()).y();
  QToolButton* info = nullptr;
  for (QToolButton* button : source->findChildren<QToolButton*>()) {
    if (button->toolTip() == u"연결 정보")
      info = button;
  }
  ASSERT_NE(info, nullptr);
  QTest::mouseClick(info, Qt::LeftButton);
  QPointer<QWidget> dialog;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == u"diary-reader-source-info" && top->isVisible())
        dialog = top;
    }
    return dialog && QApplication::activeWindow() == dialog;
  }));
  // The click moved the focus, so it is set back to the source within the workspace window. The
  // dialog stays the active window, which is why the window's own focus widget is asked and not
  // the application's.
  source->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(view->focusWidget(), source);

  // The first page arrives now, with a single item and no cursor. It changes the body from waiting
  // to filled, which is what makes it anew.
  ASSERT_TRUE(
      api->answer(QStringLiteral("listRelated"), parse(R"({"dataRevision":3,"totalCount":1,"nextCursor":null,"items":[
                            {"unit":"entry","id":"b","revision":1,"title":"출처 문서","direction":"outgoing","via":"evidence","role":"quote"}]})")));
  ASSERT_TRUE(waitUntil([&] { return !view->state().relatedLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(30));

  information = find<CollapsibleSection>("diary-reader-material-info");
  ASSERT_NE(information, nullptr);
  EXPECT_TRUE(information->isExpanded());
  EXPECT_TRUE(dialog && dialog->isVisible());
  ASSERT_NE(view->focusWidget(), nullptr);
  EXPECT_EQ(view->focusWidget()->objectName(), QStringLiteral("diary-reader-source-evidence-0"));
  EXPECT_EQ(bar->value(), place);
  source = find<QWidget>("diary-reader-source-evidence-0");
  ASSERT_NE(source, nullptr);
  // The bar kept its value and the new source row stands at the same height, so for the user
  // nothing has moved.
  EXPECT_NEAR(source->mapTo(scroll->viewport(), QPoint()).y(), before, 2);
  if (dialog)
    dialog->close();
}

// Goes through the displays that take the place of a body: a deleted version, a link that cannot
// be followed, and a file.
TEST_F(ReaderViewTest, FallbackDisplays) {
  // The delete operation marks the snapshot as a deletion. It is still an answer with an id, so
  // the display can name the record and its current version.
  showRecord(R"({"id":"a","revision":3,"operation":"delete","title":"지움"})", versionPage(3));
  EXPECT_TRUE(texts().contains(QStringLiteral("삭제된 기록")));
  EXPECT_TRUE(
      texts().contains(QStringLiteral("선택한 스냅샷은 삭제 버전입니다. 이력에서 다른 스냅샷을 열 수 있습니다.")));
  EXPECT_EQ(find<ElidedText>("diary-missing-record-id")->text(), QStringLiteral("ID a · 현재 버전 3"));
  EXPECT_TRUE(shown("diary-reader-back-to-list"));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("reader-missing-deleted"));

  view->state().openTarget(
      DiaryNavigationTarget(QStringLiteral("entry"), QString(),
                            {.line = 3,
                             .endLine = 7,
                             .unavailableReason = QStringLiteral("legacy_navigation_revision_ambiguous"),
                             .syntheticId = true}));
  ASSERT_TRUE(waitUntil([&] { return find("diary-unavailable-target-id") != nullptr; }));
  EXPECT_EQ(find<ElidedText>("diary-unavailable-target-id")->text(),
            QStringLiteral("ID 식별자 없음 · 요청 범위 3–7행"));

  // Files never open from the workspace; a restored asset tab shows only the notice.
  view->state().selectedTab = DiaryNavigationTarget(QStringLiteral("asset"), QStringLiteral("f"));
  // Even with the loading flag set, the notice must show and not a loading display. The flag is
  // cleared by hand at the end, as no load is running that would do so.
  view->state().readerLoading = true;
  view->state().notifyChanged();
  EXPECT_TRUE(shown("diary-files-suspended"));
  view->state().readerLoading = false;
}

// The header's controls as the reader shows them: the action bar's buttons
// are icons whose tooltip and spoken name are their labels, on a tinted strip
// with a line above and below; the editability chip carries a pencil or a
// lock; "목차로" is a tonal button with the list icon. Pictured in both
// themes, wide and narrow.
TEST_F(ReaderViewTest, TheHeaderShowsIconButtonsOnATintedStripAndAChipWithItsIcon) {
  // The expected label serves twice, as tooltip and as spoken name, since a button that shows only
  // an icon has no visible words.
  const struct {
    const char* key;
    QString label;
    AppIcon icon;
  } buttons[] = {
      {"diary-toggle-favorite", QStringLiteral("즐겨찾기"), AppIcon::Star},
      {"diary-reader-find", QStringLiteral("문서에서 찾기"), AppIcon::Search},
      {"diary-reader-toc", QStringLiteral("문서 목차"), AppIcon::List},
      {"diary-reader-settings", QStringLiteral("읽기 설정"), AppIcon::Tune},
      {"diary-reader-history", QStringLiteral("변경 이력"), AppIcon::History},
      {"diary-reader-info", QStringLiteral("기록 정보"), AppIcon::Info},
      {"diary-reader-edit", QStringLiteral("편집"), AppIcon::Edit},
      {"diary-reader-actions", QStringLiteral("더 보기"), AppIcon::More},
  };
  // The strip's colour inside, the page's just above it, and its first and
  // last rows, read at its right end, clear of its buttons.
  const auto stripColours = [this] {
    QWidget* bar = find("diary-reader-actions-bar");
    QWidget* page = find<QScrollArea>("diary-reader-scroll")->widget();
    const QImage shot = page->grab().toImage();
    const QRect r(bar->mapTo(page, QPoint(0, 0)), bar->size());
    const int x = r.right() - 2;
    return std::array<QColor, 4>{shot.pixelColor(x, r.center().y()), shot.pixelColor(x, r.top() - 4),
                                 shot.pixelColor(x, r.top()), shot.pixelColor(x, r.bottom())};
  };
  // The icon is a separate box beside the label, so it is looked for under the label's parent.
  // Without a visible box the result is empty, which compares unequal to any icon.
  const auto chipIcon = [this]() -> std::optional<AppIcon> {
    auto* chip = find<QLabel>("diary-reader-editability");
    auto* box = chip != nullptr ? chip->parentWidget()->findChild<AppIconBox*>() : nullptr;
    return box != nullptr && box->isVisibleTo(view.get()) ? std::optional<AppIcon>(box->icon()) : std::nullopt;
  };
  for (const QSize size : {QSize(1200, 900), QSize(700, 900)}) {
    SCOPED_TRACE(size.width());
    showRecord(kEntry, versionPage(2), Brightness::Light, size);
    for (const auto& b : buttons) {
      auto* button = find<QToolButton>(b.key);
      ASSERT_NE(button, nullptr) << b.key;
      EXPECT_TRUE(test_support::showsIcon(button->icon(), b.icon)) << b.key;
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << b.key;
      EXPECT_EQ(button->toolTip(), b.label) << b.key;
      EXPECT_EQ(button->accessibleName(), b.label) << b.key;
    }
    auto* contents = find<QPushButton>("diary-reader-contents-return");
    ASSERT_NE(contents, nullptr);
    EXPECT_TRUE(contents->isVisibleTo(view.get()));
    EXPECT_EQ(contents->text(), QStringLiteral("목차로"));
    EXPECT_EQ(contents->property("appButton").toString(), QStringLiteral("tonal"));
    EXPECT_TRUE(test_support::showsIcon(contents->icon(), AppIcon::List));
    EXPECT_EQ(find<QLabel>("diary-reader-editability")->text(), QStringLiteral("편집 가능"));
    EXPECT_EQ(chipIcon(), std::optional<AppIcon>(AppIcon::Edit));
    // The theme is changed on the open workspace without opening the record again, so the strip
    // also has to take up the new colours.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      AppDesign::install(view.get(), AppDesign::theme(brightness));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      const auto [inside, page, top, bottom] = stripColours();
      const bool light = brightness == Brightness::Light;
      // The distances ask only for a visible difference and name no colour, so the theme may
      // change its shades. The lines are compared with the strip's inside, not with the page.
      EXPECT_GT(test_support::colourDistance(inside, page), 10) << light << " the strip is not tinted";
      EXPECT_GT(test_support::colourDistance(top, inside), 10) << light << " no line above the strip";
      EXPECT_GT(test_support::colourDistance(bottom, inside), 10) << light << " no line below the strip";
    }
    test_support::saveInBothThemes(
        view.get(), find("diary-reader"),
        size.width() < 1000 ? QStringLiteral("reader-header-narrow") : QStringLiteral("reader-header-wide"));
  }
  // A revision that is not the current one reads "읽기 전용" with a lock.
  showRecord(kEntry, versionPage(5));
  EXPECT_EQ(find<QLabel>("diary-reader-editability")->text(), QStringLiteral("읽기 전용"));
  EXPECT_EQ(chipIcon(), std::optional<AppIcon>(AppIcon::Lock));
}

// The record details' tile carries the info icon before its title; the
// missing record's page shows a page with a magnifier, a deleted one a bin.
TEST_F(ReaderViewTest, TheDetailsTileAndTheMissingRecordShowTheirIcons) {
  showRecord(kEntry, versionPage(2));
  auto* details = find<CollapsibleSection>("diary-record-details-entry-a-2");
  ASSERT_NE(details, nullptr);
  // Checked as the section's stated icon and again as the shape drawn on its toggle, since either
  // could be right without the other.
  EXPECT_EQ(details->icon(), std::optional<AppIcon>(AppIcon::Info));
  EXPECT_TRUE(test_support::showsIcon(details->toggle()->icon(), AppIcon::Info));
  QTest::mouseClick(details->toggle(), Qt::LeftButton);
  EXPECT_TRUE(details->isExpanded());
  EXPECT_TRUE(view->state().detailsExpanded);
  test_support::saveInBothThemes(view.get(), find("diary-record-details-entry-a-2"),
                                 QStringLiteral("reader-details-tile"));

  // "null" stands for a vault that has no such record; the other is a record whose last operation
  // was a deletion. Both end in the same display and differ only in the icon.
  const struct {
    const char* record;
    std::int64_t current;
    AppIcon icon;
  } missing[] = {
      {"null", 2, AppIcon::FindInPage},
      {R"({"id":"a","revision":3,"operation":"delete","title":"지움"})", 3, AppIcon::Delete},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.record);
    api = std::make_shared<FakeDiaryApi>();
    // showRecord reads the id out of the record it is given, and a JSON null has none, so this
    // case sets up its answers and opens the entry itself.
    if (std::string_view(m.record) == "null") {
      api->answerAlways(QStringLiteral("state"), stateAnswer());
      api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"a"}));
      api->answerAlways(QStringLiteral("getEntry"), Json(nullptr));
      api->answerAlways(QStringLiteral("listVersions"), versionPage(m.current));
      api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
      view.reset(new DiaryWorkspace(parameters()));
      AppDesign::install(view.get(), AppDesign::theme(Brightness::Light));
      view->resize(1200, 900);
      view->show();
      ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
      view->state().openTarget(entry("a"));
      // Waits for the display and for the versions, as the missing-record view is made again when
      // the history arrives and a widget fetched before that could be gone.
      ASSERT_TRUE(waitUntil([&] { return shown("diary-missing-record") && !view->state().versionsLoading; }));
    } else {
      showRecord(m.record, versionPage(m.current));
    }
    auto* section = find("diary-missing-record")->findChild<AppSection*>();
    ASSERT_NE(section, nullptr);
    auto* box = section->findChild<AppIconBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), m.icon);
    EXPECT_TRUE(box->isVisibleTo(view.get()));
    if (m.icon == AppIcon::FindInPage)
      test_support::saveInBothThemes(view.get(), find("diary-missing-record"),
                                     QStringLiteral("reader-missing-current"));
  }
}

// The overflow menu and the font size's drop-down opened while the versions
// are on their way stay open as the header is made anew under them when the
// versions arrive; the overflow menu's items follow the record, which turned
// editable, and what the user then chooses acts.
TEST_F(ReaderViewTest, TheHeadersMenusStayOpenWhileTheVersionsArrive) {
  const char* diary = R"({"id":"a","revision":2,"kind":"diary","title":"일기","body":"# 일기\n본문"})";
  const auto actionTexts = [](const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
      texts << action->text();
    return texts;
  };
  // The entry to choose is given by its text in one menu and by its object name in the other; the
  // comparison below accepts either.
  const struct {
    const char* name;
    const char* button;
    QString choose;
  } cases[] = {
      {"overflow menu", "diary-reader-actions", QStringLiteral("이 기록에서 계획 만들기")},
      {"font size", "diary-font-size-picker", QStringLiteral("diary-font-size-18")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api = std::make_shared<FakeDiaryApi>();
    showRecord(diary, versionPage(2));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
    // The record opened again, its versions held back: it reads "읽기 전용".
    view->state().openTarget(entry("c"));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading && !view->state().versionsLoading; }));
    // Held after another record was opened, so that reopening "a" has to ask for its versions
    // again and stays read-only until they come.
    api->holdAgain(QStringLiteral("listVersions"));
    view->state().openTarget(entry("a"));
    ASSERT_TRUE(api->waitForHeld(QStringLiteral("listVersions")));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading && find(c.button) != nullptr; }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_EQ(find<QLabel>("diary-reader-editability")->text(), QStringLiteral("읽기 전용"));
    std::optional<bool> scheduleCaptured;
    // Stands in for the write action and notes which kind was asked for. The optional stays empty
    // if it is never called, which differs from a call with false.
    view->state().readerWriteActions.captureFromRecord = [&](const DiaryRecord&, bool schedule) {
      scheduleCaptured = schedule;
    };
    // Setting the action alone informs nobody; the signal lets the reader offer it in the menu.
    view->state().notifyChanged();

    QPointer<QMenu> opened;
    QStringList before;
    QStringList after;
    bool openAfter = false;
    // An open menu can keep the event handling to itself until it closes, so the code after the
    // key press might not run in time. This timer goes on firing meanwhile and does the work while
    // the menu is open.
    auto* poll = new QTimer(view.get());
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || !menu->isVisible())
        return;
      // Stopped first: the waits below run the event loop, and another timeout would start the
      // same steps again in the middle of them.
      poll->stop();
      opened = menu;
      before = actionTexts(menu);
      // The versions arrive now, under the open menu, which is the moment the test is about.
      api->answer(QStringLiteral("listVersions"), versionPage(2));
      waitUntil([&] { return !view->state().versionsLoading; });
      test_support::processEventsFor(std::chrono::milliseconds(50));
      // Must be the same menu, still visible and still the active popup. A closed one replaced by
      // a new menu would not count.
      openAfter = opened && QApplication::activePopupWidget() == opened.data() && opened->isVisible();
      if (!openAfter)
        return;
      after = actionTexts(opened);
      const auto chosen = [&] {
        const QAction* active = opened->activeAction();
        return active != nullptr && (active->objectName() == c.choose || active->text() == c.choose);
      };
      // Goes down until the wanted entry is active, at most one press more than there are entries,
      // so a missing entry cannot keep the loop running.
      for (int i = 0; i <= opened->actions().size() && !chosen(); ++i)
        QTest::keyClick(opened, Qt::Key_Down);
      // When the entry was not reached, Escape closes the menu instead, so the wait for the popup
      // to go can end and the checks below report the failure.
      QTest::keyClick(opened, chosen() ? Qt::Key_Return : Qt::Key_Escape);
    });
    poll->start(10);
    auto* button = find<QToolButton>(c.button);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button; }));
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    delete poll;
    test_support::processEventsFor(std::chrono::milliseconds(30));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(openAfter) << "the menu closed when the versions arrived";
    EXPECT_EQ(find<QLabel>("diary-reader-editability")->text(), QStringLiteral("편집 가능"));
    if (std::string_view(c.button) == "diary-reader-actions") {
      // While read-only the menu offers opening the current version and no deletion. Once the
      // versions show that this is the current one, the first entry goes and deletion is added, in
      // the menu that is already open.
      EXPECT_EQ(before, (QStringList{QStringLiteral("현재 버전 열기"), QStringLiteral("이 기록에서 이벤트 만들기"),
                                     QStringLiteral("이 기록에서 계획 만들기")}));
      EXPECT_EQ(after, (QStringList{QStringLiteral("이 기록에서 이벤트 만들기"),
                                    QStringLiteral("이 기록에서 계획 만들기"), QStringLiteral("삭제")}));
      // True means a schedule was asked for, not an event, so the key acted on the entry that was
      // chosen after the menu's items had changed.
      EXPECT_EQ(scheduleCaptured, std::optional<bool>(true));
    } else {
      EXPECT_EQ(after, before);
      EXPECT_TRUE(waitUntil([&] { return view->state().readerPreferences.fontSize() == 18; }));
    }
    // The keyboard is back on the button that opened the menu, made anew.
    EXPECT_TRUE(waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && focus->objectName() == QLatin1String(c.button) && focus->isVisible();
    })) << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString()
                                                   : std::string("nothing"));
    view.reset();
  }
}

// "목록으로 돌아가기" pressed by key shows the screen behind the reader and
// hands it the keyboard, from each display that offers the button.
TEST_F(ReaderViewTest, BackToTheListByKeyHandsTheKeyboardToTheList) {
  // Three ways to end in a display with the button. The unavailable link needs no answer from the
  // API, since the reason already comes with its target.
  const struct {
    const char* name;
    std::function<void(FakeDiaryApi&)> answer;
    DiaryNavigationTarget target;
    const char* display;
  } cases[] = {
      {"missing record", [](FakeDiaryApi& a) { a.answerAlways(QStringLiteral("getEntry"), Json(nullptr)); },
       entry("e1"), "diary-missing-record"},
      {"failed read",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("getEntry"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
       },
       entry("e1"), "diary-record-failed"},
      {"unavailable link", [](FakeDiaryApi&) {},
       DiaryNavigationTarget(QStringLiteral("entry"), QStringLiteral("old"),
                             {.unavailableReason = QStringLiteral("legacy_navigation_revision_deleted")}),
       "diary-unavailable-target"},
  };
  for (const auto& c : cases) {
    for (const Look& look : bothLooks()) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(look.size.width()));
      api = std::make_shared<FakeDiaryApi>();
      api->answerAlways(QStringLiteral("state"), stateAnswer());
      api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2"}, 3, "c2"));
      api->answerAlways(QStringLiteral("listRecentUpdates"), pageAnswer({}));
      api->answerAlways(QStringLiteral("listVersions"), versionPage(2));
      api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
      // Runs after the common answers and before the workspace is made; it sets how getEntry
      // behaves in this case.
      c.answer(*api);
      view.reset(new DiaryWorkspace(parameters()));
      AppDesign::install(view.get(), AppDesign::theme(look.brightness));
      view->resize(look.size);
      view->show();
      view->activateWindow();
      ASSERT_TRUE(waitUntil([&] { return !view->state().opening && view->isActiveWindow(); }));
      DiaryWorkspaceState& state = view->state();
      // The wiki list is opened and loaded first, so that there is a screen behind the reader to
      // go back to.
      state.openScreen(DiaryScreen::wiki);
      ASSERT_TRUE(waitUntil([&] { return !state.contentLoading && state.collectionPage; }));
      state.openTarget(c.target);
      ASSERT_TRUE(waitUntil([&] { return shown(c.display) && !state.readerLoading && !state.versionsLoading; }));
      // Looked for within the display under test, so the button pressed is the one this display
      // offers.
      auto* back = find(c.display)->findChild<QPushButton*>(QStringLiteral("diary-reader-back-to-list"));
      ASSERT_NE(back, nullptr);
      back->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == back; }));
      QTest::keyClick(back, Qt::Key_Space);
      // Back means no tab is selected any more and the list has its page; only then can its
      // controls take the focus.
      ASSERT_TRUE(waitUntil([&] { return !state.selectedTab && !state.contentLoading && state.collectionPage; }));
      QWidget* collection = find("diary-collection-wiki");
      ASSERT_NE(collection, nullptr);
      // The list takes the keyboard, on its first control, and Tab goes on
      // through its controls.
      const auto inTheList = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->isVisible() && collection->isAncestorOf(focus);
      };
      EXPECT_TRUE(waitUntil(inTheList)) << (QApplication::focusWidget() != nullptr
                                                ? QApplication::focusWidget()->objectName().toStdString()
                                                : std::string("nothing"));
      if (QApplication::focusWidget() != nullptr) {
        // The create button is the list's first control. It must carry the ring as well, since the
        // user came by keyboard and has to see where the focus went.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("diary-collection-create"));
        EXPECT_TRUE(focus_ring::showsFocusRing(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(inTheList());
      }
      view.reset();
    }
  }
}

}  // namespace
}  // namespace workspace_test
