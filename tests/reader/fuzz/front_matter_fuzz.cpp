// libFuzzer target for the front matter reader alone: the input is the block
// between an opening "---" line and a closing one, followed by a body line,
// so that every input reaches the YAML reader. Whatever the block, the reader
// must return (with metadata and the body's line, or with a warning and line
// 1), without a crash, a hang or memory without end, and must read the text
// as a line index as it reads the line list. A block is refused as too
// complex only when it truly is: its collections nest deeper than the
// converter goes, or the converter itself refuses it; a block of one
// well-formed document gets the converter's own answer over its whole tree.
// Seeds:
// front_matter_corpus/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <QString>
#include <QStringList>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "app/common/errors.h"
#include "app/common/unicode_text.h"
#include "app/common/source_lines.h"
#include "app/reader/imported_workspace.h"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

struct Looked {
  int deepest = 0;    // how deep the collections nest
  int documents = 0;  // documents read, two at most
};

// The deepest the collections of the text's first two documents nest (the
// front matter reader looks at two) and how many there are, counted by the
// YAML reader alone, which stops by itself past its own depth limit; none when
// it refuses the text.
std::optional<Looked> nesting(const std::string& text) {
  class Depth final : public YAML::EventHandler {
   public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
      deepest = std::max(deepest, ++open);
    }
    void OnSequenceEnd() override { --open; }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
      deepest = std::max(deepest, ++open);
    }
    void OnMapEnd() override { --open; }

    int open = 0;
    int deepest = 0;
  };
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  Depth depth;
  Looked looked;
  try {
    if (parser.HandleNextDocument(depth)) {
      looked.documents = parser.HandleNextDocument(depth) ? 2 : 1;
    }
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  looked.deepest = depth.deepest;
  return looked;
}

// Whether the converter refuses the text's document as a whole.
bool converterRefuses(const std::string& text) {
  try {
    (void)imported_workspace::detail::MetadataDecoder().convert(YAML::Load(text));
    return false;
  } catch (const FormatError&) {
    return true;
  } catch (const YAML::Exception&) {
    return true;
  }
}

QString unreadable(const QString& message) {
  return QStringLiteral("YAML 앞부분을 읽지 못했습니다: ") + message + QStringLiteral(" 원문을 그대로 표시합니다.");
}

const QString kTooComplex = unreadable(QStringLiteral("YAML 구조가 너무 복잡합니다. 중첩이나 별칭을 줄여 주세요."));

// What the converter makes of a one-document text built whole: its metadata,
// or the warning it gives.
std::pair<std::optional<QString>, Json> converted(const std::string& text) {
  try {
    const YAML::Node document = YAML::Load(text);
    if (document.IsMap())
      return {std::nullopt, imported_workspace::detail::MetadataDecoder().convert(document)};
    if (document.IsDefined() && !document.IsNull())
      return {unreadable(QStringLiteral("YAML 앞부분은 속성 이름과 값으로 된 객체여야 합니다.")), Json::object()};
    return {std::nullopt, Json::object()};
  } catch (const FormatError& error) {
    return {unreadable(error.message()), Json::object()};
  }
}
// Blocks longer than this are refused before they are read.
constexpr qsizetype kReadChars = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString block = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = QStringLiteral("---\n") + block + QStringLiteral("\n---\n# body");
  const SourceLines index(text);
  const QStringList lines = index.toList();
  const MarkdownFrontmatter read = imported_workspace::parseMarkdownFrontmatter(lines);
  if (read.warning) {
    check(read.bodyStartLine == 1 && read.metadata.empty());
  } else {
    check(read.bodyStartLine >= 3 && read.bodyStartLine <= lines.size() + 1 && read.metadata.is_object());
  }
  // The block as the reader takes it: the lines up to the first closing line.
  qsizetype closing = 1;
  while (closing < lines.size() && unicode_text::trimmedView(lines[closing]) != u"---" &&
         unicode_text::trimmedView(lines[closing]) != u"...")
    ++closing;
  const QString taken = lines.mid(1, closing - 1).join(u'\n');
  // Compared as text: NaN differs from itself.
  const auto written = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const std::string yaml = taken.toStdString();
  const std::optional<Looked> looked = taken.size() <= kReadChars ? nesting(yaml) : std::nullopt;
  const bool shallow = looked && looked->deepest <= imported_workspace::detail::MetadataDecoder::kMaxDepth + 1;
  if (read.warning == kTooComplex && taken.size() <= kReadChars)
    check(!shallow || converterRefuses(yaml));
  // A shallow block of one well-formed document reads as the converter reads
  // its tree built whole, though the reader may not build it.
  if (shallow && looked->documents <= 1) {
    const auto [warning, metadata] = converted(yaml);
    check(read.warning == warning && (warning || written(read.metadata) == written(metadata)));
  }
  const MarkdownFrontmatter overIndex = imported_workspace::parseMarkdownFrontmatter(index);
  check(overIndex.bodyStartLine == read.bodyStartLine && overIndex.warning == read.warning);
  check(written(overIndex.metadata) == written(read.metadata));
  return 0;
}
