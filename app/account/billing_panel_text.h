#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "app/common/json.h"

// The billing panel's texts: amounts, dates, status words, the service's
// value maps and policy lines, written the same way on every line they
// appear.
namespace billing_panel {

// Whole KRW with "," between groups of three digits ("1,000,000").
[[nodiscard]] QString money(qint64 amount);
// Local time as "yyyy-MM-dd HH:mm:ss"; none reads "확인 중".
[[nodiscard]] QString date(const std::optional<QDateTime>& time);
[[nodiscard]] QString statusLabel(const QString& value);
// "label: value" per entry, in the map's order, joined with " · ". Nested
// values read as compact JSON.
[[nodiscard]] QString values(const Json& map);
[[nodiscard]] QString sourceLabel(const QString& source);
// "월" for "month", "년" for anything else.
[[nodiscard]] QString intervalWord(const QString& interval);
// The line after "최근 결제 처리: ".
[[nodiscard]] QString operationMessage(const QString& status);
// The policy lines of the subscribe confirmation; empty for none.
[[nodiscard]] QString policyText(const Json* policies);

// "pending", "unknown" or "manual_review": the service has not settled it.
[[nodiscard]] bool unresolved(const QString& operationStatus);

// A fresh client request id: 24 secure random bytes in base64url without
// padding (32 characters).
[[nodiscard]] QString requestId();

// The refund amount typed into the dialog: a whole number from 1 to
// `refundable`, else none.
[[nodiscard]] std::optional<qint64> refundAmount(const QString& text, qint64 refundable);

}  // namespace billing_panel
