/*
 * Tests the writing prompt editor against a fake account service, first its state alone and then
 * the widget built on that state. The fixture registers a GET answer for the vault, a config
 * starts the load, and edits then go out as a PUT to the same path carrying the revision that was
 * loaded. An answer has to be registered before the step that requests it, and a later one for the
 * same method and path takes the earlier one's place. The state tests drive the fixture's own
 * state object, while the view tests use the one the widget makes from the same config.
 */
#include <memory>
#include <optional>

#include <QVBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include "account_service_fixture.h"
#include "app/common/json.h"
#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/account/workspace_writing_prompt_editor_state.h"
#include "app/account/workspace_writing_prompt_editor_view.h"
#include "hostile_texts.h"
#include "icon_shapes.h"
#include "service_answers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccountServiceFixture;
using test_support::FakeService;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

const QString kVault = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kOtherVault = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kConflict = QStringLiteral(
    "다른 사용자가 지침을 변경했습니다. 초안은 유지했습니다. 서버 지침을 다시 불러온 뒤 변경 "
    "내용을 반영해 주세요.");

// GET and PUT share this path, so the method alone tells a load from a save when answers are
// registered and requests looked up.
QString promptPath(const QString& vault) {
  return QStringLiteral("/v1/sync/workspaces/") + vault + QStringLiteral("/writing-prompt");
}

// One editor state over the fake service, its confirmations answered by the
// test.
struct EditorFixture {
  // Registers revision 4 for the default vault before the state exists. A test that needs another
  // first load calls answerPrompt again before open().
  EditorFixture() {
    answerPrompt(kVault, QStringLiteral("짧게 써 주세요"), 4);
    state = std::make_unique<WorkspaceWritingPromptEditorState>(
        [this](ConfirmationRequest request) -> QCoro::Task<std::optional<bool>> {
          // Records the question, then replies with whatever `answer` holds at that moment, so a
          // test can change the reply between two reloads.
          asked.append(request);
          co_return answer;
        });
  }

  void answerPrompt(const QString& vault, const QString& text, qint64 revision, bool canEdit = true) {
    account.fake.answerJson("GET", promptPath(vault), 200,
                            answers::list("writingPrompt", answers::writingPrompt(vault, text, revision, canEdit)));
  }

  // The last member reads `isCurrent` through `this` on each call, so flipping the flag reaches a
  // state that is already configured. The fixture therefore has to outlive whatever holds the
  // config.
  WorkspaceWritingPromptEditorState::Config config(const QString& vault = kVault) {
    return {account.service, vault, QStringLiteral("팀 보관함"), [this] { return isCurrent; }};
  }

  // Setting the config starts the load. The wait ends on a failed load too, so callers check what
  // was loaded. A failed ASSERT here leaves only this helper, not the calling test.
  void open(const QString& vault = kVault) {
    state->setConfig(config(vault));
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
  }

  // Declared before `state`, so it is destroyed after it and the service outlives the state that
  // uses it.
  AccountServiceFixture account;
  std::unique_ptr<WorkspaceWritingPromptEditorState> state;
  // The questions put to the user, in order; its size tells whether a reload asked at all.
  QList<ConfirmationRequest> asked;
  std::optional<bool> answer = true;
  bool isCurrent = true;
};

TEST(WritingPromptEditorState, LoadsTheDraftAndSavesWithTheLoadedRevision) {
  EditorFixture f;
  f.open();
  EXPECT_EQ(f.state->draft(), QStringLiteral("짧게 써 주세요"));
  // The count is in UTF-8 bytes, not characters: six syllables of 3 bytes and two spaces make 20
  // bytes for 8 characters.
  EXPECT_EQ(f.state->byteCount(), QStringLiteral("짧게 써 주세요").toUtf8().size());
  EXPECT_FALSE(f.state->dirty());
  EXPECT_FALSE(f.state->canSave());

  f.state->setDraft(QStringLiteral("출처를 꼭 적어 주세요"));
  EXPECT_TRUE(f.state->canSave());
  // Answers with revision 5 while the request must name 4: the body proves which revision was
  // sent, and loaded() below proves that the one from the answer replaced it.
  f.account.fake.answerJson(
      "PUT", promptPath(kVault), 200,
      answers::list("writingPrompt", answers::writingPrompt(kVault, QStringLiteral("출처를 꼭 적어 주세요"), 5)));
  runTask(f.state->save());
  const FakeService::Request put = f.account.fake.requestsTo("PUT", promptPath(kVault)).last();
  EXPECT_EQ(put.body, R"({"prompt":"출처를 꼭 적어 주세요","expectedRevision":4})");
  EXPECT_EQ(f.state->loaded()->revision, 5);
  EXPECT_EQ(f.state->successText(), QStringLiteral("서버에 저장했습니다."));
  EXPECT_FALSE(f.state->dirty());

  // The next edit clears the success text; typing the saved text back makes
  // the draft clean again.
  f.state->setDraft(QStringLiteral("x"));
  EXPECT_EQ(f.state->successText(), std::nullopt);
  f.state->setDraft(QStringLiteral("출처를 꼭 적어 주세요"));
  EXPECT_FALSE(f.state->canSave());
}

TEST(WritingPromptEditorState, TheLimitIsUtf8Bytes) {
  EditorFixture f;
  f.open();
  struct Case {
    QString text;
    bool savable;
  };
  const QList<Case> cases{
      {QString(16384, QLatin1Char('a')), true},
      {QString(16385, QLatin1Char('a')), false},
      // 5,461 syllables and one letter: 16,384 bytes.
      {QString(5461, QChar(0xAC00)) + QLatin1Char('a'), true},
      // 5,462 syllables: 16,386 bytes in far fewer characters.
      {QString(5462, QChar(0xAC00)), false},
  };
  // None of these texts equals the loaded prompt, so the draft is dirty throughout and canSave()
  // turns on the limit alone. Running them on one state also shows that going back under the limit
  // makes saving possible again.
  for (const Case& c : cases) {
    f.state->setDraft(c.text);
    EXPECT_EQ(f.state->overLimit(), !c.savable) << c.text.size();
    EXPECT_EQ(f.state->canSave(), c.savable) << c.text.size();
  }
  f.state->setDraft(QString(16385, QLatin1Char('a')));
  // Calls save() directly, past any disabled button; an unchanged request count shows that the
  // state itself refuses a draft over the limit.
  const qsizetype before = f.account.fake.requests().size();
  runTask(f.state->save());
  EXPECT_EQ(f.account.fake.requests().size(), before);
}

TEST(WritingPromptEditorState, AConflictKeepsTheDraftUntilAConfirmedReload) {
  EditorFixture f;
  f.open();
  f.state->setDraft(QStringLiteral("내 초안"));
  // The 409 status is what sets a conflict apart from other failed saves; compare the 500 in the
  // next test, which leaves conflict() false.
  f.account.fake.answerJson("PUT", promptPath(kVault), 409, R"({"error":{"code":"stale"}})");
  runTask(f.state->save());
  EXPECT_TRUE(f.state->conflict());
  EXPECT_EQ(f.state->errorText(), kConflict);
  EXPECT_EQ(f.state->draft(), QStringLiteral("내 초안"));

  // The conflict text stays while the user edits, and saving stays off.
  f.state->setDraft(QStringLiteral("내 초안 수정"));
  EXPECT_EQ(f.state->errorText(), kConflict);
  EXPECT_FALSE(f.state->canSave());

  // A dirty draft is only dropped when the user says so.
  f.answer = false;
  runTask(f.state->reload());
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].title, QStringLiteral("서버 지침 다시 불러오기"));
  EXPECT_EQ(f.asked[0].text, QStringLiteral("저장하지 않은 지침을 버리고 “팀 보관함”의 서버 지침을 불러옵니다."));
  EXPECT_EQ(f.asked[0].confirmKey, QStringLiteral("workspace-writing-prompt-confirm-reload"));
  EXPECT_EQ(f.state->draft(), QStringLiteral("내 초안 수정"));
  EXPECT_TRUE(f.state->conflict());

  f.answer = true;
  // The new answer has to be in place before the confirmed reload, which takes over both its text
  // and revision 6 and so ends the conflict.
  f.answerPrompt(kVault, QStringLiteral("다른 사람의 지침"), 6);
  runTask(f.state->reload());
  EXPECT_EQ(f.state->draft(), QStringLiteral("다른 사람의 지침"));
  EXPECT_FALSE(f.state->conflict());
  EXPECT_EQ(f.state->errorText(), std::nullopt);
  EXPECT_EQ(f.state->loaded()->revision, 6);

  // A clean draft reloads without asking.
  runTask(f.state->reload());
  // Still two questions after three reloads: one declined, one accepted, and none for the clean
  // draft.
  EXPECT_EQ(f.asked.size(), 2);
}

TEST(WritingPromptEditorState, FailuresKeepTheDraftAndShowTheirText) {
  EditorFixture f;
  // Replaces the fixture's answer before open(), so the very first load fails and there is no
  // prompt to edit, only a reload to try.
  f.account.fake.answerJson("GET", promptPath(kVault), 503, "{}");
  f.open();
  EXPECT_EQ(f.state->errorText(),
            QStringLiteral("지침을 불러오지 못했습니다. 서버에서 요청을 처리하지 못했습니다. 잠시 "
                           "후 다시 시도해 주세요."));
  EXPECT_FALSE(f.state->canEdit());
  EXPECT_TRUE(f.state->canReload());

  // An empty prompt at revision 0 is a normal load: it makes the draft editable, which the failing
  // save below needs.
  f.answerPrompt(kVault, QString(), 0);
  runTask(f.state->reload());
  f.state->setDraft(QStringLiteral("초안"));
  f.account.fake.answerJson("PUT", promptPath(kVault), 500, "{}");
  runTask(f.state->save());
  EXPECT_FALSE(f.state->conflict());
  EXPECT_EQ(f.state->errorText(),
            QStringLiteral("지침을 저장하지 못했습니다. 서버에서 요청을 처리하지 못했습니다. 잠시 "
                           "후 다시 시도해 주세요."));
  // Unlike a conflict, a plain failure leaves saving on, so the same draft can be sent again.
  EXPECT_TRUE(f.state->canSave());
}

TEST(WritingPromptEditorState, AReadOnlyPromptCanOnlyBeReloaded) {
  EditorFixture f;
  f.answerPrompt(kVault, QStringLiteral("관리자 지침"), 2, false);
  f.open();
  EXPECT_FALSE(f.state->canEdit());
  EXPECT_FALSE(f.state->canClear());
  // Called although canClear() is false: the state has to ignore it by itself, without relying on
  // a disabled button.
  f.state->clearDraft();
  EXPECT_EQ(f.state->draft(), QStringLiteral("관리자 지침"));
  EXPECT_TRUE(f.state->canReload());
}

TEST(WritingPromptEditorState, ResultsForAnotherVaultOrAfterTheShellMovedOnAreDropped) {
  EditorFixture f;
  f.open();
  f.state->setDraft(QStringLiteral("첫 보관함 초안"));
  FakeService::Answer slow;
  // Long enough for the vault switch below to happen while the save is still unanswered.
  slow.delay = 200ms;
  slow.body = answers::list("writingPrompt", answers::writingPrompt(kVault, QStringLiteral("첫 보관함 초안"), 5));
  f.account.fake.answer("PUT", promptPath(kVault), slow);
  // A QCoro task runs at once up to its first suspension, so saving() is already true on the next
  // line. The task is kept so that its end can be awaited after the switch.
  QCoro::Task<void> saving = f.state->save();
  ASSERT_TRUE(f.state->saving());

  // The user switches to another vault while the save runs.
  f.answerPrompt(kOtherVault, QStringLiteral("둘째 보관함 지침"), 1);
  f.state->setConfig(f.config(kOtherVault));
  EXPECT_TRUE(f.state->loading());
  // The switch clears the saving flag at once, without waiting for the old request.
  EXPECT_FALSE(f.state->saving());
  // Lets the first vault's late answer arrive. Its text, revision and success message must not
  // land in the second vault's state.
  runTask(std::move(saving));
  ASSERT_TRUE(waitUntil([&] { return !f.state->loading(); }));
  EXPECT_EQ(f.state->draft(), QStringLiteral("둘째 보관함 지침"));
  EXPECT_EQ(f.state->successText(), std::nullopt);
  EXPECT_EQ(f.state->loaded()->workspaceId, kOtherVault);

  // While the shell says the vault is no longer open, nothing is asked for.
  f.isCurrent = false;
  const qsizetype before = f.account.fake.requests().size();
  runTask(f.state->load());
  EXPECT_EQ(f.account.fake.requests().size(), before);
  EXPECT_FALSE(f.state->canReload());
}

TEST(WritingPromptEditorView, ShowsTheStateAndGrowsWithItsText) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    EditorFixture f;
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(brightness));
    // The widget makes its own state from the config, so `f.state` stays unused here and is
    // reached through editor->state() instead. The window is declared after the fixture and thus
    // destroyed first, taking the editor with it.
    auto* editor = new WorkspaceWritingPromptEditor(f.config(), &window);
    // The editor follows the window, as it does on the settings page.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->addWidget(editor);
    window.resize(640, 520);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !editor->state()->loading(); }));
    auto* field = editor->findChild<QPlainTextEdit*>(QStringLiteral("workspace-writing-prompt-field"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-save"));
    auto* counter = editor->findChild<QLabel*>(QStringLiteral("workspace-writing-prompt-byte-count"));
    auto* reload = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-reload"));
    ASSERT_TRUE(field && save && counter && reload);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("짧게 써 주세요"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(test_support::showsIcon(reload->icon(), AppIcon::Refresh));
    // The height with a single line of text, which is the field's starting size.
    const int sixLines = field->height();

    field->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_GT(field->height(), sixLines);
    // 30 line breaks make 31 lines and 40 make 41; equal heights show that growth stops at a
    // maximum. The heights are read without a wait, so the field has to resize as its text
    // changes.
    field->setPlainText(QString(30, QLatin1Char('\n')));
    const int twelveLines = field->height();
    field->setPlainText(QString(40, QLatin1Char('\n')));
    EXPECT_EQ(field->height(), twelveLines);

    field->setPlainText(QString(5462, QChar(0xAC00)));
    EXPECT_EQ(counter->text(), QStringLiteral("16386 / 16384바이트"));
    EXPECT_FALSE(save->isEnabled());
    const char* theme = brightness == Brightness::Dark ? "dark" : "light";
    test_support::saveScreenshot(&window, QStringLiteral("writing-prompt-over-limit-") + theme);
    field->setPlainText(QStringLiteral("출처는 문서 끝에 모아 적습니다."));
    test_support::saveScreenshot(&window, QStringLiteral("writing-prompt-editing-") + theme);
  }
}

// A QPlainTextEdit does not hand back all text as it was set: a CR LF returns as a line feed and a
// no-break space as a space. Comparing the field with the stored prompt would then make an
// untouched prompt look dirty, and saving would rewrite characters nobody typed.
TEST(WritingPromptEditorView, AStoredPromptIsKeptExactlyAndOnlyTypedTextChanges) {
  for (const hostile_texts::Case& c : hostile_texts::cases()) {
    // The limit itself is skipped as well, since an "x" is added below: 16,383 bytes become 16,384
    // and can still be saved, while 16,384 would go over.
    if (c.text.toUtf8().size() >= WorkspaceWritingPromptEditorState::kMaxBytes) {
      continue;  // the service never sends a prompt over the limit
    }
    EditorFixture f;
    f.answerPrompt(kVault, c.text, 4);
    QWidget window;
    auto* editor = new WorkspaceWritingPromptEditor(f.config(), &window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !editor->state()->loading(); }));
    ASSERT_TRUE(editor->state()->loaded().has_value()) << c.name;
    auto* field = editor->findChild<QPlainTextEdit*>(QStringLiteral("workspace-writing-prompt-field"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-save"));
    auto* reload = editor->findChild<QPushButton*>(QStringLiteral("workspace-writing-prompt-reload"));
    // Loaded is not changed: nothing to save, and reloading asks nothing.
    EXPECT_FALSE(editor->state()->dirty()) << c.name;
    EXPECT_FALSE(save->isEnabled()) << c.name;
    QTest::mouseClick(reload, Qt::LeftButton);
    // Waits for the second GET, the first being the initial load, before waiting for loading to
    // end; otherwise the check could pass before the reload had begun.
    ASSERT_TRUE(waitUntil([&] { return f.account.fake.requestsTo("GET", promptPath(kVault)).size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !editor->state()->loading(); }));
    // The widget's own state does not ask through the fixture, so a question would show up as a
    // visible dialog under the window.
    for (const QDialog* dialog : window.findChildren<QDialog*>()) {
      EXPECT_FALSE(dialog->isVisible()) << c.name;
    }

    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    // Moves the cursor to the end of the text, so that the typed letter lands where the expected
    // `c.text + u'x'` has it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    ASSERT_TRUE(save->isEnabled()) << c.name;
    f.account.fake.answerJson("PUT", promptPath(kVault), 200,
                              answers::list("writingPrompt", answers::writingPrompt(kVault, c.text + u'x', 5)));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.account.fake.requestsTo("PUT", promptPath(kVault)).isEmpty(); }));
    // Compares the parsed value, not the raw body, so the way characters are escaped in the JSON
    // does not matter.
    const Json sent = json::parse(std::string_view(f.account.fake.requestsTo("PUT", promptPath(kVault)).last().body));
    EXPECT_EQ(sent["prompt"], lenient::fromQString(c.text + u'x')) << c.name;
  }
}

}  // namespace
