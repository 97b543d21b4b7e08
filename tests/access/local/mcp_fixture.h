#pragma once

#include <QString>

#include <chrono>

#include "app/access/local/diary_local_mcp.h"

namespace access_test {

// The environment variable that picks how the MCP server stand-in behaves.
inline constexpr char kMcpFixtureVariable[] = "MCP_FIXTURE";

// node of the build tree with the MCP server stand-in as both scripts.
inline DiaryMcpLaunchConfiguration mcpFixtureConfiguration() {
  return {QStringLiteral(KORVID_BUILD_DIR "/runtime/node"),
          QStringLiteral(ACCESS_FIXTURES_DIR "/mcp_server_fixture.mjs"),
          QStringLiteral(ACCESS_FIXTURES_DIR "/mcp_server_fixture.mjs")};
}

// A controller that finds the stand-in as its installation and waits briefly
// for its stops.
inline DiaryLocalMcpController::Options mcpFixtureControllerOptions() {
  DiaryLocalMcpController::Options options;
  options.resolveConfiguration = []() -> QCoro::Task<std::optional<DiaryMcpLaunchConfiguration>> {
    co_return mcpFixtureConfiguration();
  };
  options.terminationGrace = std::chrono::milliseconds(500);
  return options;
}

}  // namespace access_test
