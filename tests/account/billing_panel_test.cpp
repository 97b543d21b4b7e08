/*
 * Drives the billing panel and its refund dialog through their widgets against a fake service, and
 * checks what is shown, which controls act, which requests go out and where the keyboard focus
 * ends up. A test first sets the fixture's answers, then builds a window, because the panel loads
 * from the service once it exists, and then waits on conditions while the event loop runs.
 * Controls are looked up by object name, so those names are a contract between the panel and these
 * tests. Rows are rebuilt when the state changes, so a pointer to a control should be fetched
 * again after a step that reloads. Tests that compare appearance run once per theme with a new
 * fixture and window each time.
 */
#include <memory>
#include <optional>

#include <QClipboard>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/elided_text.h"
#include "app/account/billing_panel_view.h"
#include "app/account/billing_refund_dialog.h"
#include "billing_panel_fixture.h"
#include "icon_shapes.h"
#include "theme_shots.h"

namespace {

using billing_test::BillingFixture;
using test_support::runTask;
using test_support::waitUntil;
namespace answers = service_answers;

using test_support::themeName;

// The panel in a themed window over the fixture's service.
struct PanelWindow {
  // The two callbacks given to the panel hold the fixture by reference, so the fixture has to
  // outlive this window. The tests declare the fixture first, which makes it the last to be
  // destroyed.
  PanelWindow(BillingFixture& f, Brightness brightness) {
    AppDesign::install(&window, AppDesign::theme(brightness));
    scroll = new QScrollArea(&window);
    // The launcher records the address in the fixture and reports success, so no browser opens and
    // a test can count the receipts asked for. The clock reads the fixture's time at each call,
    // not once at construction.
    panel = new BillingPanel(f.account.service, QStringLiteral("u1"), UrlLauncher([&f](const QUrl& address) {
                               f.receipts.append(address);
                               return true;
                             }),
                             [&f] { return f.now; });
    // The scroll area takes ownership of the panel here, and the window already owns the scroll
    // area, so neither raw pointer is deleted by hand.
    scroll->setWidget(panel);
    // The panel is stretched or shrunk to the view's width, down to its own minimum. The width
    // checks rest on this: a label that demanded more room would push the panel past the window.
    scroll->setWidgetResizable(true);
    // The scroll area follows the window, as the account page's does.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // The height leaves room for many rows without scrolling. Tests about scrolling or narrow
    // pages resize the window after construction.
    window.resize(680, 1500);
    window.show();
  }

  // Searches below the panel only and gives null both for an absent name and for a widget of
  // another type. Confirmation buttons are therefore looked up from the window instead, which also
  // covers dialogs that are not children of the panel.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return panel->findChild<T*>(key);
  }
  // The end of loading is not enough, since the rows are made later from the event loop; the
  // refresh button shows that they exist. A panel that stays hidden has no such button, so a test
  // of that case must wait on loading alone.
  [[nodiscard]] bool ready() const {
    return !panel->state()->loading() && find(QStringLiteral("billing-refresh")) != nullptr;
  }

  // Held by value: its destruction takes the scroll area and the panel with it.
  QWidget window;
  QScrollArea* scroll;
  BillingPanel* panel;
};

// A status with a second card, marked as the default, whose label is `label`.
Json statusWithASecondCard(const QString& label) {
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  Json named = answers::paymentMethod(QStringLiteral("m2"), true);
  named["label"] = label.toStdString();
  // The named card goes in after the plain one, so it has row 1 in the drop-down, and the tests
  // expect the drop-down to start on it.
  status["paymentMethods"].push_back(named);
  return status;
}

// The panel's window holds the keyboard, with the focus on `key`.
void focusOn(PanelWindow& w, const QString& key) {
  // Focus is reported only for the active window, so activation has to be complete before the
  // control is focused. A failed assertion here returns from this helper alone, which is why
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  w.window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w.window; }));
  QWidget* control = w.find(key);
  ASSERT_NE(control, nullptr) << key.toStdString();
  // Scrolling comes before focusing so that the test starts with the control on screen, also in a
  // window shorter than the panel.
  w.scroll->ensureWidgetVisible(control);
  control->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control; }));
}

// Gives a word instead of failing when no widget has the focus, so it can be used in wait
// conditions and in failure messages alike.
QString focusName() {
  QWidget* focused = QApplication::focusWidget();
  return focused == nullptr ? QStringLiteral("nothing") : focused->objectName();
}

// The widget shows whole inside the scroll area's view.
bool inView(const QScrollArea* scroll, const QWidget* widget) {
  // Moves the widget's rectangle into the view's coordinates. A button 40 pixels high at y 480 in
  // a view 500 tall would reach to 520, so it counts as out of view although half of it shows.
  const QRect shown(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
  return scroll->viewport()->rect().contains(shown);
}

// A subscriber's status with something for each kind of row: a second card that is not the
// default, a second payment that is partly refunded, and an operation in flight. The ids m2 and p2
// belong to the rows added here, and m2 is at index 1 of the payment methods.
Json fullStatus() {
  Json status = answers::subscribedStatus();
  status["paymentMethods"].push_back(answers::paymentMethod(QStringLiteral("m2"), false));
  Json partial = answers::payment(QStringLiteral("p2"), 19900, 5000);
  partial["status"] = "partially_refunded";
  status["payments"].push_back(partial);
  status["inflightOperations"].push_back(answers::inflightOperation(QStringLiteral("i1"), true));
  return status;
}

// With sales closed and nothing on the account there is nothing to manage, so the whole panel
// hides and builds no refresh button. The wait is on loading, because ready() would never come
// true here.
TEST(BillingPanelView, ShowsNothingWhileClosedAndEmpty) {
  BillingFixture f;
  Json catalog = answers::catalogWithPolicies();
  catalog["salesEnabled"] = false;
  f.answerCatalog(catalog);
  f.answerStatus(answers::billingStatus());
  PanelWindow w(f, Brightness::Light);
  ASSERT_TRUE(waitUntil([&] { return !w.panel->state()->loading(); }));
  EXPECT_TRUE(w.panel->isHidden());
  EXPECT_EQ(w.find(QStringLiteral("billing-refresh")), nullptr);
}

// A pending operation leaves the action buttons on screen but disabled, so that no second request
// can be sent beside it. Stopping the renewal stays possible, and so do refresh and receipts,
// which the test also checks.
TEST(BillingPanelView, AnOpenOperationBlocksEveryActionButStopRenewal) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    BillingFixture f;
    Json status = fullStatus();
    status["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("pending"));
    f.answerStatus(status);
    PanelWindow w(f, brightness);
    ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
    EXPECT_NE(w.find<QLabel>(QStringLiteral("billing-operation-pending")), nullptr);
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("billing-operation-pending"))->text(),
              QStringLiteral("최근 결제 처리: 서버에서 요청을 확인하고 있습니다. 완료 전 새 요청을 보내지 "
                             "않습니다."));
    EXPECT_NE(w.find(QStringLiteral("billing-inflight-operations")), nullptr);
    EXPECT_NE(w.find(QStringLiteral("billing-pre-cancellation-warning")), nullptr);
    EXPECT_TRUE(w.find(QStringLiteral("billing-cancel-subscription"))->isEnabled());
    // Existence is asserted before the enabled state: a blocked button must still be there, which
    // is different from an action that is not offered, and a null pointer would crash the next
    // line.
    for (const char* key : {"billing-default-m2", "billing-delete-m1", "billing-delete-m2", "billing-register-method",
                            "billing-plan-change-max", "billing-refund-p1", "billing-refund-p2"}) {
      ASSERT_NE(w.find(QString::fromLatin1(key)), nullptr) << key;
      EXPECT_FALSE(w.find(QString::fromLatin1(key))->isEnabled()) << key;
    }
    // The default method offers no "기본으로"; the current plan is no change.
    EXPECT_EQ(w.find(QStringLiteral("billing-default-m1")), nullptr);
    EXPECT_EQ(w.find(QStringLiteral("billing-subscribe-pro")), nullptr);
    EXPECT_TRUE(w.find(QStringLiteral("billing-receipt-p1"))->isEnabled());
    EXPECT_TRUE(w.find(QStringLiteral("billing-refresh"))->isEnabled());
    test_support::saveScreenshot(&w.window, QStringLiteral("billing-panel-open-operation-") + themeName(brightness));
  }
}

TEST(BillingPanelView, AModeMismatchDisablesActionsButNotRefreshOrReceipts) {
  BillingFixture f;
  Json status = fullStatus();
  // Only the status is changed, so it disagrees with the mode the panel goes by. The panel is
  // expected to show two notices, one for the mismatch and one for closed sales.
  status["mode"] = "live";
  f.answerStatus(status);
  PanelWindow w(f, Brightness::Light);
  ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
  EXPECT_NE(w.find(QStringLiteral("billing-mode-mismatch")), nullptr);
  EXPECT_NE(w.find(QStringLiteral("billing-sales-disabled")), nullptr);
  // Actions on things the account already has keep their buttons but lose their effect, even
  // stopping the renewal, which a pending operation alone would have left enabled.
  for (const char* key :
       {"billing-cancel-subscription", "billing-default-m2", "billing-delete-m1", "billing-refund-p1"}) {
    ASSERT_NE(w.find(QString::fromLatin1(key)), nullptr) << key;
    EXPECT_FALSE(w.find(QString::fromLatin1(key))->isEnabled()) << key;
  }
  // Selling stops: no registration, subscription or plan change is offered.
  EXPECT_EQ(w.find(QStringLiteral("billing-register-method")), nullptr);
  EXPECT_EQ(w.find(QStringLiteral("billing-plan-change-max")), nullptr);
  EXPECT_TRUE(w.find(QStringLiteral("billing-refresh"))->isEnabled());
  EXPECT_TRUE(w.find(QStringLiteral("billing-receipt-p2"))->isEnabled());
  // A real click rather than a look at the enabled flag: the single entry in the fixture's list
  // proves that the receipt button still reaches the launcher.
  QTest::mouseClick(w.find(QStringLiteral("billing-receipt-p2")), Qt::LeftButton);
  ASSERT_EQ(f.receipts.size(), 1);
}

TEST(BillingPanelView, ANewSubscriberChoosesAMethodAndPlan) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    BillingFixture f;
    // Starts from an account without a subscription, with two cards and one earlier payment, so
    // the panel offers a card choice and a subscribe button and has nothing to cancel.
    Json status = answers::billingStatus();
    status["paymentMethods"].push_back(answers::paymentMethod());
    status["paymentMethods"].push_back(answers::paymentMethod(QStringLiteral("m2"), false));
    status["payments"].push_back(answers::payment());
    f.answerStatus(status);
    PanelWindow w(f, brightness);
    ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
    auto* choice = w.find<QComboBox>(QStringLiteral("billing-payment-method"));
    ASSERT_NE(choice, nullptr);
    // The first card is preselected without any action by the user; the item data carries the
    // card's id, not its label.
    EXPECT_EQ(choice->currentData().toString(), QStringLiteral("m1"));
    EXPECT_TRUE(w.find(QStringLiteral("billing-subscribe-pro"))->isEnabled());
    EXPECT_TRUE(w.find(QStringLiteral("billing-register-method"))->isEnabled());
    EXPECT_TRUE(test_support::showsIcon(w.find<QPushButton>(QStringLiteral("billing-register-method"))->icon(),
                                        AppIcon::AddCard));
    EXPECT_EQ(w.find(QStringLiteral("billing-cancel-subscription")), nullptr);
    test_support::saveScreenshot(&w.window, QStringLiteral("billing-panel-subscribe-") + themeName(brightness));
    if (brightness == Brightness::Light) {
      // The signal is sent by hand, since QComboBox emits activated for a user's choice and not
      // for a change made by code. Row 1 is the second card pushed above, so the state must move
      // from m1 to m2.
      emit choice->activated(1);
      EXPECT_EQ(w.panel->state()->selectedMethodId(), QStringLiteral("m2"));
    }
  }
}

TEST(BillingPanelView, TheRetryButtonResendsTheSameRequest) {
  BillingFixture f;
  f.answer = true;
  PanelWindow w(f, Brightness::Light);
  ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
  // The view's own questions are answered by the state's dialogs here.
  BillingPanelState& state = *w.panel->state();
  // A 503 does not tell the client whether the order was taken. The panel must therefore keep the
  // request and offer to send it again, not forget it.
  f.account.fake.answerJson("POST", QStringLiteral("/v1/billing/subscriptions"), 503, "{}");
  QPushButton* subscribe = w.find<QPushButton>(QStringLiteral("billing-subscribe-pro"));
  ASSERT_NE(subscribe, nullptr);
  subscribe->click();
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The dialog appears only after the event loop has run, so the lookup is repeated until the
    // button exists and is visible.
    confirm = w.window.findChild<QPushButton*>(QStringLiteral("billing-confirm-action"));
    return confirm != nullptr && confirm->isVisible();
  }));
  confirm->click();
  // Both parts are needed: the failure has to be recorded as something to retry, and the first
  // attempt has to be over before another can start.
  ASSERT_TRUE(waitUntil([&] { return state.retryPending() && !state.busy(); }));
  // The panel shows the failure once it has made its rows anew from the event loop.
  ASSERT_TRUE(waitUntil([&] {
    QWidget* error = w.find(QStringLiteral("billing-error"));
    return error != nullptr && error->isVisible();
  }));
  auto* retry = w.find<QPushButton>(QStringLiteral("billing-retry-same-request"));
  ASSERT_NE(retry, nullptr);
  // While a retry is open, a fresh subscription is blocked; otherwise a second order with a
  // different id could go out beside the first.
  EXPECT_FALSE(w.find(QStringLiteral("billing-subscribe-pro"))->isEnabled());
  retry->click();
  ASSERT_TRUE(waitUntil([&] {
    // Counts both attempts, the failed one and the retry, and waits for the second to finish
    // before the bodies are compared.
    return f.account.fake.requestsTo("POST", QStringLiteral("/v1/billing/subscriptions")).size() == 2 && !state.busy();
  }));
  const QList<Json> sent = f.bodiesTo("POST", QStringLiteral("/v1/billing/subscriptions"));
  // The equal id is what lets a service recognise the second request as a repeat and not charge
  // for a new order.
  EXPECT_EQ(sent[0]["requestId"], sent[1]["requestId"]);
}

// Names the service gives (a plan's, a card's) may be one long word: they end
// in an ellipsis with the whole name as tooltip, and the panel keeps within a
// 700-pixel page with every row's buttons in view.
TEST(BillingPanelView, ALongNameKeepsThePanelAndItsButtonsInView) {
  // The text has traps besides its length: an ampersand that Qt may take for a mnemonic, a %1 that
  // a later arg() call would replace, an emoji of two UTF-16 units, and 1000 letters without a
  // place to break.
  const QString word = QStringLiteral("R&D%1\U0001F600") + QStringLiteral("x").repeated(1000);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    BillingFixture f;
    Json catalog = answers::catalogWithPolicies();
    catalog["plans"][0]["name"] = word.toStdString();
    f.answerCatalog(catalog);
    Json status = fullStatus();
    status["subscription"]["planName"] = word.toStdString();
    status["paymentMethods"][1]["label"] = word.toStdString();
    f.answerStatus(status);
    PanelWindow w(f, brightness);
    w.window.resize(700, 1500);
    ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
    // Lets pending layout work finish, since sizes read straight after the rows are made may still
    // be the old ones.
    test_support::processEventsFor(std::chrono::milliseconds(30));
    // A resizable scroll area does not make its widget narrower than this minimum, so a value of
    // 701 would already mean a sideways scroll in a 700-pixel window.
    EXPECT_LE(w.panel->minimumSizeHint().width(), 700);
    for (const char* key : {"billing-default-m2", "billing-delete-m2", "billing-refresh", "billing-plan-change-pro"}) {
      SCOPED_TRACE(key);
      QWidget* control = w.find(QString::fromLatin1(key));
      ASSERT_NE(control, nullptr);
      // Maps the button's right edge into the window: a button 100 wide placed at x 600 ends at
      // exactly 700 and still passes.
      EXPECT_LE(control->mapTo(&w.window, QPoint(control->width(), 0)).x(), 700);
    }
    for (const char* key : {"billing-subscription-plan", "billing-method-label-m2", "billing-plan-title-pro"}) {
      SCOPED_TRACE(key);
      auto* title = w.find<ElidedText>(QString::fromLatin1(key));
      ASSERT_NE(title, nullptr);
      // Compares the start only, so a title may carry more text after the name, while the name
      // itself must be there unshortened and unchanged.
      EXPECT_TRUE(title->toolTip().startsWith(word));
      // Asks for the lines as laid out at the present width. The name has to fill three lines and
      // be cut in the last, neither squeezed into one nor left to grow without limit.
      const QStringList lines = title->shownLines(title->width());
      ASSERT_EQ(lines.size(), 3);
      EXPECT_TRUE(lines.last().endsWith(u'…')) << lines.last().toStdString();
      EXPECT_LE(title->mapTo(&w.window, QPoint(title->width(), 0)).x(), 700);
    }
    test_support::saveScreenshot(&w.window, QStringLiteral("billing-panel-long-name-") + themeName(brightness));
  }
}

// The card chosen for a new subscription is named by its label, which the
// service gives and which may be one long word: the drop-down keeps to the
// panel at both widths and ends the shown label in an ellipsis.
TEST(BillingPanelView, ALongCardLabelEndsInAnEllipsisInsideThePanel) {
  // After 300 letters without a break come characters that are easily altered on the way: an
  // ampersand, %1, an emoji, a carriage return with line feed, and the Unicode line separator.
  const QString label = QString(300, u'a') + QStringLiteral(" R&D %1 \U0001F600\r\n둘째\u2028줄");
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {680, 700}) {
      SCOPED_TRACE(width);
      BillingFixture f;
      f.answerStatus(statusWithASecondCard(label));
      PanelWindow w(f, brightness);
      w.window.resize(width, 1500);
      ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
      test_support::processEventsFor(std::chrono::milliseconds(30));
      auto* choice = w.find<QComboBox>(QStringLiteral("billing-payment-method"));
      ASSERT_NE(choice, nullptr);
      // A precondition for the rest: unless the long-named card is the selected one, the checks
      // below would measure the short label.
      ASSERT_EQ(choice->currentData().toString(), QStringLiteral("m2"));
      EXPECT_LE(w.panel->minimumSizeHint().width(), width);
      EXPECT_LE(w.panel->width(), width);
      EXPECT_LE(choice->mapTo(&w.window, QPoint(choice->width(), 0)).x(), width);
      QString shown;
      // shownText is not part of QComboBox, so it is called by name through the meta-object. A
      // renamed or no longer invokable method makes the call return false and fails here, not at
      // compile time.
      ASSERT_TRUE(QMetaObject::invokeMethod(choice, "shownText", Q_RETURN_ARG(QString, shown)));
      EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
      EXPECT_TRUE(shown.startsWith(QStringLiteral("aaaa")));
      // Measures the shortened text in the drop-down's own font, so an ellipsis alone does not
      // pass if the text before it is still too wide.
      EXPECT_LE(choice->fontMetrics().horizontalAdvance(shown), choice->width());
      EXPECT_EQ(test_support::shownToolTip(choice), label);
      test_support::saveScreenshot(
          &w.window, QStringLiteral("billing-panel-long-card-label-%1-%2").arg(width).arg(themeName(brightness)));
    }
  }
}

// A button whose own action made it go (its card deleted, its card made the
// default) hands the keyboard on to the control that now stands where it
// stood, never to nothing and never to the panel itself.
TEST(BillingPanelView, TheKeyboardMovesOnWhenThePressedButtonGoes) {
  // One row per action: the button to press, the request it must send, the change that the
  // service's answer makes to the cards, and the control that should receive the focus.
  struct Case {
    const char* press;
    QByteArray method;
    const char* path;
    std::function<void(Json& methods)> after;
    const char* next;
  };
  // Deleting m2 removes the last card row, so the next control is the one that registers a card.
  // Making m2 the default removes only that button, and the row's delete button follows it.
  const Case cases[] = {
      {"billing-delete-m2", "DELETE", "/v1/billing/payment-methods/m2", [](Json& methods) { methods.erase(1); },
       "billing-register-method"},
      {"billing-default-m2", "POST", "/v1/billing/payment-methods/m2/default",
       [](Json& methods) {
         methods[0]["isDefault"] = false;
         methods[1]["isDefault"] = true;
       },
       "billing-delete-m2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    BillingFixture f;
    Json status = answers::billingStatus();
    status["paymentMethods"].push_back(answers::paymentMethod());
    status["paymentMethods"].push_back(answers::paymentMethod(QStringLiteral("m2"), false));
    f.answerStatus(status);
    // The answer is a copy of the first status with the change applied, so the pressed button
    // disappears because of what the service returned.
    Json answered = status;
    c.after(answered["paymentMethods"]);
    f.account.fake.answerJson(c.method, QString::fromLatin1(c.path), 200, answers::text(answered));
    PanelWindow w(f, Brightness::Light);
    w.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w.window; }));
    ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
    auto* pressed = w.find<QPushButton>(QString::fromLatin1(c.press));
    ASSERT_NE(pressed, nullptr);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == pressed; }));
    // Pressed by key and not with click(), because the test is about where a keyboard user is
    // left.
    QTest::keyClick(pressed, Qt::Key_Space);
    // The dialog may be deleted at any turn of the event loop; a QPointer turns null then instead
    // of dangling.
    QPointer<QPushButton> confirm;
    ASSERT_TRUE(waitUntil([&] {
      for (QPushButton* shown : w.window.findChildren<QPushButton*>(QStringLiteral("billing-confirm-action"))) {
        if (shown->isVisible()) {
          confirm = shown;
        }
      }
      return confirm != nullptr;
    }));
    confirm->click();
    ASSERT_TRUE(waitUntil([&] {
      // Three things must hold before the focus is judged: the request was sent once, the state is
      // idle, and the rows were rebuilt without the pressed button.
      return f.account.fake.requestsTo(c.method, QString::fromLatin1(c.path)).size() == 1 &&
             !w.panel->state()->busy() && w.find(QString::fromLatin1(c.press)) == nullptr;
    }));
    // The offscreen platform does not give the activation back by itself.
    w.window.activateWindow();
    QWidget* focused = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      focused = QApplication::focusWidget();
      return focused != nullptr && focused->objectName() == QString::fromLatin1(c.next);
    })) << "the focus is on "
        << (focused ? focused->objectName().toStdString() : "nothing");
    // Guards the dereference, since the expectation above does not stop the test when nothing has
    // the focus.
    if (focused != nullptr) {
      EXPECT_TRUE(focused->isVisible() && focused->isEnabled());
    }
  }
}

TEST(BillingRefundDialog, RequestIsEnabledOnlyForAWholeAmountInRangeAndAReason) {
  // 4900 is the highest amount that can be refunded, and true allows part of it; the amount field
  // starts with the full sum and can be edited.
  BillingRefundDialog dialog(RefundRequest{QStringLiteral("p1"), 4900, true});
  auto* amount = dialog.findChild<QLineEdit*>(QStringLiteral("billing-refund-amount"));
  auto* reason = dialog.findChild<QLineEdit*>(QStringLiteral("billing-refund-reason"));
  auto* request = dialog.findChild<QPushButton*>(QStringLiteral("billing-confirm-refund"));
  ASSERT_TRUE(amount && reason && request);
  EXPECT_EQ(amount->text(), QStringLiteral("4900"));
  EXPECT_FALSE(amount->isReadOnly());
  // The reason holds 200 whole characters: a pasted run of emoji is cut
  // between two of them, never inside one.
  dialog.show();
  dialog.activateWindow();
  reason->setFocus();
  ASSERT_TRUE(test_support::waitUntil([&] { return QApplication::focusWidget() == reason; }));
  // Each emoji takes two UTF-16 units, so the 201 pasted are 402 units and the 200 kept are 400. A
  // plain limit of 200 units would have kept only 100 of them.
  QApplication::clipboard()->setText(QStringLiteral("\U0001F600").repeated(201));
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
  EXPECT_EQ(reason->text(), QStringLiteral("\U0001F600").repeated(200));
  // The amount is still a valid 4900 here, so the disabled button is due to the missing reason
  // alone.
  reason->clear();
  EXPECT_FALSE(request->isEnabled());
  struct Case {
    const char* amount;
    const char* reason;
    bool enabled;
  };
  // The amounts sit on the borders: 1 and 4900 pass, 0 and 4901 do not. The last case has a reason
  // with blanks around it and must stay last, because the dialog's answer is read from what it
  // leaves in the fields.
  const Case cases[]{
      {"4900", "중복 결제", true}, {"1", "중복", true},     {"4900", "   ", false},
      {"0", "중복", false},        {"4901", "중복", false}, {"-5", "중복", false},
      {"12.5", "중복", false},     {"", "중복", false},     {"1000", " 사유 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    amount->clear();
    // Typed key by key, so that the field's own input handling takes part. Unwanted characters
    // must not simply vanish: 12.5 without its point would be 125, an amount in range that would
    // enable the button.
    QTest::keyClicks(amount, QString::fromUtf8(c.amount));
    reason->setText(QString::fromUtf8(c.reason));
    EXPECT_EQ(request->isEnabled(), c.enabled);
  }
  // The blanks around the reason are gone from the answer, so the text sent is the trimmed one.
  EXPECT_EQ(dialog.answer()->reason, QStringLiteral("사유"));
  EXPECT_EQ(dialog.answer()->amount, 1000);

  // Without partial refunds the amount is the whole refundable sum.
  BillingRefundDialog whole(RefundRequest{QStringLiteral("p1"), 9900, false});
  auto* locked = whole.findChild<QLineEdit*>(QStringLiteral("billing-refund-amount"));
  EXPECT_TRUE(locked->isReadOnly());
  // The amount is fixed and valid, but a reason made of blanks counts as none, just as in the
  // dialog with partial refunds.
  whole.findChild<QLineEdit*>(QStringLiteral("billing-refund-reason"))->setText(QStringLiteral("  "));
  EXPECT_FALSE(whole.findChild<QPushButton*>(QStringLiteral("billing-confirm-refund"))->isEnabled());
}

TEST(BillingRefundDialog, AnswersThroughTheDialogAndShowsBothThemes) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    QWidget parent;
    AppDesign::install(&parent, AppDesign::theme(brightness));
    parent.resize(480, 400);
    parent.show();
    // The task is kept unfinished while the test works the dialog; it gets its result only after
    // the button is pressed. Awaiting it at this point would leave nobody to answer.
    QCoro::Task<std::optional<RefundAnswer>> asking =
        billing_refund_dialog::ask(&parent, RefundRequest{QStringLiteral("p1"), 4900, true});
    BillingRefundDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      dialog = parent.findChild<BillingRefundDialog*>();
      return dialog != nullptr && dialog->isVisible();
    }));
    auto* amount = dialog->findChild<QLineEdit*>(QStringLiteral("billing-refund-amount"));
    amount->setText(QStringLiteral("2500"));
    dialog->findChild<QLineEdit*>(QStringLiteral("billing-refund-reason"))->setText(QStringLiteral("고객 요청"));
    // Taken before the confirming click, while the dialog is still open and filled in.
    test_support::saveScreenshot(dialog, QStringLiteral("billing-refund-dialog-") + themeName(brightness));
    dialog->findChild<QPushButton*>(QStringLiteral("billing-confirm-refund"))->click();
    // Runs the event loop until the question is answered. An empty result would mean that no
    // refund was confirmed, so it is ruled out before the fields are read.
    const std::optional<RefundAnswer> answer = runTask(std::move(asking));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->amount, 2500);
    EXPECT_EQ(answer->reason, QStringLiteral("고객 요청"));
  }
}

// A question opened from the keyboard gives the focus back to the button that
// asked it, although the panel rebuilt its rows meanwhile.
TEST(BillingPanelView, TheFocusComesBackToTheButtonThatAskedAQuestion) {
  BillingFixture f;
  Json status = answers::billingStatus();
  status["paymentMethods"].push_back(answers::paymentMethod());
  status["paymentMethodRegistration"] = answers::registration(QStringLiteral("r1"), QStringLiteral("manual_review"));
  f.answerStatus(status);
  PanelWindow w(f, Brightness::Light);
  w.window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w.window; }));
  ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
  // Both keys are tried on the same panel, so the second pass also proves that the first left it
  // usable. The button is looked up anew each time, as the rebuilt rows may hold another object.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    auto* add = w.find<QPushButton>(QStringLiteral("billing-register-method"));
    ASSERT_NE(add, nullptr);
    // The status carries a registration in manual review; the button is still expected to offer a
    // new card, and pressing it must open a question first.
    ASSERT_EQ(add->text(), QStringLiteral("새 카드 등록"));
    add->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == add; }));
    QTest::keyClick(QApplication::focusWidget(), key);
    QPointer<QPushButton> confirm;
    ASSERT_TRUE(waitUntil([&] {
      for (QPushButton* shown : w.window.findChildren<QPushButton*>(QStringLiteral("billing-confirm-action"))) {
        if (shown->isVisible()) {
          confirm = shown;
        }
      }
      // Waits until the focus is inside the dialog's window. A visible dialog without the focus
      // would let the Escape below go to the panel and leave the question open.
      return confirm != nullptr && confirm->isVisible() && QApplication::focusWidget() != nullptr &&
             confirm->window()->isAncestorOf(QApplication::focusWidget());
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The dialog may be destroyed or only hidden on closing, so either counts, and the state must
    // have finished with the question too.
    ASSERT_TRUE(waitUntil([&] { return (confirm.isNull() || !confirm->isVisible()) && !w.panel->state()->busy(); }));
    // The offscreen platform does not give the activation back by itself.
    w.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] {
      QWidget* focused = QApplication::focusWidget();
      return !w.panel->state()->busy() && focused != nullptr &&
             focused->objectName() == QStringLiteral("billing-register-method");
    })) << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    // An empty list converts to false: a question left with Escape must not have sent a
    // registration, neither in the first pass nor in the second.
    EXPECT_FALSE(f.account.fake.requestsTo("POST", QStringLiteral("/v1/billing/payment-methods/registration")).size());
  }
}

// The open list of the card drop-down keeps to the drop-down's width inside
// the window: a long label ends in "…" on one line in its row and shows whole
// as the row's tooltip.
TEST(BillingPanelView, TheCardListOpensWithinTheWindowAndEndsLongLabelsInAnEllipsis) {
  // Adds bold tags to the awkward characters. The tooltip has to show them as typed, so the label
  // must not be read as rich text.
  const QString label = QString(300, u'a') + QStringLiteral(" R&D %1 \U0001F600\r\n둘째\u2028<b>줄</b>");
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {680, 700}) {
      SCOPED_TRACE(::testing::Message() << themeName(brightness) << ", " << width << " px");
      BillingFixture f;
      f.answerStatus(statusWithASecondCard(label));
      PanelWindow w(f, brightness);
      w.window.resize(width, 1000);
      ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
      ASSERT_NO_FATAL_FAILURE(focusOn(w, QStringLiteral("billing-payment-method")));
      auto* choice = w.find<QComboBox>(QStringLiteral("billing-payment-method"));
      QTest::keyClick(choice, Qt::Key_Space);
      // The list lives in a popup window of its own, so its view's window is the thing whose
      // visibility and size count.
      QWidget* popup = choice->view()->window();
      ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
      test_support::processEventsFor(std::chrono::milliseconds(30));
      // All three rectangles are taken in global coordinates, since the popup and the panel belong
      // to different windows and their local positions cannot be compared.
      const QRect list(popup->mapToGlobal(QPoint()), popup->size());
      const QRect face(choice->mapToGlobal(QPoint()), choice->size());
      const QRect window(w.window.mapToGlobal(QPoint()), w.window.size());
      EXPECT_LE(list.width(), face.width());
      // Checks the two top corners, which bounds the list to the left and right; its lower edge is
      // not part of this test.
      EXPECT_TRUE(window.contains(list.topLeft()) && window.contains(list.topRight()))
          << "list " << list.left() << ".." << list.right() << " in window " << window.left() << ".." << window.right();
      QAbstractItemView* view = choice->view();
      // A maximum of 0 means that there is nothing to scroll sideways, so no row is wider than the
      // visible list.
      EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
      for (int row = 0; row < choice->count(); ++row) {
        const QModelIndex index = choice->model()->index(row, 0);
        QString shown;
        ASSERT_TRUE(QMetaObject::invokeMethod(choice, "shownRowText", Q_RETURN_ARG(QString, shown), Q_ARG(int, row)));
        EXPECT_LE(choice->fontMetrics().horizontalAdvance(shown), view->visualRect(index).width()) << row;
        if (choice->itemData(row).toString() == QStringLiteral("m2")) {
          EXPECT_TRUE(shown.startsWith(QStringLiteral("aaaa")) && shown.endsWith(u'…')) << shown.toStdString();
          // A row is one line, so the line breaks of the label must be gone from the shown text
          // while the tooltip below keeps them.
          EXPECT_FALSE(shown.contains(u'\n') || shown.contains(u'\r') || shown.contains(QChar::LineSeparator));
          EXPECT_EQ(test_support::shownToolTip(choice->model()->data(index, Qt::ToolTipRole).toString()), label);
        }
      }
      // Closes the list before the window is destroyed at the end of this pass, so the next pass
      // starts without an open popup.
      QTest::keyClick(view, Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
    }
  }
}

// A refresh after a first load that failed keeps the panel's head on screen
// while it runs: the keyboard stays on "billing-refresh" and the page keeps
// the place it was scrolled to, with the panel last on it.
TEST(BillingPanelView, ARefreshAfterAFailedLoadKeepsTheHeadTheKeyboardAndThePlace) {
  BillingFixture f;
  // Makes the first load fail and stays the configured answer for the refresh, so the panel never
  // gets a status in this test.
  f.account.fake.answerJson("GET", billing_test::kStatus, 500, "{}");
  QWidget window;
  AppDesign::install(&window, AppDesign::theme(Brightness::Light));
  auto* scroll = new QScrollArea(&window);
  auto* column = new QWidget();
  auto* lines = new QVBoxLayout(column);
  // A tall block stands above the panel, so the page must be scrolled to reach it. PanelWindow
  // holds nothing but the panel and cannot show a jump of this kind.
  auto* above = new QWidget(column);
  above->setMinimumHeight(1500);
  lines->addWidget(above);
  auto* panel = new BillingPanel(
      f.account.service, QStringLiteral("u1"), UrlLauncher([](const QUrl&) { return true; }), [&f] { return f.now; },
      nullptr, column);
  lines->addWidget(panel);
  scroll->setWidget(column);
  scroll->setWidgetResizable(true);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  window.resize(700, 500);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  // Waits for the error as well as for the end of loading, so that the refresh below really
  // follows a failed load.
  ASSERT_TRUE(waitUntil([&] { return !panel->state()->loading() && panel->state()->errorText(); }));
  auto* refresh = panel->findChild<QToolButton*>(QStringLiteral("billing-refresh"));
  ASSERT_NE(refresh, nullptr);
  refresh->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == refresh; }));
  QScrollBar* bar = scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  test_support::processEventsFor(std::chrono::milliseconds(20));
  const int place = bar->value();
  // At the top of the page a jump upwards could not be seen, so the test demands that there is
  // somewhere to fall back to.
  ASSERT_GT(place, 0);
  // Records the smallest position seen, not just the last. If the panel hid for a moment and the
  // page went from 1300 to 1000 and back, the final value would look right and only this one would
  // tell.
  int lowest = place;
  bool headGone = false;
  // Context object for the two connections. It is declared after the window and the variables the
  // lambdas use, so it goes first and cuts the connections before any of them is destroyed.
  QObject watch;
  QObject::connect(bar, &QScrollBar::valueChanged, &watch, [&](int value) { lowest = std::min(lowest, value); });
  // Looks at the panel on each change of state, because a head that disappears during the load and
  // returns afterwards could not be noticed at the end.
  QObject::connect(panel->state(), &BillingPanelState::changed, &watch, [&] {
    headGone =
        headGone || panel->isHidden() || panel->findChild<QWidget*>(QStringLiteral("billing-refresh")) == nullptr;
  });
  QTest::keyClick(refresh, Qt::Key_Space);
  // The failed load was the first request, so the second is the refresh; this also proves that the
  // key press started it.
  ASSERT_TRUE(waitUntil([&] { return f.account.fake.requestsTo("GET", billing_test::kStatus).size() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return !panel->state()->loading(); }));
  // Leaves time for the rebuild and the scrolling that may follow the end of the load, so that a
  // late jump is still caught.
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(headGone);
  EXPECT_EQ(focusName(), QStringLiteral("billing-refresh"));
  EXPECT_EQ(lowest, place);
  EXPECT_EQ(bar->value(), place);
}

// While a step the user started by key runs, its control is disabled and the
// keyboard waits where no key acts: a second Space opens nothing, and the
// keyboard is back on the control once the step ends.
TEST(BillingPanelView, KeysDuringAReloadActOnNothing) {
  BillingFixture f;
  Json status = answers::subscribedStatus();
  // Adds more payments, whose receipt buttons are what a stray key could set off if the focus
  // slipped to them.
  for (int n = 0; n < 6; ++n) {
    status["payments"].push_back(answers::payment(QString::fromStdString(test_support::numbered("p", n)), 19900, 0));
  }
  f.answerStatus(status);
  PanelWindow w(f, Brightness::Light);
  w.window.resize(680, 500);
  ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
  ASSERT_NO_FATAL_FAILURE(focusOn(w, QStringLiteral("billing-refresh")));
  // Set only after the first load, so that just the refresh is slow. The 600 milliseconds keep it
  // running while the three keys below are pressed.
  test_support::FakeService::Answer slow;
  slow.body = answers::text(status);
  slow.delay = std::chrono::milliseconds(600);
  f.account.fake.answer("GET", billing_test::kStatus, slow);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // Checked without waiting: the key must start the load at once, or the keys that follow would
  // arrive before there is a load to protect against.
  ASSERT_TRUE(w.panel->state()->loading());
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space}) {
    // The holder of the focus is read again for each key, since the key before may have moved it.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The focus may rest on a disabled button or on something that is no button; only a button
    // that could still be pressed fails.
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(focused) != nullptr && focused->isEnabled())
        << "the keyboard waits on " << focused->objectName().toStdString();
    QTest::keyClick(focused, key);
  }
  ASSERT_TRUE(waitUntil([&] { return !w.panel->state()->loading(); }));
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(f.receipts.isEmpty()) << f.receipts.front().toString().toStdString();
  // One request for the first load and one for the refresh; a third would mean that a key pressed
  // meanwhile had started another.
  EXPECT_EQ(f.account.fake.requestsTo("GET", billing_test::kStatus).size(), 2);
  EXPECT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("billing-refresh"); })) << focusName().toStdString();
}

// "정기결제 신청" pressed by key goes with the subscription it made: the
// keyboard moves on to the control that now stands where it stood, the plan
// change offered in its place, and the page scrolls to show it.
TEST(BillingPanelView, AfterSubscribingTheKeyboardMovesOnToTheControlInItsPlaceInView) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(themeName(brightness));
    BillingFixture f;
    Json status = answers::billingStatus();
    status["paymentMethods"].push_back(answers::paymentMethod());
    // The payments make the page long beside a window 500 pixels high, so that keeping the focused
    // control in view is a real demand.
    for (int n = 0; n < 8; ++n) {
      status["payments"].push_back(answers::payment(QString::fromStdString(test_support::numbered("p", n)), 9900, 0));
    }
    f.answerStatus(status);
    // The answer turns the account into a subscriber's but keeps the same payments, so the rows
    // below the plans stay comparable before and after.
    Json answered = answers::subscribedStatus();
    answered["payments"] = status["payments"];
    answered["operation"] = answers::operation(QStringLiteral("op1"), QStringLiteral("paid"));
    f.account.fake.answerJson("POST", QStringLiteral("/v1/billing/subscriptions"), 200, answers::text(answered));
    PanelWindow w(f, brightness);
    w.window.resize(680, 500);
    ASSERT_TRUE(waitUntil([&] { return w.ready(); }));
    ASSERT_NO_FATAL_FAILURE(focusOn(w, QStringLiteral("billing-subscribe-pro")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QPushButton* shown : w.window.findChildren<QPushButton*>(QStringLiteral("billing-confirm-action"))) {
        confirm = shown->isVisible() ? shown : confirm;
      }
      return confirm != nullptr && QApplication::focusWidget() != nullptr &&
             confirm->window()->isAncestorOf(QApplication::focusWidget());
    }));
    // Moves to the confirming button by Tab, as a keyboard user would. The limit of six steps
    // makes a broken tab order fail at the assertion below instead of looping forever.
    for (int i = 0; i < 6 && QApplication::focusWidget() != confirm; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), confirm);
    QTest::keyClick(confirm, Qt::Key_Return);
    // The subscribe button must be gone, not just disabled, before the focus is judged; until then
    // it could still return to the old control.
    ASSERT_TRUE(waitUntil([&] {
      return f.account.fake.requestsTo("POST", QStringLiteral("/v1/billing/subscriptions")).size() == 1 &&
             !w.panel->state()->busy() && w.find(QStringLiteral("billing-subscribe-pro")) == nullptr;
    }));
    // The offscreen platform does not give the activation back by itself.
    w.window.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return focusName() == QStringLiteral("billing-plan-change-max"); }))
        << "the focus is on " << focusName().toStdString();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Waited for, because the scrolling may come after the change of focus; the control has to be
    // visible whole, not just by an edge.
    EXPECT_TRUE(waitUntil([&] { return inView(w.scroll, focused); }))
        << "at " << focused->mapTo(w.scroll->viewport(), QPoint()).y() << " in a view "
        << w.scroll->viewport()->height() << " tall";
  }
}

}  // namespace
