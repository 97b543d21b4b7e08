#include "app/reader/imported_workspace.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A scalar's plain value: typed by the core schema when the YAML reader left
// it plain or gave it one of the core types' tags, else its text.
Json scalarValue(const std::string& tag, const std::string& text) {
  const bool typed = tag == "?" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
                     tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null";
  return typed ? resolvePlainScalar(text) : Json(text);
}

Json scalarValue(const YAML::Node& node) {
  if (node.IsNull())
    return nullptr;
  return scalarValue(node.Tag(), node.Scalar());
}

// What the top of the first document is, as the reader reports it.
enum class TopNode { none, null, scalar, sequence, map };

// Events of a block that is only looked at, not built. They count the
// collections open, and end the reading as too complex once more are open
// than a block can hold; the reader reports each collection's start before it
// reads what the collection holds.
//
// Under a top mapping of the first document they also follow the converter's
// walk: the names of the entries, the depth of each value, and the nodes the
// converter takes from its budget (every map, list and scalar reached as a
// value; a node reached again through an alias, with all it holds, again).
// The converter's first refusal is kept, so that the tree is built only when
// the converter will take it. Once the walk passes the budget the answer is
// known, and the reading ends there: a block costs what its first nodes cost,
// not what it holds.
class LookedAtEvents final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override { ++documents_; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor, TopNode::null, false); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override;
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    // Whether it is text matters only to a name, now or through an alias.
    const bool named = anchor != YAML::NullAnchor || (walking() && atName());
    leaf(anchor, TopNode::scalar, named && scalarValue(tag, value).is_string());
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor, TopNode::sequence);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(anchor, TopNode::map);
  }
  void OnMapEnd() override { close(); }

  [[nodiscard]] int documents() const { return documents_; }
  [[nodiscard]] TopNode top() const { return top_; }
  // The converter's first refusal of the first document, if it makes one.
  [[nodiscard]] const std::optional<QString>& refusal() const { return refusal_; }

 private:
  using Decoder = detail::MetadataDecoder;
  static constexpr qint64 kPastBudget = qint64(Decoder::kNodeBudget) + 1;

  // What the converter makes of one value: the nodes it takes for it and all
  // it holds, and how much deeper than the value it goes.
  struct Reach {
    qint64 nodes = 1;
    int height = 0;
  };
  struct Collection {
    bool map = false;
    bool atName = true;  // a map's next node names an entry
    int depth = 0;       // the converter's depth of the collection
    Reach reach;
    YAML::anchor_t anchor = YAML::NullAnchor;
  };
  // A node with an anchor, for the aliases that name it again.
  struct Anchored {
    bool finished = false;
    bool text = false;  // a scalar whose value is text
    Reach reach;
  };

  [[nodiscard]] bool walking() const { return documents_ == 1 && top_ == TopNode::map && !refusal_; }
  [[nodiscard]] bool atName() const { return !stack_.empty() && stack_.back().map && stack_.back().atName; }
  [[nodiscard]] int depth() const { return stack_.empty() ? 0 : stack_.back().depth + 1; }

  void noteTop(TopNode kind) {
    if (documents_ == 1 && top_ == TopNode::none)
      top_ = kind;
  }

  void refuse(const QString& message) { refusal_ = message; }

  // Nodes the converter takes: past the budget it refuses, and so does the
  // reading, at once.
  void take(qint64 nodes) {
    taken_ = std::min(taken_ + nodes, kPastBudget);
    if (taken_ > Decoder::kNodeBudget)
      throw FormatError(kTooComplex);
  }

  // Past a refusal every node of the first document counts once, so that a
  // refused block ends at the budget as well, with its refusal.
  void takeUnwalked() {
    if (documents_ == 1 && top_ == TopNode::map && refusal_ && ++taken_ > Decoder::kNodeBudget)
      throw FormatError(*refusal_);
  }

  // A value done: it adds to the collection holding it, and a map moves on
  // from an entry's name to its value and back.
  void done(const Reach& reach, bool name) {
    if (stack_.empty())
      return;
    Collection& holder = stack_.back();
    if (!name) {
      holder.reach.nodes = std::min(holder.reach.nodes + reach.nodes, kPastBudget);
      holder.reach.height = std::max(holder.reach.height, reach.height + 1);
    }
    if (holder.map)
      holder.atName = !holder.atName;
  }

  void leaf(YAML::anchor_t anchor, TopNode kind, bool text) {
    noteTop(kind);
    const bool name = atName();
    if (walking()) {
      if (name) {
        if (!text)
          refuse(kKeyNotString);
      } else if (depth() > Decoder::kMaxDepth) {
        refuse(kTooComplex);
      } else {
        take(1);
      }
    } else {
      takeUnwalked();
    }
    if (anchor != YAML::NullAnchor)
      anchors_[anchor] = {true, text, {}};
    done({}, name);
  }

  void open(YAML::anchor_t anchor, TopNode kind) {
    if (++open_ > kMaxOpenCollections)
      throw FormatError(kTooComplex);
    noteTop(kind);
    if (walking()) {
      if (atName())
        refuse(kKeyNotString);
      else if (depth() > Decoder::kMaxDepth)
        refuse(kTooComplex);
      else
        take(1);
    } else {
      takeUnwalked();
    }
    if (anchor != YAML::NullAnchor)
      anchors_[anchor] = {};
    stack_.push_back({kind == TopNode::map, true, depth(), {}, anchor});
  }

  void close() {
    --open_;
    const Collection collection = stack_.back();
    stack_.pop_back();
    if (collection.anchor != YAML::NullAnchor)
      anchors_[collection.anchor] = {true, false, collection.reach};
    done(collection.reach, atName());
  }

  int open_ = 0;
  int documents_ = 0;
  TopNode top_ = TopNode::none;
  std::vector<Collection> stack_;
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  qint64 taken_ = 0;
  std::optional<QString> refusal_;
};

void LookedAtEvents::OnAlias(const YAML::Mark&, YAML::anchor_t anchor) {
  const auto found = anchors_.find(anchor);
  const bool finished = found != anchors_.end() && found->second.finished;
  const Reach reach = finished ? found->second.reach : Reach{};
  const bool name = atName();
  if (walking()) {
    if (name) {
      // Only a scalar of text names an entry.
      if (!finished || !found->second.text)
        refuse(kKeyNotString);
    } else if (!finished) {
      // A node that holds itself: the converter follows it to its depth limit.
      refuse(kTooComplex);
    } else if (depth() + reach.height > Decoder::kMaxDepth) {
      refuse(kTooComplex);
    } else {
      take(reach.nodes);
    }
  } else {
    takeUnwalked();
  }
  done(reach, name);
}

// Looks at the text's first documents, two at most: on some malformed text (a
// node starting with ",", or a tagged or anchored node followed by a "?" line)
// the YAML reader reports empty documents without end, never reaching the end
// of the text.
void lookAt(const std::string& text, LookedAtEvents& events) {
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  if (parser.HandleNextDocument(events))
    parser.HandleNextDocument(events);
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
    // The block is looked at before it is built (see LookedAtEvents). Load
    // reads the first document only, so a line like "--- {" in the block
    // would end it and hide whatever follows, errors included: a second
    // document, real or not, means the block cannot be read as one.
    const std::string text = block.toStdString();
    LookedAtEvents looked;
    lookAt(text, looked);
    if (looked.documents() > 1)
      throw FormatError(kOneDocument);
    if (looked.refusal())
      throw FormatError(*looked.refusal());
    Json metadata = Json::object();
    if (looked.top() == TopNode::map) {
      metadata = detail::MetadataDecoder().convert(YAML::Load(text));
    } else if (looked.top() == TopNode::scalar || looked.top() == TopNode::sequence) {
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
