/*
 * Draws the billing panel from a BillingPanelState and makes its rows anew at each change. The
 * state's changed signal runs rebuild, which calls the build functions in display order, each
 * adding rows to body_; a click goes back into the state, and the next changed signal shows the
 * outcome. Button actions hold copies of the plan, card or payment they act on, because the rows
 * and the state's lists can be replaced while an action runs. Keyboard focus and a held height are
 * carried across rebuilds. The sections after the messages dereference status or catalog
 * unchecked, so they may run only once rebuild has found both.
 */
#include "app/account/billing_panel_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/elided_text.h"
#include "app/ui/eliding_combo_box.h"
#include "app/ui/app_icons.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/thin_bars.h"
#include "app/ui/text_label.h"
#include "app/ui/content_views.h"
#include "app/account/account_widgets.h"
#include "app/account/billing_panel_text.h"
#include "app/account/billing_refund_dialog.h"
#include "app/account/confirmation_dialog.h"

namespace {

// Also the gap, both ways, between the action buttons of one payment.
constexpr int kRowGap = 8;

QString won(qint64 amount) { return billing_panel::money(amount) + QStringLiteral("원"); }

}  // namespace

// The state is created as a QObject child of the panel, so Qt deletes it along with the panel and
// it needs no deletion of its own.
BillingPanel::BillingPanel(std::shared_ptr<RemoteLoginService> service, QString accountId, UrlLauncher launcher,
                           AccountClock clock, std::shared_ptr<BillingLedger> ledger, QWidget* parent)
    : QWidget(parent),
      state_(new BillingPanelState(
          std::move(service), std::move(accountId),
          BillingPanelState::Dialogs{confirmation_dialog::over(this), billing_refund_dialog::over(this)},
          std::move(launcher), std::move(clock), std::move(ledger), this)) {
  setObjectName(QStringLiteral("billing-panel"));
  body_ = new QVBoxLayout(this);
  // The panel padding keeps its texts off the page's edge.
  body_->setContentsMargins(AppPanel::kDefaultPadding, AppPanel::kDefaultPadding, AppPanel::kDefaultPadding,
                            AppPanel::kDefaultPadding);
  body_->setSpacing(kRowGap);
  // body_ must exist by now, since rebuild adds to it. The direct call that follows draws the
  // starting state, for which no signal has been received.
  connect(state_, &BillingPanelState::changed, this, &BillingPanel::rebuild);
  rebuild();
}

void BillingPanel::rebuild() {
  // Has to come before the setFocus below, which takes the focus away from the very control to be
  // remembered.
  focus_.remember();
  // Hiding the focused control would hand the focus on to the control after
  // it, and the scroll area the panel stands in would scroll to that one: the
  // panel holds the focus while its rows are made anew.
  if (QWidget* focused = window()->focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    setFocus(Qt::OtherFocusReason);
  }
  // The old widgets give up their keys at once, so a test never finds two.
  content_views::emptyLayout(body_, content_views::Removal::later);
  // Checked after the old rows are gone, so a hidden panel keeps none. The held height is dropped
  // as well, or the panel would come back later with the height of an earlier reload.
  if (state_->hidden()) {
    heldHeight_.reset();
    setMinimumHeight(0);
    hide();
    return;
  }
  // A reload shows its bar in place of the error or the notice before it:
  // the panel keeps its height until the load ends, so that a page scrolled
  // to its end keeps its place.
  if (state_->loading() && !heldHeight_ && isVisible()) {
    heldHeight_ = height();
  }
  setMinimumHeight(heldHeight_.value_or(0));
  show();
  buildHeader();
  buildMessages();
  // Until both have arrived the panel shows only its header and messages. A failed first load
  // therefore still has its error line and the refresh button.
  if (state_->status() && state_->catalog()) {
    buildAccount();
    buildSubscription();
    buildMethods();
    buildPlans();
    buildPayments();
  }
  if (heldHeight_) {
    // The rows keep their heights; the room held stands below them.
    body_->addStretch(1);
    if (!state_->loading()) {
      // Let go once the new rows show, from the event loop: let go now, the
      // panel would be laid out without them for a moment, and the page
      // would lose its place.
      QTimer::singleShot(0, this, [this] {
        // Another load may have begun before this runs. The height is then still needed, and the
        // end of that load lets it go. Passing this as the timer's context drops the call if the
        // panel is destroyed first.
        if (!state_->loading()) {
          heldHeight_.reset();
          setMinimumHeight(0);
        }
      });
    }
  }
  content_views::orderTabs(this);
  focus_.restore();
  // Every step has ended: a pressed button that is gone now went with what
  // its action changed (a deleted card, a new default), and will not return.
  if (!state_->loading() && !state_->busy()) {
    focus_.moveOn();
  }
}

void BillingPanel::addText(const QString& value, const QString& key) {
  body_->addWidget(plainLabel(value, this, LabelLook().withStyle(AppDesign::current().text.bodyMedium).withKey(key)));
}

// A line led by a name the service gives, which may be one long word: it
// keeps to the panel's width, ends in an ellipsis, and shows whole as tooltip.
ElidedText* BillingPanel::nameLine(const QString& value, const TextStyle& style, const QString& key, QWidget* parent) {
  auto* line = new ElidedText(value, kNameLines, parent);
  line->setObjectName(key);
  line->setFont(style.font());
  line->showTextAsTip();
  return line;
}

// Makes a button whose action runs on click; the caller places it in a layout. The looks used here
// are "text", "outlined" and "filled", passed on as a dynamic property. An action can cause a
// rebuild that removes the button while the click is still being handled, so it should rely on its
// captures and not on the button.
QPushButton* BillingPanel::button(const QString& label, const QString& key, const char* look, bool enabled,
                                  QWidget* parent, std::function<void()> action) {
  auto* pressed = new QPushButton(exact_text::buttonText(label), parent);
  if (!key.isEmpty()) {
    pressed->setObjectName(key);
  }
  pressed->setProperty("appButton", QString::fromLatin1(look));
  pressed->setEnabled(enabled);
  connect(pressed, &QPushButton::clicked, this, std::move(action));
  return pressed;
}

void BillingPanel::buildHeader() {
  const AppTheme& theme = AppDesign::current();
  body_->addWidget(divider(this));
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(styledLabel(QStringLiteral("클라우드 구독·결제"), theme.text.titleMedium, header), 1);
  auto* refresh = new QToolButton(header);
  refresh->setObjectName(QStringLiteral("billing-refresh"));
  refresh->setIcon(appIcon(AppIcon::Refresh, ColorRole::OnSurface));
  refresh->setToolTip(QStringLiteral("구독·결제 상태 새로고침"));
  // The button has an icon and no text, so the tooltip's words double as its name for screen
  // readers.
  refresh->setAccessibleName(refresh->toolTip());
  // Off while a load or an action runs, and also for as long as a card registration is being
  // polled.
  refresh->setEnabled(state_->canRefresh());
  connect(refresh, &QToolButton::clicked, this, [this] { detached::start(state_->load()); });
  row->addWidget(refresh);
  body_->addWidget(header);
  addText(QStringLiteral("이 기기의 로컬 보관함과 편집은 구독·로그인 여부에 관계없이 사용할 수 있습니다."));
}

void BillingPanel::buildMessages() {
  const BillingPanelState& s = *state_;
  if (s.loading()) {
    body_->addWidget(busyBar(this, QStringLiteral("billing-loading")));
  }
  // A registration brings its own bar and text at the end of this function, so the general line is
  // left out while one is polled.
  if (s.busy() && !s.registrationPolled()) {
    addText(QStringLiteral("요청을 확인하고 있습니다…"), QStringLiteral("billing-busy"));
  }
  if (s.errorText()) {
    body_->addWidget(account_widgets::errorText(*s.errorText(), this, QStringLiteral("billing-error")));
    // An error beside a registration that is still held means its id has not been given up, so the
    // user can ask about the same registration instead of starting another.
    if (s.registrationPolled()) {
      body_->addWidget(
          button(QStringLiteral("결제수단 등록 상태 다시 확인"), QStringLiteral("billing-registration-recheck"), "text",
                 !s.busy(), this, [this] { detached::start(state_->recheckRegistration()); }),
          0, Qt::AlignLeft);
    }
  }
  // The pending retry lives in the ledger and not in the state, so a panel built again with the
  // same ledger still offers it. The button resends the same request and starts no new one.
  if (s.retryPending()) {
    addText(
        QStringLiteral("응답이 확인되지 않은 이전 요청이 있습니다. 새 결제를 시작하지 않고 동일한 "
                       "요청으로 결과를 확인합니다."));
    body_->addWidget(
        button(QStringLiteral("동일 요청으로 결과 다시 확인"), QStringLiteral("billing-retry-same-request"), "text",
               !s.busy(), this, [this] { detached::start(state_->retrySameMutation()); }),
        0, Qt::AlignLeft);
  }
  if (s.noticeText()) {
    addText(*s.noticeText(), QStringLiteral("billing-notice"));
  }
  // Shown for settled and unsettled operations alike. The object name ends in the status, as in
  // "billing-operation-paid", and so changes as the operation moves on.
  if (s.shownOperation()) {
    addText(QStringLiteral("최근 결제 처리: ") + billing_panel::operationMessage(s.shownOperation()->status),
            QStringLiteral("billing-operation-") + s.shownOperation()->status);
  }
  if (s.registrationPolled()) {
    body_->addWidget(busyBar(this, QStringLiteral("billing-registration-pending")));
    addText(
        QStringLiteral("기본 브라우저의 Toss 결제수단 등록을 마친 뒤 서버 확인을 기다립니다. "
                       "카드번호·CVC는 Quillon가 받지 않습니다."));
  }
}

void BillingPanel::buildAccount() {
  const BillingPanelState& s = *state_;
  const BillingStatus& status = *s.status();
  if (status.mode == u"test") {
    addText(QStringLiteral("테스트 결제 환경 · 운영 청구 아님"));
  } else if (status.mode == u"live") {
    // Any mode other than "test" and "live" falls through to the line saying billing is off.
    addText(QStringLiteral("운영 결제 환경"));
  } else {
    addText(QStringLiteral("결제 운영 비활성"));
  }
  if (s.modeMismatch()) {
    addText(QStringLiteral("결제 환경이 변경되었습니다. 새로고침해 같은 환경의 요금제와 상태를 확인해야 "
                           "합니다."),
            QStringLiteral("billing-mode-mismatch"));
  }
  // Closed sales take away the registration button and the card choice in buildMethods; the
  // subscription and the payments are still drawn.
  if (!s.salesOpen()) {
    addText(QStringLiteral("현재 신규 구독·결제수단 등록을 받지 않습니다. 기존 구독·결제 내역은 아래에서 "
                           "확인할 수 있습니다."),
            QStringLiteral("billing-sales-disabled"));
  }
  if (const QStringList required = s.configurationRequired(); !required.isEmpty()) {
    addText(QStringLiteral("운영 설정 필요: ") + required.join(QStringLiteral(", ")));
  }
  const BillingEntitlements& entitlements = status.entitlements;
  // Access is stated apart from the subscription because it can rest on something else: with the
  // source "legacy" an account may have cloud access and no subscription at all.
  addText(entitlements.cloud ? QStringLiteral("서버 클라우드 접근 허용") : QStringLiteral("서버 클라우드 접근 제한"));
  QString basis = QStringLiteral("접근 근거: ") + billing_panel::sourceLabel(entitlements.source);
  if (entitlements.validUntil) {
    basis += QStringLiteral(" · 유효기간 ") + billing_panel::date(entitlements.validUntil);
  }
  addText(basis);
  // Absent and empty are both left out, so the heading never stands with nothing after it. The
  // limits follow the same rule.
  if (entitlements.features && !entitlements.features->empty()) {
    addText(QStringLiteral("클라우드 기능: ") + billing_panel::values(*entitlements.features));
  }
  if (entitlements.limits && !entitlements.limits->empty()) {
    addText(QStringLiteral("클라우드 한도: ") + billing_panel::values(*entitlements.limits));
  }
}

void BillingPanel::buildSubscription() {
  const BillingPanelState& s = *state_;
  const BillingStatus& status = *s.status();
  const TextTheme& text = AppDesign::current().text;
  body_->addWidget(divider(this));
  body_->addWidget(styledLabel(QStringLiteral("구독"), text.titleSmall, this));
  // Placed ahead of the early return for a missing subscription, so charges already sent are
  // announced even when there is no subscription to show.
  if (!status.inflightOperations.isEmpty()) {
    addText(QStringLiteral("이미 전송된 결제 ") + QString::number(status.inflightOperations.size()) +
                QStringLiteral("건의 승인 결과를 확인하고 있습니다. 갱신 중단과 별개로 결제가 확정될 수 "
                               "있습니다."),
            QStringLiteral("billing-inflight-operations"));
  }
  // One such operation is enough for the warning, which appears once however many there are; the
  // count is given only in the line above.
  const bool preCancellation =
      std::any_of(status.inflightOperations.begin(), status.inflightOperations.end(),
                  [](const BillingInflightOperation& operation) { return operation.preCancellation; });
  if (preCancellation) {
    addText(QStringLiteral("갱신 중단 확인 전에 전송된 결제가 남아 있습니다. 이미 전송된 결제의 승인·실패 "
                           "확인과 설정된 이용기간 정책은 계속 적용됩니다."),
            QStringLiteral("billing-pre-cancellation-warning"));
  }
  if (!status.subscription) {
    addText(QStringLiteral("현재 구독이 없습니다."));
    return;
  }
  const BillingSubscription& subscription = *status.subscription;
  // Only these two statuses count as ended. Any other, "past_due" included, is worded as a
  // subscription that still renews.
  const bool ended = subscription.status == u"canceled" || subscription.status == u"expired";
  body_->addWidget(
      nameLine(subscription.plan.name + QStringLiteral(" · ") + billing_panel::statusLabel(subscription.status),
               AppDesign::current().text.bodyMedium, QStringLiteral("billing-subscription-plan"), this));
  // Price, interval and version come from the subscription's own plan record and not from the
  // catalog, whose plan of the same name may carry other terms.
  addText((ended ? QStringLiteral("이전 구독 요금") : QStringLiteral("갱신 요금")) + QStringLiteral(": ") +
          won(subscription.plan.amount) + QStringLiteral(" / ") +
          billing_panel::intervalWord(subscription.plan.interval) + QStringLiteral(" · KRW · 버전 ") +
          QString::number(subscription.plan.version));
  // Only the end decides whether the line appears. A missing start is not checked for, and date
  // writes its waiting text in that place.
  if (subscription.currentPeriodEnd) {
    addText(QStringLiteral("현재 이용기간: ") + billing_panel::date(subscription.currentPeriodStart) +
            QStringLiteral(" ~ ") + billing_panel::date(subscription.currentPeriodEnd));
  }
  // A booked plan change takes effect with the next payment. Once the subscription has ended or
  // its renewal is being stopped there is no such payment, so the change is not announced.
  if (!ended && !subscription.cancelAtPeriodEnd && subscription.pendingPlan) {
    const BillingPlanTerms& pending = *subscription.pendingPlan;
    addText(QStringLiteral("다음 결제일부터 ") + pending.name + u' ' + won(pending.amount) + QStringLiteral(" / ") +
            billing_panel::intervalWord(pending.interval) + QStringLiteral("로 변경 예약됨"));
  }
  // Ended is tested first: a subscription that ran out after its renewal was stopped may still
  // carry cancelAtPeriodEnd, and should read as over, not as about to stop.
  if (ended) {
    addText(QStringLiteral("종료된 구독입니다. 새 정기결제를 신청할 수 있습니다."));
  } else if (subscription.cancelAtPeriodEnd) {
    addText(QStringLiteral("기간 종료 후 갱신 중단 예약됨 · 이미 결제한 이용기간은 유지됩니다."));
  }
  if (s.offersCancel()) {
    body_->addWidget(
        button(QStringLiteral("기간 종료 후 해지"), QStringLiteral("billing-cancel-subscription"), "outlined",
               !s.cancelBlocked(), this, [this] { detached::start(state_->cancelSubscription()); }),
        0, Qt::AlignLeft);
  }
}

void BillingPanel::buildMethods() {
  const BillingPanelState& s = *state_;
  const BillingStatus& status = *s.status();
  const AppTheme& theme = AppDesign::current();
  body_->addWidget(styledLabel(QStringLiteral("결제수단"), theme.text.titleSmall, this));
  if (status.paymentMethods.isEmpty()) {
    addText(QStringLiteral("등록된 결제수단이 없습니다."));
  }
  // Lists every method the service reports, with its status in words, whereas the choice further
  // down takes only the active ones.
  for (const BillingPaymentMethod& method : status.paymentMethods) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->addWidget(nameLine(method.label + (method.isDefault ? QStringLiteral(" · 기본") : QString()),
                              theme.text.bodyLarge, QStringLiteral("billing-method-label-") + method.id, row));
    QStringList details;
    // Missing parts are skipped before joining, so no stray separator is left: without a brand, an
    // active card ending in 1234 reads "끝 1234 · 사용 중".
    if (method.brand)
      details.append(*method.brand);
    if (method.last4)
      details.append(QStringLiteral("끝 ") + *method.last4);
    details.append(billing_panel::statusLabel(method.status));
    texts->addWidget(styledLabel(details.join(QStringLiteral(" · ")), theme.text.bodySmall, row));
    line->addLayout(texts, 1);
    if (s.offersDefault(method)) {
      // method is captured by value. The loop variable refers into the status, which a reload can
      // replace while the confirmation is still open.
      line->addWidget(button(QStringLiteral("기본으로"), QStringLiteral("billing-default-") + method.id, "text",
                             !s.blocked(), row, [this, method] { detached::start(state_->makeDefault(method)); }));
    }
    if (s.offersDelete(method)) {
      line->addWidget(button(QStringLiteral("삭제"), QStringLiteral("billing-delete-") + method.id, "text",
                             !s.blocked(), row, [this, method] { detached::start(state_->deleteMethod(method)); }));
    }
    body_->addWidget(row);
  }
  if (!s.salesOpen()) {
    return;
  }
  // A payment under manual review changes only the wording, to registering a new card; the key,
  // the gate and the action stay the same.
  QPushButton* add = button(s.manualReviewId() ? QStringLiteral("새 카드 등록") : QStringLiteral("결제수단 등록"),
                            QStringLiteral("billing-register-method"), "outlined", !s.blocked(), this,
                            [this] { detached::start(state_->registerMethod()); });
  add->setIcon(appIcon(AppIcon::AddCard, ColorRole::Primary));
  body_->addWidget(add, 0, Qt::AlignLeft);
  const QList<BillingPaymentMethod> active = s.activeMethods();
  // The choice names the card for a new subscription, so it is left out when none can be started
  // or no card could pay for it.
  if (!s.newSubscriptionPossible() || active.isEmpty()) {
    return;
  }
  // Labels are the service's: a long one ends in "…" inside the panel.
  auto* choice = new ElidingComboBox(this);
  choice->setObjectName(QStringLiteral("billing-payment-method"));
  choice->setAccessibleName(QStringLiteral("결제수단"));
  for (const BillingPaymentMethod& method : active) {
    choice->addItem(method.label, method.id);
  }
  if (s.selectedMethodId()) {
    // findData gives -1 for an id that is not among the active methods, and the box then shows no
    // choice instead of some other card.
    choice->setCurrentIndex(choice->findData(*s.selectedMethodId()));
  }
  choice->setEnabled(!s.blocked());
  // activated fires for the user's picks and not for setCurrentIndex, so drawing the box never
  // reports a selection. The id is read from the box before selectMethod runs, since the resulting
  // change may replace the box.
  connect(choice, &QComboBox::activated, this,
          [this, choice](int index) { state_->selectMethod(choice->itemData(index).toString()); });
  body_->addWidget(choice);
}

void BillingPanel::buildPlans() {
  const BillingPanelState& s = *state_;
  const BillingCatalog& catalog = *s.catalog();
  // With no plans the whole section goes, heading included, unlike the methods and payments, which
  // say that they are empty.
  if (catalog.plans.isEmpty()) {
    return;
  }
  const TextTheme& text = AppDesign::current().text;
  body_->addWidget(divider(this));
  body_->addWidget(styledLabel(QStringLiteral("클라우드 요금제"), text.titleSmall, this));
  for (const BillingPlan& plan : catalog.plans) {
    body_->addWidget(nameLine(plan.name + QStringLiteral(" · ") + won(plan.amount) + QStringLiteral(" / ") +
                                  billing_panel::intervalWord(plan.interval),
                              text.bodyLarge, QStringLiteral("billing-plan-title-") + plan.id, this));
    addText(QStringLiteral("요금제 버전 ") + QString::number(plan.version) + QStringLiteral(" · KRW"));
    if (plan.features && !plan.features->empty()) {
      addText(QStringLiteral("기능: ") + billing_panel::values(*plan.features));
    }
    if (plan.limits && !plan.limits->empty()) {
      addText(QStringLiteral("한도: ") + billing_panel::values(*plan.limits));
    }
    // Whether the button exists and whether it can be pressed are separate questions here.
    // canSubscribe gives one answer for all plans, while canChangePlanTo below is asked for each
    // plan.
    if (s.offersSubscribe()) {
      // The copy of plan carries the price and version this row shows into the confirmation.
      body_->addWidget(button(QStringLiteral("정기결제 신청"), QStringLiteral("billing-subscribe-") + plan.id, "filled",
                              s.canSubscribe(), this, [this, plan] { detached::start(state_->subscribe(plan)); }),
                       0, Qt::AlignLeft);
    }
    if (s.offersPlanChange()) {
      body_->addWidget(
          button(QStringLiteral("다음 결제일부터 변경"), QStringLiteral("billing-plan-change-") + plan.id, "outlined",
                 s.canChangePlanTo(plan), this, [this, plan] { detached::start(state_->changePlan(plan)); }),
          0, Qt::AlignLeft);
    }
  }
}

void BillingPanel::buildPayments() {
  const BillingPanelState& s = *state_;
  const BillingStatus& status = *s.status();
  const TextTheme& text = AppDesign::current().text;
  body_->addWidget(divider(this));
  body_->addWidget(styledLabel(QStringLiteral("결제·환불 내역"), text.titleSmall, this));
  if (status.payments.isEmpty()) {
    addText(QStringLiteral("결제 내역이 없습니다."));
  }
  for (const BillingPayment& payment : status.payments) {
    // A payment that has no paid time yet starts with date's waiting text in place of a time.
    addText(billing_panel::date(payment.paidAt) + QStringLiteral(" · ") + won(payment.amount) + QStringLiteral(" · ") +
            billing_panel::statusLabel(payment.status));
    if (payment.refundedAmount > 0) {
      addText(QStringLiteral("환불 누계: ") + won(payment.refundedAmount));
    }
    QLabel* id = styledLabel(QStringLiteral("결제 ID: ") + payment.id, text.bodySmall, this);
    // Lets the user select the id by mouse or keyboard and copy it, for instance into a support
    // request.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body_->addWidget(id);
    auto* actions = new QWidget(this);
    auto* row = new FlowLayout(kRowGap, kRowGap, actions);
    if (payment.receiptUrl) {
      // Not gated by blocked: openReceipt is a plain call rather than a task, so the receipt stays
      // within reach while another action is running.
      row->addWidget(button(QStringLiteral("영수증"), QStringLiteral("billing-receipt-") + payment.id, "text", true,
                            actions, [this, payment] { state_->openReceipt(payment); }));
    }
    // offersRefund decides for each payment whether the button is there at all; blocked only greys
    // it out. The click passes just the payment, and the amount and reason are asked for
    // afterwards.
    if (s.offersRefund(payment)) {
      row->addWidget(button(QStringLiteral("관리자 환불"), QStringLiteral("billing-refund-") + payment.id, "text",
                            !s.blocked(), actions, [this, payment] { detached::start(state_->refund(payment)); }));
    }
    body_->addWidget(actions);
  }
}
