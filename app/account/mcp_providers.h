#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// An AI provider that can connect to the service's MCP endpoint, with the page
// of its own site where the user adds the endpoint.
struct McpProvider {
  QString id;
  QString label;
  QString alias;
  QUrl url;

  // The app asset of its icon.
  [[nodiscard]] QString iconAsset() const;

  friend bool operator==(const McpProvider&, const McpProvider&) = default;
};

// The supported providers, in the order the panel lists them. The pages are
// build settings.
[[nodiscard]] const QList<McpProvider>& mcpProviders();
