/*
 * Holds the fixed table of AI providers and derives each one's icon path from its id.
 */
#include "app/account/mcp_providers.h"

// The id doubles as the picture's file name: "claude" gives assets/mcp-providers/claude.png.
QString McpProvider::iconAsset() const { return QStringLiteral("assets/mcp-providers/") + id + QStringLiteral(".png"); }

const QList<McpProvider>& mcpProviders() {
  // Built on the first call and shared afterwards, so the returned reference stays valid.
  // QStringLiteral needs each URL macro to be a string literal.
  static const QList<McpProvider> providers{
      {QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("클로드"),
       QUrl(QStringLiteral(KORVID_MCP_CONNECTOR_CLAUDE_URL))},
      {QStringLiteral("chatgpt"), QStringLiteral("ChatGPT"), QStringLiteral("챗GPT"),
       QUrl(QStringLiteral(KORVID_MCP_CONNECTOR_CHATGPT_URL))},
      {QStringLiteral("grok"), QStringLiteral("Grok"), QStringLiteral("그록"),
       QUrl(QStringLiteral(KORVID_MCP_CONNECTOR_GROK_URL))},
      {QStringLiteral("perplexity"), QStringLiteral("Perplexity"), QStringLiteral("퍼플렉시티"),
       QUrl(QStringLiteral(KORVID_MCP_CONNECTOR_PERPLEXITY_URL))},
      {QStringLiteral("mistral"), QStringLiteral("Mistral Le Chat"), QStringLiteral("르샤"),
       QUrl(QStringLiteral(KORVID_MCP_CONNECTOR_MISTRAL_URL))},
  };
  return providers;
}
