/*
 * Builds the JSON answers that a scripted online service gives in tests. Small builders each make
 * one object with fixed, plausible values and take as parameters what tests tend to vary; larger
 * answers are put together from them, so ids, prices and dates agree between answers. Each call
 * returns a fresh value that the caller may change before text() or list() turns it into the bytes
 * of a body. The sequence builders return several such bodies, in the order in which polls should
 * receive them.
 */
#include "service_answers.h"

namespace service_answers {

namespace {

std::string utf8(const QString& value) { return value.toStdString(); }

}  // namespace

Json account(const QString& id) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["email"] = utf8(id + QStringLiteral("@example.com"));
  // Null rather than left out: the member is present in the answer but has no value.
  value["displayName"] = nullptr;
  return value;
}

Json identity(const QString& id, const QString& provider, const QString& label) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["provider"] = utf8(provider);
  value["label"] = utf8(label);
  value["email"] = nullptr;
  value["linkedAt"] = "2026-01-01T00:00:00Z";
  return value;
}

Json provider(const QString& id, const QString& label, bool loginEnabled, bool linkEnabled) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["label"] = utf8(label);
  value["loginEnabled"] = loginEnabled;
  value["linkEnabled"] = linkEnabled;
  return value;
}

Json accountDetails(const QString& userId) {
  Json value = Json::object();
  value["user"] = account(userId);
  // Only kakao is linked while google and kakao are both offered, so google is the provider still
  // open to linking.
  value["identities"] =
      Json::array({identity(QStringLiteral("i1"), QStringLiteral("kakao"), QStringLiteral("카카오"))});
  value["providers"] = Json::array({provider(QStringLiteral("google"), QStringLiteral("Google")),
                                    provider(QStringLiteral("kakao"), QStringLiteral("카카오"))});
  value["recentAuthenticationUntil"] = nullptr;
  return value;
}

Json authorization(const QUrl& origin, const QString& id, const QString& idKey, const QString& expiresAt) {
  Json value = Json::object();
  // The leading slash replaces any path of `origin`: with the id "f1", an origin ending in "/api"
  // gives an address ending in "/authorize/f1".
  value["authorizationUrl"] = utf8(origin.resolved(QUrl(QStringLiteral("/authorize/") + id)).toString());
  // The member that carries the id is itself named by the caller, "flowId" by default.
  value[utf8(idKey)] = utf8(id);
  value["expiresAt"] = utf8(expiresAt);
  return value;
}

Json flow(const QString& status, const QString& purpose) {
  Json value = Json::object();
  value["status"] = utf8(status);
  value["purpose"] = utf8(purpose);
  value["error"] = nullptr;
  return value;
}

Json plan(const QString& id, qint64 amount, qint64 version) {
  Json value = Json::object();
  value["id"] = utf8(id);
  // Only "pro" has a display name of its own; another id, such as "max", is its own name.
  value["name"] = id == QStringLiteral("pro") ? "프로" : utf8(id);
  value["version"] = version;
  value["amount"] = amount;
  value["currency"] = "KRW";
  value["interval"] = "month";
  value["features"] = Json::parse(R"({"cloud":true})");
  // 1073741824 is 1024 * 1024 * 1024 bytes, or 1 GiB.
  value["limits"] = Json::parse(R"({"storageBytes":1073741824})");
  return value;
}

Json catalog() {
  Json value = Json::object();
  value["mode"] = "test";
  value["salesEnabled"] = true;
  value["canChangePlan"] = true;
  // The defaults give "pro" at 9900, the amount subscription() and payment() use too; "max" costs
  // 19900.
  value["plans"] = Json::array({plan(), plan(QStringLiteral("max"), 19900)});
  return value;
}

// Only the plan's id and name follow `planId`. The version and amount stay those of plan()'s
// defaults, so a test that needs another price sets it on the result.
Json subscription(const QString& planId) {
  Json value = Json::object();
  value["id"] = "s1";
  value["status"] = "active";
  value["planId"] = utf8(planId);
  value["planName"] = planId == QStringLiteral("pro") ? "프로" : utf8(planId);
  value["planVersion"] = 1;
  value["amount"] = 9900;
  value["currency"] = "KRW";
  value["interval"] = "month";
  value["cancelAtPeriodEnd"] = false;
  value["currentPeriodStart"] = "2026-12-01T00:00:00Z";
  value["currentPeriodEnd"] = "2027-01-01T00:00:00Z";
  return value;
}

Json payment(const QString& id, qint64 amount, qint64 refunded) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["amount"] = amount;
  value["refundedAmount"] = refunded;
  value["currency"] = "KRW";
  // Stays "paid" whatever `refunded` is; a refund shows only in refundedAmount.
  value["status"] = "paid";
  value["paidAt"] = "2026-12-01T00:00:00Z";
  value["receiptUrl"] = utf8(QStringLiteral("https://pay.example/receipts/") + id);
  return value;
}

Json paymentMethod(const QString& id, bool isDefault) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["label"] = "카드";
  value["isDefault"] = isDefault;
  value["status"] = "active";
  value["brand"] = "VISA";
  value["last4"] = "4242";
  return value;
}

Json registration(const QString& id, const QString& status) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["status"] = utf8(status);
  // Null here for every status; registrationToComplete() fills in the method and the expiry.
  value["paymentMethodId"] = nullptr;
  value["expiresAt"] = nullptr;
  return value;
}

Json billingStatus() {
  // There is no "subscription" member at all, not a null one. The two lists are empty arrays, to
  // which subscribedStatus() appends.
  return Json::parse(R"({"mode":"test","salesEnabled":true,"canChangePlan":true,
      "paymentMethods":[],"payments":[],"canRefund":true,
      "entitlements":{"source":"free","cloud":false,"features":{},"limits":{},"validUntil":null}})");
}

Json operation(const QString& id, const QString& status) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["status"] = utf8(status);
  return value;
}

Json billingPolicies() {
  // The retry delays are one day (86400 s) and three days (259200 s). Even added up they make four
  // days, inside the grace period of seven (604800 s).
  return Json::parse(R"({"cancel":{"mode":"period_end"},"refund":{"enabled":true,"partial":true},
      "retry":{"delaysSeconds":[86400,259200],"graceSeconds":604800},
      "expiry":{"mode":"deny_cloud"},"planChange":{"mode":"next_cycle"}})");
}

Json catalogWithPolicies() {
  Json value = catalog();
  value["policies"] = billingPolicies();
  return value;
}

Json subscribedStatus() {
  Json value = billingStatus();
  // Set before its policies: assigning the subscription afterwards would replace the object and
  // drop them. The same policies also stand at the top level below.
  value["subscription"] = subscription();
  value["subscription"]["policies"] = billingPolicies();
  value["paymentMethods"].push_back(paymentMethod());
  value["payments"].push_back(payment());
  value["policies"] = billingPolicies();
  // Replaces the free entitlements as a whole, so none of their members remain. validUntil is the
  // end of the subscription's current period.
  value["entitlements"] = Json::parse(R"({"source":"subscription","cloud":true,
      "features":{"cloud":true,"agent":false},"limits":{"workspaces":10,"agentStorageBytes":1048576},
      "validUntil":"2027-01-01T00:00:00Z"})");
  return value;
}

// Unlike operation(), the status is fixed at "dispatching" and the answer carries the time of
// dispatch.
Json inflightOperation(const QString& id, bool preCancellation) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["status"] = "dispatching";
  value["dispatchedAt"] = "2026-12-01T00:00:00Z";
  value["preCancellation"] = preCancellation;
  return value;
}

QList<QByteArray> pendingThenPaid(const QString& operationId) {
  QList<QByteArray> bodies;
  for (const char* status : {"pending", "paid"}) {
    // Built anew for each poll, so the two bodies differ only in the operation's status.
    Json value = subscribedStatus();
    value["operation"] = operation(operationId, QString::fromLatin1(status));
    bodies.append(text(value));
  }
  return bodies;
}

QList<QByteArray> registrationToComplete(const QString& id, const QString& expiresAt) {
  QList<QByteArray> bodies;
  for (const char* status : {"pending", "processing", "complete"}) {
    Json value = registration(id, QString::fromLatin1(status));
    value["expiresAt"] = utf8(expiresAt);
    // The method appears only in the last body; "pending" and "processing" keep the null from
    // registration(). "m2" differs from paymentMethod()'s default "m1", so it stands for a second
    // method.
    if (value["status"] == "complete") {
      value["paymentMethodId"] = "m2";
    }
    bodies.append(text(value));
  }
  return bodies;
}

Json workspace(const QString& id, qint64 revision) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["name"] = "보관함";
  value["revision"] = revision;
  value["updatedAt"] = "2026-12-01T00:00:00Z";
  value["documentCount"] = 4;
  value["fileCount"] = 1;
  return value;
}

Json workspaceIn(const QString& id, const QString& organizationId) {
  Json value = workspace(id);
  // For an empty id both members are left out rather than set to null or to an empty text.
  if (!organizationId.isEmpty()) {
    value["organizationId"] = utf8(organizationId);
    value["organizationName"] = "팀";
  }
  return value;
}

Json writingPrompt(const QString& workspaceId, const QString& prompt, qint64 revision, bool canEdit) {
  Json value = Json::object();
  value["workspaceId"] = utf8(workspaceId);
  value["prompt"] = utf8(prompt);
  value["revision"] = revision;
  value["canEdit"] = canEdit;
  // Null at any revision, so a test that needs a time sets it itself.
  value["updatedAt"] = nullptr;
  return value;
}

Json connection(const QString& id) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["clientName"] = "Claude";
  value["scopes"] = Json::array({"diary.read"});
  value["createdAt"] = "2026-12-01T03:04:05Z";
  value["expiresAt"] = "2027-01-01T03:04:05Z";
  return value;
}

Json organization(const QString& id, const QString& role) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["name"] = "팀";
  value["role"] = utf8(role);
  // Matches the two members that organizationDetail() lists.
  value["memberCount"] = 2;
  return value;
}

Json member(const QString& userId, const QString& role) {
  Json value = Json::object();
  value["userId"] = utf8(userId);
  value["email"] = utf8(userId + QStringLiteral("@example.com"));
  value["displayName"] = nullptr;
  value["role"] = utf8(role);
  return value;
}

Json invitation(const QString& id, const QString& organizationId) {
  Json value = Json::object();
  value["id"] = utf8(id);
  value["email"] = "new@example.com";
  value["createdAt"] = "2026-12-01T00:00:00Z";
  // The same rule as in workspaceIn(): the organization's id and name come together or not at all.
  if (!organizationId.isEmpty()) {
    value["organizationId"] = utf8(organizationId);
    value["organizationName"] = "팀";
  }
  return value;
}

Json organizationDetail(const QString& id, const QString& role) {
  // `role` changes only the organization's own member; "u1" stays owner and "u2" editor in the
  // list below.
  Json value = organization(id, role);
  value["members"] = Json::array(
      {member(QStringLiteral("u1"), QStringLiteral("owner")), member(QStringLiteral("u2"), QStringLiteral("editor"))});
  // Made without an organization id, so the nested invitation does not repeat the organization
  // around it.
  value["invitations"] = Json::array({invitation(QStringLiteral("i1"))});
  return value;
}

// `entries` must already be an array: list("plans", Json::array({plan()})) gives {"plans":[...]},
// while a bare object would stand there unwrapped.
QByteArray list(const char* member, const Json& entries) {
  Json value = Json::object();
  value[member] = entries;
  return text(value);
}

// dump() without arguments writes compact JSON on one line and leaves Korean text as UTF-8 rather
// than escapes.
QByteArray text(const Json& value) { return QByteArray::fromStdString(value.dump()); }

}  // namespace service_answers
