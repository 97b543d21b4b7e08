#pragma once

#include <optional>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "app/ui/app_design.h"
#include "app/account/billing_panel_state.h"

class LineField;
class QPushButton;

// "관리자 환불": the amount (locked at the whole refundable sum unless the
// service allows partial refunds) and a reason. "환불 요청" follows every
// edit: it is enabled only for a whole amount from 1 to the refundable sum
// and a reason that is not blank.
class BillingRefundDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = AppMetrics::kFieldDialogWidth;
  static constexpr int kReasonMaxLength = 200;
  // Beyond this the body scrolls.
  static constexpr int kMaxBodyHeight = 420;

  BillingRefundDialog(const RefundRequest& request, QWidget* parent = nullptr);

  // The amount and trimmed reason as they stand, when they may be sent.
  [[nodiscard]] std::optional<RefundAnswer> answer() const;

 private:
  void recheck();

  qint64 refundable_;
  LineField* amount_;
  LineField* reason_;
  QPushButton* confirm_;
};

namespace billing_refund_dialog {

// Opens the dialog over `parent` and waits for it; none when the user went
// back or the dialog went away.
[[nodiscard]] QCoro::Task<std::optional<RefundAnswer>> ask(QWidget* parent, RefundRequest request);

// The asking function of a view: its dialogs open over `parent`.
[[nodiscard]] AskRefund over(QWidget* parent);

}  // namespace billing_refund_dialog
