/*
 * Shows a refund form and hands back the amount and reason entered. The constructor lays out a
 * scrolling body above a row of buttons; an edit of either field runs recheck(), which enables the
 * confirming button exactly while answer() yields a value. The coroutine ask() opens the dialog,
 * reads answer() at the moment it is accepted and returns that, or none after a cancel. over()
 * wraps ask() for a view that may be gone by the time a refund is requested.
 */
#include "app/account/billing_refund_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/unicode_text.h"
#include "app/ui/exact_text.h"
#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/dialog_end.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"
#include "app/account/billing_panel_text.h"

namespace {

// Room between the fields and the scroll bar beside them.
constexpr int kScrollBarGap = 6;

}  // namespace

BillingRefundDialog::BillingRefundDialog(const RefundRequest& request, QWidget* parent)
    : QDialog(parent), refundable_(request.refundable) {
  setObjectName(QStringLiteral("billing-refund-dialog"));
  setWindowTitle(QStringLiteral("관리자 환불"));
  setFixedWidth(kWidth);
  const TextTheme& text = AppDesign::current().text;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(styledLabel(QStringLiteral("관리자 환불"), text.titleMedium, this));

  // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(0, 0, 0, 0);
  form->addWidget(
      styledLabel(QStringLiteral("결제 ID: ") + request.paymentId + QStringLiteral("\n환불 가능 잔액: ") +
                      billing_panel::money(request.refundable) +
                      QStringLiteral("원\n구독 해지와 결제 환불은 별개입니다. 서버에 설정된 환불·접근 정책으로 "
                                     "처리합니다."),
                  text.bodyMedium, content));
  form->addWidget(styledLabel(QStringLiteral("환불 금액 (KRW 정수)"), text.labelLarge, content));
  amount_ = new LineField(QString::number(request.refundable), content);
  amount_->setObjectName(QStringLiteral("billing-refund-amount"));
  amount_->setAccessibleName(QStringLiteral("환불 금액 (KRW 정수)"));
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  // The field already holds the whole refundable sum, so locking it fixes the refund at that sum
  // while answer() can read it like a typed one.
  amount_->setReadOnly(!request.partialAllowed);
  form->addWidget(amount_);
  form->addWidget(styledLabel(QStringLiteral("환불 사유"), text.labelLarge, content));
  reason_ = new LineField(content);
  reason_->setObjectName(QStringLiteral("billing-refund-reason"));
  reason_->setAccessibleName(QStringLiteral("환불 사유"));
  exact_text::limitLength(reason_, kReasonMaxLength);
  form->addWidget(reason_);
  // The fields stop short of the vertical scroll bar, which lies over the body's edge.
  const QMargins formMargins = form->contentsMargins();
  // The margins were set to 0 above, so the right one ends up as the scroll bar's thickness plus
  // 6.
  form->setContentsMargins(formMargins.left(), formMargins.top(),
                           formMargins.right() + AppMetrics::kScrollbarThickness + kScrollBarGap, formMargins.bottom());
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The body lies on the dialog's own surface, tall enough to show it whole
  // unless the screen is short.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // Measured with the theme's paddings, which apply once polished.
  content->ensurePolished();
  const QMargins margins = layout->contentsMargins();
  const int bodyWidth = kWidth - margins.left() - margins.right();
  // A form 380 high gets a minimum of 380 and needs no scrolling; one 600 high is held to 420 and
  // scrolls.
  scroll->setMinimumHeight(std::min(form->totalHeightForWidth(bodyWidth), kMaxBodyHeight));
  layout->addWidget(scroll, 1);
  content_views::keyboardBody(scroll);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* back = buttons->addButton(QStringLiteral("돌아가기"), QDialogButtonBox::RejectRole);
  confirm_ = buttons->addButton(QStringLiteral("환불 요청"), QDialogButtonBox::AcceptRole);
  confirm_->setObjectName(QStringLiteral("billing-confirm-refund"));
  confirm_->setProperty("appButton", QStringLiteral("filled"));
  confirm_->setDefault(true);
  layout->addWidget(buttons);
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  // Reads the fields again at the click, so the dialog cannot be accepted with input that answer()
  // turns down.
  connect(confirm_, &QPushButton::clicked, this, [this] {
    if (answer()) {
      accept();
    }
  });
  connect(amount_, &QLineEdit::textChanged, this, &BillingRefundDialog::recheck);
  connect(reason_, &QLineEdit::textChanged, this, &BillingRefundDialog::recheck);
  // The amount was filled in before the signals were connected, so the first check is made by
  // hand. The reason is still empty, which leaves the button disabled.
  recheck();
}

// With 12000 refundable, "5000" and a reason of " 중복 결제 " give 5000 and "중복 결제". A reason of
// nothing but spaces trims to empty and gives none, whatever the amount.
std::optional<RefundAnswer> BillingRefundDialog::answer() const {
  const std::optional<qint64> amount = billing_panel::refundAmount(amount_->text(), refundable_);
  const QString reason = unicode_text::trimmed(reason_->text());
  if (!amount || reason.isEmpty()) {
    return std::nullopt;
  }
  return RefundAnswer{*amount, reason};
}

void BillingRefundDialog::recheck() { confirm_->setEnabled(answer().has_value()); }

namespace billing_refund_dialog {

QCoro::Task<std::optional<RefundAnswer>> ask(QWidget* parent, RefundRequest request) {
  if (parent == nullptr) {
    co_return std::nullopt;
  }
  auto* dialog = new BillingRefundDialog(request, parent);
  std::optional<RefundAnswer> answer;
  // `answer` lives in the coroutine's frame, which outlasts the wait, so the slot can write to it
  // by reference. A rejected dialog does not emit accepted, and `answer` stays none.
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &answer] { answer = dialog->answer(); });
  co_await dialog_end::openAndWait(dialog);
  co_return answer;
}

AskRefund over(QWidget* parent) {
  // Becomes null when the view is destroyed; ask() then returns none without opening a dialog.
  const QPointer<QWidget> guard(parent);
  return [guard](RefundRequest request) { return ask(guard.data(), std::move(request)); };
}

}  // namespace billing_refund_dialog
