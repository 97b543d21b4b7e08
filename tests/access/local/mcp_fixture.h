#pragma once

#include <QString>

#include "app/access/local/diary_local_mcp_types.h"

namespace access_test {

// The environment variable that picks how the MCP server stand-in behaves.
inline constexpr char kMcpFixtureVariable[] = "MCP_FIXTURE";

// node of the build tree with the MCP server stand-in as both scripts.
inline DiaryMcpLaunchConfiguration mcpFixtureConfiguration() {
  return {QStringLiteral(KORVID_BUILD_DIR "/runtime/node"),
          QStringLiteral(ACCESS_FIXTURES_DIR "/mcp_server_fixture.mjs"),
          QStringLiteral(ACCESS_FIXTURES_DIR "/mcp_server_fixture.mjs")};
}

}  // namespace access_test
