/*
 * Turns the sync service's JSON answers into model objects and refuses those that break the
 * expected shape. decodeSyncObject() takes the answer text to a JSON object, and the fromJson()
 * methods then check its members one after another, throwing at the first bad one, so no
 * half-filled model reaches a caller. Larger models call the parsers of their parts, which means
 * one bad entry refuses the whole. Several members are checked and then dropped because the model
 * has no use for them. The helpers in sync_models hold the rules for ids, roles, scopes and paths.
 */
#include "app/access/service/sync_models.h"

#include <array>
#include <limits>
#include <string_view>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include "app/access/archive/archive_transfer.h"
#include "app/access/service/remote_sync_exception.h"
#include "app/common/errors.h"
#include "app/common/json_checks.h"
#include "app/common/iso_date.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"
#include "app/common/unicode_text.h"

namespace sync_models {

using namespace strict_json;
using lenient::member;
using unicode_text::hasControlCharacter;
using unicode_text::isControlCharacter;
using unicode_text::trimmed;

namespace {

// Limits of the service's own text members.
constexpr qsizetype kMaxOpaqueIdLength = 256;
constexpr qsizetype kMaxClientNameLength = 256;
// Compared with QString::size(), so it counts UTF-16 units and not bytes.
constexpr qsizetype kMaxScopeLength = 128;
// Counted in UTF-8 bytes, not characters. A Hangul syllable takes three, so 5461 of them (16383
// bytes) fit and 5462 do not.
constexpr qsizetype kMaxWritingPromptBytes = 16384;

// Marked noreturn so the compiler knows that checks ending here do not continue with the bad
// value.
[[noreturn]] void fail(const QString& message) { throw FormatError(message); }

// Whole texts end in "\z": "$" would also match before a final line break.
const QRegularExpression& syncSourceUuid() {
  // Checks the shape and lower case only; the version and variant digits of a UUID may be any hex
  // digit.
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
  return pattern;
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Upper case is refused.
const QRegularExpression& sha256Pattern() {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\z"));
  return pattern;
}

// These characters separate or end a URL path segment. routeId() in sync_client.cpp refuses the
// same four, so an id accepted here does not fail there because of them.
bool isOpaqueIdCharacterUnsafe(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

}  // namespace

// The size is passed explicitly, so a NUL inside the text does not cut it short. The view points
// into the local byte array, which therefore has to be a named variable that lives through the
// call.
Json parseAnswerText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return json::parseMendingLoneSurrogates(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Parses the text and insists on an object at the top level; an array or a bare string counts as
// unreadable. The FormatError, and the label in it, is replaced by a RemoteSyncException with a
// fixed user message, so callers deal with one exception type for a broken body.
Json decodeSyncObject(const QString& body, const QString& label) {
  try {
    Json value = parseAnswerText(body);
    (void)object(value, label);
    return value;
  } catch (const FormatError&) {
    throw RemoteSyncException::unreadable(QStringLiteral("서버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."));
  }
}

// Whitespace around the id is refused rather than trimmed, so the returned id is exactly what the
// service sent and can be used to address the same connection again. "." and ".." are refused
// because they have a special meaning in a path.
QString requiredOpaqueId(const Json& value) {
  const QString id = requiredBoundedText(value, QStringLiteral("connector connection.id"), kMaxOpaqueIdLength);
  const bool unsafe = id != trimmed(id) || id == QStringLiteral(".") || id == QStringLiteral("..") ||
                      std::any_of(id.begin(), id.end(), isOpaqueIdCharacterUnsafe);
  if (unsafe) {
    fail(QStringLiteral("connector connection.id must be a safe opaque identifier."));
  }
  return id;
}

// Returns the scopes in the order received; the set exists just to find duplicates. The comparison
// is case-sensitive, so ["read", "read"] fails at the second entry while ["read", "Read"] passes.
// An empty list is refused.
QStringList requiredScopes(const Json& value) {
  const Json& entries = list(value, QStringLiteral("connector connection.scopes"));
  QStringList scopes;
  QSet<QString> seen;
  for (const Json& entry : entries) {
    const QString scope = requiredString(entry, QStringLiteral("connector connection.scopes[]"));
    if (scope.size() > kMaxScopeLength || hasControlCharacter(scope)) {
      fail(QStringLiteral("connector connection.scopes[] is outside the supported bounds."));
    }
    if (seen.contains(scope)) {
      fail(QStringLiteral("connector connection.scopes must not contain duplicate scopes."));
    }
    seen.insert(scope);
    scopes.append(scope);
  }
  if (scopes.isEmpty()) {
    fail(QStringLiteral("connector connection.scopes must not be empty."));
  }
  return scopes;
}

// Upper case is refused, not converted. The error texts name the writing prompt's member, so a
// parser for another type would need its own label.
QString requiredUuid(const Json& value) {
  const QString text = requiredString(value, QStringLiteral("writing prompt.workspaceId"));
  if (!syncSourceUuid().match(text).hasMatch()) {
    fail(QStringLiteral("writing prompt.workspaceId must be a lowercase UUID."));
  }
  return text;
}

// The set of roles is closed: a new role name from the service makes the enclosing organization or
// member fail until it is added here. The path argument lets both callers share the check with
// their own label.
QString organizationRole(const Json& value, const QString& path) {
  const QString role = requiredString(value, path);
  if (role != QStringLiteral("owner") && role != QStringLiteral("editor") && role != QStringLiteral("viewer")) {
    fail(path + QStringLiteral(" must be owner, editor, or viewer."));
  }
  return role;
}

// Looks at the names of the top-level members and not at their values, so a refused name fails
// even with a null value. "access_token" and "Access-Token" both reduce to "accesstoken" and are
// refused; "tokenType" becomes "tokentype" and passes, because whole names are compared.
void rejectSecretConnectionFields(const Json& object) {
  // Keys are compared by their letters only, so "contentBase64" arrives here as
  // "contentbase"; both forms are listed.
  static const QSet<QString> refused{QStringLiteral("token"),        QStringLiteral("accesstoken"),
                                     QStringLiteral("refreshtoken"), QStringLiteral("secret"),
                                     QStringLiteral("content"),      QStringLiteral("contentbase64"),
                                     QStringLiteral("contentbase"),  QStringLiteral("body")};
  for (const auto& [key, value] : object.items()) {
    QString letters;
    for (const char c : key) {
      // Digits, punctuation and the bytes of non-ASCII characters are skipped, which makes
      // spellings such as "refresh_token" and "refreshToken" equal.
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        letters.append(QChar::fromLatin1(c).toLower());
      }
    }
    if (refused.contains(letters)) {
      fail(QStringLiteral("connector connection metadata must not include a secret or body."));
    }
  }
}

// Accepts a relative path with forward slashes that has the same meaning on the usual desktop
// systems. "docs/a.pdf" passes; "/docs/a.pdf", "docs//a.pdf", "docs/" and "../a.pdf" do not. The
// path is judged as it stands and is not normalized.
bool isSafeSyncRelativePath(const QString& path) {
  if (path.isEmpty() || path != trimmed(path)) {
    return false;
  }
  if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) {
    return false;
  }
  // Characters that Windows forbids in file names; the colon also rules out drive letters. Slash
  // and backslash are missing because they are handled separately above.
  static constexpr std::u16string_view refused = u":*?\"<>|";
  for (const QChar c : path) {
    if (refused.find(c.unicode()) != std::u16string_view::npos || isControlCharacter(c.unicode())) {
      return false;
    }
  }
  // split() keeps empty parts, which is how a doubled or trailing slash is found. Each segment is
  // also tested for outer whitespace, because the test on the whole path cannot see it in "docs
  // /a.pdf".
  for (const QString& segment : path.split(QLatin1Char('/'))) {
    if (segment.isEmpty() || segment == QStringLiteral(".") || segment == QStringLiteral("..") ||
        segment != trimmed(segment)) {
      return false;
    }
  }
  return true;
}

// "REPORT.PDF" gives ".pdf". A name that is nothing but ".pdf" has its dot at index 0 and gives an
// empty string. The last dot of the whole path counts, so "v1.2/notes" gives ".2/notes", which
// matches no supported type.
QString syncExtension(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot >= 1 ? path.mid(dot).toLower() : QString();
}

// syncExtension() returns lower case with the dot, so new entries must be written that way to
// match.
bool isSupportedSyncOriginalPath(const QString& path) {
  static const QSet<QString> supported{QStringLiteral(".pdf"),  QStringLiteral(".xls"),  QStringLiteral(".xlsx"),
                                       QStringLiteral(".doc"),  QStringLiteral(".docx"), QStringLiteral(".ppt"),
                                       QStringLiteral(".pptx"), QStringLiteral(".odt"),  QStringLiteral(".ods"),
                                       QStringLiteral(".odp"),  QStringLiteral(".rtf"),  QStringLiteral(".txt"),
                                       QStringLiteral(".csv")};
  return supported.contains(syncExtension(path));
}

}  // namespace sync_models

using namespace sync_models;

// A missing email becomes an empty string, while displayName stays optional so that callers can
// tell it was not given. avatarUrl is checked like the others but not stored.
RemoteAccount RemoteAccount::fromJson(const Json& value) {
  const Json& user = object(value, QStringLiteral("user"));
  RemoteAccount account;
  account.id = requiredString(member(user, "id"), QStringLiteral("user.id"));
  account.email = optionalString(member(user, "email"), QStringLiteral("user.email")).value_or(QString());
  account.displayName = optionalString(member(user, "displayName"), QStringLiteral("user.displayName"));
  (void)optionalString(member(user, "avatarUrl"), QStringLiteral("user.avatarUrl"));
  return account;
}

SyncDocument SyncDocument::fromJson(const Json& value) {
  const Json& document = object(value, QStringLiteral("document"));
  const Json& content = member(document, "content");
  // Only the type is tested, so an empty document is not rejected by this check.
  if (!content.is_string()) {
    throw FormatError(QStringLiteral("document.content must be a string."));
  }
  SyncDocument result;
  result.content = fromJsonString(content);
  result.path = requiredString(member(document, "path"), QStringLiteral("document.path"));
  return result;
}

// Writes the same two members that fromJson() reads, with the text as UTF-8.
Json SyncDocument::toJson() const {
  Json result = Json::object();
  result["path"] = path.toStdString();
  result["content"] = content.toStdString();
  return result;
}

// Verifies that a file entry is consistent in itself: path, content, digest, length and extraction
// status have to fit together. Nothing is kept, so the call matters for the exceptions it throws.
SyncFile SyncFile::fromJson(const Json& value) {
  const Json& file = object(value, QStringLiteral("file"));
  const QString path = requiredString(member(file, "path"), QStringLiteral("file.path"));
  if (!isSafeSyncRelativePath(path) || !isSupportedSyncOriginalPath(path)) {
    throw FormatError(QStringLiteral("file.path must be a safe path for a supported original document."));
  }
  const QString contentPath = QStringLiteral("file.contentBase64");
  // The digest and the length below are taken over these decoded bytes and not over the Base64
  // text.
  const QByteArray bytes =
      decodeCanonicalBase64(requiredString(member(file, "contentBase64"), contentPath), contentPath);
  const QString sha256 = requiredString(member(file, "sha256"), QStringLiteral("file.sha256"));
  // toHex() produces lower case, so the received digest must match it character for character.
  if (!sha256Pattern().match(sha256).hasMatch() ||
      sha256 != QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())) {
    throw FormatError(QStringLiteral("file.sha256 must be the lowercase SHA-256 of file.contentBase64."));
  }
  // Base64 turns three bytes into four characters: "TWFu" is four long but decodes to three bytes,
  // so its byteLength must be 3.
  if (requiredInt(member(file, "byteLength"), QStringLiteral("file.byteLength")) != bytes.size()) {
    throw FormatError(QStringLiteral("file.byteLength must match file.contentBase64."));
  }
  const QString status = requiredString(member(file, "extractionStatus"), QStringLiteral("file.extractionStatus"));
  if (status != QStringLiteral("indexed") && status != QStringLiteral("empty") &&
      status != QStringLiteral("encrypted") && status != QStringLiteral("error")) {
    throw FormatError(QStringLiteral("file.extractionStatus must be indexed, empty, encrypted, or error."));
  }
  // Text may come only with the status "indexed". The reverse is not required: an indexed file may
  // have empty text.
  if (!requiredText(member(file, "text"), QStringLiteral("file.text")).isEmpty() &&
      status != QStringLiteral("indexed")) {
    throw FormatError(QStringLiteral("file.text must be empty unless file.extractionStatus is indexed."));
  }
  (void)requiredString(member(file, "mediaType"), QStringLiteral("file.mediaType"));
  (void)requiredStrings(member(file, "warnings"), QStringLiteral("file.warnings"));
  (void)freezeJsonValue(object(member(file, "metadata"), QStringLiteral("file.metadata")));
  // The checked values are dropped on purpose here; an empty object tells the caller that the
  // entry passed.
  return SyncFile{};
}

// Reads a workspace in its full or its summary form: the archive, the document list and the file
// list may each be null. Entries that are present are checked one by one but not stored; the model
// keeps the counts, the revision and the naming.
SyncWorkspace SyncWorkspace::fromJson(const Json& value) {
  const Json& workspace = object(value, QStringLiteral("workspace"));
  std::optional<ArchiveTransfer> archive;
  if (const Json& archiveJson = member(workspace, "archive"); !archiveJson.is_null()) {
    archive = ArchiveTransfer::fromJson(archiveJson);
  }
  // Held as a reference because it is used twice: here to check the entries and further down for
  // the count.
  const Json& documents = member(workspace, "documents");
  if (!documents.is_null()) {
    for (const Json& entry : list(documents, QStringLiteral("workspace.documents"))) {
      (void)SyncDocument::fromJson(entry);
    }
  }
  const Json& files = member(workspace, "files");
  if (!files.is_null()) {
    for (const Json& entry : list(files, QStringLiteral("workspace.files"))) {
      (void)SyncFile::fromJson(entry);
    }
  }
  // Must be a valid timestamp, although the model does not store it.
  const QString updatedAt = requiredString(member(workspace, "updatedAt"), QStringLiteral("workspace.updatedAt"));
  if (!iso_date::parseIsoDateTime(updatedAt, false)) {
    throw FormatError(QStringLiteral("workspace.updatedAt must be an ISO-8601 timestamp."));
  }
  SyncWorkspace result;
  result.organizationId =
      optionalString(member(workspace, "organizationId"), QStringLiteral("workspace.organizationId"));
  result.organizationName =
      optionalString(member(workspace, "organizationName"), QStringLiteral("workspace.organizationName"));
  // An id without a name, or a name without an id, is refused, so callers may test either one to
  // learn whether the workspace belongs to an organization.
  if (result.organizationId.has_value() != result.organizationName.has_value()) {
    throw FormatError(QStringLiteral("workspace organization id and name must both be present or absent."));
  }
  // When this is null, the model keeps its default for canWrite. A string such as "true" is
  // refused, not converted.
  if (const Json& canWrite = member(workspace, "canWrite"); !canWrite.is_null()) {
    if (!canWrite.is_boolean()) {
      throw FormatError(QStringLiteral("workspace.canWrite must be a boolean."));
    }
    result.canWrite = canWrite.get<bool>();
  }
  result.id = requiredString(member(workspace, "id"), QStringLiteral("workspace.id"));
  result.name = requiredString(member(workspace, "name"), QStringLiteral("workspace.name"));
  result.revision = requiredInt(member(workspace, "revision"), QStringLiteral("workspace.revision"));
  // The archive's own count comes first, then the length of the list, then the service's number.
  // With three listed documents and a documentCount of 5 the result is 3, and the 5 is not even
  // read.
  if (archive) {
    result.documentCount = archive->documentCount();
  } else if (!documents.is_null()) {
    result.documentCount = static_cast<qint64>(documents.size());
  } else {
    result.documentCount = requiredInt(member(workspace, "documentCount"), QStringLiteral("workspace.documentCount"));
  }
  // The order is the other way round from documentCount: an explicit number wins over the list.
  // With two files listed, a fileCount of 7 gives 7, no fileCount gives 2, and with neither the
  // result is 0. The fallback is wrapped as JSON so that both ways go through the same integer
  // check.
  const Json& fileCount = member(workspace, "fileCount");
  result.fileCount =
      requiredInt(fileCount.is_null() ? Json(files.is_null() ? std::size_t{0} : files.size()) : fileCount,
                  QStringLiteral("workspace.fileCount"));
  // Unlike documentCount, these two counts may be left out and then read as 0. With an archive
  // present they come from the archive, and this lambda is not called.
  const auto countOrZero = [&](std::string_view key, const QString& path) {
    const Json& count = member(workspace, key);
    return count.is_null() ? 0 : requiredInt(count, path);
  };
  result.attachmentCount = archive ? archive->attachmentCount()
                                   : countOrZero("attachmentCount", QStringLiteral("workspace.attachmentCount"));
  result.eventCount =
      archive ? archive->eventCount() : countOrZero("eventCount", QStringLiteral("workspace.eventCount"));
  return result;
}

// The size is measured on the raw UTF-8 string before it is converted to QString, since the limit
// is in bytes: 16384 pass and 16385 fail.
WorkspaceWritingPrompt WorkspaceWritingPrompt::fromJson(const Json& value) {
  const Json& prompt = object(value, QStringLiteral("writing prompt"));
  const Json& text = member(prompt, "prompt");
  if (!text.is_string() || static_cast<qsizetype>(text.get_ref<const std::string&>().size()) > kMaxWritingPromptBytes) {
    throw FormatError(QStringLiteral("writing prompt.prompt must be a string of at most 16384 UTF-8 bytes."));
  }
  const Json& canEdit = member(prompt, "canEdit");
  // Presence is asked for separately because updatedAt may be null but not missing. The null case
  // is accepted further down, where only a real value is checked as a timestamp.
  if (!canEdit.is_boolean() || !lenient::has(prompt, "updatedAt")) {
    throw FormatError(QStringLiteral("writing prompt must include canEdit and updatedAt."));
  }
  WorkspaceWritingPrompt result;
  result.prompt = fromJsonString(text);
  result.canEdit = canEdit.get<bool>();
  result.workspaceId = requiredUuid(member(prompt, "workspaceId"));
  result.revision = requiredInt(member(prompt, "revision"), QStringLiteral("writing prompt.revision"));
  if (const Json& updatedAt = member(prompt, "updatedAt"); !updatedAt.is_null()) {
    (void)requiredIsoTimestamp(updatedAt, QStringLiteral("writing prompt.updatedAt"));
  }
  return result;
}

// The search for secret member names runs before anything is copied, so a connection that carries
// one is refused as a whole and no part of it reaches a model.
ConnectorConnection ConnectorConnection::fromJson(const Json& value) {
  const Json& connection = object(value, QStringLiteral("connector connection"));
  rejectSecretConnectionFields(connection);
  ConnectorConnection result;
  result.id = requiredOpaqueId(member(connection, "id"));
  result.clientName = requiredBoundedText(member(connection, "clientName"),
                                          QStringLiteral("connector connection.clientName"), kMaxClientNameLength);
  result.scopes = requiredScopes(member(connection, "scopes"));
  result.createdAt =
      requiredIsoTimestamp(member(connection, "createdAt"), QStringLiteral("connector connection.createdAt"));
  result.expiresAt =
      requiredIsoTimestamp(member(connection, "expiresAt"), QStringLiteral("connector connection.expiresAt"));
  return result;
}

OrganizationSummary OrganizationSummary::fromJson(const Json& value) {
  const Json& organization = object(value, QStringLiteral("organization"));
  OrganizationSummary result;
  result.id = requiredString(member(organization, "id"), QStringLiteral("organization.id"));
  result.name = requiredString(member(organization, "name"), QStringLiteral("organization.name"));
  result.role = organizationRole(member(organization, "role"), QStringLiteral("organization.role"));
  result.memberCount = requiredInt(member(organization, "memberCount"), QStringLiteral("organization.memberCount"));
  return result;
}

// The summary is read from the same object that holds the two lists, not from a nested member.
// Both lists are parsed without the null test that the workspace lists have, and one bad entry
// refuses the whole detail.
OrganizationDetail OrganizationDetail::fromJson(const Json& value) {
  const Json& detail = object(value, QStringLiteral("organization detail"));
  OrganizationDetail result;
  result.organization = OrganizationSummary::fromJson(detail);
  for (const Json& entry : list(member(detail, "members"), QStringLiteral("organization.members"))) {
    result.members.append(OrganizationMember::fromJson(entry));
  }
  for (const Json& entry : list(member(detail, "invitations"), QStringLiteral("organization.invitations"))) {
    // The enclosing detail already identifies the organization, so its invitations need not repeat
    // it.
    result.invitations.append(OrganizationInvitation::fromJson(entry, false));
  }
  return result;
}

// An absent email becomes an empty string and an absent displayName stays unset, as in
// RemoteAccount.
OrganizationMember OrganizationMember::fromJson(const Json& value) {
  const Json& memberJson = object(value, QStringLiteral("organization member"));
  OrganizationMember result;
  result.userId = requiredString(member(memberJson, "userId"), QStringLiteral("organization member.userId"));
  result.email =
      optionalString(member(memberJson, "email"), QStringLiteral("organization member.email")).value_or(QString());
  result.displayName =
      optionalString(member(memberJson, "displayName"), QStringLiteral("organization member.displayName"));
  result.role = organizationRole(member(memberJson, "role"), QStringLiteral("organization member.role"));
  return result;
}

// The flag is for invitations that stand alone: with true, both the organization's id and its name
// have to be there. With false either may be missing, and the fields are left unset.
OrganizationInvitation OrganizationInvitation::fromJson(const Json& value, bool requireOrganization) {
  const Json& invitation = object(value, QStringLiteral("organization invitation"));
  OrganizationInvitation result;
  result.organizationId =
      optionalString(member(invitation, "organizationId"), QStringLiteral("organization invitation.organizationId"));
  result.organizationName = optionalString(member(invitation, "organizationName"),
                                           QStringLiteral("organization invitation.organizationName"));
  if (requireOrganization && (!result.organizationId || !result.organizationName)) {
    throw FormatError(QStringLiteral("organization invitation must include its organization."));
  }
  result.id = requiredString(member(invitation, "id"), QStringLiteral("organization invitation.id"));
  result.email = requiredString(member(invitation, "email"), QStringLiteral("organization invitation.email"));
  result.createdAt =
      requiredString(member(invitation, "createdAt"), QStringLiteral("organization invitation.createdAt"));
  return result;
}
