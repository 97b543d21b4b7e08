/*
 * Builds the JSON text that tells an MCP client how to reach the local server, and supplies the
 * Korean messages its failures carry. The standard-stream form fills in one server entry and hands
 * it to the shared wrapper.
 */
#include "app/access/local/diary_local_mcp_types.h"

namespace diary_local_mcp_types {

QString startFailureMessage() {
  return QStringLiteral("로컬 MCP를 시작하지 못했습니다. 설치된 런타임을 확인해 주세요.");
}

QString stopFailureMessage() {
  return QStringLiteral("로컬 MCP 종료를 확인하지 못했습니다. 종료를 다시 시도해 주세요.");
}

QString clientConfiguration(const Json& server) {
  Json servers = Json::object();
  servers["quillon-local"] = server;
  Json root = Json::object();
  root["mcpServers"] = std::move(servers);
  return QString::fromStdString(root.dump(2));
}

}  // namespace diary_local_mcp_types

QString DiaryMcpLaunchConfiguration::stdioConfiguration(const QString& workspaceId) const {
  Json server = Json::object();
  server["command"] = nodePath.toStdString();
  // Each argument is its own array element, so a script path with spaces needs no quoting:
  // [script, "--workspace", id].
  Json args = Json::array();
  args.push_back(stdioScriptPath.toStdString());
  args.push_back("--workspace");
  args.push_back(workspaceId.toStdString());
  server["args"] = std::move(args);
  return diary_local_mcp_types::clientConfiguration(server);
}

DiaryMcpCleanupRequired::DiaryMcpCleanupRequired(std::shared_ptr<DiaryMcpHttpRuntime> runtime)
    : Failure(diary_local_mcp_types::stopFailureMessage()), runtime_(std::move(runtime)) {}
