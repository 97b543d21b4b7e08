/*
 * Works out where the node runtime and its scripts sit under a program folder, and accepts that
 * folder only when the two required files exist. An empty program folder ends the search before a
 * path is built.
 */
#include "app/access/local/diary_runtime_bundle.h"

#include <QFileInfo>

#include "platform/paths.h"
#include "platform/runtime_names.h"

std::optional<DiaryRuntimeBundle> DiaryRuntimeBundle::resolve() {
  const QString folder = platform::executableDir();
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  return resolveIn(folder);
}

std::optional<DiaryRuntimeBundle> DiaryRuntimeBundle::resolveIn(const QString& programFolder) {
  // The MCP and catalogue scripts go unchecked here, so a returned bundle may name ones that do
  // not exist.
  DiaryRuntimeBundle bundle = locateIn(programFolder);
  // Files, found through links: a folder in their place is no bundle.
  if (!QFileInfo(bundle.nodePath).isFile() || !QFileInfo(bundle.localRuntimeScript).isFile()) {
    return std::nullopt;
  }
  return bundle;
}

DiaryRuntimeBundle DiaryRuntimeBundle::locateIn(const QString& programFolder) {
  const QString runtime = platform::joinPath({programFolder, QStringLiteral("runtime")});
  const QString scripts = platform::joinPath({runtime, QStringLiteral("server"), QStringLiteral("src")});
  DiaryRuntimeBundle bundle;
  bundle.nodePath = platform::joinPath({runtime, platform::nodeExecutableName()});
  // For "/opt/app" this gives "/opt/app/runtime/server/src/diary_local_runtime.mjs".
  bundle.localRuntimeScript = platform::joinPath({scripts, QStringLiteral("diary_local_runtime.mjs")});
  bundle.mcpScript = platform::joinPath({scripts, QStringLiteral("diary_mcp.mjs")});
  bundle.mcpHttpScript = platform::joinPath({scripts, QStringLiteral("diary_mcp_http.mjs")});
  bundle.catalogScript = platform::joinPath({scripts, QStringLiteral("diary_catalog.mjs")});
  return bundle;
}
