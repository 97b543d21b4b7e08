/*
 * Turns the billing service's raw words, amounts, times and JSON into the panel's Korean lines,
 * and produces or checks two values for its actions: a request id and a typed refund amount.
 * Results depend on the arguments alone, except for the time zone that date applies and the random
 * source behind requestId. A status, source or map key without a label passes through as it came,
 * so a new word from the service still shows. values and policyText read loosely typed JSON
 * through the helpers in the unnamed namespace, so a policy that is absent or of another type
 * simply adds no line.
 */
#include "app/account/billing_panel_text.h"

#include <array>

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"

namespace billing_panel {

namespace {

// Enough randomness that two attempts of different actions never share an
// id; 24 bytes are exactly 32 base64url characters, so no padding is cut.
constexpr int kRequestIdBytes = 24;

QString keyLabel(const QString& key) {
  if (key == u"workspaces")
    return QStringLiteral("생성 보관함 수");
  if (key == u"organizations")
    return QStringLiteral("생성 조직 수");
  if (key == u"agentStorageBytes")
    return QStringLiteral("개인 AI 저장공간(바이트)");
  if (key == u"cloud")
    return QStringLiteral("클라우드");
  return key;
}

// A value as the service sent it: texts unquoted, numbers as written,
// everything else (null, lists, maps) as compact JSON.
QString plainText(const Json& value) {
  // Strings are taken out first because compact JSON would keep their quotes and escapes.
  if (value.is_string()) {
    return lenient::text(value).value_or(QString());
  }
  return QString::fromStdString(json::compact(value));
}

// The static null gives the returned reference something that outlives the call when there are no
// policies, so policyText can chain member lookups without a null check of its own.
const Json& policy(const Json* policies, std::string_view name) {
  static const Json none;
  return policies ? lenient::member(*policies, name) : none;
}

// The type test has to come first: get_ref throws when the value is not a string.
bool is(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace

QString money(qint64 amount) {
  // Negated as unsigned: the smallest qint64 has no positive qint64.
  const quint64 magnitude = amount < 0 ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
  const QString digits = QString::number(magnitude);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. "1234567" gets one at i =
    // 1 (6 left) and at i = 4 (3 left), giving "1,234,567"; i > 0 keeps "123456" from opening with
    // one.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += u',';
    }
    grouped += digits[i];
  }
  // The sign joins after the grouping so that it is not counted as a digit: -123456 gives
  // "-123,456", not "-,123,456".
  return amount < 0 ? QStringLiteral("-") + grouped : grouped;
}

QString date(const std::optional<QDateTime>& time) {
  if (!time) {
    return QStringLiteral("확인 중");
  }
  return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString statusLabel(const QString& value) {
  // The size must match the rows: a missing row would leave a null pair at the end of the table,
  // and an extra one would not compile.
  static const std::array<std::pair<const char16_t*, const char16_t*>, 14> labels{{
      {u"active", u"사용 중"},
      {u"paid", u"결제 완료"},
      {u"pending", u"확인 중"},
      {u"processing", u"처리 중"},
      {u"unknown", u"결과 확인 필요"},
      {u"failed", u"실패"},
      {u"canceled", u"취소됨"},
      {u"expired", u"만료됨"},
      {u"past_due", u"결제 지연"},
      {u"partially_refunded", u"부분 환불"},
      {u"refunded", u"환불 완료"},
      {u"delete_pending", u"삭제 처리 중"},
      {u"deleted", u"삭제됨"},
      {u"manual_review", u"운영자 확인 필요"},
  }};
  for (const auto& [key, label] : labels) {
    if (value == QStringView(key)) {
      return QString::fromUtf16(label);
    }
  }
  return value;
}

QString values(const Json& map) {
  QStringList parts;
  // A list has to be turned away here, since items() would walk it too, with its indexes as keys.
  if (!map.is_object()) {
    return {};
  }
  for (const auto& [key, value] : map.items()) {
    QString shown;
    // Booleans read as words and the rest as sent: {"cloud": true, "workspaces": 3} gives "클라우드:
    // 허용 · 생성 보관함 수: 3".
    if (value.is_boolean()) {
      shown = value.get<bool>() ? QStringLiteral("허용") : QStringLiteral("미제공");
    } else {
      shown = plainText(value);
    }
    parts.append(keyLabel(json::toQString(key)) + QStringLiteral(": ") + shown);
  }
  return parts.join(QStringLiteral(" · "));
}

QString sourceLabel(const QString& source) {
  if (source == u"legacy")
    return QStringLiteral("기존 계정 이용 권한");
  if (source == u"subscription")
    return QStringLiteral("클라우드 구독");
  if (source == u"disabled")
    return QStringLiteral("구독 권한 검사 비활성");
  if (source == u"none")
    return QStringLiteral("현재 클라우드 권한 없음");
  return source;
}

QString intervalWord(const QString& interval) {
  return interval == u"month" ? QStringLiteral("월") : QStringLiteral("년");
}

QString operationMessage(const QString& status) {
  if (status == u"paid")
    return QStringLiteral("결제가 완료되었습니다.");
  if (status == u"succeeded")
    return QStringLiteral("서버에서 요청 적용을 확인했습니다.");
  if (status == u"canceled")
    return QStringLiteral("서버에서 취소 처리를 확인했습니다.");
  if (status == u"failed") {
    return QStringLiteral("요청을 완료하지 못했습니다. 결제 내역과 결제수단을 확인해 주세요.");
  }
  if (status == u"manual_review") {
    return QStringLiteral("결제 결과에 운영자 확인이 필요합니다. 새 결제를 요청하지 마세요.");
  }
  if (status == u"unknown") {
    return QStringLiteral("결제 결과를 확인하고 있습니다. 새 결제를 요청하지 않고 서버의 확인 결과를 기다립니다.");
  }
  // Serves "pending" and also any status not listed above, so an unfamiliar word reads as still
  // waiting and never as settled.
  return QStringLiteral("서버에서 요청을 확인하고 있습니다. 완료 전 새 요청을 보내지 않습니다.");
}

QString policyText(const Json* policies) {
  QStringList lines;
  if (is(lenient::member(policy(policies, "cancel"), "mode"), "period_end")) {
    lines.append(QStringLiteral("해지는 기간 종료 후 갱신 중단이며 이미 결제한 이용기간은 유지됩니다."));
  }
  const Json& refund = policy(policies, "refund");
  const Json& refundEnabled = lenient::member(refund, "enabled");
  // Comparing with true and false, instead of converting, leaves a third outcome: a missing or
  // non-boolean "enabled" matches neither branch and nothing is said about refunds.
  if (refundEnabled == true) {
    const bool partial = lenient::member(refund, "partial") == true;
    lines.append(QStringLiteral("환불은 설정된 정책과 관리자 확인을 거쳐 처리되며, ") +
                 (partial ? QStringLiteral("부분 환불을 허용합니다") : QStringLiteral("전액 환불만 허용합니다")) +
                 QStringLiteral("."));
  } else if (refundEnabled == false) {
    lines.append(QStringLiteral("현재 환불 요청이 활성화되어 있지 않습니다."));
  }
  const Json& retry = policy(policies, "retry");
  // Delays [60, 300] with a grace of 900 read "결제 실패 시 재시도 간격(초): 60, 300 · 유예기간 900초."
  if (const Json& delays = lenient::member(retry, "delaysSeconds"); delays.is_array()) {
    QStringList written;
    for (const Json& delay : delays) {
      written.append(plainText(delay));
    }
    QString line = QStringLiteral("결제 실패 시 재시도 간격(초): ") + written.join(QStringLiteral(", "));
    // Without a grace period there is nothing to name: "null초" would read
    // as a broken line.
    if (const Json& grace = lenient::member(retry, "graceSeconds"); !grace.is_null()) {
      line += QStringLiteral(" · 유예기간 ") + plainText(grace) + QStringLiteral("초");
    }
    lines.append(line + QStringLiteral("."));
  }
  if (is(lenient::member(policy(policies, "expiry"), "mode"), "deny_cloud")) {
    lines.append(
        QStringLiteral("설정된 유예·이용기간이 끝나면 클라우드 접근이 제한될 수 있습니다. 로컬 보관함에는 적용되지 "
                       "않습니다."));
  }
  return lines.join(u'\n');
}

bool unresolved(const QString& operationStatus) {
  return operationStatus == u"pending" || operationStatus == u"unknown" || operationStatus == u"manual_review";
}

QString requestId() {
  // 24 bytes make six 32-bit words. The byte count must stay a multiple of four, or the division
  // would round down and the copy below would read past the array.
  std::array<quint32, kRequestIdBytes / sizeof(quint32)> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), kRequestIdBytes);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<qint64> refundAmount(const QString& text, qint64 refundable) {
  bool ok = false;
  // Group separators are refused, so "10,000" as money writes it gives none, while " 10000 " is
  // read as 10000. A number too large for qint64 also clears ok.
  const qint64 amount = unicode_text::trimmedView(text).toLongLong(&ok);
  if (!ok || amount < 1 || amount > refundable) {
    return std::nullopt;
  }
  return amount;
}

}  // namespace billing_panel
