#pragma once

#include <memory>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/common/errors.h"
#include "app/common/json.h"

class DiaryMcpHttpRuntime;

// The installed pieces that run the local MCP server: node, the standard-stream
// server script and the HTTP server script, all absolute paths.
struct DiaryMcpLaunchConfiguration {
  QString nodePath;
  QString stdioScriptPath;
  QString httpScriptPath;

  // The client configuration an AI client uses to start the standard-stream
  // server for `workspaceId` itself.
  [[nodiscard]] QString stdioConfiguration(const QString& workspaceId) const;

  friend bool operator==(const DiaryMcpLaunchConfiguration&, const DiaryMcpLaunchConfiguration&) = default;
};

// A running local MCP server over HTTP, as its user sees it.
class DiaryMcpHttpSession {
 public:
  virtual ~DiaryMcpHttpSession() = default;

  // The MCP endpoint ("/mcp" under the announced origin). Throws
  // DiaryLocalMcpException unless the server is running.
  [[nodiscard]] virtual QUrl endpoint() const = 0;
  // The HTTP client configuration, token included. Throws DiaryLocalMcpException
  // unless the server is running.
  [[nodiscard]] virtual QString copyConfiguration() const = 0;
  // Stops the server; overlapping calls share one stop.
  [[nodiscard]] virtual QCoro::Task<void> stop() = 0;
};

// A failure of the local MCP server that the user sees as its Korean text.
class DiaryLocalMcpException : public Failure {
 public:
  using Failure::Failure;
};

// A start that failed and whose process could not be stopped either: the
// runtime is handed over so that someone can try to stop it again.
class DiaryMcpCleanupRequired : public Failure {
 public:
  explicit DiaryMcpCleanupRequired(std::shared_ptr<DiaryMcpHttpRuntime> runtime);

  [[nodiscard]] const std::shared_ptr<DiaryMcpHttpRuntime>& runtime() const { return runtime_; }

 private:
  std::shared_ptr<DiaryMcpHttpRuntime> runtime_;
};

namespace diary_local_mcp_types {

[[nodiscard]] QString startFailureMessage();
[[nodiscard]] QString stopFailureMessage();

// The client configuration form both copies share: {"mcpServers":
// {"quillon-local": server}}, two-space indents, no final line break.
[[nodiscard]] QString clientConfiguration(const Json& server);

}  // namespace diary_local_mcp_types
