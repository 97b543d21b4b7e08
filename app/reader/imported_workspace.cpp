#include "app/reader/imported_workspace.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>
#include <string_view>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "app/common/errors.h"
#include "app/reader/markdown_text.h"

namespace imported_workspace {
namespace {

// Front matter holds a few properties; a block this long is not worth
// handing to the YAML reader.
constexpr qsizetype kMaxFrontmatterChars = 256 * 1024;
// The converter takes collections down to its depth limit, so a block whose
// collections nest deeper cannot be read. The YAML reader recurses once per
// level: such a block is refused as soon as its first reading opens one
// collection more, before the reader goes any deeper.
constexpr int kMaxOpenCollections = detail::MetadataDecoder::kMaxDepth + 1;

const QString kTooComplex = QStringLiteral("YAML 구조가 너무 복잡합니다. 중첩이나 별칭을 줄여 주세요.");
const QString kKeyNotString = QStringLiteral("YAML 속성 이름은 문자열이어야 합니다.");
const QString kNotMapping = QStringLiteral("YAML 앞부분은 속성 이름과 값으로 된 객체여야 합니다.");
const QString kOneDocument = QStringLiteral("YAML 앞부분은 문서 하나여야 합니다.");
const QString kNoCloser = QStringLiteral("YAML 앞부분의 닫는 ---를 찾지 못했습니다. 원문을 그대로 표시합니다.");

QString unreadable(const QString& message) {
  return QStringLiteral("YAML 앞부분을 읽지 못했습니다: ") + message + QStringLiteral(" 원문을 그대로 표시합니다.");
}

bool isDelimiter(QStringView line, bool allowDots) {
  const QStringView trimmed = markdown_text::trimmedView(line);
  return trimmed == u"---" || (allowDots && trimmed == u"...");
}

bool isDigits(std::string_view text, int base) {
  if (text.empty())
    return false;
  return std::all_of(text.begin(), text.end(), [base](char c) {
    if (base == 8)
      return c >= '0' && c <= '7';
    if (base == 16)
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    return c >= '0' && c <= '9';
  });
}

// "[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?"
bool isFloat(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    ++i;
  const size_t intStart = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  const bool hasInt = i > intStart;
  bool hasFraction = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fracStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      ++i;
    hasFraction = i > fracStart;
  }
  if (!hasInt && !hasFraction)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
      ++i;
    if (!isDigits(text.substr(i), 10))
      return false;
    return true;
  }
  return i == text.size();
}

// A plain scalar typed by the YAML core schema.
Json resolvePlainScalar(const std::string& text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
    return nullptr;
  if (text == "true" || text == "True" || text == "TRUE")
    return true;
  if (text == "false" || text == "False" || text == "FALSE")
    return false;
  const std::string_view view(text);
  bool ok = false;
  if (view.starts_with("0x") && isDigits(view.substr(2), 16)) {
    const qlonglong value = QByteArray::fromStdString(text.substr(2)).toLongLong(&ok, 16);
    if (ok)
      return value;
  } else if (view.starts_with("0o") && isDigits(view.substr(2), 8)) {
    const qlonglong value = QByteArray::fromStdString(text.substr(2)).toLongLong(&ok, 8);
    if (ok)
      return value;
  } else {
    const std::string_view digits = (view[0] == '-' || view[0] == '+') ? view.substr(1) : view;
    if (isDigits(digits, 10)) {
      const qlonglong value = QByteArray::fromStdString(text).toLongLong(&ok, 10);
      if (ok)
        return value;
    }
  }
  const std::string_view unsigned_ = (view[0] == '-' || view[0] == '+') ? view.substr(1) : view;
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") {
    return view[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (view == ".nan" || view == ".NaN" || view == ".NAN")
    return std::numeric_limits<double>::quiet_NaN();
  if (isFloat(view)) {
    const double value = QByteArray::fromStdString(text).toDouble(&ok);
    if (ok)
      return value;
  }
  return text;
}

// Events of a document that is only looked at, not built: they count the
// collections open, and end the reading as too complex once more are open
// than a block can hold. The reader reports each collection's start before
// it reads what the collection holds.
class LookedAtEvents final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open();
  }
  void OnSequenceEnd() override { --open_; }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override { open(); }
  void OnMapEnd() override { --open_; }

 private:
  void open() {
    if (++open_ > kMaxOpenCollections)
      throw FormatError(kTooComplex);
  }

  int open_ = 0;
};

// Whether the text holds at most one document, looked at before it is built:
// a block nested too deep is refused there (see LookedAtEvents). The parser
// is asked for two documents and no more: on some malformed text (a node
// starting with ",", or a tagged or anchored node followed by a "?" line) it
// reports empty documents without end, never reaching the end of the text. A
// second document, real or not, means the block cannot be read as one.
bool holdsOneDocument(const std::string& text) {
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  LookedAtEvents events;
  return !parser.HandleNextDocument(events) || !parser.HandleNextDocument(events);
}

Json scalarValue(const YAML::Node& node) {
  if (node.IsNull())
    return nullptr;
  const std::string& tag = node.Tag();
  const bool typed = tag == "?" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
                     tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null";
  return typed ? resolvePlainScalar(node.Scalar()) : Json(node.Scalar());
}

}  // namespace

namespace detail {

Json MetadataDecoder::convert(const YAML::Node& node, int depth) {
  if (depth > kMaxDepth)
    throw FormatError(kTooComplex);
  if (remainingNodes_ <= 0)
    throw FormatError(kTooComplex);
  --remainingNodes_;
  if (node.IsMap()) {
    Json map = Json::object();
    for (const auto& entry : node) {
      if (!entry.first.IsScalar())
        throw FormatError(kKeyNotString);
      const Json key = scalarValue(entry.first);
      if (!key.is_string())
        throw FormatError(kKeyNotString);
      map[key.get<std::string>()] = convert(entry.second, depth + 1);
    }
    return map;
  }
  if (node.IsSequence()) {
    Json list = Json::array();
    for (const auto& item : node)
      list.push_back(convert(item, depth + 1));
    return list;
  }
  if (node.IsScalar() || node.IsNull())
    return scalarValue(node);
  return nullptr;
}

}  // namespace detail

MarkdownFrontmatter parseMarkdownFrontmatter(const QStringList& lines) {
  if (lines.isEmpty() || !isDelimiter(lines[0], false))
    return MarkdownFrontmatter::none();
  int closing = -1;
  for (int i = 1; i < lines.size(); ++i) {
    if (isDelimiter(lines[i], true)) {
      closing = i;
      break;
    }
  }
  MarkdownFrontmatter result;
  if (closing < 0) {
    result.warning = kNoCloser;
    return result;
  }

  try {
    const QString block = lines.mid(1, closing - 1).join(u'\n');
    if (block.size() > kMaxFrontmatterChars) {
      throw FormatError(kTooComplex);
    }
    // Load reads the first document only, so a line like "--- {" in the block
    // would end it and hide whatever follows, errors included: the block is
    // first checked to hold one document, not nested too deep.
    const std::string text = block.toStdString();
    if (!holdsOneDocument(text)) {
      throw FormatError(kOneDocument);
    }
    const YAML::Node document = YAML::Load(text);
    Json metadata = Json::object();
    if (document.IsMap()) {
      metadata = detail::MetadataDecoder().convert(document);
    } else if (document.IsDefined() && !document.IsNull()) {
      throw FormatError(kNotMapping);
    }
    result.metadata = std::move(metadata);
    result.bodyStartLine = closing + 2;
  } catch (const FormatError& error) {
    result.warning = unreadable(error.message());
  } catch (const YAML::Exception& error) {
    result.warning = unreadable(QString::fromStdString(error.what()));
  }
  return result;
}

MarkdownFrontmatter parseMarkdownFrontmatter(const SourceLines& lines) {
  if (lines.isEmpty() || !isDelimiter(lines[0], false))
    return MarkdownFrontmatter::none();
  int closing = 1;
  while (closing < lines.size() && !isDelimiter(lines[closing], true))
    ++closing;
  // Without a closer the opening line alone reads the same as the whole text.
  return parseMarkdownFrontmatter(lines.mid(0, closing < lines.size() ? closing + 1 : 1));
}

}  // namespace imported_workspace
