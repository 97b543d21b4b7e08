/*
 * Tests a five-step guide at two levels: the state object alone, which keeps the current step and
 * turns a few fields about the workspace into content blocks, and the dialog that shows this state
 * over a window. Widgets are reached by object name. Tests move through the steps with clicks and
 * keys or by calling goTo on the dialog's state, and let events run before they measure, since
 * layout settles only then. The outcome is read from chosenAction after closing, or awaited
 * through ask. The theme is shared between tests, so the fixture puts it back after each one.
 */
#include <algorithm>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "app/shell/getting_started_dialog.h"
#include "app/shell/getting_started_state.h"
#include "qt_printers.h"
#include "test_support.h"
#include "theme_shots.h"
#include "user_input.h"

namespace {

using test_support::waitUntil;

// Searches all descendants by object name and gives null when none has both the name and the type
// T. Callers that dereference the result at once rely on the widget being there.
template <typename T = QWidget>
T* find(const QWidget* root, const QString& key) {
  return root->findChild<T*>(key);
}

// Keeps the blocks' order and marks a disabled action with " (off)", so one list comparison checks
// which actions are there, their order and whether each can be used.
QStringList actionKeys(const DiaryGettingStartedState& state) {
  QStringList keys;
  for (const DiaryTutorialBlock& block : state.content()) {
    if (block.kind == DiaryTutorialBlock::Kind::action) {
      keys << block.keySuffix + (block.enabled ? QString() : QStringLiteral(" (off)"));
    }
  }
  return keys;
}

// Compares a whole title or paragraph, not a part of it, so a changed word in the expected text
// counts as not shown.
bool shows(const DiaryGettingStartedState& state, const QString& text) {
  for (const DiaryTutorialBlock& block : state.content()) {
    if (block.title == text || block.paragraph == text) {
      return true;
    }
  }
  return false;
}

const QString kPreparing = QStringLiteral("보관함을 준비하는 동안에는 선택하거나 만들 수 없습니다.");

TEST(DiaryGettingStartedState, StepsMoveWithinFiveAndNameThemselves) {
  DiaryGettingStartedState state({});
  int changes = 0;
  QObject::connect(&state, &DiaryGettingStartedState::stepChanged, [&] { ++changes; });
  EXPECT_EQ(state.step(), 0);
  EXPECT_FALSE(state.canGoBack());
  EXPECT_EQ(state.progressText(), QStringLiteral("1 / 5단계"));
  EXPECT_EQ(state.progressLabel(), QStringLiteral("1 / 5단계, 보관 위치 선택하기"));
  // Steps run from 0 to 4. A step outside that range is ignored rather than clamped: clamping 5
  // would land on step 4, and the checks below want step 0 and no signal.
  state.goTo(-1);
  state.goTo(5);
  EXPECT_EQ(state.step(), 0);
  EXPECT_EQ(changes, 0);

  const std::pair<const char*, const char*> steps[] = {{"storage", "보관 위치 선택하기"},
                                                       {"create", "보관함 준비하기"},
                                                       {"record", "기록 작성하기"},
                                                       {"find", "기록 찾기와 분류"},
                                                       {"backup", "백업과 AI 연결"}};
  for (int index = 0; index < 5; ++index) {
    state.goTo(index);
    EXPECT_EQ(state.stepId(), QString::fromUtf8(steps[index].first));
    EXPECT_EQ(state.stepTitle(), QString::fromUtf8(steps[index].second));
    EXPECT_EQ(state.progressText(), QStringLiteral("%1 / 5단계").arg(index + 1));
    EXPECT_EQ(state.isLastStep(), index == 4);
  }
  // The loop begins with goTo(0) while step 0 is already current, and that call counts too: five
  // calls, five signals. Going to the current step therefore still announces a change.
  EXPECT_EQ(changes, 5);
}

TEST(DiaryGettingStartedState, ContentFollowsTheShellsFields) {
  struct Case {
    DiaryGettingStartedFields fields;
    QStringList createActions;
    bool preparingNote;
    const char* place;
  };
  // The first and third cases differ only in the middle field. Turning it off disables the open
  // and create actions and brings the preparing note, while the account action stays usable. In
  // the second case the organization action stands in place of the account one.
  const Case cases[] = {
      {{false, true, false}, {"open-workspaces", "create-local", "account"}, false, "현재 보관 위치: 이 기기"},
      {{true, true, true}, {"open-workspaces", "create-local", "organization"}, false, "현재 보관 위치: 서버"},
      {{false, false, false},
       {"open-workspaces (off)", "create-local (off)", "account"},
       true,
       "현재 보관 위치: 이 기기"},
  };
  for (const Case& c : cases) {
    DiaryGettingStartedState state(c.fields);
    EXPECT_TRUE(shows(state, QString::fromUtf8(c.place)));
    state.goTo(1);
    EXPECT_EQ(actionKeys(state), c.createActions);
    EXPECT_EQ(shows(state, kPreparing), c.preparingNote);
    // This paragraph belongs to a verified account alone, so its presence must equal the field in
    // every case, absent as well as present.
    EXPECT_EQ(shows(state, QStringLiteral("조직 화면에서 조직을 만들거나 초대로 참여한 뒤 접근 권한이 "
                                          "있는 보관함을 여세요.")),
              c.fields.accountVerified);
    state.goTo(4);
    EXPECT_EQ(actionKeys(state), QStringList{QStringLiteral("settings")});
    EXPECT_EQ(shows(state, QStringLiteral("설정의 현재 보관함 AI 접근에서 읽기·수정 권한을 정하세요. "
                                          "서버에 외부 AI를 연결하려면 로그인 확인과 연결 승인이 "
                                          "필요합니다.")),
              c.fields.isServerWorkspace);
  }
}

class GettingStartedDialogTest : public ::testing::Test {
 protected:
  // The window gets its theme and is shown before a test opens a dialog over it, as the dialog
  // takes its size from this window.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 700);
    AppDesign::install(window_.get(), AppDesign::theme());
    window_->show();
  }
  // window_ still exists here, since members are destroyed after TearDown. Without this reset the
  // dark theme that the last test ends with would carry over.
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  // The dialog is a child of window_, so a test that doesn't delete it leaves that to the window.
  // It returns only after the dialog is exposed, because clicks and geometry need it on screen.
  // The check is an EXPECT since an ASSERT can't be used in a function that returns a value.
  DiaryGettingStartedDialog* open(DiaryGettingStartedFields fields) {
    auto* dialog = new DiaryGettingStartedDialog(fields, window_.get());
    dialog->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    return dialog;
  }

  std::unique_ptr<QWidget> window_;
};

// Whether the whole of `widget` shows in its dialog.
bool wholeInView(QWidget* widget) { return test_support::shownRect(widget).size() == widget->size(); }

TEST_F(GettingStartedDialogTest, WalksTheStepsShowingEachFromItsTop) {
  DiaryGettingStartedDialog* dialog = open({false, true, false});
  auto* back = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-back"));
  auto* next = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-next"));
  auto* finish = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-finish"));
  ASSERT_TRUE(back && next && finish);
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(next->isVisible());
  EXPECT_FALSE(finish->isVisible());
  EXPECT_NE(find(dialog, QStringLiteral("diary-tutorial-step-storage")), nullptr);
  EXPECT_EQ(test_support::shownToolTip(find(dialog, QStringLiteral("diary-tutorial-close"))),
            QStringLiteral("사용 안내 닫기"));

  // Counts as the user sees it, from 1: the dialog opens on step 1, so the four clicks lead to
  // steps 2, 3, 4 and 5.
  for (int step = 2; step <= 5; ++step) {
    QTest::mouseClick(next, Qt::LeftButton);
    QWidget* progress = find(dialog, QStringLiteral("diary-tutorial-progress"));
    EXPECT_EQ(progress->findChild<QLabel*>()->text(), QStringLiteral("%1 / 5단계").arg(step));
    EXPECT_EQ(progress->findChild<QProgressBar*>()->value(), step);
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("%1 / 5단계, ").arg(step) + dialog->state()->stepTitle());
    // The new step shows from its top: the progress above its title.
    test_support::processEventsFor(std::chrono::milliseconds(10));
    auto* scroll = find<QScrollArea>(dialog, QStringLiteral("diary-tutorial-scroll"));
    // A scroll position kept from the previous step would leave the new one starting partway down.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << step;
    EXPECT_TRUE(wholeInView(progress)) << step;
  }
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(next->isVisible());
  EXPECT_TRUE(finish->isVisible());
  EXPECT_NE(find(dialog, QStringLiteral("diary-tutorial-step-backup")), nullptr);
  // The title is a heading, never a stop.
  EXPECT_EQ(find(dialog, QStringLiteral("diary-tutorial-step-title"))->focusPolicy(), Qt::NoFocus);

  // Going back from the fifth step gives the fourth, so one more click on next is needed before
  // finish is visible and can be clicked.
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_NE(find(dialog, QStringLiteral("diary-tutorial-step-find")), nullptr);
  QTest::mouseClick(next, Qt::LeftButton);
  QTest::mouseClick(finish, Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  // Finishing is not a choice of action. The dialog can still be asked after it closes, because
  // closing alone does not delete it when it was opened this way.
  EXPECT_EQ(dialog->chosenAction(), std::nullopt);
}

// Assistive technology reads the dialog's title, the step's title and each
// section's heading as headings, and nothing else of the dialog.
TEST_F(GettingStartedDialogTest, TitlesAndSectionHeadingsAreHeadings) {
  DiaryGettingStartedDialog* dialog = open({false, true, false});
  for (int step = 0; step < DiaryGettingStartedState::kStepCount; ++step) {
    dialog->state()->goTo(step);
    test_support::processEventsFor(std::chrono::milliseconds(10));
    // The expected set starts with the two titles and gains one entry for each section block of
    // the step, so it follows the content instead of a fixed list.
    QStringList headings{QStringLiteral("사용 안내"), dialog->state()->stepTitle()};
    for (const DiaryTutorialBlock& block : dialog->state()->content()) {
      if (block.kind == DiaryTutorialBlock::Kind::section) {
        headings << block.title;
      }
    }
    QStringList marked;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      // Labels that are hidden or empty are passed over: they may be in the widget tree without
      // being part of what is read out.
      if (!label->isVisibleTo(dialog) || label->text().isEmpty()) {
        continue;
      }
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
      ASSERT_NE(accessible, nullptr);
      if (accessible->role() == QAccessible::Heading) {
        marked << accessible->text(QAccessible::Name);
      }
    }
    // findChildren follows the widget tree, not the order of the content, so both lists are sorted
    // before comparing. Duplicates stay in, which means a heading marked twice still fails.
    std::sort(headings.begin(), headings.end());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked.join(QStringLiteral(" | ")).toStdString(), headings.join(QStringLiteral(" | ")).toStdString())
        << "step " << step;
  }
}

// Every step's text and buttons keep the dialog's padding from the scroll bar
// when the body scrolls, at both paddings, and from the dialog's edge when it
// does not.
TEST_F(GettingStartedDialogTest, TheStepsKeepTheirPaddingFromTheScrollBar) {
  const struct {
    QSize window;
    int padding;
  } windows[] = {{QSize(900, 480), 24}, {QSize(700, 480), 24}, {QSize(560, 480), 16}, {QSize(900, 1400), 24}};
  for (const auto& w : windows) {
    window_->resize(w.window);
    DiaryGettingStartedDialog* dialog = open({false, true, false});
    auto* scroll = find<QScrollArea>(dialog, QStringLiteral("diary-tutorial-scroll"));
    for (int step = 0; step < DiaryGettingStartedState::kStepCount; ++step) {
      SCOPED_TRACE(testing::Message() << w.window.width() << "×" << w.window.height() << ", step " << step);
      dialog->state()->goTo(step);
      test_support::processEventsFor(std::chrono::milliseconds(20));
      // The viewport leaves out the scroll bar, so its right edge is where the bar begins. QRect's
      // right() is the last pixel inside: a viewport 700 wide with padding 24 allows pixels 24 to
      // 675.
      const QRect room = scroll->viewport()->rect().adjusted(w.padding, 0, -w.padding, 0);
      for (QWidget* shown : scroll->widget()->findChildren<QWidget*>()) {
        // Only labels and buttons are measured. The containers around them may fill the full
        // width, padding included, and would fail for no reason.
        if (!shown->isVisibleTo(dialog) ||
            (qobject_cast<QLabel*>(shown) == nullptr && qobject_cast<QPushButton*>(shown) == nullptr)) {
          continue;
        }
        const QRect place(shown->mapTo(scroll->viewport(), QPoint(0, 0)), shown->size());
        EXPECT_GE(place.left(), room.left()) << shown->objectName().toStdString();
        EXPECT_LE(place.right(), room.right())
            << shown->objectName().toStdString() << " "
            << (scroll->verticalScrollBar()->isVisible() ? "beside the scroll bar" : "without a scroll bar");
      }
      // The step's buttons under the body keep the same padding from the
      // dialog's sides.
      for (const char* key : {"diary-tutorial-back", "diary-tutorial-next", "diary-tutorial-finish"}) {
        auto* button = find<QPushButton>(dialog, QString::fromLatin1(key));
        if (!button->isVisibleTo(dialog))
          continue;
        const QRect place(button->mapTo(dialog, QPoint(0, 0)), button->size());
        EXPECT_GE(place.left(), w.padding) << key;
        // The same inclusive edge as above: in a dialog 488 wide with padding 16, the last pixel a
        // button may cover is 488 - 1 - 16 = 471.
        EXPECT_LE(place.right(), dialog->width() - 1 - w.padding) << key;
      }
    }
    if (w.window == QSize(700, 480)) {
      dialog->state()->goTo(1);
      test_support::processEventsFor(std::chrono::milliseconds(20));
      EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the second step scrolls in a short window";
      test_support::saveScreenshot(dialog, QStringLiteral("tutorial-step1-short-light"));
      AppDesign::install(window_.get(), AppDesign::theme(Brightness::Dark));
      test_support::processEventsFor(std::chrono::milliseconds(20));
      test_support::saveScreenshot(dialog, QStringLiteral("tutorial-step1-short-dark"));
      // Back to the default theme, so the remaining window sizes are not measured in the dark one.
      AppDesign::install(window_.get(), AppDesign::theme());
    }
    // Each window size gets a dialog of its own. Left alone, this one would stay open over window_
    // beside the next.
    delete dialog;
  }
}

// The dialog follows the window while it is open: made smaller or larger
// under it, the window keeps the dialog 16 from its edges, at most 760 wide,
// with the padding of the window's width on the header, the body and the
// buttons.
TEST_F(GettingStartedDialogTest, FollowsTheWindowWhileOpen) {
  DiaryGettingStartedDialog* dialog = open({false, true, false});
  dialog->state()->goTo(1);
  // The width is the window's less 16 on both sides, capped at 760: 900 - 32 = 868 becomes 760,
  // and 520 - 32 = 488 stays. The last entry repeats the first size to check growing back, and its
  // null name skips the pictures.
  const struct {
    QSize window;
    int width;
    int padding;
    const char* name;
  } windows[] = {{QSize(900, 700), 760, 24, "tutorial-at900x700"},
                 {QSize(520, 400), 488, 16, "tutorial-at520x400"},
                 {QSize(900, 700), 760, 24, nullptr}};
  for (const auto& w : windows) {
    SCOPED_TRACE(testing::Message() << w.window.width() << "×" << w.window.height());
    window_->resize(w.window);
    // The dialog follows the resize through events, so its width is awaited rather than read at
    // once. The later checks mean nothing at the old width, hence the ASSERT.
    ASSERT_TRUE(waitUntil([&] { return dialog->width() == w.width; })) << dialog->width();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    // Both the window and the dialog are top-level, so both geometries are in screen coordinates
    // and can be compared directly.
    const QRect room = window_->geometry().adjusted(16, 16, -16, -16);
    EXPECT_TRUE(room.contains(dialog->geometry()))
        << dialog->geometry().x() << "," << dialog->geometry().y() << " " << dialog->width() << "×" << dialog->height();
    QWidget* header = find(dialog, QStringLiteral("diary-tutorial-header"));
    QLabel* heading = header->findChild<QLabel*>();
    QWidget* stepTitle = find(dialog, QStringLiteral("diary-tutorial-step-title"));
    auto* next = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-next"));
    EXPECT_EQ(heading->mapTo(dialog, QPoint(0, 0)).x(), w.padding);
    EXPECT_EQ(stepTitle->mapTo(dialog, QPoint(0, 0)).x(), w.padding);
    // Maps the point just past the button's last pixel, so no 1 is subtracted here: at width 760
    // and padding 24 it must be 736.
    EXPECT_EQ(next->mapTo(dialog, QPoint(next->width(), 0)).x(), dialog->width() - w.padding);
    EXPECT_TRUE(wholeInView(next));
    if (w.name != nullptr) {
      test_support::saveInBothThemes(window_.get(), dialog, QString::fromLatin1(w.name));
    }
  }
  delete dialog;
}

// A keyboard alone walks the dialog to its end with Enter: after each step
// the key stays on the button that goes on, in view and ringed, and the new
// step shows from its progress, in a tall window and a short one.
TEST_F(GettingStartedDialogTest, EnterAloneWalksToTheEndWithTheFocusAndTheProgressInView) {
  for (const QSize size : {QSize(900, 700), QSize(700, 480)}) {
    window_->resize(size);
    DiaryGettingStartedDialog* dialog = open({false, true, false});
    auto* next = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-next"));
    auto* finish = find<QPushButton>(dialog, QStringLiteral("diary-tutorial-finish"));
    QWidget* progress = find(dialog, QStringLiteral("diary-tutorial-progress"));
    // Tabs until the button has the focus, whatever has it at the start. The limit of 20 turns an
    // unreachable button into a failure instead of an endless loop.
    for (int i = 0; i < 20 && !next->hasFocus(); ++i) {
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Tab));
    }
    ASSERT_TRUE(next->hasFocus()) << size.height();
    for (int step = 2; step <= 5; ++step) {
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Return)) << step;
      test_support::processEventsFor(std::chrono::milliseconds(10));
      EXPECT_EQ(progress->findChild<QLabel*>()->text(), QStringLiteral("%1 / 5단계").arg(step)) << size.height();
      // On the fifth step next is hidden, so the focus has to move to finish; otherwise the
      // following Enter would not close the dialog.
      QPushButton* goesOn = step < 5 ? next : finish;
      EXPECT_TRUE(goesOn->hasFocus()) << size.height() << " step " << step;
      EXPECT_TRUE(focus_ring::showsFocusRing(goesOn)) << size.height() << " step " << step;
      EXPECT_TRUE(wholeInView(goesOn)) << size.height() << " step " << step;
      EXPECT_TRUE(wholeInView(progress)) << size.height() << " step " << step;
    }
    // The fifth Enter: four led from step 1 to step 5, and this one presses finish.
    EXPECT_TRUE(test_support::pressKey(Qt::Key_Return));
    EXPECT_FALSE(dialog->isVisible()) << size.height();
    delete dialog;
  }
}

TEST_F(GettingStartedDialogTest, ActionsCloseWithTheirChoiceOnlyWhenEnabled) {
  struct Case {
    DiaryGettingStartedFields fields;
    int step;
    const char* key;
    std::optional<DiaryTutorialAction> chosen;
  };
  // Each row gives the fields, the step counted from 0, the button and the expected choice. The
  // third row clicks a disabled button, and the last one closes without choosing; both expect no
  // choice but differ in whether the dialog stays open.
  const Case cases[] = {
      {{false, true, false}, 1, "diary-tutorial-open-workspaces", DiaryTutorialAction::openWorkspaces},
      {{false, true, false}, 1, "diary-tutorial-create-local", DiaryTutorialAction::createLocal},
      {{false, false, false}, 1, "diary-tutorial-create-local", std::nullopt},
      {{false, true, false}, 1, "diary-tutorial-account", DiaryTutorialAction::account},
      {{false, true, true}, 1, "diary-tutorial-organization", DiaryTutorialAction::organization},
      {{true, true, true}, 4, "diary-tutorial-settings", DiaryTutorialAction::settings},
      {{true, true, true}, 4, "diary-tutorial-close", std::nullopt},
  };
  for (const Case& c : cases) {
    DiaryGettingStartedDialog* dialog = open(c.fields);
    dialog->state()->goTo(c.step);
    auto* button = find<QPushButton>(dialog, QString::fromUtf8(c.key));
    ASSERT_NE(button, nullptr) << c.key;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialog->chosenAction(), c.chosen) << c.key;
    // The dialog stays open only when nothing was chosen and the button was disabled. The disabled
    // create-local button gives true; the close button also yields no choice but is enabled, so
    // false is expected; a chosen action gives false as well.
    EXPECT_EQ(dialog->isVisible(), !c.chosen && button->isEnabled() == false) << c.key;
    delete dialog;
  }
}

TEST_F(GettingStartedDialogTest, AskYieldsTheChosenActionAndScreensShowStepsOneAndFive) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(window_.get(), AppDesign::theme(brightness));
    const QString suffix = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
    // The outer optional tells whether ask has returned at all, the inner one what was chosen.
    // With a single optional, closing without a choice would look the same as still waiting.
    std::optional<std::optional<DiaryTutorialAction>> result;
    // The coroutine reaches result and window_ through the lambda's captures, so the lambda is
    // kept in a named variable that lives until the coroutine has finished. A temporary would be
    // gone after the first suspension.
    auto asking = [&]() -> QCoro::Task<void> {
      auto chosen = co_await DiaryGettingStartedDialog::ask(window_.get(), {false, true, false});
      result = chosen;
    };
    auto task = asking();
    DiaryGettingStartedDialog* dialog = nullptr;
    // ask does not hand out its dialog, so it is looked up among the window's children until it is
    // visible.
    ASSERT_TRUE(waitUntil([&] {
      dialog = window_->findChild<DiaryGettingStartedDialog*>();
      return dialog != nullptr && dialog->isVisible();
    }));
    dialog->state()->goTo(1);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    test_support::saveScreenshot(dialog, QStringLiteral("tutorial-step1-") + suffix);
    dialog->state()->goTo(4);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    test_support::saveScreenshot(dialog, QStringLiteral("tutorial-step5-") + suffix);
    QTest::mouseClick(find<QPushButton>(dialog, QStringLiteral("diary-tutorial-settings")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, DiaryTutorialAction::settings);
    // The dialog deletes itself once closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deletion is only posted, and the call above delivers it now. If the old dialog were
    // still a child, the lookup in the second round could find that hidden one and wait in vain.
    EXPECT_EQ(window_->findChild<DiaryGettingStartedDialog*>(), nullptr);
  }
}

}  // namespace
