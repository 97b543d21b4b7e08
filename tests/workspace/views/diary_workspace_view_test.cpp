/*
 * Drives a live DiaryWorkspace widget over a scripted FakeDiaryApi and checks what a user meets:
 * the face shown, widths and heights, tabs, banner, sheets, and above all where the keyboard
 * stands after a key. A test lays down the api's answers, has the workspace built and shown, and
 * waits until its state has settled. It then acts through keys, the mouse or the state itself, and
 * looks the widgets up by object name. The api and the view are shared through the fixture, so a
 * test that wants fresh answers replaces the api before it shows a workspace. Fields of the state
 * written directly reach the widgets through notifyChanged. A call without an answer stays held,
 * which is how the loading phases are kept still for inspection.
 */
#include <cmath>
#include <functional>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/document_tabs.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/workspace/views/diary_collection_view.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/keyboard_place.h"
#include "tests/support/qt_printers.h"
#include "tests/workspace/workspace_state_fixture.h"
#include "theme_shots.h"
#include "user_input.h"

namespace workspace_test {
namespace {

// Adds a shown workspace to the state fixture. Motion is off while a test runs, so geometry and
// visibility can be read right after a change of state; a test about motion has to switch it on
// itself, and TearDown leaves it on for whatever runs next.
class WorkspaceViewTest : public WorkspaceStateTest {
 protected:
  void SetUp() override { app_motion::setAnimationsEnabled(false); }
  // The view goes while motion is still off, so its destruction starts no animation. It also goes
  // before the base fixture's members, which a derived fixture outlives in no case.
  void TearDown() override {
    view.reset();
    app_motion::setAnimationsEnabled(true);
  }

  // May be called several times in one test, each call replacing the workspace. The new one is
  // built before reset deletes the old one, so for a moment both exist. The size is set before the
  // first show, so the first layout is already the narrow or the wide one that was asked for.
  void show(DiaryWorkspaceParameters parameters, QSize size = QSize(1200, 720),
            Brightness brightness = Brightness::Light) {
    // This widget is not shown and is not the view's parent; it gets the same theme as the view.
    // The workspace itself is made without a parent and is therefore its own window, which is what
    // lets tests activate it and ask isActiveWindow.
    root = std::make_unique<QWidget>();
    AppDesign::install(root.get(), AppDesign::theme(brightness));
    view.reset(new DiaryWorkspace(std::move(parameters)));
    AppDesign::install(view.get(), AppDesign::theme(brightness));
    view->resize(size);
    view->show();
  }

  // Opens an answered local vault in the view.
  void showOpen(QSize size = QSize(1200, 720), Brightness brightness = Brightness::Light) {
    // The answers are laid down before the workspace exists, because it asks for "state" by itself
    // once it is made. Without them the call would be held and the wait below would run out.
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2"}));
    answerRecordsAlways();
    show(parameters(), size, brightness);
    // A failed ASSERT returns from this helper alone, not from the test that called it. A caller
    // that must not go on has to ask HasFatalFailure, as pressEach does after a case's own
    // preparation.
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
  }

  template <typename T = QWidget>
  T* find(const char* key) const {
    // Gives nullptr when no descendant has both this object name and the type T, so a part that
    // may be absent, or that is made late, is checked before use. With the default T any widget of
    // that name matches.
    return view->findChild<T*>(QString::fromLatin1(key));
  }

  // Tells which page of the outer stack is current, by its object name, such as "diary-opening" or
  // "diary-workspace-frame". The stack itself must exist, which holds once show has built the
  // view.
  [[nodiscard]] QString face() const {
    return view->findChild<QStackedWidget*>(QStringLiteral("diary-workspace-faces"))->currentWidget()->objectName();
  }

  // Presses each case's control by Space and by Enter, on a workspace opened
  // anew, and sees where the keyboard lands once the press is done.
  template <typename Self, typename Case, std::size_t N>
  void pressEach(Self& self, const Case (&cases)[N]) {
    // Cases are written against the test's own class, Self. A lambda in a TEST_F body may reach
    // the protected view, api and find through that derived type, but not through a
    // WorkspaceViewTest reference. The array comes by reference so that its length N and its
    // unnamed struct type are deduced.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // Every press gets a new api as well as a new workspace: a case may lay down failing or
        // empty answers in its preparation, and those would otherwise stay for the next key and
        // the next case.
        api = std::make_shared<FakeDiaryApi>();
        showOpen();
        // A widget has the focus in Qt's sense only within the active window, so activation has to
        // be complete before any hasFocus is waited for.
        view->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
        // The preparation is a void function with ASSERTs of its own, which leave only that
        // function. Without the check after it, the press would go on against a workspace that is
        // not in the state the case needs.
        c.before(self);
        if (HasFatalFailure()) {
          return;
        }
        // Looked up after the preparation, since some controls, such as a filter chip or a
        // record's tab, come into being there.
        QWidget* control = c.control(self);
        ASSERT_NE(control, nullptr);
        // The reason matters: focus given as if by Tab is keyboard focus, the kind that shows a
        // ring, and the landing place is expected to keep it so.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
        ASSERT_TRUE(test_support::pressKey(key));
        // First the effect of the press, then the focus. Checked the other way round, the control
        // that is about to go away could still hold the keyboard and be taken for the landing
        // place.
        ASSERT_TRUE(waitUntil([&] { return c.done(self); })) << "key " << key;
        // The focus may move some time after the state has changed, so this waits as well. It
        // needs a focused widget, the case's own place, and an empty text from keyboardPlaceFault.
        // Being an EXPECT, a failure still lets the remaining key and cases run.
        EXPECT_TRUE(waitUntil([&] {
          QWidget* focus = QApplication::focusWidget();
          return focus != nullptr && c.lands(self, focus) && test_support::keyboardPlaceFault(view.get()).isEmpty();
        })) << "key "
            << key << ": " << test_support::keyboardHolder() << " "
            << test_support::keyboardPlaceFault(view.get()).toStdString();
        // Gone before the next round puts another api in the fixture.
        view.reset();
      }
    }
  }

  // Declared before view, so that members destroyed in reverse order take the view down first,
  // even where TearDown has not reset it.
  std::unique_ptr<QWidget> root;
  std::unique_ptr<DiaryWorkspace> view;
};

QString rowKey(const char* id) {
  // Builds the object name of a record's row in the side list from the same key its tab has. For
  // "e1" this is diary-navigation-item-{"unit":"entry","id":"e1"}, so a change to the key's JSON
  // form changes the row names too.
  return QStringLiteral("diary-navigation-item-") + DiaryWorkspaceState::targetTabKey(entry(id));
}

// The workspace holds the keyboard from the start, in a window whose title
// bar has buttons the keyboard reaches first: its shortcuts work at once.
TEST_F(WorkspaceViewTest, AtStartTheWorkspaceHoldsTheKeyboardAndItsShortcutsWorkAtOnce) {
  // Two shortcuts of different kinds. The history below is e1, e2 with index 1, so Alt+Left steps
  // to index 0 and selects e1. Ctrl+F must bring up the find field and also put the keyboard into
  // it.
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<bool(DiaryWorkspace&)> done;
  } cases[] = {
      {"Alt+Left", Qt::Key_Left, Qt::AltModifier,
       [](DiaryWorkspace& w) { return w.state().selectedTab == entry("e1"); }},
      {"Ctrl+F", Qt::Key_F, Qt::ControlModifier,
       [](DiaryWorkspace& w) {
         // The field has to be inside this workspace, not merely be some widget of that name that
         // holds the focus.
         QWidget* focus = QApplication::focusWidget();
         return focus != nullptr && w.isAncestorOf(focus) &&
                focus->objectName() == QStringLiteral("diary-reader-find-input");
       }},
  };
  for (const auto& c : cases) {
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2"}));
    answerRecordsAlways();
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(Brightness::Light));
    auto* column = new QVBoxLayout(&window);
    // A title bar's button: the keyboard reaches it, a click does not focus it.
    auto* titleButton = new QToolButton(&window);
    // The button stands above the workspace and comes before it in the Tab order, so a window left
    // to choose its own first focus would have this button to give it to.
    titleButton->setText(QStringLiteral("—"));
    titleButton->setFocusPolicy(Qt::TabFocus);
    column->addWidget(titleButton);
    // Starts with both tabs open and e2 selected, so the reader has a record to load and the find
    // shortcut has something to search in.
    auto* workspace = new DiaryWorkspace(parameters(parse(R"({
        "openTabs":[{"unit":"entry","id":"e1"},{"unit":"entry","id":"e2"}],
        "selectedTab":{"unit":"entry","id":"e2"},
        "history":[{"unit":"entry","id":"e1"},{"unit":"entry","id":"e2"}],"historyIndex":1})")));
    column->addWidget(workspace, 1);
    window.resize(1200, 760);
    window.show();
    window.activateWindow();
    // All of the start has to be over: the window active, the vault open, the record there and the
    // reader idle. A key pressed earlier would test the loading phase, not the settled workspace.
    ASSERT_TRUE(waitUntil([&] {
      return window.isActiveWindow() && !workspace->state().opening && workspace->state().openRecord.has_value() &&
             !workspace->state().readerLoading;
    })) << c.name;
    // Gives focus changes that are queued behind the load a chance to happen, so that the key
    // meets the keyboard where it finally rests.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // No widget is named as the key's target. Where it goes depends on who holds the keyboard, and
    // that is the point of the test: nothing here has given the workspace the focus.
    ASSERT_TRUE(test_support::pressKey(c.key, c.modifiers)) << c.name;
    EXPECT_TRUE(waitUntil([&] { return c.done(*workspace); })) << c.name;
    // The layout made the window the workspace's parent, so an ASSERT that returns early frees it
    // with the window. Here it goes first and takes itself off the window's children, so it is not
    // deleted twice.
    delete workspace;
  }
}

// A record opened from the side list by Enter leaves the keyboard on its
// row, ringed, and the next Tab reaches the next row.
TEST_F(WorkspaceViewTest, ARecordOpenedFromTheSideListByEnterKeepsTheKeyboardOnItsRow) {
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2", "e3"}));
  answerRecordsAlways();
  show(parameters());
  // The row of e2 is waited for as well as the opening, because it is where the Tab at the end
  // must arrive.
  ASSERT_TRUE(waitUntil([&] { return !view->state().opening && view->findChild<QWidget*>(rowKey("e2")); }));
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  QWidget* row = view->findChild<QWidget*>(rowKey("e1"));
  ASSERT_NE(row, nullptr);
  // The keyboard reached the row: a key came before its focus.
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Shift));
  row->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Return));
  ASSERT_TRUE(waitUntil([&] { return view->state().openRecord.has_value() && !view->state().readerLoading; }));
  // A reader that grabbed the keyboard once its record had loaded would do so about now; the pause
  // lets that happen before the focus is read.
  test_support::processEventsFor(std::chrono::milliseconds(20));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->objectName(), rowKey("e1"));
  EXPECT_TRUE(focus_ring::showsFocusRing(focus));
  int tabs = 0;
  // Up to three Tabs are allowed, so at most two other stops may lie between the rows. The loop
  // also goes on over a moment without any focus, and the count ends up in the failure message.
  while (tabs < 3 &&
         (QApplication::focusWidget() == nullptr || QApplication::focusWidget()->objectName() != rowKey("e2"))) {
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Tab));
    ++tabs;
  }
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), rowKey("e2")) << "after " << tabs << " Tabs";
}

// A record deleted by keys from the reader's menu leaves the keyboard on the
// reading pane, ringed and in view, from which Tab goes into what it shows.
TEST_F(WorkspaceViewTest, ARecordDeletedByKeysLeavesTheKeyboardOnTheReadingPane) {
  showOpen();
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  // One flag shared by three handlers stands for the vault's memory of the deletion. It is held by
  // a shared pointer because the handlers live in the fixture's api, which outlasts the locals of
  // this test.
  auto deleted = std::make_shared<bool>(false);
  api->answerWith(QStringLiteral("getEntry"), [deleted](const Json& args) {
    // Before the deletion the record has revision 1; afterwards the same id answers with revision
    // 2 and the operation "delete", which the state then reports as a tombstone.
    Json record{{"id", args.at(0)}, {"revision", *deleted ? 2 : 1}, {"title", "문서"}, {"body", "본문"}};
    if (*deleted) {
      record["operation"] = "delete";
    }
    return record;
  });
  // The version list tells the current revision: only the current one can be deleted.
  api->answerWith(QStringLiteral("listVersions"), [deleted](const Json&) {
    Json page = parse(R"({"dataRevision":3,"totalCount":1,"items":[{"revision":1,"operation":"create"}]})");
    // Both values follow the flag, so that this answer and getEntry's agree on the current
    // revision: 1 with a live record before the deletion, 2 with a deleted one after it.
    page["currentRevision"] = *deleted ? 2 : 1;
    page["currentDeleted"] = *deleted;
    return page;
  });
  api->answerWith(QStringLiteral("deleteRecord"), [deleted](const Json&) {
    *deleted = true;
    return Json();
  });
  view->state().openTarget(entry("e1"));
  ASSERT_TRUE(waitUntil([&] { return view->state().openRecord.has_value() && !view->state().readerLoading; }));
  test_support::processEventsFor(std::chrono::milliseconds(20));
  // The reader's menu button appears with the record, hence the wait for the load before it is
  // looked up.
  auto* more = find<QToolButton>("diary-reader-actions");
  ASSERT_NE(more, nullptr);
  more->setFocus(Qt::TabFocusReason);
  // The choice is arranged for the menu that the next key opens, so this line has to stay before
  // the press.
  test_support::chooseInNextMenu(QStringLiteral("삭제"));
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
  QWidget* confirm = nullptr;
  // The question stands in a window of its own, and a key reaches its button only once that window
  // is active. Finding the button or seeing it is not enough.
  ASSERT_TRUE(waitUntil([&] {
    confirm = view->findChild<QWidget*>(QStringLiteral("diary-delete-confirm"));
    return confirm != nullptr && confirm->isVisible() && confirm->window()->isActiveWindow();
  }));
  confirm->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Return));
  // The flag alone turns true as soon as the call is answered. The test needs the later moment,
  // when the reader has fetched the record again and shows its deleted form.
  ASSERT_TRUE(waitUntil([&] {
    return *deleted && view->state().openRecord.has_value() && view->state().openRecord->isTombstone() &&
           !view->state().readerLoading;
  }));
  // The window takes the activation back from the closed question, as a
  // desktop's window manager hands it back.
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(view->isAncestorOf(focus)) << focus->metaObject()->className();
  // The scroll area itself is the expected holder: the menu button that started the deletion
  // belonged to the record as it was before.
  EXPECT_EQ(focus->objectName(), QStringLiteral("diary-reader-scroll"));
  EXPECT_TRUE(focus_ring::showsFocusRing(focus));
  EXPECT_FALSE(test_support::shownRect(focus).isEmpty());
}

// No answers are laid down at first, so the "state" call is held and the test decides when, and
// how, each attempt to open the vault ends.
TEST_F(WorkspaceViewTest, FacesFollowTheStateAndRetryOpensAgain) {
  show(parameters());
  ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
  EXPECT_EQ(face(), QStringLiteral("diary-opening"));
  api->fail(QStringLiteral("state"), QStringLiteral("unavailable"), QStringLiteral("실행기가 멈췄습니다."));
  ASSERT_TRUE(waitUntil([&] { return face() == QStringLiteral("diary-open-failed"); }));
  EXPECT_EQ(find<ElidedText>("diary-open-failed-message")->text(), QStringLiteral("실행기가 멈췄습니다."));

  // Without a message from the failure the face falls back to a general text of its own. The field
  // is plain data, so the change shows only after notifyChanged.
  view->state().errorMessage.reset();
  view->state().notifyChanged();
  EXPECT_EQ(find<ElidedText>("diary-open-failed-message")->text(), QStringLiteral("작업공간을 열 수 없습니다."));

  // Retry goes back to the opening face at once, before any answer, and asks for the state a
  // second time: one call from the start and one from the button make 2.
  QTest::mouseClick(find<QPushButton>("diary-retry-open"), Qt::LeftButton);
  EXPECT_EQ(face(), QStringLiteral("diary-opening"));
  EXPECT_EQ(api->callCount(QStringLiteral("state")), 2);
  // Has to be in place before the state is answered, since a successful opening goes on to query
  // items.
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
  ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer()));
  ASSERT_TRUE(waitUntil([&] { return face() == QStringLiteral("diary-workspace-frame"); }));

  // A second bootstrap keeps the workspace on screen; draft-only wins over it.
  auto again = view->state().bootstrap();
  // The answer given above served one held call, so this second opening stays unanswered for the
  // rest of the test. That makes the moment observable: the workspace is already known, and the
  // opening face must not come back over it.
  Q_UNUSED(again);
  EXPECT_EQ(face(), QStringLiteral("diary-workspace-frame"));
  view->state().drafts().setDraftOnly(true);
  view->state().notifyChanged();
  EXPECT_EQ(face(), QStringLiteral("diary-draft-only"));
}

// 759 is the widest narrow window and 760 the narrowest wide one, so a change by one pixel here
// turns the whole layout over.
TEST_F(WorkspaceViewTest, NarrowBelow760WithADrawerAndWideFromThere) {
  showOpen(QSize(759, 600));
  DiaryWorkspaceFrame& frame = view->frame();
  EXPECT_TRUE(frame.isNarrow());
  EXPECT_TRUE(find("diary-app-bar")->isVisible());
  EXPECT_FALSE(find("diary-side")->isVisible());
  EXPECT_FALSE(find("diary-sign-in")->isVisible()) << "a local vault offers no sign-in";
  // With no record open the app bar names the screen instead, and has the whole name as its
  // tooltip.
  EXPECT_EQ(find<QWidget>("diary-title")->toolTip(), QStringLiteral("기록 색인"));

  QTest::mouseClick(find<QToolButton>("diary-open-navigation"), Qt::LeftButton);
  EXPECT_TRUE(frame.drawerOpen());
  // There is one navigation widget for both layouts, and it changes parents: the drawer holds it
  // here and the side column after the window has grown. Code that keeps a pointer to its parent
  // would go stale with a resize.
  EXPECT_EQ(find("diary-navigation")->parentWidget()->objectName(), QStringLiteral("diary-drawer"));
  // The point is near the right edge of the 759 px window, beyond the drawer, so the click meets
  // the scrim and not the navigation.
  QTest::mouseClick(find("diary-drawer-scrim"), Qt::LeftButton, {}, QPoint(740, 300));
  EXPECT_FALSE(frame.drawerOpen());
  QTest::mouseClick(find<QToolButton>("diary-open-navigation"), Qt::LeftButton);
  view->state().openTarget(entry("e1"));
  EXPECT_FALSE(frame.drawerOpen()) << "opening a record closes the drawer";

  // One pixel more, without a new workspace: the frame must switch layouts on a resize, and not
  // just at its creation.
  view->resize(760, 600);
  EXPECT_FALSE(frame.isNarrow());
  EXPECT_FALSE(find("diary-app-bar")->isVisible());
  EXPECT_TRUE(find("diary-side")->isVisible());
  EXPECT_EQ(find("diary-navigation")->parentWidget()->objectName(), QStringLiteral("diary-side"));
  // The side column's width as long as nobody has dragged it; the tests of the handle count their
  // steps from this 304.
  EXPECT_EQ(find("diary-side")->width(), 304);
}

TEST_F(WorkspaceViewTest, LongTitlesKeepToTwoLinesWithAnEllipsisAndTheWholeTitleAsTooltip) {
  // Three ways to need more than two lines: hard line breaks, one long line that wraps, and a
  // short first line with a no-break space before a long second one. Each also has to come through
  // unchanged as text and tooltip.
  const QString longLine = QStringLiteral("제주 여행 첫날 & 100% 🏝 ").repeated(12);
  const std::vector<std::pair<const char*, QString>> titles = {
      {"t1", QStringLiteral("첫 줄\n둘째 줄\n셋째 줄\n넷째 줄")},
      {"t2", longLine},
      {"t3", QStringLiteral("\u00A0앞 공백\n") + longLine},
  };
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
  answerRecordsAlways();
  // Answers by id, so that one workspace can open the three records in turn. An id outside the
  // list gets an empty title.
  api->answerWith(QStringLiteral("getEntry"), [&titles](const Json& args) {
    Json record{{"id", args.at(0)}, {"revision", 1}, {"title", ""}, {"body", "본문"}};
    for (const auto& [id, title] : titles) {
      if (args.at(0) == id) {
        record["title"] = title.toStdString();
      }
    }
    return record;
  });
  show(parameters(), QSize(700, 600));
  ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
  for (const auto& [id, title] : titles) {
    SCOPED_TRACE(id);
    view->state().openTarget(entry(id));
    // The reader of the previous record may still be up while the next one loads, so the wait
    // compares the title itself and does not stop at finding a title widget.
    ASSERT_TRUE(waitUntil([&] {
      auto* reader = find<ElidedText>("diary-reader-title");
      return !view->state().readerLoading && reader != nullptr && reader->text() == title && reader->isVisible();
    }));
    for (const char* key : {"diary-title", "diary-reader-title"}) {
      SCOPED_TRACE(key);
      auto* text = find<ElidedText>(key);
      ASSERT_NE(text, nullptr);
      ASSERT_TRUE(waitUntil([&] { return text->text() == title; }));
      // Asks for the lines at the width the widget has now, as the same text breaks differently in
      // the app bar and in the reader.
      const QStringList lines = text->shownLines(text->width());
      ASSERT_EQ(lines.size(), 2);
      EXPECT_TRUE(lines.last().endsWith(u'…')) << lines.last().toStdString();
      EXPECT_GE(text->height(), 2 * QFontMetrics(text->font()).lineSpacing()) << "both lines show whole";
      EXPECT_EQ(text->toolTip(), title);
    }
  }
}

// The rows of `area` in `picture` that hold ink: pixels away from the colour
// of the area's first pixel, its ground.
std::pair<int, int> inkRows(const QImage& picture, const QRect& area) {
  // The top left pixel is taken for the background, so the area must start on plain ground and lie
  // within the picture. The area is in the picture's own pixels; callers pass widget coordinates,
  // which fit a picture of one pixel per unit.
  const QColor ground = picture.pixelColor(area.topLeft());
  // Both stay -1 when the area holds no ink, and callers assert that the top is at least 0 before
  // they use the numbers.
  int top = -1;
  int bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      // Lightness runs from 0 to 255, and the difference counts in both directions, so dark text
      // on light ground and light text on dark are both ink. On a ground of 250 a pixel of 210
      // differs by 40 and is passed over as a soft edge; one of 190 differs by 60 and counts.
      if (std::abs(c.lightness() - ground.lightness()) > 48) {
        // The first inked row sets the top for good, while the bottom moves on with every later
        // one. Ink in rows 12, 13 and 17 gives {12, 17}; gaps between do not matter. One pixel
        // decides a row, so the scan leaves it at once.
        top = top < 0 ? y : top;
        bottom = y;
        break;
      }
    }
  }
  return {top, bottom};
}

// The narrow app bar's title stands centred on the line of its icons, in one
// line or two, in either theme.
TEST_F(WorkspaceViewTest, TheNarrowTitleStandsCentredOnItsIcons) {
  api->answerAlways(QStringLiteral("state"), stateAnswer());
  api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
  answerRecordsAlways();
  const QString twoLines = QStringLiteral("제주 여행 첫날 & 100% 🏝 ").repeated(12);
  // The record's title is long enough to fill both lines of the bar, which is the second case
  // below.
  api->answerWith(QStringLiteral("getEntry"), [&twoLines](const Json& args) {
    return Json{{"id", args.at(0)}, {"revision", 1}, {"title", twoLines.toStdString()}, {"body", "본문"}};
  });
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    show(parameters(), QSize(700, 600), brightness);
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
    // The order matters: the same workspace is measured first without a record, then with one, and
    // nothing closes the record in between.
    for (const bool record : {false, true}) {
      SCOPED_TRACE(testing::Message() << (brightness == Brightness::Dark ? "dark" : "light")
                                      << (record ? ", a two-line title" : ", one line"));
      if (record) {
        view->state().openTarget(entry("e1"));
        ASSERT_TRUE(waitUntil([&] { return find<ElidedText>("diary-title")->text() == twoLines; }));
      }
      // The title's new text changes the layout of the bar; the picture must be taken after that
      // has been done.
      test_support::processEventsFor(std::chrono::milliseconds(20));
      QWidget* bar = find("diary-app-bar");
      auto* title = find<ElidedText>("diary-title");
      auto* menu = find<QToolButton>("diary-open-navigation");
      const QImage picture = bar->grab().toImage();
      // The picture is of the bar, and pos is relative to a widget's parent, so this holds as long
      // as title and menu button are direct children of the bar.
      const auto [titleTop, titleBottom] = inkRows(picture, QRect(title->pos(), title->size()));
      // The icon alone: the button's middle, away from its rounded edge.
      const QRect icon = QRect(menu->pos(), menu->size()).adjusted(8, 4, -8, -4);
      const auto [iconTop, iconBottom] = inkRows(picture, icon);
      ASSERT_GE(titleTop, 0);
      ASSERT_GE(iconTop, 0);
      // The middle of the ink is the mean of its first and last row. Title ink in rows 10 to 37
      // has its middle at 23.5, icon ink in rows 14 to 33 has it there too. Ink is compared
      // instead of widget boxes, as glyphs need not fill their box evenly; 3 px of difference are
      // let pass.
      EXPECT_NEAR((titleTop + titleBottom) / 2.0, (iconTop + iconBottom) / 2.0, 3.0)
          << "title ink " << titleTop << ".." << titleBottom << ", icon ink " << iconTop << ".." << iconBottom;
    }
  }
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("workspace-narrow-title"));
}

// A vault name, a failure text, a facet label or a record id of one word
// longer than the window neither widens the window nor runs under a
// horizontal scroll bar: the text keeps to the window's width and is there
// whole as the text or tooltip of the element that holds it.
TEST_F(WorkspaceViewTest, OneLongWordOfOutsideTextKeepsEachFaceWithinTheWindow) {
  const QString word = QStringLiteral("가").repeated(300);
  const std::string wordText = word.toStdString();
  // Opens at 700 px, the width that the checks below compare with. Every arrangement goes through
  // here, directly or by openVault.
  const auto open = [&](Json navigation = Json::object(), bool account = false,
                        std::optional<QString> scope = std::nullopt) {
    show(parameters(std::move(navigation), account, std::move(scope)), QSize(700, 600));
  };
  // Returns whether the vault opened, instead of asserting, so that an arrangement can stop and
  // hand the failure to the one ASSERT in the loop.
  const auto openVault = [&] {
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
    answerRecordsAlways();
    open();
    return waitUntil([&] { return !view->state().opening && !view->state().contentLoading; });
  };
  // Names the element that must hold the long word, with the steps that put it on screen. An
  // arrangement returns false when the workspace does not reach the wanted state.
  const struct {
    const char* key;
    std::function<bool()> arrange;
  } cases[] = {
      {"diary-draft-only-title",
       [&] {
         // Draft-only needs several things to agree: a stored draft for workspace w1 and account
         // a1, stored metadata of the same workspace, the scope a1, and a "state" call that fails
         // as "network". The word goes in as the vault's name, which is this face's title.
         Json navigation = parse(R"({"serverDrafts":[{"workspaceId":"w1","accountScope":"a1","method":"saveEntry",
             "args":[{"id":"e1","expectedRevision":null,"record":{"title":"초안"}}]}]})");
         navigation["workspaceMetadata"] =
             Json{{"workspaceId", "w1"}, {"name", wordText}, {"timeZone", "Asia/Seoul"}, {"todayDate", "2024-05-02"}};
         api->failAlways(QStringLiteral("state"), QStringLiteral("network"), QStringLiteral("연결 끊김"));
         open(navigation, true, QStringLiteral("a1"));
         return waitUntil([&] { return view->state().draftOnly(); });
       }},
      {"diary-open-failed-message",
       [&] {
         // The same call failing as "unavailable", with no drafts at hand, leads to the failure
         // face, and the message itself is the long word.
         api->failAlways(QStringLiteral("state"), QStringLiteral("unavailable"), word);
         open();
         return waitUntil([&] { return !view->state().opening; });
       }},
      {"diary-collection-title",
       [&] {
         if (!openVault())
           return false;
         // The label is set right after the screen is opened, and the wait for the content
         // follows, so the check sees it once the list has come.
         view->state().openScreen(DiaryScreen::diary);
         view->state().collectionOverrideLabel = word;
         view->state().notifyChanged();
         return waitUntil([&] { return !view->state().contentLoading; });
       }},
      {"diary-collection-error-message",
       [&] {
         if (!openVault())
           return false;
         // The list has to finish loading before an error is written over it by hand, so that no
         // answer is still on its way.
         view->state().openScreen(DiaryScreen::wiki);
         if (!waitUntil([&] { return !view->state().contentLoading; }))
           return false;
         view->state().collectionError = word;
         view->state().notifyChanged();
         return true;
       }},
      {"diary-missing-record-id",
       [&] {
         if (!openVault())
           return false;
         // Replaces the record answers that openVault laid down, after the vault is open. A null
         // record is one that does not exist, and its face names the id, here the long word.
         api->answerAlways(QStringLiteral("getEntry"), Json(nullptr));
         view->state().openTarget(entry(wordText.c_str()));
         return waitUntil([&] { return !view->state().readerLoading && !view->state().versionsLoading; });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The failing and null answers of one case would otherwise stand in the next one's way, so
    // each starts with an empty api.
    api = std::make_shared<FakeDiaryApi>();
    ASSERT_TRUE(c.arrange());
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // The hint is checked besides the width: a window whose content asks for more than 700 px
    // would be pushed wider by its layout sooner or later, even if it has kept its size so far.
    EXPECT_LE(view->minimumSizeHint().width(), 700);
    EXPECT_EQ(view->width(), 700);
    // The tab strip alone scrolls sideways, through its tabs.
    QWidget* tabs = find("diary-tabs");
    for (QScrollArea* area : view->findChildren<QScrollArea*>()) {
      if (area->isVisible() && !tabs->isAncestorOf(area)) {
        // A maximum of 0 means there is nothing to scroll to sideways, whether or not a bar would
        // be drawn.
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << area->objectName().toStdString();
      }
    }
    QWidget* holder = find(c.key);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->isVisible());
    // Maps the element's right edge into the window, so that one nested in a wider parent does not
    // pass by its local position.
    EXPECT_LE(holder->mapTo(view.get(), QPoint(holder->width(), 0)).x(), 700);
    // Read as a property because the holders are of different classes; one without a text gives an
    // empty string, and then the tooltip decides. It is a search, not a comparison, as the word
    // may stand within a sentence.
    EXPECT_TRUE(holder->property("text").toString().contains(word) || holder->toolTip().contains(word));
    // A text that wraps is as tall as the lines it paints at the width it is given.
    if (auto* elided = qobject_cast<ElidedText*>(holder)) {
      const QFontMetricsF metrics(elided->font());
      const auto lines = static_cast<qreal>(elided->shownLines(elided->width()).size());
      // Lines need their spacing each, less one leading, since nothing has to follow the last.
      // With a spacing of 20 and a leading of 2, three lines need 58. The added 1 takes up the
      // rounding from fractional font measures to whole pixels.
      EXPECT_GE(elided->height() + 1, metrics.lineSpacing() * lines - metrics.leading()) << "every line shows whole";
    }
  }
}

// A failure text of many words, centred in its column, shows every line it
// wraps to whole at every window width: its row is as tall as its lines at the
// width it is given, not at the column's.
TEST_F(WorkspaceViewTest, ACentredFailureTextOfManyWordsShowsEveryLine) {
  // Reads the lines and the height from the widget at its present width, so it must be called
  // after the layout has had time to follow the new text. Its ASSERTs leave the lambda and not the
  // loops around it.
  const auto everyLineShows = [&](const char* key, int words) {
    auto* shown = find<ElidedText>(key);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->isVisible());
    const QFontMetricsF metrics(shown->font());
    const auto lines = static_cast<qreal>(shown->shownLines(shown->width()).size());
    EXPECT_GE(shown->height() + 1, metrics.lineSpacing() * lines - metrics.leading()) << words << " words";
  };
  // Texts of every length from one line to past the last allowed one.
  const auto text = [](int words) {
    // The argument counts repeats of the second piece; repeated and trimmed do not touch the
    // first. The line separator forces a break after the first word, the no-break space ties the
    // emoji to what precedes it, and "%1" stays as it is because no arg follows.
    return QStringLiteral("\uFEFF연결\u2028") + QStringLiteral("연결 & %1\u00A0\U0001F600 ").repeated(words).trimmed();
  };
  for (const int width : {700, 1280, 1920}) {
    SCOPED_TRACE(width);
    // The loop over failed openings further down leaves an api whose "state" call fails, so the
    // next width needs a new one before a vault can open.
    api = std::make_shared<FakeDiaryApi>();
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
    answerRecordsAlways();
    show(parameters(), QSize(width, 800));
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening && !view->state().contentLoading; }));
    view->state().openScreen(DiaryScreen::wiki);
    ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
    // 10, 13 and so on up to 118: 37 lengths in one workspace. Steps this small pass through the
    // lengths where a text just begins another line, which is where a row one line too short would
    // show.
    for (int words = 10; words <= 120; words += 3) {
      view->state().collectionError = text(words);
      view->state().notifyChanged();
      test_support::processEventsFor(std::chrono::milliseconds(5));
      everyLineShows("diary-collection-error-message", words);
    }
    // The opening failure comes with the answer to "state", so each length here takes an api and a
    // workspace of its own: 10, 21 and so on to 120, which makes 11.
    for (int words = 10; words <= 120; words += 11) {
      api = std::make_shared<FakeDiaryApi>();
      api->failAlways(QStringLiteral("state"), QStringLiteral("unavailable"), text(words));
      show(parameters(), QSize(width, 800));
      ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
      test_support::processEventsFor(std::chrono::milliseconds(5));
      everyLineShows("diary-open-failed-message", words);
    }
  }
}

// The collection's failure column takes the room it is given up to 520 px,
// centred: a long failure keeps to few lines instead of reaching its cap.
TEST_F(WorkspaceViewTest, TheCollectionsFailureColumnIsAsWideAsItMayBe) {
  // Here the whole phrase with its leading invisible character is repeated nine times, long enough
  // to show whether the column uses its room.
  const QString failure =
      QStringLiteral("\uFEFF목록을 불러오지 못했습니다 & %1\u00A0\U0001F600 ").repeated(9).trimmed();
  for (const int width : {700, 800, 1280}) {
    SCOPED_TRACE(width);
    api = std::make_shared<FakeDiaryApi>();
    showOpen(QSize(width, 720));
    view->state().openScreen(DiaryScreen::wiki);
    ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
    view->state().collectionError = failure;
    view->state().notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    QWidget* column = find("diary-collection-error");
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(column->isVisible());
    QWidget* holder = column->parentWidget();
    // The room is what the parent can really give: its contents less the layout's margins.
    const QRect room = holder->contentsRect().marginsRemoved(holder->layout()->contentsMargins());
    // A room of 456 gives a column of 456, a room of 664 gives 520. A column that merely wrapped
    // its text at some preferred width would come out narrower than either.
    EXPECT_EQ(column->width(), std::min(520, room.width())) << "of " << room.width();
    const int left = column->x() - room.left();
    // QRect's right edge is the last pixel inside, but both terms have that, so it cancels out. A
    // room from 20 to 619 with a column from 60 to 579 leaves 40 on both sides. An odd remainder
    // cannot be split evenly, hence the 1 px allowed.
    const int right = room.right() - column->geometry().right();
    EXPECT_LE(std::abs(left - right), 1) << "centred";
    auto* text = find<ElidedText>("diary-collection-error-message");
    EXPECT_LT(text->shownLines(text->width()).size(), 8) << "the failure keeps under its line cap";
    if (width == 800)
      test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("collection-error-wide-column"));
  }
}

// The narrow layout's drawer opened from the keyboard takes the keys: the
// focus goes into it and Tab stays there while it is open, Escape closes it
// and the focus returns to the menu button.
TEST_F(WorkspaceViewTest, TheDrawerTakesTheKeysWhileItIsOpen) {
  // 700 px is below the limit of 760, so the navigation is in the drawer.
  showOpen(QSize(700, 600));
  DiaryWorkspaceFrame& frame = view->frame();
  QWidget* drawer = find("diary-drawer");
  auto* menu = find<QToolButton>("diary-open-navigation");
  menu->setFocus();
  // Sent to the focused widget, not to the menu by name, so the press also proves that the button
  // took the keyboard.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(frame.drawerOpen());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(drawer->isAncestorOf(QApplication::focusWidget()));
  // Both directions are walked, as the focus could slip out before the drawer's first control as
  // well as after its last. It is checked after every key, so a single step outside is caught even
  // if the next one returned.
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      ASSERT_TRUE(drawer->isAncestorOf(QApplication::focusWidget()))
          << i << " " << QApplication::focusWidget()->objectName().toStdString();
    }
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(frame.drawerOpen());
  EXPECT_EQ(QApplication::focusWidget(), menu);

  // Escape in the search field closes the drawer as well.
  QTest::keyClick(menu, Qt::Key_Space);
  // A text field handles keys of its own, so Escape there takes another way to the drawer than
  // from a button, and gets its own check.
  find("diary-search")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(frame.drawerOpen());
  EXPECT_EQ(QApplication::focusWidget(), menu);
}

// Tab goes through the workspace's parts in reading order: the navigation
// column (the app bar in the narrow layout), the document tabs, then the
// shown screen, however often the tabs and the screens were made anew.
TEST_F(WorkspaceViewTest, TabGoesThroughThePartsInReadingOrderAfterEveryRebuild) {
  // Walks one full round with Tab and returns the parts in the order they were reached. It works
  // on whatever the view shows when it is called, so the same walk serves before and after a
  // rebuild.
  const auto regions = [this] {
    view->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view.get(); }));
    QStringList reached;
    QWidget* first = nullptr;
    // The bound keeps a Tab order that never closes its round from hanging the test. Normally the
    // walk ends when the first stop comes up again.
    for (int stop = 0; stop < 200; ++stop) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      // The workspace as a whole is no stop: the walk ends where it began.
      EXPECT_NE(focus, view.get());
      if (focus == view.get() || focus == first) {
        break;
      }
      if (first == nullptr) {
        first = focus;
      }
      for (const char* key : {"diary-navigation", "diary-app-bar", "diary-tabs", "diary-content"}) {
        // A name is added only when the part differs from the last one added. Two stops in the
        // navigation, one in the tabs and two in the content give three names, while a walk that
        // went back into the navigation would give a fourth and fail the comparison.
        if (find(key)->isAncestorOf(focus) && (reached.isEmpty() || reached.last() != QLatin1String(key))) {
          reached << QString::fromLatin1(key);
        }
      }
    }
    return reached;
  };
  // The parts differ in the first place alone: in the narrow window the navigation is in the
  // closed drawer and must give no stops at all.
  const struct {
    QSize size;
    const char* first;
  } layouts[] = {{QSize(1200, 720), "diary-navigation"}, {QSize(700, 600), "diary-app-bar"}};
  for (const auto& layout : layouts) {
    showOpen(layout.size);
    view->activateWindow();
    const QStringList expected{QString::fromLatin1(layout.first), QStringLiteral("diary-tabs"),
                               QStringLiteral("diary-content")};
    // The same round is expected three times in one workspace: on the dashboard, with a record,
    // and on a list. Widgets made late are appended to Qt's focus chain, so a rebuilt part falls
    // behind the others unless it is put back in its place.
    EXPECT_EQ(regions(), expected) << "the dashboard at " << layout.size.width();
    view->state().openTarget(entry("e1"));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
    EXPECT_EQ(regions(), expected) << "a record at " << layout.size.width();
    if (!view->frame().isNarrow()) {
      // The side list's rows follow the chips above them.
      QWidget* chip = find("diary-nav-wiki");
      chip->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == chip; }));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget()->objectName(),
                QStringLiteral(R"(diary-navigation-item-{"unit":"entry","id":"e1"})"));
    }
    view->state().openScreen(DiaryScreen::wiki);
    // Opening a list deselects the record's tab, and that is part of what is waited for, since
    // until then the reader could still be on screen.
    ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading && !view->state().selectedTab; }));
    EXPECT_EQ(regions(), expected) << "the wiki list at " << layout.size.width();
  }
}

TEST_F(WorkspaceViewTest, TheHandleClampsTheColumnAndCollapsingKeepsItsWidth) {
  showOpen();
  QWidget* handle = find("diary-navigation-handle");
  QWidget* side = find("diary-side");
  // The move is built by hand so that it carries the pressed left button, as a real drag does. Its
  // global position is worked out before the handle has moved, and dx is counted from the point of
  // the press.
  const auto drag = [&](int dx) {
    const QPoint start(2, 100);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                     handle->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
  };
  // From 304 a drag by -500 would come to -196, and the width stops at 240. From there +1000 stops
  // at 440, and -100 gives 340, a value inside the limits that can be told from the default when
  // it comes back later.
  drag(-500);
  EXPECT_EQ(side->width(), 240);
  drag(1000);
  EXPECT_EQ(side->width(), 440);
  drag(-100);
  EXPECT_EQ(side->width(), 340);

  // Collapsing swaps the column for the rail without touching the chosen width, which the
  // expansion below must restore as 340.
  view->state().navigationCollapsed = true;
  view->state().notifyChanged();
  EXPECT_EQ(side->width(), DiaryWorkspaceFrame::kRailWidth);
  EXPECT_TRUE(find("diary-navigation-rail")->isVisible());
  EXPECT_FALSE(handle->isVisible());
  QTest::mouseClick(find<QToolButton>("navigation-rail-history"), Qt::LeftButton);
  EXPECT_EQ(view->state().screen, DiaryScreen::history);
  QTest::mouseClick(find<QToolButton>("navigation-expand"), Qt::LeftButton);
  EXPECT_EQ(side->width(), 340);
  // The width is not written into the navigation the workspace was started with.
  EXPECT_FALSE(view->state().parameters().initialNavigation->contains("navigationWidth"));
}

// The resize handle is a Tab stop between the side column and the main
// column: it shows the keyboard's focus, and Left and Right move the
// column's edge a step at a time within its limits, as a drag does.
TEST_F(WorkspaceViewTest, TheKeyboardReachesTheHandleAndItsArrowsStepTheWidth) {
  showOpen();
  view->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
  QWidget* handle = find("diary-navigation-handle");
  QWidget* side = find("diary-side");
  ASSERT_EQ(side->width(), 304);
  // Tab reaches it after the side column's controls, before the main column's.
  find("diary-nav-wiki")->setFocus(Qt::TabFocusReason);
  // The bound ends the search if the handle is not a Tab stop at all. Arriving in the main column
  // first fails at once, as the order would then be wrong even if the handle came up later.
  for (int i = 0; i < 100 && QApplication::focusWidget() != handle; ++i) {
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Tab));
    ASSERT_FALSE(find("diary-main")->isAncestorOf(QApplication::focusWidget()))
        << "Tab left the side column before the handle";
  }
  ASSERT_EQ(QApplication::focusWidget(), handle) << "Tab never reaches the handle";
  EXPECT_TRUE(focus_ring::showsFocusRing(handle));
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("workspace-handle-focused"));

  const auto press = [&](Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(test_support::pressKey(key));
    }
  };
  // One step is 16 px: 304 becomes 288.
  press(Qt::Key_Left, 1);
  EXPECT_EQ(side->width(), 288);
  // Twenty steps would be 320 px, far more than the 48 that are left, so the width rests at 240.
  // Steps beyond the limit must not be saved up either: the two to the right that follow give 240
  // + 32 = 272 at once.
  press(Qt::Key_Left, 20);
  EXPECT_EQ(side->width(), 240) << "the least width holds";
  press(Qt::Key_Right, 2);
  EXPECT_EQ(side->width(), 272);
  // 272 + 320 would be 592, and the width stops at 440. The state takes over the limited value,
  // not the one the keys asked for.
  press(Qt::Key_Right, 20);
  EXPECT_EQ(side->width(), 440) << "the greatest width holds";
  EXPECT_EQ(QApplication::focusWidget(), handle);
  EXPECT_EQ(view->state().navigationWidth, 440);
  EXPECT_FALSE(view->state().parameters().initialNavigation->contains("navigationWidth"));

  // The other half of the order: forward from the handle into the main column, and one step back
  // to the handle.
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Tab));
  EXPECT_TRUE(find("diary-main")->isAncestorOf(QApplication::focusWidget()))
      << "after the handle comes the main column";
  ASSERT_TRUE(test_support::pressKey(Qt::Key_Backtab));
  EXPECT_EQ(QApplication::focusWidget(), handle);
}

// At the narrowest wide width a column dragged to its greatest width leaves
// the record's content less than it needs: the column gives up width (never
// below its least) and the reading pane neither scrolls sideways nor cuts a
// panel at its edge. The chosen width comes back with a wider window.
TEST_F(WorkspaceViewTest, AtTheNarrowestWideWidthTheColumnLeavesTheContentWhatItNeeds) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    showOpen(QSize(760, 600), brightness);
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    view->state().openTarget(entry("e1"));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
    QWidget* handle = find("diary-navigation-handle");
    QWidget* side = find("diary-side");
    QWidget* main = find("diary-main");
    handle->setFocus(Qt::TabFocusReason);
    // Twenty steps from 304 go past 440, so this reaches the greatest width without counting
    // exactly.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Right));
    }
    // The state keeps the width the user chose, even where the window cannot show it. What is
    // shown is the side widget's own width, and the two differ in this test.
    ASSERT_EQ(view->state().navigationWidth, 440);
    // First the tight window, then one with room, in the same workspace, so the second pass also
    // proves that giving way did not overwrite the choice.
    for (const int width : {760, 1200}) {
      SCOPED_TRACE(width);
      view->resize(width, 600);
      test_support::processEventsFor(std::chrono::milliseconds(30));
      auto* scroll = find<QScrollArea>("diary-reader-scroll");
      ASSERT_NE(scroll, nullptr);
      ASSERT_TRUE(scroll->isVisible());
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the reading pane scrolls sideways";
      // The scroll area must not be narrower than its content's least width; together with the
      // check above this rules out content that is cut instead of scrolled.
      EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumSizeHint().width());
      EXPECT_GE(side->width(), 240);
      // Side column, handle and main column adjoin without a gap or an overlap, and the main
      // column runs to the window's last pixel. QRect's right edge is inclusive, so in a window of
      // 760 it is 759.
      EXPECT_EQ(main->geometry().left(), side->width() + DiaryWorkspaceFrame::kHandleWidth);
      EXPECT_EQ(main->geometry().right(), view->width() - 1);
      if (width > 760) {
        EXPECT_EQ(side->width(), 440) << "the chosen width comes back with the room";
      } else {
        // At 440 the main column would be left with 320 px less the handle, so the column has to
        // be narrower than chosen, yet still at least 240.
        EXPECT_LT(side->width(), 440);
      }
      // Nothing of the reading pane stands past the main column's edge.
      for (QWidget* part : scroll->widget()->findChildren<QWidget*>()) {
        if (part->isVisible() && part->width() > 0) {
          EXPECT_LE(part->mapTo(scroll->viewport(), QPoint(part->width(), 0)).x(), scroll->viewport()->width())
              << part->objectName().toStdString();
        }
      }
      test_support::saveScreenshot(view.get(), QStringLiteral("workspace-column-440-at-%1-").arg(width) + theme);
    }
    // A narrowing by key moves the edge at once, from where it shows.
    view->resize(760, 600);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    const int shown = side->width();
    handle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Left));
    // The step counts from the width on screen. Counted from the stored 440 it would give 424,
    // which may still be more than the window can show, and the key would seem to do nothing. From
    // a shown 300 it must give 284.
    EXPECT_EQ(side->width(), shown - 16);
  }
}

TEST_F(WorkspaceViewTest, TheCollapsedRailScrollsInAShortWindowWithoutSqueezingItsButtons) {
  showOpen();
  view->state().navigationCollapsed = true;
  view->state().notifyChanged();
  QWidget* rail = find("diary-navigation-rail");
  ASSERT_TRUE(rail->isVisible());
  // Shorter than its buttons: the window's least height keeps the navigation
  // column's, so only a side column squeezed by hand comes to this.
  QWidget* side = find("diary-side");
  // Set past the frame's layout, so it lasts until the frame lays itself out again; nothing before
  // the resize below may cause that.
  side->setGeometry(0, 0, side->width(), 160);
  ASSERT_EQ(rail->height(), 160);
  // From top to bottom, with the expand button last. The gap check compares neighbours in this
  // order.
  const char* keys[] = {"navigation-rail-dashboard", "navigation-rail-history", "navigation-rail-favorites",
                        "navigation-expand"};
  QList<QToolButton*> buttons;
  for (const char* key : keys) {
    buttons.append(find<QToolButton>(key));
  }
  // Each keeps its size, 4 apart and 16 before the last, however short the
  // window is.
  for (qsizetype i = 1; i < buttons.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    // QRect's bottom is the last row inside, hence the -1: a button at y 12 and 40 high ends in
    // row 51, and a next one at y 56 is 4 apart. Index 3 is the expand button with its wider gap.
    EXPECT_EQ(buttons[i]->y() - buttons[i - 1]->geometry().bottom() - 1, i == 3 ? 16 : 4);
    EXPECT_EQ(buttons[i]->height(), buttons[0]->height());
  }
  // What the window cannot show scrolls into view, and nothing scrolls sideways.
  auto* scroll = rail->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  scroll->ensureWidgetVisible(buttons.last());
  // Taken relative to the rail after scrolling, so a button that is only partly scrolled into view
  // fails the check.
  const QRect shown(buttons.last()->mapTo(rail, QPoint(0, 0)), buttons.last()->size());
  EXPECT_TRUE(rail->rect().contains(shown)) << shown.y();
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("workspace-rail-short"));
  // Tall enough again: no scroll bar, the buttons centred in the rail.
  view->resize(1200, 700);
  EXPECT_TRUE(waitUntil([&] { return !scroll->verticalScrollBar()->isVisible(); }));
  // The first button stands 12 px below the rail's top and in the middle of its width, by
  // whole-number division as the layout rounds it. A scroll bar that kept its room would shift it
  // to one side.
  const auto centred = [&] {
    const QPoint at = buttons[0]->mapTo(rail, QPoint(0, 0));
    return at.y() == 12 && at.x() == (rail->width() - buttons[0]->width()) / 2;
  };
  EXPECT_TRUE(waitUntil(centred)) << buttons[0]->mapTo(rail, QPoint(0, 0)).x();
  test_support::saveInBothThemes(view.get(), view.get(), QStringLiteral("workspace-rail-collapsed"));
  QTest::mouseClick(buttons.last(), Qt::LeftButton);
  EXPECT_FALSE(view->state().navigationCollapsed);
}

TEST_F(WorkspaceViewTest, AtItsLeastSizeEveryPartGetsWhatItNeeds) {
  showOpen();
  // The banner takes height of its own, so it is put up before the least height is asked for.
  view->state().showError(QStringLiteral("보관함을 읽지 못했습니다."));
  for (const int width : {1200, 700}) {
    SCOPED_TRACE(width);
    // What the window may be no shorter than: the frame tells the parts it
    // places by hand.
    const int least = view->minimumSizeHint().height();
    view->resize(width, least);
    QApplication::processEvents();
    if (width == 700) {
      // In the narrow layout the navigation is on show only in the open drawer, and its height is
      // checked there.
      QTest::mouseClick(find<QToolButton>("diary-open-navigation"), Qt::LeftButton);
    }
    for (const char* key : {"diary-navigation", "diary-content", "diary-tabs", "diary-banner"}) {
      SCOPED_TRACE(key);
      QWidget* part = find(key);
      ASSERT_TRUE(part->isVisible());
      // Nothing but the view's own hint protects parts that no layout places. A hint that left one
      // of them out would let the window shrink until that part is squeezed.
      EXPECT_GE(part->height(), part->minimumSizeHint().height()) << least;
    }
  }
}

TEST_F(WorkspaceViewTest, TheBannerClosesAndItsRefreshKeepsIt) {
  showOpen();
  view->state().openTarget(entry("e1"));
  ASSERT_TRUE(waitUntil([&] { return view->state().openRecord.has_value(); }));
  view->state().showError(QStringLiteral("<b>볼드 아님</b>"));
  QWidget* banner = find("diary-banner");
  EXPECT_TRUE(banner->isVisible());
  // Shown as it stands, never read as markup.
  EXPECT_EQ(find<ElidedText>("diary-banner-message")->text(), QStringLiteral("<b>볼드 아님</b>"));
  // One failure, one place: the banner shows it, no toast repeats it.
  EXPECT_FALSE(view->snackBar().isVisible());
  // Counted just before the click, since opening the record has already asked for it.
  const int loads = api->callCount(QStringLiteral("getEntry"));
  QTest::mouseClick(find<QPushButton>("diary-banner-refresh"), Qt::LeftButton);
  // The call goes out within the click, so no wait is needed. Exactly one more shows that the
  // refresh loads the open record again, and the message stays until the user closes it.
  EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), loads + 1);
  EXPECT_TRUE(banner->isVisible());
  QTest::mouseClick(find<QPushButton>("diary-banner-close"), Qt::LeftButton);
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(find("diary-content-body")->findChild<QStackedWidget*>(), nullptr);
  // The content body is itself the stack of screens, and the line above makes sure that no second
  // one is nested in it. Closing the banner leaves the reader as the current page.
  EXPECT_EQ(static_cast<QStackedWidget*>(find("diary-content-body"))->currentWidget()->objectName(),
            QStringLiteral("diary-reader-slot"));
}

TEST_F(WorkspaceViewTest, TabsFollowTheStateAndShortcutsStandBackForTextAndSheets) {
  showOpen();
  view->state().openTarget(entry("e1"));
  view->state().openTarget(entry("e2"));
  ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
  DocumentTabs* tabs = view->findChild<DocumentTabs*>(QStringLiteral("diary-tabs"));
  ASSERT_NE(tabs, nullptr);
  // Two of the five tabs are the records opened here.
  EXPECT_EQ(tabs->model().items().size(), 5u);
  EXPECT_EQ(tabs->model().activeKey(), QStringLiteral(R"({"unit":"entry","id":"e2"})"));

  view->setFocus();
  // Opening e1 and then e2 made a history of two, so one step back selects e1.
  QTest::keyClick(view.get(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(view->state().selectedTab, entry("e1"));

  // A field made for this test and placed in the navigation. Alt with an arrow belongs to the text
  // there, so the history must not move: a step forward would have selected e2.
  auto* field = new QLineEdit(find("diary-navigation"));
  field->show();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(view->state().selectedTab, entry("e1")) << "focus in a text field";

  view->setFocus();
  // Empty until the sheet is finished. The optional tells a sheet still open from one that ended
  // with an invalid QVariant, and the shared pointer keeps the place alive for as long as the
  // coroutine may write to it.
  auto sheetResult = std::make_shared<std::optional<QVariant>>();
  // The lambda captures nothing and takes what it needs as parameters: those are copied into the
  // coroutine's frame, while captures would be read from the lambda object after each suspension.
  auto waiter = [](BottomSheetHost* host, std::shared_ptr<std::optional<QVariant>> into) -> QCoro::Task<void> {
    auto* sheet = new QLabel(QStringLiteral("시트"));
    const QVariant result = co_await host->open(sheet);
    *into = result;
  };
  // The coroutine runs at once up to its co_await, so the sheet is open when the next line asks.
  // The task is kept in a variable while the sheet is up.
  auto task = waiter(&view->sheets(), sheetResult);
  Q_UNUSED(task);
  EXPECT_TRUE(view->shortcutIsBlocked());
  QTest::keyClick(view.get(), Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(view->state().selectedTab, entry("e1")) << "a sheet is open";
  // Ends the sheet with a value, which the waiting coroutine gets as the result of open. The same
  // key that did nothing a moment ago must then work again.
  view->sheets().finish(42);
  ASSERT_TRUE(waitUntil([&] { return sheetResult->has_value(); }));
  EXPECT_EQ(**sheetResult, QVariant(42));
  QTest::keyClick(view.get(), Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(view->state().selectedTab, entry("e2"));
}

// The history keys belong to the workspace: on the faces shown instead of it
// they walk no hidden history, open no record and save nothing.
TEST_F(WorkspaceViewTest, HistoryKeysRestWhileTheWorkspaceIsNotShown) {
  struct Case {
    const char* face;
    // Sets the vault's answers to "state" (held for the opening face).
    std::function<void(FakeDiaryApi&)> vault;
    // Whether a draft of account a1 is stored with the navigation. Together with the failure code
    // it decides the face: a "network" failure with a draft gives the draft-only face.
    bool withDraft;
  };
  const std::vector<Case> cases = {
      {"diary-draft-only",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("state"), QStringLiteral("network"),
                      QStringLiteral("서버에 연결하지 못했습니다."));
       },
       true},
      {"diary-open-failed",
       [](FakeDiaryApi& a) {
         a.failAlways(QStringLiteral("state"), QStringLiteral("forbidden"), QStringLiteral("권한이 없습니다."));
       },
       false},
      {"diary-opening", [](FakeDiaryApi&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    api = std::make_shared<FakeDiaryApi>();
    answerRecordsAlways();
    c.vault(*api);
    // The index stands in the middle of three records, so a step in either direction would have
    // somewhere to go: back to e1 or forward to e3.
    Json navigation = parse(R"({"schema":1,"workspaceMetadata":{"workspaceId":"w1","name":"팀",
        "timeZone":"Asia/Seoul","todayDate":"2024-05-01"},"history":[{"unit":"entry","id":"e1"},
        {"unit":"entry","id":"e2"},{"unit":"entry","id":"e3"}],"historyIndex":1})");
    if (c.withDraft) {
      navigation["serverDrafts"] = parse(R"([{"workspaceId":"w1","accountScope":"a1","method":"saveEntry",
          "args":[{"id":"e1","expectedRevision":1,"record":{"title":"초안"}}]}])");
    }
    show(parameters(navigation, true, QStringLiteral("a1")));
    ASSERT_TRUE(waitUntil([&] { return face() == QString::fromLatin1(c.face); }));
    ASSERT_EQ(view->state().historyIndex, 1);
    // The face's own button when it has one, else the workspace itself.
    QWidget* target = view->findChild<QStackedWidget*>(QStringLiteral("diary-workspace-faces"))
                          ->currentWidget()
                          ->findChild<QPushButton*>(QStringLiteral("diary-retry-open"));
    if (target == nullptr) {
      target = view.get();
    }
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return target->hasFocus(); }));
    // Opening may have saved something already, so the count is taken now and compared with, not
    // expected to be 0.
    const std::size_t saves = saved->size();
    // One step back and two forward, so that working keys cannot cancel out: the index would go
    // from 1 to 0, to 1 and to 2. With one step each way it would be back at 1 and the test would
    // see nothing.
    QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_Right, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_Right, Qt::AltModifier);
    // A load or a save that a key had set off could come late; the pause lets it show before the
    // counts are read.
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(face(), QString::fromLatin1(c.face));
    EXPECT_FALSE(view->state().selectedTab);
    EXPECT_EQ(view->state().historyIndex, 1);
    EXPECT_EQ(api->callCount(QStringLiteral("getEntry")), 0);
    EXPECT_EQ(saved->size(), saves);
    view.reset();
  }
}

// While the vault opens, the face holds one circular indicator in its centre
// and nothing else, at either width and in either theme.
TEST_F(WorkspaceViewTest, TheOpeningFaceShowsOneRingInItsCentre) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const QSize size : {QSize(1200, 720), QSize(700, 600)}) {
      SCOPED_TRACE(std::to_string(size.width()) + (brightness == Brightness::Light ? " light" : " dark"));
      api = std::make_shared<FakeDiaryApi>();
      show(parameters(), size, brightness);
      // The held call keeps the face up for as long as the test looks at it.
      ASSERT_TRUE(api->waitForHeld(QStringLiteral("state")));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      ASSERT_EQ(face(), QStringLiteral("diary-opening"));
      QWidget* opening = find("diary-opening");
      std::vector<QWidget*> shown;
      for (QWidget* part : opening->findChildren<QWidget*>()) {
        // Asks whether a part shows within the face, so one that exists but is hidden is left out.
        // The search takes in nested children, hence a wrapper around the ring would count as a
        // second part.
        if (part->isVisibleTo(opening)) {
          shown.push_back(part);
        }
      }
      ASSERT_EQ(shown.size(), 1u);
      auto* ring = qobject_cast<ProgressRing*>(shown.front());
      ASSERT_NE(ring, nullptr) << shown.front()->metaObject()->className();
      EXPECT_EQ(ring->width(), ring->height());
      EXPECT_GE(ring->width(), 32);
      // Mapped into the face before comparing, whatever lies between the two. Halving odd sizes
      // can put the centres a pixel apart, and 2 are allowed.
      const QPoint centre = ring->mapTo(opening, ring->rect().center());
      EXPECT_NEAR(centre.x(), opening->rect().center().x(), 2);
      EXPECT_NEAR(centre.y(), opening->rect().center().y(), 2);
      if (size.width() == 1200) {
        test_support::saveScreenshot(view.get(),
                                     QStringLiteral("workspace-opening-") +
                                         QString::fromLatin1(brightness == Brightness::Light ? "light" : "dark"));
      }
      // Answers the held call before the workspace goes, so that none is left waiting when the
      // view is destroyed.
      ASSERT_TRUE(api->answer(QStringLiteral("state"), stateAnswer()));
      view.reset();
    }
  }
}

// An error of any length keeps the banner to a few lines that end in "…", with
// the whole text as the tooltip: nothing is sliced through, the content keeps
// its room and "닫기" and "새로고침" stay in the window.
TEST_F(WorkspaceViewTest, ALongErrorKeepsTheBannerToAFewLinesEndingInAnEllipsis) {
  // One phrase repeated 120 times, which is bound to exceed the three lines at both window widths.
  const QString longMessage = QStringLiteral("저장소 오류: ") + QStringLiteral("파일을 읽지 못했습니다 ").repeated(120);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    // Wide, narrow, and narrow with little height, where the banner and the content compete for
    // room.
    for (const QSize size : {QSize(1280, 720), QSize(700, 720), QSize(700, 420)}) {
      for (const QString& message : {hostile_texts::screenText(), longMessage}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " +
                     std::to_string(message.size()) + (brightness == Brightness::Light ? " light" : " dark"));
        api = std::make_shared<FakeDiaryApi>();
        api->answerAlways(QStringLiteral("state"), stateAnswer());
        api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
        answerRecordsAlways();
        show(parameters(), size, brightness);
        ASSERT_TRUE(waitUntil([&] { return !view->state().opening && !view->state().contentLoading; }));
        view->state().showError(message);
        ASSERT_TRUE(waitUntil([&] {
          QWidget* shown = find("diary-banner");
          return shown != nullptr && shown->isVisible();
        }));
        QWidget* banner = find("diary-banner");
        auto* text = find<ElidedText>("diary-banner-message");
        ASSERT_NE(text, nullptr);
        // The banner's height follows its text once the layout has settled.
        waitUntil([&] { return text->height() >= text->heightForWidth(text->width()); });
        EXPECT_EQ(text->text(), message);
        EXPECT_EQ(text->toolTip(), message);
        const QStringList lines = text->shownLines(text->width());
        EXPECT_LE(lines.size(), 3);
        // The ellipsis is asked for with the long message alone; the other text is held to the
        // limit of three lines, however many of them it needs.
        if (message == longMessage) {
          EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
        }
        // This also reports the wait above if it ran out, since its result is not asserted there.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the lines are sliced";
        EXPECT_LE(banner->mapTo(view.get(), QPoint(banner->width(), 0)).x(), view->width());
        for (const char* key : {"diary-banner-close", "diary-banner-refresh"}) {
          auto* button = find<QPushButton>(key);
          // The whole button has to be within the window, checked as a rectangle in the window's
          // coordinates, not just its left corner.
          EXPECT_TRUE(view->rect().contains(QRect(button->mapTo(view.get(), QPoint()), button->size()))) << key;
        }
        // Holds for the 420 px window too, where the app bar, the tabs and the banner have already
        // taken their share.
        EXPECT_GE(find("diary-content-body")->height(), 100) << "the banner crowds out the content";
        if (message == longMessage && size == QSize(700, 420)) {
          test_support::saveScreenshot(view.get(),
                                       QStringLiteral("workspace-banner-long-") +
                                           QString::fromLatin1(brightness == Brightness::Light ? "light" : "dark"));
        }
        view.reset();
      }
    }
  }
}

TEST_F(WorkspaceViewTest, ASheetIsDismissedByItsScrim) {
  showOpen();
  auto sheetResult = std::make_shared<std::optional<QVariant>>();
  auto waiter = [](BottomSheetHost* host, std::shared_ptr<std::optional<QVariant>> into) -> QCoro::Task<void> {
    auto* sheet = new QLabel(QStringLiteral("시트"));
    // A label alone would be one line high; this gives the sheet a body of its own at the lower
    // end of the host.
    sheet->setMinimumHeight(120);
    const QVariant result = co_await host->open(sheet);
    *into = result;
  };
  auto task = waiter(&view->sheets(), sheetResult);
  Q_UNUSED(task);
  // The top left corner of the host, away from the sheet, so the click lands on the scrim.
  QTest::mouseClick(&view->sheets(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return sheetResult->has_value(); }));
  // A dismissal ends the wait as a result does, but with an invalid QVariant. Code that opens a
  // sheet has to tell the two apart by isValid.
  EXPECT_FALSE((*sheetResult)->isValid());
  EXPECT_FALSE(view->sheets().isOpen());
}

TEST_F(WorkspaceViewTest, TheContentFadesInUnlessMotionIsReduced) {
  showOpen();
  view->state().openTarget(entry("e1"));
  EXPECT_EQ(view->frame().transitionValue(), 1.0) << "reduced motion jumps to the end";
  // Switched on for this test; TearDown leaves it on in any case, so it need not be put back.
  app_motion::setAnimationsEnabled(true);
  view->state().openTarget(entry("e2"));
  // Read straight after the change, before events are processed. A wait in between could let the
  // fade run to its end.
  EXPECT_LT(view->frame().transitionValue(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return view->frame().transitionValue() == 1.0; }));
}

TEST_F(WorkspaceViewTest, SignInIsOfferedOnlyToAnAccountWorkspaceWithoutAnAccount) {
  // The scope decides for an account workspace: a missing one and an empty one both count as not
  // signed in, and a named one hides the offer. A local vault makes no offer whatever its scope.
  const struct {
    bool account;
    std::optional<QString> scope;
    bool offered;
  } cases[] = {
      {false, std::nullopt, false},
      {true, std::nullopt, true},
      {true, QString(), true},
      {true, QStringLiteral("a1"), false},
  };
  for (const auto& c : cases) {
    api = std::make_shared<FakeDiaryApi>();
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({}));
    // Counts afresh for each case, so one click must give exactly 1, from the handler of this
    // case's workspace.
    int signIns = 0;
    DiaryWorkspaceParameters offered = parameters(Json::object(), c.account, c.scope);
    offered.onSignIn = [&signIns] { ++signIns; };
    show(offered, QSize(700, 600));
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
    QToolButton* signIn = find<QToolButton>("diary-sign-in");
    EXPECT_EQ(signIn->isVisible(), c.offered);
    if (c.offered) {
      QTest::mouseClick(signIn, Qt::LeftButton);
      EXPECT_EQ(signIns, 1);
    }
  }
}

TEST_F(WorkspaceViewTest, TheSnackBarShowsOneMessageAndHidesByItself) {
  showOpen();
  view->state().showNotice(QStringLiteral("첫 알림"));
  // The second notice comes while the first is up. It must take over the same bar instead of
  // adding one or waiting its turn.
  view->state().showNotice(QStringLiteral("둘째 알림"));
  EXPECT_EQ(view->findChildren<SnackBar*>().size(), 1);
  EXPECT_TRUE(view->snackBar().isVisible());
  EXPECT_EQ(view->snackBar().text(), QStringLiteral("둘째 알림"));
  // Plain text, so that markup in a notice is shown as characters and not interpreted.
  EXPECT_EQ(find<QLabel>("snack-bar-text")->textFormat(), Qt::PlainText);
  EXPECT_FALSE(view->state().errorMessage) << "a notice leaves the message alone";
  // The bar is given its full showing time and 2 s more, so a busy machine does not fail the test.
  // The wait ends as soon as the bar is gone.
  ASSERT_TRUE(
      waitUntil([&] { return !view->snackBar().isVisible(); }, std::chrono::milliseconds(SnackBar::kShowMs + 2000)));
}

// Fills in the four fields the chips need and leaves the others at their defaults. The texts are
// read as UTF-8, as the labels are Korean.
DiaryFacet chipFacet(DiaryAxis axis, const char* id, const char* kind, const char* label) {
  DiaryFacet facet;
  facet.axis = axis;
  facet.id = QString::fromUtf8(id);
  facet.kind = QString::fromUtf8(kind);
  facet.label = QString::fromUtf8(label);
  return facet;
}

// A control of the workspace pressed by keys that goes away with its press
// (hidden, removed, or its whole part made anew) leaves the keyboard on the
// control now in its place, ringed: never on a holder, and selecting no text.
TEST_F(WorkspaceViewTest, AControlThatGoesAwayByItsKeyLeavesTheKeyboardInItsPlace) {
  using Self = std::remove_reference_t<decltype(*this)>;
  // Makes a lookup, not a widget: it runs when pressEach calls it, in the workspace of that round.
  // A pointer fetched here would belong to a workspace that is gone by then. Holding on to the key
  // is fine because callers pass literals.
  const auto named = [](const char* key) { return [key](Self& t) { return t.find(key); }; };
  const auto isNamed = [](const char* key) {
    return [key](Self&, QWidget* focus) { return focus->objectName() == QLatin1String(key); };
  };
  // For places where the exact control is not fixed, such as whichever tab moves up: any widget
  // below the named part will do, but not the part itself.
  const auto inside = [](const char* key) {
    return [key](Self& t, QWidget* focus) { return t.find(key)->isAncestorOf(focus); };
  };
  // Two chips on different axes, so that removing one leaves the other to take the keyboard. The
  // filters and the facets kept by axis are set together, and the widgets learn of both by one
  // notifyChanged.
  const auto withChips = [](Self& t) {
    DiaryWorkspaceState& state = t.view->state();
    for (const DiaryFacet& facet : {chipFacet(DiaryAxis::relationship, "p1", "person", "김서연"),
                                    chipFacet(DiaryAxis::topic, "t1", "topic", "여행")}) {
      state.filters = state.filters.withFacet(facet);
      state.facetsByAxis.set(facet.axis, facet);
    }
    state.notifyChanged();
  };
  // The tab is looked up by the record's key at the time of the press. A tab that is not there
  // gives nullptr, which pressEach reports, instead of a crash in closeButton.
  const auto recordTabClose = [](const char* id) {
    return [id](Self& t) -> QWidget* {
      DocumentTab* tab = t.find<DocumentTabs>("diary-tabs")->tab(DiaryWorkspaceState::targetTabKey(entry(id)));
      return tab != nullptr ? tab->closeButton() : nullptr;
    };
  };
  // Pressing these controls can set off loads of the list, the screen and the reader, and each may
  // rebuild widgets. The focus is judged after all three have ended.
  const auto settled = [](Self& t) {
    const DiaryWorkspaceState& state = t.view->state();
    return !state.navigationLoading && !state.contentLoading && !state.readerLoading;
  };
  // In order of use: what to set up, which control to press, when the press has taken effect, and
  // where the keyboard may then stand. pressEach runs every case once with Space and once with
  // Enter.
  const struct {
    const char* name;
    std::function<void(Self&)> before;
    std::function<QWidget*(Self&)> control;
    std::function<bool(Self&)> done;
    std::function<bool(Self&, QWidget*)> lands;
  } cases[] = {
      {"collapse the column", [](Self&) {}, named("navigation-collapse"),
       [](Self& t) { return t.view->state().navigationCollapsed; }, isNamed("navigation-expand")},
      {"expand the column",
       [](Self& t) {
         // Collapsed by mouse, so that the preparation does not itself leave keyboard focus on the
         // button to be pressed.
         QTest::mouseClick(t.find("navigation-collapse"), Qt::LeftButton);
         ASSERT_TRUE(waitUntil([&] { return t.find("navigation-expand")->isVisible(); }));
       },
       named("navigation-expand"), [](Self& t) { return !t.view->state().navigationCollapsed; },
       isNamed("navigation-collapse")},
      {"close the shown record's tab",
       [](Self& t) {
         t.view->state().openTarget(entry("e1"));
         // e2 is opened last and is therefore the one shown; closing its tab must bring e1 back
         // and not the dashboard.
         t.view->state().openTarget(entry("e2"));
         ASSERT_TRUE(waitUntil([&] { return !t.view->state().readerLoading; }));
       },
       recordTabClose("e2"), [settled](Self& t) { return t.view->state().selectedTab == entry("e1") && settled(t); },
       inside("diary-tabs")},
      {"close the last record's tab over the dashboard",
       [](Self& t) {
         t.view->state().openTarget(entry("e1"));
         ASSERT_TRUE(waitUntil([&] { return !t.view->state().readerLoading; }));
       },
       recordTabClose("e1"), [settled](Self& t) { return !t.view->state().selectedTab && settled(t); },
       inside("diary-tabs")},
      {"remove a filter chip", withChips, named("diary-active-filter-delete-relationship-p1"),
       [settled](Self& t) {
         // The removed chip's axis is empty and the other one is not, which tells this from
         // clearing all filters.
         const DiaryFilters& filters = t.view->state().filters;
         return filters.relationships.empty() && !filters.topics.isEmpty() && settled(t);
       },
       isNamed("diary-active-filter-delete-topic-t1")},
      {"clear every filter", withChips, named("diary-clear-filters"),
       [settled](Self& t) { return t.view->state().filters.isEmpty() && settled(t); }, inside("diary-navigation")},
  };
  pressEach(*this, cases);
}

// The keyboard that the frame parked on its content body while the screen
// went leaves the body for the new screen's control in the old one's place,
// ringed, once that screen shows: whenever its answer comes.
TEST_F(WorkspaceViewTest, AControlThatGoesAwayWithItsScreenLeavesTheKeyboardOnTheNewScreen) {
  using Self = std::remove_reference_t<decltype(*this)>;
  const auto named = [](const char* key) { return [key](Self& t) { return t.find(key); }; };
  const auto settled = [](Self& t) {
    const DiaryWorkspaceState& state = t.view->state();
    return !state.navigationLoading && !state.contentLoading && !state.readerLoading;
  };
  const struct {
    const char* name;
    std::function<void(Self&)> before;
    std::function<QWidget*(Self&)> control;
    std::function<bool(Self&)> done;
    std::function<bool(Self&, QWidget*)> lands;
  } cases[] = {
      {"clear the search of an empty collection",
       [](Self& t) {
         // Answers by the search text: a page without items while there is one, two records once
         // it is cleared. So the button shows at first, and after the press the list has rows for
         // the keyboard to go to.
         t.api->answerWith(QStringLiteral("queryItems"), [](const Json& args) {
           return args.at(0).value("search", std::string()).empty() ? pageAnswer({"e1", "e2"}) : pageAnswer({});
         });
         // Written before the screen is opened, so that its first query already carries the word.
         t.view->state().search = QStringLiteral("없는말");
         t.view->state().openScreen(DiaryScreen::diary);
         ASSERT_TRUE(waitUntil([&] { return t.find("diary-collection-clear-search")->isVisible(); }));
       },
       named("diary-collection-clear-search"),
       [settled](Self& t) { return t.view->state().search.isEmpty() && settled(t); },
       [](Self& t, QWidget* focus) { return t.view->findChild<DiaryCollectionView*>()->isAncestorOf(focus); }},
      {"reload a failed collection that loads now",
       [](Self& t) {
         t.api->failAlways(QStringLiteral("queryItems"), QStringLiteral("network"), QStringLiteral("끊김"));
         t.view->state().openScreen(DiaryScreen::wiki);
         // The good answer may replace the failing one only after the failure has been shown; laid
         // down earlier, it could serve the first load, and there would be no retry button.
         ASSERT_TRUE(waitUntil([&] { return t.view->state().collectionError.has_value(); }));
         ASSERT_TRUE(waitUntil([&] { return t.find("diary-collection-retry")->isVisible(); }));
         t.api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1", "e2"}));
       },
       named("diary-collection-retry"),
       [settled](Self& t) { return t.view->state().collectionPage.has_value() && settled(t); },
       [](Self& t, QWidget* focus) { return t.view->findChild<DiaryCollectionView*>()->isAncestorOf(focus); }},
      {"go back to the list from a record that cannot be read",
       [](Self& t) {
         t.api->answerAlways(QStringLiteral("getEntry"), Json(nullptr));
         t.view->state().openScreen(DiaryScreen::wiki);
         // The list is loaded before the record is opened, so there is one to go back to.
         ASSERT_TRUE(waitUntil([&] { return t.view->state().collectionPage.has_value(); }));
         t.view->state().openTarget(entry("e1"));
         ASSERT_TRUE(waitUntil([&] {
           QWidget* back = t.find("diary-reader-back-to-list");
           // The versions load apart from the record. The button can be visible while they are
           // still coming, and their arrival could yet rebuild the face around it.
           return back != nullptr && back->isVisible() && !t.view->state().versionsLoading;
         }));
       },
       named("diary-reader-back-to-list"),
       [settled](Self& t) { return !t.view->state().selectedTab && t.view->state().collectionPage && settled(t); },
       [](Self& t, QWidget* focus) { return t.view->findChild<DiaryCollectionView*>()->isAncestorOf(focus); }},
  };
  pressEach(*this, cases);
}

// A screen opened by keys from an entry of the column leaves the keyboard on
// that entry while it loads, never on the content's holder, and gives it to
// the screen's first control once one shows; a screen with none (an empty
// list) leaves it on the entry. Either way after the vault failed to answer.
TEST_F(WorkspaceViewTest, AScreenOpenedFromTheColumnTakesTheKeyboardOnceItShowsAControl) {
  // The second value tells whether the screen has a control once its loads have failed: one entry
  // leads to a screen that does, the other to one that stays empty.
  const struct {
    const char* entry;
    bool screenTakesIt;
  } cases[] = {{"diary-nav-needs", true}, {"diary-nav-favorites", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    api = std::make_shared<FakeDiaryApi>();
    showOpen(QSize(1000, 720));
    view->state().openScreen(DiaryScreen::wiki);
    ASSERT_TRUE(waitUntil([&] { return !view->state().contentLoading; }));
    // From here on this local hides the entry() helper of the same name inside the loop.
    QWidget* entry = find(c.entry);
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_Space);
    // Time for the screen to be swapped while its calls are still held, so that the focus is read
    // in the middle of loading.
    test_support::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::focusWidget(), entry) << "while the screen loads";
    // Ends the loading phase by failure; until here the new screen had nothing to show.
    test_support::failHeldCalls();
    QWidget* body = find("diary-content-body");
    if (c.screenTakesIt) {
      // The new holder must lie below the content body: the body itself is not its own ancestor,
      // so a keyboard parked on it does not pass.
      ASSERT_TRUE(waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && focused != entry && body->isAncestorOf(focused);
      }));
      EXPECT_TRUE(focus_ring::showsFocusRing(QApplication::focusWidget()));
    } else {
      // That the focus stays put cannot be waited for as a condition, so a fixed time has to pass
      // before it is read.
      test_support::processEventsFor(std::chrono::milliseconds(100));
      EXPECT_EQ(QApplication::focusWidget(), entry);
      EXPECT_TRUE(focus_ring::showsFocusRing(entry));
    }
  }
}

// Screens worth looking at, in both themes.
TEST_F(WorkspaceViewTest, Screenshots) {
  const QString longTitle =
      QStringLiteral("2026년 겨울 프로젝트 회고와 다음 분기 계획을 정리한 아주 긴 제목의 위키 문서");
  // The pictures are not compared here; the test fails only where a wait runs out. Each theme goes
  // through the same chain of changes on one workspace, so a shot depends on the steps before it.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    api = std::make_shared<FakeDiaryApi>();
    api->answerWith(QStringLiteral("getEntry"), [longTitle](const Json& args) {
      return Json{{"id", args.at(0)}, {"revision", 1}, {"title", longTitle.toStdString()}};
    });
    api->answerAlways(QStringLiteral("listVersions"), parse(R"({"dataRevision":3,"totalCount":0,"items":[]})"));
    api->answerAlways(QStringLiteral("listRelated"), pageAnswer({}));
    api->answerAlways(QStringLiteral("state"), stateAnswer());
    api->answerAlways(QStringLiteral("queryItems"), pageAnswer({"e1"}));
    // An account workspace with an empty scope, the combination that offers to sign in, so the
    // pictures show that offer where the layout has it.
    show(parameters(Json::object(), true, QString()), QSize(1280, 720), brightness);
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
    // Opens the long title first and e1 after it, so that both have tabs and e1 is the one being
    // read in the wide picture.
    view->state().openTarget(entry("long"));
    view->state().openTarget(entry("e1"));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
    view->state().showError(QStringLiteral("기록을 불러오지 못했습니다."));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("workspace-wide-") + theme);

    view->resize(700, 720);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    // Turns to the other tab for the narrow pictures. Its title is already loaded by name in the
    // tab strip, and the reader has to fetch the record again, hence the wait.
    view->state().selectWorkspaceTab(DiaryWorkspaceState::targetTabKey(entry("long")));
    ASSERT_TRUE(waitUntil([&] { return !view->state().readerLoading; }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("workspace-narrow-") + theme);
    view->frame().openDrawer();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("workspace-drawer-") + theme);
    view->frame().closeDrawer();

    view->resize(1280, 720);
    // The error was put up for the earlier pictures and is taken away here, along with the
    // collapse, under one notifyChanged.
    view->state().errorMessage.reset();
    view->state().navigationCollapsed = true;
    view->state().notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(view.get(), QStringLiteral("workspace-rail-") + theme);

    // The failure face needs a vault that does not open, so the last picture gets an api and a
    // workspace of its own, without an account.
    api = std::make_shared<FakeDiaryApi>();
    api->failAlways(QStringLiteral("state"), QStringLiteral("unavailable"),
                    QStringLiteral("로컬 실행기가 종료되었습니다."));
    show(parameters(), QSize(1280, 720), brightness);
    ASSERT_TRUE(waitUntil([&] { return !view->state().opening; }));
    test_support::saveScreenshot(view.get(), QStringLiteral("workspace-failed-") + theme);
  }
}

}  // namespace
}  // namespace workspace_test
