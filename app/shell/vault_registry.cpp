/*
 * Builds the text keys for per-vault state and derives new registry documents from old ones. No
 * function here changes the registry it is given: the merge and open functions copy it, replace
 * the members they own and return the copy, so storing the result is up to the caller. Local
 * entries pass through localWorkspaces first, so a malformed one disappears as soon as the list is
 * rebuilt. Server entries need only be objects to be kept.
 */
#include "app/shell/vault_registry.h"

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/access/local/diary_api_io.h"

namespace vault_registry {

namespace {

// The text is itself the key, so the order of the parts and their literal first word must stay as
// they are, or state kept under the old text is no longer found. JSON quoting keeps the parts
// distinct whatever characters they hold.
QString scopeText(const Json& parts) { return QString::fromStdString(json::compact(parts)); }

Json text(const QString& value) { return lenient::fromQString(value); }

std::optional<QString> idOf(const Json& entry) { return lenient::text(lenient::member(entry, "id")); }

}  // namespace

QString registryScope() { return scopeText(Json::array({"local-workspaces"})); }

QString accountCacheScope(const QString& origin) { return scopeText(Json::array({"server-account", text(origin)})); }

QString localScope(const QString& workspaceId) { return scopeText(Json::array({"local", text(workspaceId)})); }

QString localMcpSettingsScope(const QString& workspaceId) {
  return scopeText(Json::array({"local-mcp-settings", text(workspaceId)}));
}

QString remoteScope(const QString& origin, const QString& accountId, const QString& workspaceId) {
  return scopeText(Json::array({"server", text(origin), text(accountId), text(workspaceId)}));
}

std::vector<Json> localWorkspaces(const Json& registry) {
  std::vector<Json> entries;
  for (const Json& entry : lenient::jsonList(lenient::member(registry, "workspaces"))) {
    if (entry.is_object() && lenient::member(entry, "id").is_string() && lenient::member(entry, "name").is_string()) {
      entries.push_back(lenient::copyJsonValue(entry));
    }
  }
  return entries;
}

QString localName(const Json& registry, const QString& id) {
  for (const Json& entry : localWorkspaces(registry)) {
    if (idOf(entry) == id) {
      return lenient::string(entry, "name");
    }
  }
  return QString::fromUtf8(kDefaultWorkspaceName);
}

std::optional<QString> lastLocalId(const Json& registry) {
  auto last = lenient::text(lenient::member(registry, "lastWorkspaceId"));
  if (!last || !diary_api_io::isWorkspaceId(*last)) {
    return std::nullopt;
  }
  return last;
}

QString localReturnId(const Json& registry) {
  return lastLocalId(registry).value_or(QString::fromLatin1(kDefaultWorkspaceId));
}

Json mergeCatalogue(const Json& registry, const std::vector<Json>& catalogue) {
  Json merged = Json::array();
  for (const Json& entry : localWorkspaces(registry)) {
    merged.push_back(entry);
  }
  for (const Json& entry : catalogue) {
    const auto id = idOf(entry);
    bool replaced = false;
    for (Json& known : merged) {
      // The test of id comes first because two missing ids compare equal as empty optionals, and
      // unrelated entries would overwrite each other. merged also holds catalogue entries appended
      // earlier, so a repeated id keeps the later entry in the earlier one's place: registry [A,
      // B] with catalogue [B2, C, C2] gives [A, B2, C2].
      if (id && idOf(known) == id) {
        known = lenient::copyJsonValue(entry);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      merged.push_back(lenient::copyJsonValue(entry));
    }
  }
  Json result = lenient::copyJsonValue(lenient::jsonMap(registry));
  result["workspaces"] = std::move(merged);
  return result;
}

Json withLocalOpen(const Json& registry, const QString& id, const QString& name) {
  Json entries = Json::array();
  // The list holds copies made for this loop, so moving entries out leaves the registry untouched.
  // Every entry with the id is dropped, duplicates included: opening A in [A, B, A] gives [B, A].
  for (Json& entry : localWorkspaces(registry)) {
    if (idOf(entry) != id) {
      entries.push_back(std::move(entry));
    }
  }
  // Built anew from id and name, so other members of the old entry are not carried over.
  entries.push_back(Json{{"id", text(id)}, {"name", text(name)}});
  Json result = lenient::copyJsonValue(lenient::jsonMap(registry));
  result["workspaces"] = std::move(entries);
  result["lastWorkspaceId"] = text(id);
  return result;
}

Json withServerOpen(const Json& registry, const ServerEntry& entry) {
  const Json& known = lenient::member(registry, "serverWorkspaces");
  // An absent member reads as null and starts an empty list. The check runs before anything is
  // built, so an unreadable value is not replaced by a list of one.
  if (!known.is_null() && !known.is_array()) {
    throw Failure(QStringLiteral("보관함 목록에 기록된 서버 보관함 정보가 올바르지 않습니다."));
  }
  // All three values must match: the same vault id under another account or origin is a separate
  // entry and stays.
  const auto same = [&entry](const Json& other) {
    return idOf(other) == entry.id && lenient::text(lenient::member(other, "accountScope")) == entry.accountScope &&
           lenient::text(lenient::member(other, "serverOrigin")) == entry.serverOrigin;
  };
  Json entries = Json::array();
  for (const Json& other : lenient::jsonList(known)) {
    if (other.is_object() && !same(other)) {
      entries.push_back(lenient::copyJsonValue(other));
    }
  }
  Json added = {{"id", text(entry.id)}, {"name", text(entry.name)}, {"accountScope", text(entry.accountScope)}};
  // An unset optional leaves its member out instead of writing null, and a value the dropped entry
  // had is not kept.
  if (entry.accountEmail) {
    added["accountEmail"] = text(*entry.accountEmail);
  }
  added["serverOrigin"] = text(entry.serverOrigin);
  if (entry.organizationId) {
    added["organizationId"] = text(*entry.organizationId);
  }
  entries.push_back(std::move(added));
  Json result = lenient::copyJsonValue(lenient::jsonMap(registry));
  result["serverWorkspaces"] = std::move(entries);
  return result;
}

}  // namespace vault_registry
