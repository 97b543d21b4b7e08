#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "app/common/json.h"

// The vault registry (the state scope ["local-workspaces"]) and the scope texts
// under which the shell keeps per-vault state. The registry is one JSON object;
// these functions read and change only "workspaces", "lastWorkspaceId" and
// "serverWorkspaces" and keep every other member as it is.
namespace vault_registry {

// The built-in default local vault.
inline constexpr char kDefaultWorkspaceId[] = "b2721c91-23b0-41ce-9843-dc5a9c902386";
// The name of a local vault the registry does not know.
inline constexpr char kDefaultWorkspaceName[] = "내 보관함";

// Scope texts: the compact JSON of a list of strings.
[[nodiscard]] QString registryScope();
[[nodiscard]] QString accountCacheScope(const QString& origin);
[[nodiscard]] QString localScope(const QString& workspaceId);
// Where a local vault keeps the port of its local MCP server: {"port": integer}.
[[nodiscard]] QString localMcpSettingsScope(const QString& workspaceId);
[[nodiscard]] QString remoteScope(const QString& origin, const QString& accountId, const QString& workspaceId);

// Copies of the "workspaces" objects whose "id" and "name" are both text, in
// order; everything else is skipped.
[[nodiscard]] std::vector<Json> localWorkspaces(const Json& registry);
// The name of the first local entry with that id, else the default name.
[[nodiscard]] QString localName(const Json& registry, const QString& id);
// "lastWorkspaceId" when it is a vault id the opener takes. Any other value
// reads as none: opening it would fail at every start and every retry. The
// registry keeps it until the next successful open replaces it.
[[nodiscard]] std::optional<QString> lastLocalId(const Json& registry);
// lastLocalId, else the default vault.
[[nodiscard]] QString localReturnId(const Json& registry);

// The start-up merge: the registry's valid entries first, each replaced in
// place by the catalogue entry of the same id; catalogue-only entries appended
// in catalogue order. Entries whose "id" is not text are merged by nothing and
// appended as they stand (the next local open drops them).
[[nodiscard]] Json mergeCatalogue(const Json& registry, const std::vector<Json>& catalogue);

// The registry after a successful local open: the vault moved to the end of
// "workspaces" under its name, and made the local return target.
[[nodiscard]] Json withLocalOpen(const Json& registry, const QString& id, const QString& name);

// One remembered server vault.
struct ServerEntry {
  QString id;
  QString name;
  QString accountScope;
  std::optional<QString> accountEmail;
  QString serverOrigin;
  std::optional<QString> organizationId;
};

// The registry after a successful server open: the entry for the same id,
// account and origin moved to the end of "serverWorkspaces". A
// "serverWorkspaces" that is neither absent nor a list throws a Failure that
// says so in the user's words.
[[nodiscard]] Json withServerOpen(const Json& registry, const ServerEntry& entry);

}  // namespace vault_registry
