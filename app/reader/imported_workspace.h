#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/common/source_lines.h"

namespace YAML {
class Node;
}

// The YAML front matter at the top of a Markdown document: a first line "---"
// and a closing line "---" or "...".
struct MarkdownFrontmatter {
  Json metadata = Json::object();  // properties in their written order
  int bodyStartLine = 1;           // 1-based first body line
  std::optional<QString> warning;  // why a front matter block was not used

  // No front matter: empty metadata, body from line 1, no warning.
  static MarkdownFrontmatter none() { return {}; }
};

namespace imported_workspace {

// Never fails: every problem becomes a warning, and the block is then body text.
[[nodiscard]] MarkdownFrontmatter parseMarkdownFrontmatter(const QStringList& lines);
// The same over a line index: only the front matter's lines are copied.
[[nodiscard]] MarkdownFrontmatter parseMarkdownFrontmatter(const SourceLines& lines);

namespace detail {

// Turns one YAML tree into plain maps, lists and scalars within a node budget.
// Used for one conversion only.
class MetadataDecoder final {
 public:
  static constexpr int kNodeBudget = 10'000;
  static constexpr int kMaxDepth = 40;

  // Raises FormatError when the tree is too deep or too large, or a key is
  // not a string.
  [[nodiscard]] Json convert(const YAML::Node& node, int depth = 0);

  [[nodiscard]] int remainingNodes() const { return remainingNodes_; }

 private:
  int remainingNodes_ = kNodeBudget;
};

}  // namespace detail

}  // namespace imported_workspace
