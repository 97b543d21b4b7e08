// The account pages' panels in the audit: billing, sign-in methods, the
// organizations screen and a vault's writing prompt, each over the fake
// service, taking their reloads and rebuilds after the user set a place.
#include <QVBoxLayout>
#include <QWidget>

#include "account_service_fixture.h"
#include "app/account/account_security_panel_state.h"
#include "app/account/account_security_panel_view.h"
#include "app/account/billing_panel_state.h"
#include "app/account/billing_panel_view.h"
#include "app/account/organization_screen_state.h"
#include "app/account/organization_screen_view.h"
#include "app/account/workspace_writing_prompt_editor_state.h"
#include "app/account/workspace_writing_prompt_editor_view.h"
#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "audit.h"
#include "service_answers.h"
#include "test_support.h"

namespace rebuild_audit {
namespace {

using test_support::waitUntil;
namespace answers = service_answers;

// The fixed clock given to the billing and security panels, so that what they derive from the time
// is the same on each run.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// One panel in a themed window whose column scrolls, as the account page
// shows its panels, short enough that the panel scrolls.
class PanelScene : public Scene {
 public:
  PanelScene() {
    app_motion::setAnimationsEnabled(false);
    window = std::make_unique<QWidget>();
    AppDesign::install(window.get(), AppDesign::theme(Brightness::Light));
  }
  // The window goes first, taking the panel with it. settle() then runs while the account fixture
  // is still alive, since members are destroyed only after this body.
  ~PanelScene() override {
    window.reset();
    settle();
  }

  // Shows `panel` in the window, in a scrolling column or filling it.
  void show(QWidget* panel, bool scrolls = true) {
    shown = panel;
    if (scrolls) {
      (void)test_support::inScrollingColumn(window.get(), panel);
    } else {
      // Adding the panel to the layout makes it a child of the window, which then owns it in this
      // case.
      auto* layout = new QVBoxLayout(window.get());
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(panel);
    }
    window->resize(720, 560);
    window->show();
  }

  // Throws when a wait has run out, so that a half-loaded scene is never returned; the factory's
  // unique_ptr frees what was built so far.
  static void require(bool done, const char* what) {
    if (!done) {
      throw std::runtime_error(std::string("the scene could not be set up: ") + what);
    }
  }

  [[nodiscard]] QWidget* root() const override { return window.get(); }

  // Declared before the window, and so destroyed after it: the panels use this fixture's service
  // for as long as they exist.
  test_support::AccountServiceFixture account;
  std::unique_ptr<QWidget> window;
  // Not owned here; the pointer dangles once the window is gone.
  QWidget* shown = nullptr;
};

std::unique_ptr<Scene> billing() {
  auto scene = std::make_unique<PanelScene>();
  // A plain pointer for setup only. Returning the unique_ptr moves the ownership, not the scene
  // itself.
  PanelScene* s = scene.get();
  Json status = answers::subscribedStatus();
  // Four payment methods and four payments give the panel rows to rebuild; the flag passed as n ==
  // 0 is true for the first method alone.
  for (int n = 0; n < 4; ++n) {
    status["paymentMethods"].push_back(
        answers::paymentMethod(QString::fromStdString(test_support::numbered("m", n)), n == 0));
    status["payments"].push_back(answers::payment(QString::fromStdString(test_support::numbered("p", n)), 19900, 0));
  }
  // The answers are registered before the panel is made, so they are ready whenever its first load
  // asks for them.
  s->account.fake.answerJson("GET", QStringLiteral("/v1/billing/catalog"), 200,
                             answers::text(answers::catalogWithPolicies()));
  s->account.fake.answerJson("GET", QStringLiteral("/v1/billing/status"), 200, answers::text(status));
  auto* panel = new BillingPanel(s->account.service, QStringLiteral("u1"), UrlLauncher(), [] { return kNow; });
  s->show(panel);
  PanelScene::require(waitUntil([panel] { return !panel->state()->loading(); }), "the billing status loads");
  settle();
  // load() is started detached, so the event itself waits for loading to end; otherwise it would
  // return in the middle of the reload. The captured panel belongs to the window, so events may
  // run only while the scene lives.
  s->events.push_back({QStringLiteral("refresh"), [panel] {
                         detached::start(panel->state()->load());
                         (void)waitUntil([panel] { return !panel->state()->loading(); });
                       }});
  // Emits the change signal with the state untouched, so the view is told to rebuild from the same
  // data.
  s->events.push_back({QStringLiteral("rebuild"), [panel] { emit panel->state()->changed(); }});
  return scene;
}

std::unique_ptr<Scene> security() {
  auto scene = std::make_unique<PanelScene>();
  PanelScene* s = scene.get();
  Json details = answers::accountDetails(QStringLiteral("u1"));
  details["identities"].push_back(
      answers::identity(QStringLiteral("i2"), QStringLiteral("google"), QStringLiteral("Google")));
  details["providers"].push_back(answers::provider(QStringLiteral("naver"), QStringLiteral("네이버")));
  // 600 seconds after the panel's own clock, so 12:10 against its 12:00: by that clock the time is
  // still ahead. Working from kNow keeps this true whatever the machine's clock says.
  details["recentAuthenticationUntil"] = kNow.addSecs(600).toUTC().toString(Qt::ISODateWithMs).toStdString();
  s->account.fake.answerJson("GET", QStringLiteral("/v1/account"), 200, answers::text(details));
  auto* panel = new AccountSecurityPanel(s->account.service, QStringLiteral("u1"), [] { return kNow; });
  s->show(panel);
  PanelScene::require(waitUntil([panel] { return !panel->state()->loading(); }), "the account loads");
  settle();
  s->events.push_back({QStringLiteral("refresh"), [panel] {
                         detached::start(panel->state()->load());
                         (void)waitUntil([panel] { return !panel->state()->loading(); });
                       }});
  s->events.push_back({QStringLiteral("rebuild"), [panel] { emit panel->state()->changed(); }});
  return scene;
}

std::unique_ptr<Scene> organizations() {
  auto scene = std::make_unique<PanelScene>();
  PanelScene* s = scene.get();
  const QString organizationsPath = QStringLiteral("/v1/sync/organizations");
  Json listed = Json::array();
  for (int n = 1; n <= 6; ++n) {
    listed.push_back(answers::organization(QString::fromStdString(test_support::numbered("o", n))));
  }
  s->account.fake.answerJson("GET", organizationsPath, 200, answers::list("organizations", listed));
  s->account.fake.answerJson("GET", QStringLiteral("/v1/sync/invitations"), 200,
                             answers::list("invitations", Json::array()));
  // One workspace belongs to o1 and the other has an empty organization id, so the screen gets
  // both kinds.
  s->account.fake.answerJson(
      "GET", QStringLiteral("/v1/sync/workspaces"), 200,
      answers::list("workspaces", Json::array({answers::workspaceIn(QStringLiteral("w1"), QStringLiteral("o1")),
                                               answers::workspaceIn(QStringLiteral("p1"), QString())})));
  s->account.fake.answerJson("GET", organizationsPath + QStringLiteral("/o1"), 200,
                             answers::text(answers::organizationDetail(QStringLiteral("o1"))));
  auto* screen = new OrganizationScreen(s->account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                        OrganizationScreenState::Callbacks{});
  // The screen fills the window instead of standing in a scrolling column, unlike the other three
  // panels.
  s->show(screen, false);
  // The page is whole once the catalogue and the shown organization's detail are in.
  const auto whole = [screen] {
    OrganizationScreenState* state = screen->state();
    const std::optional<OrganizationSummary> selected =
        state->catalog().pending() ? std::nullopt : state->selectedOrganization();
    return !state->catalog().pending() && (!selected || !state->detailFor(*selected).pending());
  };
  PanelScene::require(waitUntil(whole), "the organizations load");
  settle();
  // Waits with the same condition as the first load, because a refresh is complete only when both
  // the catalogue and the detail are in.
  s->events.push_back({QStringLiteral("refresh"), [screen, whole] {
                         screen->state()->refresh();
                         (void)waitUntil(whole);
                       }});
  s->events.push_back({QStringLiteral("rebuild"), [screen] { emit screen->state()->changed(); }});
  return scene;
}

std::unique_ptr<Scene> writingPrompt() {
  auto scene = std::make_unique<PanelScene>();
  PanelScene* s = scene.get();
  // The same id goes into the request path, the answer and the editor. If the path and the
  // editor's id differed, the prepared answer would not match the editor's request.
  const QString vault = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  // Thirty repeated lines make a prompt long enough to have a place inside it that a rebuild could
  // lose.
  s->account.fake.answerJson(
      "GET", QStringLiteral("/v1/sync/workspaces/") + vault + QStringLiteral("/writing-prompt"), 200,
      answers::list("writingPrompt",
                    answers::writingPrompt(vault, QStringLiteral("짧게 써 주세요\n").repeated(30), 4, true)));
  auto* editor =
      new WorkspaceWritingPromptEditor({s->account.service, vault, QStringLiteral("팀 보관함"), [] { return true; }});
  s->show(editor);
  PanelScene::require(waitUntil([editor] { return !editor->state()->loading(); }), "the writing prompt loads");
  settle();
  // This scene has a rebuild event only; the other three also reload from the service.
  s->events.push_back({QStringLiteral("rebuild"), [editor] { emit editor->state()->changed(); }});
  return scene;
}

// These objects are constructed during static initialization, before main(). Each is given the
// factory function, not a finished scene, because a QWidget cannot be made before the QApplication
// exists. A new panel needs a factory above and a row here under its own name.
const Enlist kAccountViews[] = {
    Enlist({QStringLiteral("billing-panel"), billing}),
    Enlist({QStringLiteral("account-security-panel"), security}),
    Enlist({QStringLiteral("organization-screen"), organizations}),
    Enlist({QStringLiteral("writing-prompt-editor"), writingPrompt}),
};

}  // namespace
}  // namespace rebuild_audit
