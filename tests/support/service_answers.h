#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "app/common/json.h"

// Valid answers of the online service, one per wire model, for tests that
// script the fake service. Each is read by its strict reader in the service
// tests, so a test that starts from one changes only what it means to.
namespace service_answers {

[[nodiscard]] Json account(const QString& id = QStringLiteral("u1"));
// {"user", "identities", "providers", "recentAuthenticationUntil"}: a kakao
// identity, google and kakao providers, no recent authentication.
[[nodiscard]] Json accountDetails(const QString& userId = QStringLiteral("u1"));
[[nodiscard]] Json identity(const QString& id, const QString& provider, const QString& label);
[[nodiscard]] Json provider(const QString& id, const QString& label, bool loginEnabled = true, bool linkEnabled = true);
// An authorization whose address lies on `origin`.
[[nodiscard]] Json authorization(const QUrl& origin, const QString& id, const QString& idKey = QStringLiteral("flowId"),
                                 const QString& expiresAt = QStringLiteral("2030-01-01T00:00:00Z"));
[[nodiscard]] Json flow(const QString& status, const QString& purpose);

[[nodiscard]] Json plan(const QString& id = QStringLiteral("pro"), qint64 amount = 9900, qint64 version = 1);
[[nodiscard]] Json catalog();
[[nodiscard]] Json subscription(const QString& planId = QStringLiteral("pro"));
[[nodiscard]] Json payment(const QString& id = QStringLiteral("p1"), qint64 amount = 9900, qint64 refunded = 0);
[[nodiscard]] Json paymentMethod(const QString& id = QStringLiteral("m1"), bool isDefault = true);
[[nodiscard]] Json registration(const QString& id, const QString& status);
// A status without subscription, methods or payments.
[[nodiscard]] Json billingStatus();
[[nodiscard]] Json operation(const QString& id, const QString& status);
// Cancel at period end, partial refunds, retry delays with a grace period,
// cloud denied at expiry, plan change at the next cycle.
[[nodiscard]] Json billingPolicies();
// catalog() selling under billingPolicies().
[[nodiscard]] Json catalogWithPolicies();
// An active "pro" subscription that may be stopped at period end, the default
// method "m1" and the paid payment "p1", refunds allowed in part.
[[nodiscard]] Json subscribedStatus();
[[nodiscard]] Json inflightOperation(const QString& id, bool preCancellation = false);

// Answer sequences, one JSON text per poll.
// The subscribed status with the operation `operationId` pending, then paid.
[[nodiscard]] QList<QByteArray> pendingThenPaid(const QString& operationId = QStringLiteral("op1"));
// The registration `id` pending, processing, then complete with the method
// "m2" (expiring at `expiresAt`).
[[nodiscard]] QList<QByteArray> registrationToComplete(
    const QString& id, const QString& expiresAt = QStringLiteral("2030-01-01T00:00:00Z"));

[[nodiscard]] Json workspace(const QString& id = QStringLiteral("w1"), qint64 revision = 3);
// The vault in the organization "팀" of that id; a personal vault for an empty id.
[[nodiscard]] Json workspaceIn(const QString& id, const QString& organizationId);
[[nodiscard]] Json writingPrompt(const QString& workspaceId, const QString& prompt = QString(), qint64 revision = 0,
                                 bool canEdit = true);
[[nodiscard]] Json connection(const QString& id = QStringLiteral("grant-1"));
[[nodiscard]] Json organization(const QString& id = QStringLiteral("o1"),
                                const QString& role = QStringLiteral("owner"));
[[nodiscard]] Json member(const QString& userId, const QString& role);
// With requireOrganization's members when `organizationId` is given.
[[nodiscard]] Json invitation(const QString& id, const QString& organizationId = QString());
// The organization with one owner ("u1") and one editor ("u2").
[[nodiscard]] Json organizationDetail(const QString& id = QStringLiteral("o1"),
                                      const QString& role = QStringLiteral("owner"));

// {member: [entries]}.
[[nodiscard]] QByteArray list(const char* member, const Json& entries);
[[nodiscard]] QByteArray text(const Json& value);

}  // namespace service_answers
