#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/json.h"

// The online service's answers, read strictly with the checks of
// strict_json.h: the first violation ends the reading with a FormatError that
// names the member by its dotted path ("user.id must be a non-empty string.").
// The checks here are the ones only these models make.
namespace sync_models {

// The text of an answer of the service as JSON. Half a surrogate pair escaped
// alone reads as U+FFFD: the service cuts texts by UTF-16 units (a title, a
// snippet), and one cut character must not cost the whole answer. Every answer
// is read through it. Text that is not JSON throws FormatError.
[[nodiscard]] Json parseAnswerText(const QString& text);

// The answer's text as a JSON object. Text that is not JSON, or JSON that is
// not an object, fails with the RemoteSyncException "서버 응답을 읽을 수 없습니다.
// 잠시 후 다시 시도해 주세요." (no status, not retryable, kind server).
[[nodiscard]] Json decodeSyncObject(const QString& body, const QString& label);

[[nodiscard]] QString requiredOpaqueId(const Json& value);
[[nodiscard]] QStringList requiredScopes(const Json& value);
[[nodiscard]] QString requiredUuid(const Json& value);
[[nodiscard]] QString organizationRole(const Json& value, const QString& path);
void rejectSecretConnectionFields(const Json& object);

// A relative path of a file in a server vault that cannot leave the vault.
[[nodiscard]] bool isSafeSyncRelativePath(const QString& path);
// A document kind that a server vault keeps as an original (PDF, office, text).
[[nodiscard]] bool isSupportedSyncOriginalPath(const QString& path);
[[nodiscard]] QString syncExtension(const QString& path);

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
  [[nodiscard]] static OrganizationInvitation fromJson(const Json& value, bool requireOrganization = false);
};

struct OrganizationDetail {
  OrganizationSummary organization;
  QList<OrganizationMember> members;
  QList<OrganizationInvitation> invitations;

  [[nodiscard]] static OrganizationDetail fromJson(const Json& value);
};
