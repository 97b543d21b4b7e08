/*
 * Checks the yes-or-no question dialog by opening it, pressing buttons and keys, and reading back
 * the optional answer: true, false, or nothing when it is dismissed. The first tests drive the
 * dialog directly. A table-driven test then opens the question of each listed screen, over fake
 * services and scripted replies, and measures the visible widgets in both themes at two widths.
 * Each table entry pairs an opening function with the texts it must produce, and a type-erased
 * holder keeps what that function built alive while the question is open. The last tests cover the
 * one-shot timer slot, including delays longer than a single QTimer interval can hold.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "account_service_fixture.h"
#include "app/account/account_security_panel_view.h"
#include "app/account/billing_panel_view.h"
#include "app/account/confirmation_dialog.h"
#include "app/account/diary_local_mcp_dialog.h"
#include "app/account/mcp_connection_panel_view.h"
#include "app/account/one_shot_timer.h"
#include "app/account/organization_dialogs.h"
#include "app/shell/editor_dismissal_guard.h"
#include "app/ui/app_design.h"
#include "app/ui/focus_ring.h"
#include "app/ui/text_label.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/views/diary_workspace_dialogs_view.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "fake_sign_in.h"
#include "screen_audit.h"
#include "service_answers.h"
#include "test_support.h"
#include "tests/access/local/mcp_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/qt_printers.h"

namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

// The texts go in as title, body, dismissing label and confirming label; the last string is the
// object name under which the tests find the confirming button.
ConfirmationRequest question() {
  return {QStringLiteral("결제수단 삭제"), QStringLiteral("<b>카드</b>를 삭제합니다."), QStringLiteral("돌아가기"),
          QStringLiteral("확인 후 진행"), QStringLiteral("billing-confirm-action")};
}

// The question open over `parent` once it holds the keyboard, or null when
// none comes to.
QDialog* shownWithTheKeyboard(const QWidget& parent) {
  QDialog* dialog = nullptr;
  // Each poll looks again, because the dialog and its focus arrive through the event loop. The
  // local pointer is written by the lambda, so after success it holds the visible dialog found by
  // the polls.
  const bool shown = waitUntil([&] {
    for (QDialog* open : parent.findChildren<QDialog*>(QStringLiteral("confirmation-dialog"))) {
      // A closed dialog can still be a child of the parent, so hidden ones are passed over and the
      // last visible one wins.
      dialog = open->isVisible() ? open : dialog;
    }
    // Callers send keys to the focus widget, so it must exist and lie inside this dialog.
    // Visibility alone would let a key go to a null widget or to the parent window.
    return dialog != nullptr && QApplication::focusWidget() != nullptr &&
           dialog->isAncestorOf(QApplication::focusWidget());
  });
  // The pointer may be set even when the wait failed, for a dialog that showed but never took the
  // focus; that case must also come back as null.
  return shown ? dialog : nullptr;
}

// Runs three rounds over one parent: the confirming button gives true, the dismissing button gives
// false, and a reject gives an empty optional, so a caller can tell "no" from "closed".
TEST(ConfirmationDialog, AnswersByTheButtonOrNothingWhenDismissed) {
  QWidget parent;
  parent.show();
  struct Case {
    const char* press;  // the button's text, or none to dismiss
    std::optional<bool> answer;
  };
  for (const Case& c : {Case{"확인 후 진행", true}, Case{"돌아가기", false}, Case{nullptr, std::nullopt}}) {
    // A QCoro task starts at once and runs to its first suspension, so the dialog can open and be
    // answered below before the result is collected with runTask.
    QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(&parent, question());
    QDialog* dialog = nullptr;
    // The dialog of the previous case may still wait for its deletion.
    ASSERT_TRUE(waitUntil([&] {
      for (QDialog* open : parent.findChildren<QDialog*>(QStringLiteral("confirmation-dialog"))) {
        dialog = open->isVisible() ? open : dialog;
      }
      return dialog != nullptr;
    }));
    ASSERT_NE(dialog->findChild<QPushButton*>(QStringLiteral("billing-confirm-action")), nullptr);
    if (c.press == nullptr) {
      dialog->reject();
    } else {
      // The button is chosen by its text rather than its object name, so one loop serves both
      // labels. If no button had the text, nothing would be clicked and the task would stay
      // unanswered.
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(c.press)) {
          button->click();
        }
      }
    }
    // The comparison is between optionals: an empty result does not equal false, so a dismissal
    // reported as "no" fails here.
    EXPECT_EQ(runTask(std::move(asking)), c.answer) << (c.press ? c.press : "dismissed");
  }
}

// What is confirmed cannot be undone: Enter alone answers no; Enter presses
// the confirming button once the user moved the focus to it.
TEST(ConfirmationDialog, EnterConfirmsOnlyFromTheConfirmingButton) {
  QWidget parent;
  parent.show();
  // Keyboard focus belongs to the active window, and this test types, so the parent is activated
  // before the question opens.
  parent.activateWindow();
  // The flag is also the expected answer: with false, Return goes to whatever has the focus at
  // first and must give false; with true, Tab first moves to the confirming button and Return must
  // give true.
  for (const bool moveToConfirm : {false, true}) {
    QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(&parent, question());
    QDialog* dialog = shownWithTheKeyboard(parent);
    ASSERT_NE(dialog, nullptr);
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("billing-confirm-action"));
    if (moveToConfirm) {
      // The focus widget is read again before each Tab since the previous one moved it. The limit
      // of six stops the loop when the button cannot be reached, and the assertion after it
      // reports that.
      for (int i = 0; i < 6 && QApplication::focusWidget() != confirm; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      ASSERT_EQ(QApplication::focusWidget(), confirm);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(runTask(std::move(asking)), std::optional<bool>(moveToConfirm)) << moveToConfirm;
  }
}

// The parent is destroyed while the question is still unanswered. The waiting coroutine must then
// finish with an empty answer instead of hanging or touching the dead parent.
TEST(ConfirmationDialog, AParentThatGoesAwayEndsTheWait) {
  auto parent = std::make_unique<QWidget>();
  parent->show();
  QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(parent.get(), question());
  parent.reset();
  EXPECT_EQ(runTask(std::move(asking)), std::nullopt);
}

// ---- Every screen's questions

// What a screen puts into its questions from outside: a 300-character word,
// "&", "%1", emoji, a CR LF and a line separator.
const QString kHostile = QString(300, u'a') + QStringLiteral(" &%1 \U0001F600 이름\r\n둘째 줄\u2028셋째 줄");

// One paragraph a question shows under its title, in its type.
struct Paragraph {
  QString text;
  // A pointer to a member, not a style: it names a field of the theme and is resolved against the
  // installed theme at check time, so one table entry serves light and dark.
  TextStyle TextTheme::*style = &TextTheme::bodyMedium;
};

// One screen's question, as it opens it over `window`. What the screen needs
// lives in `keep` while the question is open.
struct Asker {
  const char* name;
  // The holder is a shared_ptr<void>, which still destroys the object as its real type. That lets
  // every screen store a different fixture or pending task in it.
  std::function<void(QWidget& window, std::shared_ptr<void>& keep)> open;
  QString title;
  QList<Paragraph> body;
  QString cancelLabel;
  QString confirmLabel;
  // The object name the open question must have; two entries override it because their questions
  // use a name of their own.
  QString dialogKey = QStringLiteral("confirmation-dialog");
  // When false, the confirming button must be drawn in something clearly other than the primary
  // colour.
  bool filled = true;
};

// A panel of the account page shown in `window`, over its own fake service.
template <typename Panel>
struct PanelOver {
  test_support::AccountServiceFixture account;
  // Not deleted by this struct: the pointer only gives the opening function access to the panel
  // after it is placed in the window.
  Panel* panel = nullptr;
};

// The AI connections panel over a root session signed in as u1, with one
// grant made by a client of the given name.
struct McpPanelOver : test_support::ScriptedSignIn {
  // All replies are scripted before the login service is created, so its first requests already
  // find their answers. The user id u1 in the session reply is the account the panel is later
  // opened for.
  explicit McpPanelOver(const QString& clientName) {
    runner.stored = "tok-1";
    fake.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":"u1@example.com"}})");
    fake.answerJson("GET", QStringLiteral("/health"), 200, "{}");
    Json grants = json::parse(std::string_view(R"({"connections":[{"id":"g1","scopes":["diary.read"],
        "createdAt":"2025-03-01T10:00:00Z","expiresAt":"2025-03-07T00:05:00Z"}]})"));
    // The name is set on the parsed JSON value instead of being pasted into the literal, so
    // serialising it does whatever escaping its characters need.
    grants["connections"][0]["clientName"] = clientName.toStdString();
    fake.answerJson("GET", QStringLiteral("/v1/sync/connections"), 200, answers::text(grants));
    root = std::make_shared<RemoteLoginService>(
        pair.app(), RemoteLoginSettings{fake.origin(), QStringLiteral("client-1"), fake.origin()}, UrlLauncher(),
        RemoteLoginLimits{2s, 2s, 2s});
  }
  // The body of the destructor runs before any member is destroyed, so the service closes while
  // the messenger pair and the runner it works with still exist.
  ~McpPanelOver() { root->close(); }

  // Declaration order matters: the runner is built from this pair, so the pair must come first,
  // and being first it is also destroyed after the runner and the service.
  engine::MessengerPair pair;
  test_support::FakeSessionRunner runner{pair.host()};
  std::shared_ptr<RemoteLoginService> root;
  test_support::FakeClipboard clipboard;
};

// The local AI access dialog over the real controller, its installation the
// MCP server stand-in.
struct LocalMcpOver {
  LocalMcpOver() : controller(access_test::mcpFixtureControllerOptions()) {}
  ~LocalMcpOver() {
    // The dialog goes first because its configuration holds a plain pointer to the controller. The
    // controller is then closed to completion before its own member is destroyed.
    delete dialog.data();
    runTask(controller.close());
  }

  DiaryLocalMcpController controller;
  test_support::FakeClipboard clipboard;
  // A QPointer turns null if the window has already deleted the dialog, and deleting null does
  // nothing, so either side may go first.
  QPointer<DiaryLocalMcpDialog> dialog;
};

// The workspace's delete question, asked over `window`.
struct DeleteAsked {
  explicit DeleteAsked(QWidget* window) : dialogs(window), asking(dialogs.confirmDelete()) {}

  // Must stay above the task: members are initialised in declaration order, and the task's
  // initialiser calls confirmDelete() on this view.
  DiaryWorkspaceDialogsView dialogs;
  QCoro::Task<bool> asking;
};

// The name of an outside client as long as the service hands one on (256
// units, no control character): a leading U+FEFF, a 240-character word, "&",
// "%1", emoji, a line separator and a no-break space.
const QString kClientName =
    QStringLiteral("\uFEFF") + QString(240, u'c') + QStringLiteral(" &%1 \U0001F600 이름\u2028둘째\u00A0줄");

// Waits until the button exists, is enabled and is shown, since panels fill in after their replies
// arrive. A failed assertion leaves only this helper, so the caller must check for a fatal failure
// itself.
void press(QWidget* root, const QString& key) {
  QPushButton* button = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    button = root->findChild<QPushButton*>(key);
    return button != nullptr && button->isEnabled() && button->isVisible();
  })) << key.toStdString();
  button->click();
}

// Builds the table for the screen test. The lambdas run after this function has returned, so they
// capture the local values by copy. The expected texts are composed from the same hostile names
// that are fed in, so a changed or shortened name no longer matches.
QList<Asker> askers() {
  // A fixed moment that also serves as the clock of the sign-in panel below, which keeps the
  // result independent of the day the test runs.
  const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
  OrganizationSummary organization{QStringLiteral("o1"), kHostile + QStringLiteral(" 팀"), QStringLiteral("owner"), 2};
  OrganizationMember member{QStringLiteral("u2"), QStringLiteral("u2@example.com"), kHostile, QStringLiteral("editor")};
  SyncWorkspace vault;
  vault.id = QStringLiteral("p1");
  vault.name = kHostile + QStringLiteral(" 보관함");
  // Only these two counts are set, so the move question must read 3 documents and 1 file, with 0
  // for the attachments and dated records left alone.
  vault.documentCount = 3;
  vault.fileCount = 1;
  const QString leaveText = QStringLiteral("“") + organization.name +
                            QStringLiteral("” 작업공간 접근 권한이 사라집니다. 개인 작업공간은 유지됩니다.");
  return {
      {"billing plan change",
       [](QWidget& window, std::shared_ptr<void>& keep) {
         auto shown = std::make_shared<PanelOver<BillingPanel>>();
         // Stored before anything can fail, so the service outlives this lambda even if pressing
         // the button stops it early.
         keep = shown;
         Json catalog = answers::catalogWithPolicies();
         // The hostile name replaces that of the second plan, and it must come out at the start of
         // the question's body when the change to that plan is pressed.
         catalog["plans"][1]["name"] = kHostile.toStdString();
         shown->account.fake.answerJson("GET", QStringLiteral("/v1/billing/catalog"), 200, answers::text(catalog));
         shown->account.fake.answerJson("GET", QStringLiteral("/v1/billing/status"), 200,
                                        answers::text(answers::subscribedStatus()));
         shown->panel = new BillingPanel(shown->account.service, QStringLiteral("u1"));
         (void)test_support::inScrollingColumn(&window, shown->panel);
         press(shown->panel, QStringLiteral("billing-plan-change-max"));
       },
       QStringLiteral("다음 결제일부터 요금제 변경"),
       {{kHostile + QStringLiteral(" 19,900원 / 월로 다음 결제일부터 변경합니다. 현재 이용기간에는 비례 청구하지 "
                                   "않습니다.")}},
       QStringLiteral("돌아가기"),
       QStringLiteral("확인 후 진행")},
      {"sign-in method unlink",
       [now](QWidget& window, std::shared_ptr<void>& keep) {
         auto shown = std::make_shared<PanelOver<AccountSecurityPanel>>();
         keep = shown;
         Json details = answers::accountDetails(QStringLiteral("u1"));
         // The id i2 becomes the end of the button's object name pressed below, while the hostile
         // text is the display name expected in both the title and the body.
         details["identities"].push_back(answers::identity(QStringLiteral("i2"), QStringLiteral("google"), kHostile));
         // The recent sign-in is valid until 12:10:00, 600 seconds after the fixed 12:00:00 that
         // the panel is given as its current time, so it has not run out at any real date.
         details["recentAuthenticationUntil"] = now.addSecs(600).toString(Qt::ISODateWithMs).toStdString();
         shown->account.fake.answerJson("GET", QStringLiteral("/v1/account"), 200, answers::text(details));
         shown->panel = new AccountSecurityPanel(
             shown->account.service, QStringLiteral("u1"), [now] { return now; }, nullptr);
         (void)test_support::inScrollingColumn(&window, shown->panel);
         press(shown->panel, QStringLiteral("account-unlink-i2"));
       },
       kHostile + QStringLiteral(" 연결 해제"),
       {{kHostile + QStringLiteral("로 더 이상 로그인할 수 없습니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("연결 해제")},
      {"organization leave",
       [organization](QWidget& window, std::shared_ptr<void>& keep) {
         // The task is held while the question is open, but its answer is never read: this table
         // only serves to look at the question and close it.
         keep = std::make_shared<QCoro::Task<bool>>(organization_dialogs::over(&window).confirmLeave(organization));
       },
       QStringLiteral("조직 나가기"),
       {{leaveText}},
       QStringLiteral("취소"),
       QStringLiteral("나가기")},
      {"organization member removal",
       [organization, member](QWidget& window, std::shared_ptr<void>& keep) {
         keep = std::make_shared<QCoro::Task<bool>>(
             organization_dialogs::over(&window).confirmRemove(member, organization));
       },
       QStringLiteral("구성원 제거"),
       {{organization.name, &TextTheme::titleSmall},
        {kHostile, &TextTheme::titleMedium},
        {QStringLiteral("u2@example.com")},
        {QStringLiteral("이 조직과 조직 작업공간의 접근 권한을 제거합니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("제거")},
      {"organization vault move",
       [organization, vault](QWidget& window, std::shared_ptr<void>& keep) {
         keep =
             std::make_shared<QCoro::Task<bool>>(organization_dialogs::over(&window).confirmMove(organization, vault));
       },
       QStringLiteral("조직으로 이동"),
       {{QStringLiteral("“") + vault.name + QStringLiteral("” → “") + organization.name + QStringLiteral("”"),
         &TextTheme::titleMedium},
        {QStringLiteral("조직 구성원 모두 조회·수정할 수 있습니다. 개인 목록에서 제외되며 자료와 변경 이력은 "
                        "조직으로 이동합니다.")},
        {QStringLiteral("문서 3개 · 원본 파일 1개 · 첨부 0개 · 날짜 기록 0개")}},
       QStringLiteral("취소"),
       QStringLiteral("조직으로 이동")},
      {"diary record delete",
       [](QWidget& window, std::shared_ptr<void>& keep) { keep = std::make_shared<DeleteAsked>(&window); },
       QStringLiteral("기록을 삭제할까요?"),
       {{QStringLiteral("삭제는 이력을 지우지 않고 새 삭제 버전을 만듭니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("삭제")},
      {"reference template",
       [](QWidget& window, std::shared_ptr<void>&) {
         // The form's callback returns an empty optional at once, so no service is needed, and the
         // holder stays unused for this screen.
         auto* form = new EntryEditorForm(
             DiaryRecord::fromJson(QStringLiteral("entry"),
                                   json::parse(std::string_view(
                                       R"({"id":"r1","revision":1,"kind":"reference","title":"t","body":"본문"})"))),
             false, 16, [](Json) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, {});
         auto* editor = new EntryEditorDialog(nullptr, form, &window);
         editor->open();
         press(editor, QStringLiteral("diary-reference-template"));
       },
       QStringLiteral("본문을 공통 양식으로 바꿀까요?"),
       {{QStringLiteral("편집 중인 본문을 공통 양식으로 교체합니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("본문 바꾸기")},
      {"mcp connection revoke",
       [](QWidget& window, std::shared_ptr<void>& keep) {
         // This name is at the length limit: 1 unit for the leading mark, 240 for the word and 15
         // for the rest, where the emoji counts as two, make 256.
         auto shown = std::make_shared<McpPanelOver>(kClientName);
         keep = shown;
         auto* panel = new McpConnectionPanel({shown->root->forAccount(QStringLiteral("u1")), QStringLiteral("u1")},
                                              shown->clipboard, UrlLauncher());
         (void)test_support::inScrollingColumn(&window, panel);
         press(panel, QStringLiteral("settings-mcp-revoke-g1"));
       },
       QStringLiteral("외부 MCP 연결 해제"),
       {{kClientName + QStringLiteral("의 연결 권한을 해제합니다. 이 작업은 해당 외부 연결의 접근 권한을 서버에서 "
                                      "즉시 무효화합니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("연결 해제"),
       QStringLiteral("settings-mcp-revoke-dialog")},
      {"local mcp port discard",
       [](QWidget& window, std::shared_ptr<void>& keep) {
         auto shown = std::make_shared<LocalMcpOver>();
         keep = shown;
         // The selection runs to its end before the dialog is built on the same controller.
         runTask(shown->controller.selectWorkspace(QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386")));
         DiaryLocalMcpDialogConfig config;
         config.controller = &shown->controller;
         config.workspaceName = QStringLiteral("내 보관함");
         config.mcpPermission = QStringLiteral("read");
         config.isCurrent = [] { return true; };
         config.onPermissionChanged = [](QString) -> QCoro::Task<void> { co_return; };
         config.onPortSaved = [](int) -> QCoro::Task<void> { co_return; };
         shown->dialog = new DiaryLocalMcpDialog(config, shown->clipboard, &window);
         shown->dialog->resize(560, 700);
         shown->dialog->show();
         ASSERT_TRUE(waitUntil([&] { return shown->controller.hasLaunchConfiguration(); }));
         auto* port = shown->dialog->findChild<QLineEdit*>(QStringLiteral("diary-local-mcp-http-port"));
         ASSERT_NE(port, nullptr);
         // Selecting the whole field makes the typed 9000 replace the port shown there instead of
         // being added to its digits.
         port->selectAll();
         QTest::keyClicks(port, QStringLiteral("9000"));
         // With an unsaved port in the field, Escape must bring up the discard question instead of
         // simply closing the dialog.
         QTest::keyClick(shown->dialog, Qt::Key_Escape);
       },
       QStringLiteral("포트 변경을 버릴까요?"),
       {{QStringLiteral("입력한 포트는 아직 저장되지 않았습니다. AI 권한 변경은 이미 적용되어 유지됩니다.")}},
       QStringLiteral("계속 편집"),
       QStringLiteral("변경 버리기"),
       QStringLiteral("confirmation-dialog"),
       false},
      {"editor discard on window close",
       [](QWidget& window, std::shared_ptr<void>& keep) {
         auto* form = new EntryEditorForm(
             DiaryRecord::fromJson(
                 QStringLiteral("entry"),
                 json::parse(std::string_view(R"({"id":"w1","revision":1,"kind":"wiki","title":"t","body":"본문"})"))),
             false, 16, [](Json) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, {});
         auto* editor = new EntryEditorDialog(nullptr, form, &window);
         editor->open();
         auto* body = editor->findChild<QPlainTextEdit*>(QStringLiteral("diary-entry-body"));
         ASSERT_NE(body, nullptr);
         body->setFocus();
         // Typing real keys changes the body as a user would, which leaves the unsaved text that
         // the guard has to ask about.
         QTest::keyClicks(body, QStringLiteral(" more"));
         // The guard is reached without passing the editor to it, so the question appears only if
         // the open editor has made itself known there.
         keep = std::make_shared<QCoro::Task<bool>>(editor_guard::editorDismissalGuard().requestDismissal());
       },
       QStringLiteral("저장하지 않은 내용을 버릴까요?"),
       {{QStringLiteral("편집 중인 기록에 아직 저장되지 않은 내용이 있습니다. 지금 창을 닫으면 입력한 내용이 사라질 "
                        "수 있습니다.")}},
       QStringLiteral("취소"),
       QStringLiteral("버리고 닫기"),
       QStringLiteral("diary-editor-discard"),
       false},
  };
}

// Needs the exact text in one visible label. A paragraph merged with its neighbour, shortened or
// altered therefore counts as missing, and the caller gets null.
QLabel* labelWithText(QWidget* root, const QString& text) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisible()) {
      return label;
    }
  }
  return nullptr;
}

// The whole label shows in its scroll area once scrolled to: none of its lines
// is cut by its own height or by the end of what the area scrolls over.
void expectWhollyShown(QLabel* label, QWidget* dialog) {
  // Compares the height the layout gave with the height the wrapped text needs at the label's
  // actual width.
  EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "a line below the label's edge";
  // Every scroll area between the label and the dialog is tested, since a label may be cut by an
  // outer one as well.
  for (QWidget* up = label->parentWidget(); up != nullptr && up != dialog; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      // At the maximum the area cannot go further down. If the label's bottom then lies at 320 in
      // a viewport 300 high, the last 20 pixels can never be seen.
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      QCoreApplication::processEvents();
      const QPoint bottom = label->mapTo(scroll->viewport(), QPoint(0, label->height()));
      EXPECT_LE(bottom.y(), scroll->viewport()->height()) << "the body's last line out of reach";
      // Back to the top, because later checks compare the positions of title, body and buttons in
      // the unscrolled dialog.
      scroll->verticalScrollBar()->setValue(0);
    }
  }
}

// A body far taller than a short window scrolls, and the keyboard reads it
// to its last line: Tab reaches the body, which shows the ring, and the
// arrows, PageDown and End scroll it; Home goes back to its top.
TEST(ConfirmationDialog, ABodyTallerThanTheWindowIsReadByKeyboard) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Dark ? "dark" : "light");
    QWidget parent;
    AppDesign::install(&parent, AppDesign::theme(brightness));
    parent.resize(700, 400);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &parent; }));
    QStringList lines;
    // Eighty lines against a window 400 high make sure that the body has to scroll.
    for (int n = 1; n <= 80; ++n) {
      lines << QString::number(n) + QStringLiteral("번째 줄 &%1 \U0001F600\u00A0끝");
    }
    ConfirmationRequest request = question();
    request.text = lines.join(u'\n');
    QCoro::Task<std::optional<bool>> asking = confirmation_dialog::ask(&parent, request);
    QDialog* dialog = shownWithTheKeyboard(parent);
    ASSERT_NE(dialog, nullptr);
    auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("confirmation-dialog-body"));
    ASSERT_NE(body, nullptr);
    QScrollBar* bar = body->verticalScrollBar();
    // The maximum stays 0 while the content fits or is not yet laid out, so a positive value shows
    // that there is something to scroll.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the body does not scroll";
    for (int i = 0; i < 6 && QApplication::focusWidget() != body; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), body) << "Tab never reaches the body";
    EXPECT_TRUE(focus_ring::showsFocusRing(body));
    struct Step {
      Qt::Key key;
      const char* where;  // "down" (further than before), "end" or "top"
    };
    // End comes twice on purpose: the first follows the downward steps, the second undoes Home, so
    // that the checks and the screenshot after the loop see the body at its end.
    for (const Step& step : {Step{Qt::Key_Down, "down"}, Step{Qt::Key_PageDown, "down"}, Step{Qt::Key_End, "end"},
                             Step{Qt::Key_Home, "top"}, Step{Qt::Key_End, "end"}}) {
      // Taken before each key, so "down" is measured from where the previous step stopped and not
      // from the top.
      const int before = bar->value();
      QTest::keyClick(body, step.key);
      const QString where = QString::fromLatin1(step.where);
      if (where == u"down") {
        EXPECT_GT(bar->value(), before) << step.key;
      } else {
        EXPECT_EQ(bar->value(), where == u"end" ? bar->maximum() : 0) << step.key;
      }
    }
    // The last line shows whole, and Escape still closes the question.
    QLabel* last = labelWithText(dialog, request.text);
    ASSERT_NE(last, nullptr);
    // The label's bottom edge is translated into viewport coordinates; between 0 and the
    // viewport's height it is on screen, which means the last line is too.
    EXPECT_GE(body->viewport()->mapFromGlobal(last->mapToGlobal(QPoint(0, last->height()))).y(), 0);
    EXPECT_LE(body->viewport()->mapFromGlobal(last->mapToGlobal(QPoint(0, last->height()))).y(),
              body->viewport()->height());
    test_support::saveScreenshot(dialog, QStringLiteral("confirmation-dialog-long-body-end-") +
                                             (brightness == Brightness::Dark ? "dark" : "light"));
    // Sent to the body, which has the focus, to show that the scroll area lets Escape through to
    // the dialog. The answer must be empty, not false.
    QTest::keyClick(body, Qt::Key_Escape);
    EXPECT_EQ(runTask(std::move(asking)), std::nullopt);
  }
}

// A question from each screen that asks one, with outside text in it, in both
// themes and at both window widths: the title in the title type stands over
// the body and stays put, every paragraph of the body shows whole in its type
// (the last line too), nothing overlaps or is cut, the dialog keeps within the
// window, Enter alone presses the dismissing button, and the confirming button
// is the filled one where the question has one.
TEST(ConfirmationDialog, EveryScreensQuestionShowsItsTitleOverItsWholeBodyAndAFilledConfirm) {
  // Ten questions, two themes and two widths give 40 runs, each with a fresh window. Most checks
  // are expectations, so one run reports all its faults; the assertions guard pointers and waits
  // that later steps depend on.
  for (const Asker& asker : askers()) {
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      for (const int width : {1280, 700}) {
        SCOPED_TRACE(std::string(asker.name) + (brightness == Brightness::Dark ? " dark " : " light ") +
                     std::to_string(width));
        QWidget window;
        AppDesign::install(&window, AppDesign::theme(brightness));
        window.resize(width, 720);
        window.show();
        // Declared after the window, so it is released first: the fixtures and pending tasks go
        // while the window they were opened over still exists.
        std::shared_ptr<void> keep;
        asker.open(window, keep);
        // A failed assertion inside the opening function or in press() returns only from there.
        // Without this check the test would go on to wait for a question that was never opened.
        if (::testing::Test::HasFatalFailure()) {
          return;
        }
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          // The window of its shown confirming button: the question of the
          // previous case may still wait for its deletion.
          for (QPushButton* button : window.findChildren<QPushButton*>()) {
            // A button with the same label that sits on the screen itself belongs to the plain
            // window, for which the cast gives null, so only buttons inside a dialog count.
            auto* question = qobject_cast<QDialog*>(button->window());
            if (question != nullptr && button->isVisible() && button->text() == asker.confirmLabel) {
              dialog = question;
            }
          }
          return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->objectName(), asker.dialogKey);
        // Everything below reads sizes and positions, which mean nothing until the layouts have
        // finished.
        test_support::settleLayouts();
        const TextTheme& type = AppDesign::current().text;
        EXPECT_LE(dialog->frameGeometry().width(), width);

        // A title only in the window's title bar is no title: without a
        // window manager nobody sees it.
        QLabel* title = labelWithText(dialog, asker.title);
        // Stays 0 when the title is missing, so the paragraphs below are still checked and do not
        // each report the same missing title again.
        int titleBottom = 0;
        if (title == nullptr) {
          ADD_FAILURE() << "no title";
        } else {
          EXPECT_EQ(title->font(), type.titleLarge.font());
          EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the title is cut";
          expectWhollyShown(title, dialog);
          titleBottom = title->mapTo(dialog, QPoint(0, title->height())).y();
        }
        for (const Paragraph& paragraph : asker.body) {
          SCOPED_TRACE(paragraph.text.left(40).toStdString());
          QLabel* shown = labelWithText(dialog, paragraph.text);
          if (shown == nullptr) {
            ADD_FAILURE() << "the paragraph does not stand on its own";
            continue;
          }
          EXPECT_EQ(shown->font(), (type.*paragraph.style).font());
          EXPECT_LE(titleBottom, shown->mapTo(dialog, QPoint(0, 0)).y()) << "the title is not over the body";
          expectWhollyShown(shown, dialog);
        }
        for (const test_support::ScreenFinding& finding :
             test_support::auditWidgets(dialog, {.focus = false, .styleSheets = false})) {
          // Only these three kinds fail the test; any other finding is passed over.
          if (finding.kind == 'a' || finding.kind == 'b' || finding.kind == 'c') {
            ADD_FAILURE() << finding.kind << " " << finding.widgetClass.toStdString() << " "
                          << finding.objectName.toStdString() << ": " << finding.detail.toStdString();
          }
        }

        QPushButton* confirm = nullptr;
        QPushButton* cancel = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
          confirm = button->text() == asker.confirmLabel ? button : confirm;
          cancel = button->text() == asker.cancelLabel ? button : cancel;
        }
        ASSERT_TRUE(confirm != nullptr && cancel != nullptr);
        // Return in a dialog presses the default button, so this property decides what Enter alone
        // does.
        EXPECT_TRUE(cancel->isDefault()) << "Enter alone does not dismiss";
        EXPECT_FALSE(confirm->isDefault());
        // Filled: the button's own face is the primary colour, not the dialog's.
        const QImage face = confirm->grab().toImage();
        // Sampled at half the width but only four pixels from the top, to hit the button's face
        // rather than its text.
        const QColor painted = face.pixelColor(face.width() / 2, 4);
        const QColor primary = AppDesign::current().colors.primary;
        // The sum of the differences of the three channels. A button 10 off in red and 3 off in
        // green scores 13, which is already past the limit of 12 and counts as not primary.
        const int offPrimary = std::abs(painted.red() - primary.red()) + std::abs(painted.green() - primary.green()) +
                               std::abs(painted.blue() - primary.blue());
        if (asker.filled) {
          EXPECT_LE(offPrimary, 12) << "the confirming button is drawn " << painted.name().toStdString();
        } else {
          EXPECT_GT(offPrimary, 12) << "the confirming button is filled";
        }
        EXPECT_LT(cancel->mapTo(dialog, QPoint()).x(), confirm->mapTo(dialog, QPoint()).x());
        // As tall as what it holds: the buttons stand one gap under the body.
        if (QLabel* last = asker.body.isEmpty() ? nullptr : labelWithText(dialog, asker.body.last().text)) {
          // With the body ending at 200, a dismissing button that starts at 224 passes and one at
          // 225 fails. A body that runs on below the buttons inside its scroll area gives a
          // negative gap and passes.
          const int bodyEnd = last->mapTo(dialog, QPoint(0, last->height())).y();
          EXPECT_LE(cancel->mapTo(dialog, QPoint()).y() - bodyEnd, 24) << "an empty band under the body";
        }
        // The name keeps runs apart: "billing plan change" at 700 in the dark theme is saved as
        // confirmation-billing-plan-change-700-dark.
        test_support::saveScreenshot(dialog, QStringLiteral("confirmation-%1-%2-%3")
                                                 .arg(QString::fromLatin1(asker.name).replace(u' ', u'-'))
                                                 .arg(width)
                                                 .arg(brightness == Brightness::Dark ? "dark" : "light"));
        // The dialog may delete itself once it is closed, and the raw pointer would then dangle;
        // the QPointer turns null, which the wait accepts as closed.
        const QPointer<QDialog> asked(dialog);
        cancel->click();
        ASSERT_TRUE(waitUntil([&] { return asked.isNull() || !asked->isVisible(); }));
      }
    }
  }
}

// The slot holds one action at a time: arming again drops the earlier action, and firing runs the
// current one just once, so the second fire() here finds nothing to run.
TEST(OneShotTimer, ArmingReplacesWhatWasArmed) {
  OneShotTimer timer;
  QStringList ran;
  timer.arm(3s, [&] { ran << QStringLiteral("first"); });
  timer.arm(2s, [&] { ran << QStringLiteral("second"); });
  EXPECT_EQ(timer.delay(), 2s);
  timer.fire();
  timer.fire();
  EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
  EXPECT_FALSE(timer.isArmed());

  timer.arm(1ms, [&] { ran << QStringLiteral("third"); });
  timer.cancel();
  // Twenty times the cancelled delay, so an action that survived the cancel would have run and
  // raised the count above 1.
  test_support::processEventsFor(20ms);
  EXPECT_EQ(ran.size(), 1);
  // An action may arm the slot again.
  timer.arm(1ms, [&] {
    ran << QStringLiteral("again");
    // The new arming is made from inside the running action and must survive that action's end.
    // The list then holds "second", "again" and "last", which is the size of 3 waited for.
    timer.arm(1ms, [&] { ran << QStringLiteral("last"); });
  });
  ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran.last(), QStringLiteral("last"));
}

TEST(OneShotTimer, DelaysPastTheLongestIntervalStillWait) {
  using days = std::chrono::days;
  // QTimer counts milliseconds in an int, up to 2147483647, a little under 25 days. Cut down to 32
  // bits, 50 days would become about seven hours and the last delay 0, so the slot would run far
  // too early.
  for (const std::chrono::milliseconds delay :
       {std::chrono::milliseconds(days(25)), std::chrono::milliseconds(days(50)),
        std::chrono::milliseconds(std::numeric_limits<int>::max()) + 1ms,
        std::chrono::milliseconds(std::numeric_limits<std::uint32_t>::max()) + 1ms}) {
    OneShotTimer timer;
    bool ran = false;
    timer.arm(delay, [&] { ran = true; });
    // The slot's QTimer is found as its child, which lets the test look at a single wait without
    // living through it.
    auto* inner = timer.findChild<QTimer*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->isActive()) << delay.count();
    EXPECT_GT(inner->remainingTime(), 23 * 3600 * 1000) << delay.count();
    // Gives a timer that was wrongly set to 0 or to a negative interval the chance to fire before
    // the checks below. The timeout signal is private to QTimer, so it is then invoked by name.
    QCoreApplication::processEvents();
    // One wait of the chain ends: the slot waits again, the action has not run.
    ASSERT_TRUE(QMetaObject::invokeMethod(inner, "timeout"));
    EXPECT_FALSE(ran) << delay.count();
    EXPECT_TRUE(timer.isArmed());
    EXPECT_TRUE(inner->isActive());
    // Almost no real time has passed, so nearly the whole delay must still be ahead. Subtracting a
    // full interval of 2147483647 ms instead would leave 1 ms for the third delay and fail here.
    EXPECT_GT(inner->remainingTime(), 23 * 3600 * 1000) << delay.count();
    // Firing by hand runs the action at once, however much of the delay is left in the chain.
    timer.fire();
    EXPECT_TRUE(ran);
  }
}

}  // namespace
