/*
 * Drives the schedule automation dialog against a fake API that holds each call until the test
 * answers or fails it, so the states during a load or a save can be examined too. The fixture's
 * open() builds a new API and dialog, answers the first load and returns once loading has ended;
 * the other helpers need that dialog and so come after it. Tests then press controls found by
 * object name, settle the held call and compare widgets and dialog state. A flag in the fixture,
 * read by the dialog through a callback, tells it whether it is still current.
 */
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/shell/schedule_automation_dialog.h"
#include "fake_diary_api.h"
#include "qt_printers.h"
#include "tests/support/keyboard_place.h"
#include "user_input.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using test_support::FakeDiaryApi;
using test_support::waitUntil;

const QString kWorkspace = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e");
// The fake files held calls under these names, so they have to match what the dialog calls, or the
// waits for a held call run out.
const QString kGet = QStringLiteral("getScheduleAutomation");
const QString kSet = QStringLiteral("setScheduleAutomation");
// The one text expected for every answer that does not fit: a missing or fractional-typed
// revision, another workspace, a canEdit that is no bool.
const QString kUnreadable =
    QStringLiteral("설정을 불러오지 못했습니다: FormatException: 현재 보관함의 설정을 확인하지 못했습니다.");
// Stands in place of the message sent with a "conflict" failure; for the "forbidden" failure the
// sent message is appended to the dialog's own text instead.
const QString kConflict =
    QStringLiteral("다른 사용자가 설정을 변경했습니다. 다시 불러온 뒤 변경해 주세요. 초안은 아직 저장되지 않았습니다.");

// The revision is Json and not an integer so that a case can pass 1.0, which JSON keeps as a
// floating-point value distinct from 1.
Json settings(bool enabled, Json revision, bool canEdit, const QString& workspace = kWorkspace) {
  Json answer = Json::object();
  answer["workspaceId"] = workspace.toStdString();
  answer["enabled"] = enabled;
  answer["revision"] = std::move(revision);
  answer["canEdit"] = canEdit;
  return answer;
}

// Works on its own copy, so the caller's answer keeps the member.
Json without(Json answer, const char* member) {
  answer.erase(member);
  return answer;
}

class ScheduleAutomationTest : public ::testing::Test {
 public:
  // Public: the table's steps drive the fixture.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    AppDesign::install(window_.get(), AppDesign::theme());
    window_->show();
  }
  // Runs while window_ still exists, since the members are destroyed only after TearDown.
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  // Opens the dialog over the window; `active`: as the window system makes it
  // the active window, before the first answer arrives.
  ScheduleAutomationDialog* open(const Json& firstAnswer, bool active = false) {
    // A new API for each call starts the call counts afresh and leaves no held call from an
    // earlier dialog. The flag is set back because a case may have cleared it.
    api_ = std::make_shared<FakeDiaryApi>();
    current_ = true;
    // Reads current_ whenever the dialog asks, so a test can change it while the dialog is open.
    ScheduleAutomationConfig config{api_, kWorkspace, QStringLiteral("내 보관함"), [this] { return current_; }};
    dialog_ = std::make_unique<ScheduleAutomationDialog>(std::move(config), window_.get());
    dialog_->open();
    if (active) {
      dialog_->activateWindow();
      EXPECT_TRUE(waitUntil([&] { return dialog_->isActiveWindow(); }));
    }
    // The dialog asks for the setting by itself. Loading ends for an unreadable answer as well, so
    // this also opens dialogs that then show an error.
    EXPECT_TRUE(api_->waitForHeld(kGet));
    EXPECT_TRUE(api_->answer(kGet, firstAnswer));
    EXPECT_TRUE(waitUntil([&] { return !state()->loading(); }));
    return dialog_.get();
  }

  // Belongs to the dialog: usable only between open() and dialog_.reset().
  ScheduleAutomationDialogState* state() const { return dialog_->state(); }
  // The plain QWidget default is enough for visibility and enabled state; name a type to read a
  // text. A key or type that matches nothing gives null, which the callers here dereference.
  template <typename T = QWidget>
  T* widget(const char* key) const {
    return dialog_->findChild<T*>(QString::fromUtf8(key));
  }
  // As a pointer or key press would: a disabled control ignores it.
  void click(const char* key) const { widget<QAbstractButton>(key)->click(); }
  // Settles the held save and waits until the state took it in.
  void waitForSave() const {
    // Only polls: the caller must have answered or failed the held call beforehand, or the wait
    // runs out.
    EXPECT_TRUE(waitUntil([&] { return !state()->saving(); }));
  }

  std::unique_ptr<QWidget> window_;
  std::shared_ptr<FakeDiaryApi> api_;
  // Declared after window_, so it is destroyed first, while the window it was opened over still
  // exists.
  std::unique_ptr<ScheduleAutomationDialog> dialog_;
  bool current_ = true;
};

// What a person sees after the case's steps.
struct Shown {
  // Empty means no setting was loaded: the label must be hidden, and toggleEnabled is then not
  // compared.
  QString saved;
  bool toggleEnabled;
  bool readOnly;
  bool saveVisible;
  bool saveEnabled;
  bool warning;
  // Empty means both that the label is hidden and that its text is empty.
  QString error;
  bool reloadVisible;
};

TEST_F(ScheduleAutomationTest, AnswersAndStepsTable) {
  struct Case {
    const char* name;
    Json firstAnswer;
    // Null when the state right after loading is what counts. An ASSERT in a step leaves only that
    // lambda, so the loop's checks still run afterwards.
    std::function<void(ScheduleAutomationTest&)> steps;
    Shown shown;
  };
  const QString on = QStringLiteral("현재 저장된 설정: 켜짐");
  const QString off = QStringLiteral("현재 저장된 설정: 꺼짐");
  const Case cases[] = {
      {"canEdit false", settings(true, 3, false), nullptr, {on, false, true, false, false, false, {}, false}},
      {"toggled and back",
       settings(false, 3, true),
       [](ScheduleAutomationTest& t) {
         // The draft goes from off to on, which differs from the saved value and enables saving,
         // then back to off, which leaves nothing to save.
         t.click("diary-schedule-automation-toggle");
         EXPECT_TRUE(t.widget("diary-schedule-automation-save")->isEnabled());
         t.click("diary-schedule-automation-toggle");
       },
       {off, true, false, true, false, false, {}, false}},
      {"switching off warns",
       settings(true, 3, true),
       [](ScheduleAutomationTest& t) { t.click("diary-schedule-automation-toggle"); },
       {on, true, false, true, true, true, {}, false}},
      {"conflict locks until reloaded",
       settings(true, 3, true),
       [](ScheduleAutomationTest& t) {
         t.click("diary-schedule-automation-toggle");
         t.click("diary-schedule-automation-save");
         // Read with no event processing after the click, so the text has to change within the
         // click itself.
         EXPECT_EQ(t.widget<QPushButton>("diary-schedule-automation-save")->text(), QStringLiteral("저장 중…"));
         ASSERT_TRUE(t.api_->waitForHeld(kSet));
         // The call carries the draft together with the revision that was loaded, 3, by which a
         // change made elsewhere in between can be told.
         EXPECT_EQ(t.api_->heldArgs(kSet)->dump(), R"([{"enabled":false,"expectedRevision":3}])");
         t.api_->fail(kSet, QStringLiteral("conflict"), QStringLiteral("변경 충돌"));
         t.waitForSave();
         EXPECT_TRUE(t.state()->conflict());
         // The draft still differs from the saved value here, so it is the conflict alone that
         // disables both controls.
         EXPECT_FALSE(t.widget("diary-schedule-automation-toggle")->isEnabled());
         EXPECT_FALSE(t.widget("diary-schedule-automation-save")->isEnabled());
         EXPECT_EQ(t.widget<QLabel>("diary-schedule-automation-error")->text(), kConflict);
         // The draft stays until the vault's value replaces it.
         EXPECT_EQ(t.state()->enabled(), false);
         t.click("diary-schedule-automation-reload");
         ASSERT_TRUE(t.api_->waitForHeld(kGet));
         // The reloaded value is on with revision 4. It replaces the draft of off, which is why
         // the row expects no warning and a disabled save button.
         t.api_->answer(kGet, settings(true, 4, true));
         EXPECT_TRUE(waitUntil([&] { return !t.state()->loading(); }));
       },
       {on, true, false, true, false, false, {}, false}},
      {"other save failure keeps the draft",
       settings(true, 3, true),
       [](ScheduleAutomationTest& t) {
         t.click("diary-schedule-automation-toggle");
         t.click("diary-schedule-automation-save");
         ASSERT_TRUE(t.api_->waitForHeld(kSet));
         // Unlike a conflict, this leaves the controls usable: draft off against saved on, so the
         // warning stays and saving can be tried again.
         t.api_->fail(kSet, QStringLiteral("forbidden"), QStringLiteral("권한이 없습니다."));
         t.waitForSave();
       },
       {on, true, false, true, true, true,
        QStringLiteral("설정을 저장하지 못했습니다. 변경한 초안은 유지됩니다: 권한이 없습니다."), true}},
      {"missing revision",
       without(settings(true, 3, true), "revision"),
       nullptr,
       {{}, false, false, false, false, false, kUnreadable, true}},
      {"revision 1.0", settings(true, 1.0, true), nullptr, {{}, false, false, false, false, false, kUnreadable, true}},
      {"another workspaceId",
       settings(true, 3, true, QStringLiteral("00000000-0000-4000-8000-000000000000")),
       nullptr,
       {{}, false, false, false, false, false, kUnreadable, true}},
      {"non-bool canEdit",
       [] {
         // The member is present but of the wrong type, a string.
         Json answer = settings(true, 3, true);
         answer["canEdit"] = "yes";
         return answer;
       }(),
       nullptr,
       {{}, false, false, false, false, false, kUnreadable, true}},
      {"isCurrent turning false",
       settings(false, 3, true),
       [](ScheduleAutomationTest& t) {
         t.click("diary-schedule-automation-toggle");
         t.click("diary-schedule-automation-save");
         ASSERT_TRUE(t.api_->waitForHeld(kSet));
         // Cleared before the answer arrives, so an otherwise valid answer comes to a dialog that
         // is no longer current.
         t.current_ = false;
         t.api_->answer(kSet, settings(true, 4, true));
         // A fixed wait, because no change is expected that could be polled for.
         test_support::processEventsFor(std::chrono::milliseconds(20));
         // Nothing applied, the dialog still open.
         EXPECT_EQ(t.state()->savedEnabled(), false);
         EXPECT_TRUE(t.dialog_->isVisible());
         // Makes the state ask the callback again; the row then expects the switch and the save
         // button disabled, with the saved text still showing off.
         t.state()->recheckCurrent();
       },
       {off, false, false, true, false, false, {}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.firstAnswer);
    if (c.steps) {
      c.steps(*this);
    }
    const Shown& s = c.shown;
    auto* saved = widget<QLabel>("diary-schedule-automation-saved");
    // isVisible() also depends on the ancestors, so these checks need the dialog itself to be
    // still open after the steps.
    EXPECT_EQ(saved->isVisible(), !s.saved.isEmpty());
    if (!s.saved.isEmpty()) {
      EXPECT_EQ(saved->text(), s.saved);
      EXPECT_EQ(widget("diary-schedule-automation-toggle")->isEnabled(), s.toggleEnabled);
    }
    EXPECT_EQ(widget("diary-schedule-automation-read-only")->isVisible(), s.readOnly);
    EXPECT_EQ(widget("diary-schedule-automation-save")->isVisible(), s.saveVisible);
    EXPECT_EQ(widget("diary-schedule-automation-save")->isEnabled(), s.saveEnabled);
    EXPECT_EQ(widget("diary-schedule-automation-warning")->isVisible(), s.warning);
    EXPECT_EQ(widget("diary-schedule-automation-error")->isVisible(), !s.error.isEmpty());
    EXPECT_EQ(widget<QLabel>("diary-schedule-automation-error")->text(), s.error);
    EXPECT_EQ(widget("diary-schedule-automation-reload")->isVisible(), s.reloadVisible);
    EXPECT_TRUE(widget("diary-schedule-automation-close")->isEnabled());
    // Must go before the next open(), which sets current_ back to true before it replaces dialog_;
    // a dialog left over would meanwhile count as current again.
    dialog_.reset();
  }
}

// "저장" and "다시 불러오기" pressed by keys are disabled or hidden by their
// own work: the keyboard stays on a control of the dialog, ringed, never on
// its scroll area or nowhere. While the save runs "닫기" is the one control
// left, and it stays there after a conflict, the control nearest "저장";
// once a reload pressed by keys is in, it is on "닫기", which now stands in
// the reload's place.
TEST_F(ScheduleAutomationTest, SaveAndReloadByKeysKeepTheKeyboardInTheDialog) {
  open(settings(true, 3, true));
  // Without an active window QApplication::focusWidget() is null, and key presses would have no
  // control to go to.
  dialog_->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return dialog_->isActiveWindow(); }));
  click("diary-schedule-automation-toggle");
  // Holds when the focused widget is one of the named ones and the support check finds nothing
  // wrong with the keyboard's place in the dialog.
  const auto inPlace = [&](const QStringList& keys) {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && keys.contains(focus->objectName()) &&
           test_support::keyboardPlaceFault(dialog_.get()).isEmpty();
  };
  const QString reload = QStringLiteral("diary-schedule-automation-reload");
  // Gives focus as the Tab key would and waits for it to arrive, since the key goes to whichever
  // control has the focus.
  const auto press = [&](const char* key, Qt::Key with) {
    QWidget* control = widget(key);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
    ASSERT_TRUE(test_support::pressKey(with));
  };
  // Saving disables the button that was just pressed, and Qt takes the focus off a disabled
  // widget, so it has to land somewhere usable.
  press("diary-schedule-automation-save", Qt::Key_Return);
  ASSERT_TRUE(api_->waitForHeld(kSet));
  const QString close = QStringLiteral("diary-schedule-automation-close");
  EXPECT_TRUE(waitUntil([&] { return inPlace({close}); }))
      << "while it saves: " << test_support::keyboardHolder() << " "
      << test_support::keyboardPlaceFault(dialog_.get()).toStdString();
  api_->fail(kSet, QStringLiteral("conflict"), QStringLiteral("변경 충돌"));
  waitForSave();
  EXPECT_TRUE(waitUntil([&] { return inPlace({close}); }))
      << "after the conflict: " << test_support::keyboardHolder() << " "
      << test_support::keyboardPlaceFault(dialog_.get()).toStdString();
  press("diary-schedule-automation-reload", Qt::Key_Space);
  ASSERT_TRUE(api_->waitForHeld(kGet));
  api_->answer(kGet, settings(true, 4, true));
  // A failed load ends loading too, so the error must be gone as well before this counts as
  // reloaded.
  ASSERT_TRUE(waitUntil([&] { return !state()->loading() && !state()->error(); }));
  EXPECT_TRUE(waitUntil([&] { return inPlace({close}); }))
      << "after the reload: " << test_support::keyboardHolder() << " "
      << test_support::keyboardPlaceFault(dialog_.get()).toStdString();
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(ScheduleAutomationTest, AStoredChangeClosesTheDialog) {
  open(settings(false, 7, true));
  click("diary-schedule-automation-toggle");
  click("diary-schedule-automation-save");
  ASSERT_TRUE(api_->waitForHeld(kSet));
  // Load and save exclude each other: no reload while the save runs.
  state()->load();
  // The one call counted is the load that open() answered.
  EXPECT_EQ(api_->callCount(kGet), 1);
  api_->answer(kSet, settings(true, 8, true));
  ASSERT_TRUE(waitUntil([&] { return !dialog_->isVisible(); }));
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  // Closing only hides the dialog, which dialog_ still owns, so its state can be read. Value and
  // revision are those of the answer, 8 and not the 7 that was loaded.
  EXPECT_EQ(state()->savedEnabled(), true);
  EXPECT_EQ(state()->revision(), 8);
}

// Once the setting has loaded the keyboard is on the switch, the first
// control, and Tab goes round the controls only: the body holding them, which
// shows all it holds, is no stop.
TEST_F(ScheduleAutomationTest, TheKeyboardStartsOnTheSwitchAndTabSkipsTheBody) {
  // Active before the first answer, so that the focus is already real when loading ends and the
  // switch is given it.
  open(settings(false, 3, true), true);
  auto* toggle = widget("diary-schedule-automation-toggle");
  EXPECT_EQ(QApplication::focusWidget(), toggle);
  QList<QWidget*> chain;
  // Four presses make two full rounds of two stops. With nothing changed the save button is
  // disabled and therefore no stop.
  for (int i = 0; i < 4; ++i) {
    (void)test_support::pressKey(Qt::Key_Tab);
    chain.push_back(QApplication::focusWidget());
  }
  const QList<QWidget*> expected{widget("diary-schedule-automation-close"), toggle,
                                 widget("diary-schedule-automation-close"), toggle};
  EXPECT_EQ(chain, expected);
  EXPECT_FALSE(dialog_->findChild<QScrollArea*>()->focusPolicy() & Qt::TabFocus);
}

TEST_F(ScheduleAutomationTest, ScreensLoadedAndConflict) {
  // Two sizes in two themes, with two pictures each, make eight images.
  for (const QSize size : {QSize(800, 600), QSize(700, 420)}) {
    window_->resize(size);
    // Only the low window adds its size to the name, as in
    // schedule-automation-conflict-700x420-dark; the 800x600 pictures carry the theme alone.
    const QString place = size.height() < 500 ? QStringLiteral("700x420-") : QString();
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      AppDesign::install(window_.get(), AppDesign::theme(brightness));
      const QString suffix = brightness == Brightness::Light ? QStringLiteral("light") : QStringLiteral("dark");
      open(settings(true, 3, true));
      test_support::saveScreenshot(dialog_.get(), QStringLiteral("schedule-automation-loaded-") + place + suffix);
      click("diary-schedule-automation-toggle");
      click("diary-schedule-automation-save");
      ASSERT_TRUE(api_->waitForHeld(kSet));
      api_->fail(kSet, QStringLiteral("conflict"), QStringLiteral("변경 충돌"));
      waitForSave();
      // Lets pending layout and repaints after the failure run before the picture is taken.
      test_support::processEventsFor(std::chrono::milliseconds(20));
      test_support::saveScreenshot(dialog_.get(), QStringLiteral("schedule-automation-conflict-") + place + suffix);
      dialog_.reset();
    }
  }
}

}  // namespace
