#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/json.h"

// Strict reading of the online service's answers. Every check stops at the
// first violation with a FormatError whose English message names the member
// by its dotted path ("user.id must be a non-empty string."); a reader that
// fails returns nothing. The checks are shared by every strict reader of
// service answers and archives.
namespace sync_models {

// The answer's text as a JSON object. Text that is not JSON, or JSON that is
// not an object, fails with the RemoteSyncException "서버 응답을 읽을 수 없습니다.
// 잠시 후 다시 시도해 주세요." (no status, not retryable, kind server).
[[nodiscard]] Json decodeSyncObject(const QString& body, const QString& label);

// The member of an object, or null when it is absent.
[[nodiscard]] const Json& member(const Json& object, std::string_view key);
[[nodiscard]] bool hasMember(const Json& object, std::string_view key);

// JSON numbers without fraction or exponent within the signed 64-bit range.
[[nodiscard]] bool isInteger(const Json& value);
[[nodiscard]] qint64 integerOf(const Json& value);

// A date, optionally followed by "T" or a space and a time of day (hours and
// minutes, optional seconds and fraction) and an optional zone ("Z" or an
// offset). With `requireT`, the time must be there and follow a "T". A value
// without a zone is taken in local time.
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString& text, bool requireT);

[[nodiscard]] QString fromJsonString(const Json& value);

// Member checks; `path` is written into the message.
const Json& object(const Json& value, const QString& path);
const Json& list(const Json& value, const QString& path);
[[nodiscard]] QString requiredString(const Json& value, const QString& path);
[[nodiscard]] std::optional<QString> optionalString(const Json& value, const QString& path);
[[nodiscard]] QString requiredText(const Json& value);
[[nodiscard]] qint64 requiredInt(const Json& value, const QString& path);
[[nodiscard]] QDateTime requiredIsoTimestamp(const Json& value, const QString& path);
[[nodiscard]] QString requiredBoundedText(const Json& value, const QString& path,
                                          qsizetype maximum);
[[nodiscard]] QString requiredOpaqueId(const Json& value);
[[nodiscard]] QStringList requiredScopes(const Json& value);
[[nodiscard]] QString requiredUuid(const Json& value);
[[nodiscard]] QStringList requiredStrings(const Json& value);
[[nodiscard]] QString organizationRole(const Json& value, const QString& path);
void rejectSecretConnectionFields(const Json& object);
[[nodiscard]] QByteArray decodeCanonicalBase64(const QString& text);

// Whether a character is a control character (U+0000..U+001F, U+007F..U+009F).
[[nodiscard]] bool isControlCharacter(QChar c);
[[nodiscard]] bool hasControlCharacter(const QString& text);
// Trimmed of Unicode white space and U+FEFF at both ends.
[[nodiscard]] QString trimmed(const QString& text);

// A relative path of a file in a server vault that cannot leave the vault.
[[nodiscard]] bool isSafeSyncRelativePath(const QString& path);
// A document kind that a server vault keeps as an original (PDF, office, text).
[[nodiscard]] bool isSupportedSyncOriginalPath(const QString& path);
[[nodiscard]] QString syncExtension(const QString& path);

// A read-only copy of a JSON value: every object and array inside is fixed.
[[nodiscard]] std::shared_ptr<const Json> freezeJsonValue(const Json& value);
[[nodiscard]] std::shared_ptr<const Json> freezeJsonMap(const Json& object);

}  // namespace sync_models

// The signed-in user.
struct RemoteAccount {
  QString id;
  QString email;  // empty when the service has none
  std::optional<QString> displayName;

  [[nodiscard]] static RemoteAccount fromJson(const Json& value);
};

// A document in a server vault's description.
struct SyncDocument {
  QString path;
  QString content;

  [[nodiscard]] static SyncDocument fromJson(const Json& value);
  [[nodiscard]] Json toJson() const;
};

// An original file in a server vault's description: checked in full, nothing
// of it is kept.
struct SyncFile {
  [[nodiscard]] static SyncFile fromJson(const Json& value);
};

// One server vault of the account.
struct SyncWorkspace {
  QString id;
  QString name;
  qint64 revision = 0;
  qint64 documentCount = 0;
  qint64 fileCount = 0;
  qint64 attachmentCount = 0;
  qint64 eventCount = 0;
  std::optional<QString> organizationId;
  std::optional<QString> organizationName;  // present exactly when organizationId is
  bool canWrite = true;

  [[nodiscard]] static SyncWorkspace fromJson(const Json& value);
};

// The writing prompt kept for one server vault.
struct WorkspaceWritingPrompt {
  QString workspaceId;  // lowercase UUID
  QString prompt;       // at most 16,384 UTF-8 bytes
  qint64 revision = 0;
  bool canEdit = false;

  [[nodiscard]] static WorkspaceWritingPrompt fromJson(const Json& value);
};

// An external AI client's grant to the service's MCP endpoint.
struct ConnectorConnection {
  QString id;
  QString clientName;
  QStringList scopes;
  QDateTime createdAt;
  QDateTime expiresAt;

  [[nodiscard]] static ConnectorConnection fromJson(const Json& value);
};

struct OrganizationSummary {
  QString id;
  QString name;
  QString role;  // "owner", "editor" or "viewer"
  qint64 memberCount = 0;

  [[nodiscard]] static OrganizationSummary fromJson(const Json& value);
};

struct OrganizationMember {
  QString userId;
  QString email;  // empty when the service has none
  std::optional<QString> displayName;
  QString role;

  [[nodiscard]] static OrganizationMember fromJson(const Json& value);
};

struct OrganizationInvitation {
  QString id;
  std::optional<QString> organizationId;
  std::optional<QString> organizationName;
  QString email;
  QString createdAt;  // as sent

  // `requireOrganization`: the organization's id and name must both be there.
  [[nodiscard]] static OrganizationInvitation fromJson(const Json& value,
                                                       bool requireOrganization = false);
};

struct OrganizationDetail {
  OrganizationSummary organization;
  QList<OrganizationMember> members;
  QList<OrganizationInvitation> invitations;

  [[nodiscard]] static OrganizationDetail fromJson(const Json& value);
};
