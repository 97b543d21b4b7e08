#include "app/workspace/model/diary_suspended_files.h"

#include <optional>
#include <unordered_set>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include "app/common/lenient_json.h"
#include "app/common/unicode_text.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"

namespace diary_workspace {

namespace {

const QRegularExpression& htmlMediaTags() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(</?(?:img|video|audio|source|iframe|embed|object)\b[^>]*>)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// \z rather than $: a path that ends in a line break does not end in an
// extension.
const QRegularExpression& fileExtension() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\.(?:avif|bmp|gif|heic|heif|ico|jpeg|jpg|png|svg|tiff?|webp|3gp|avi|flv|m4v|mkv|mov|)"
                     R"(mp4|mpeg|mpg|ogv|webm|aac|aiff|flac|m4a|mp3|oga|ogg|opus|wav|wma|pdf|docx?|xlsx?|)"
                     R"(pptx?|odt|ods|odp|rtf|epub|7z|bz2|gz|rar|tar|tgz|xz|zip|apk|bin|dll|dmg|exe|iso|)"
                     R"(msi|wasm)\z)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// `text` with each surrogate that has no partner replaced by U+FFFD, or none
// when every surrogate is paired. Qt's regular expressions refuse text that
// is not valid UTF-16 and find nothing in it, where the patterns, read over
// code units, match around such a surrogate as around any other character.
// The copy has the text's length, so what is found in it is found at the
// same offsets in the text.
std::optional<QString> withPairedSurrogates(QStringView text) {
  std::optional<QString> paired;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!c.isSurrogate())
      continue;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (!paired)
      paired = text.toString();
    (*paired)[i] = QChar::ReplacementCharacter;
  }
  return paired;
}

// Whether `pattern` matches anywhere in `text`, whatever code units it holds.
bool matchesAnywhere(const QRegularExpression& pattern, QStringView text) {
  const std::optional<QString> paired = withPairedSurrogates(text);
  return pattern.match(paired ? QStringView(*paired) : text).hasMatch();
}

struct LinkKeys {
  QSet<QString> assets;
  QSet<QString> records;
};

LinkKeys linkKeys(const DiaryRecord& record) {
  const std::vector<DiaryNavigationTarget> targets = diaryReaderLinkedTargets(record);
  LinkKeys keys;
  keys.records.reserve(qsizetype(targets.size()) + 1);
  keys.records.insert(record.id());
  for (const DiaryNavigationTarget& target : targets) {
    if (target.unit() != u"asset") {
      keys.records.insert(target.id());
      continue;
    }
    for (const QString& name : target.linkNames())
      keys.assets.insert(name);
  }
  return keys;
}

QString suspendedWithLabel(const QString& label) { return label + QStringLiteral(" · ") + kFileFeatureSuspended; }

// The replacement of a file token, or none when the token stays as it is.
std::optional<QString> rewriteToken(QStringView token, const LinkKeys& keys) {
  QString replaced;
  if (token.startsWith(u'!')) {
    const auto image = markdown_inline::embeddedMarkdownImage(token);
    replaced = !image || image->alt.isEmpty() ? kFileFeatureSuspended : suspendedWithLabel(image->alt);
  } else {
    // A link's target is a piece of its token, and only a schemed target
    // (one with a colon) names a file unless it is a linked asset: most
    // links of a long body are decided here without being read.
    if (keys.assets.isEmpty() && !token.contains(u':'))
      return std::nullopt;
    const auto links = markdown_inline::markdownInlineLinks(token);
    if (links.empty())
      return std::nullopt;
    const QStringView target = unicode_text::trimmedView(links.front().target);
    const qsizetype hash = target.indexOf(u'#');
    const QStringView base = hash < 0 ? target : target.first(hash);
    const auto isAsset = [&] {
      return !keys.assets.isEmpty() &&
             (keys.assets.contains(target.toString()) || keys.assets.contains(base.toString()));
    };
    if (!isAsset() && (!target.contains(u':') || keys.records.contains(target.toString()) ||
                       keys.records.contains(base.toString()) || !diaryExplicitFileTarget(target.toString()))) {
      return std::nullopt;
    }
    replaced = suspendedWithLabel(links.front().label);
  }
  if (replaced == token)
    return std::nullopt;
  return replaced;
}

// Builds a changed copy of a text piece by piece: nothing is copied until
// the first piece that changes.
class Rewrite {
 public:
  explicit Rewrite(QStringView text) : text_(text) {}

  void replace(qsizetype from, qsizetype to, QStringView with) {
    out_.append(text_.sliced(copied_, from - copied_));
    out_.append(with);
    copied_ = to;
    changed_ = true;
  }
  // The changed text, or none when nothing was replaced.
  [[nodiscard]] std::optional<QString> finish() {
    if (!changed_)
      return std::nullopt;
    out_.append(text_.sliced(copied_));
    return std::move(out_);
  }

 private:
  QStringView text_;
  QString out_;
  qsizetype copied_ = 0;
  bool changed_ = false;
};

std::optional<QString> replaceFileTokens(QStringView text, const LinkKeys& keys) {
  Rewrite rewrite(text);
  for (const auto& [start, end] : detail::fileTokenSpans(text)) {
    if (const auto replaced = rewriteToken(text.sliced(start, end - start), keys))
      rewrite.replace(start, end, *replaced);
  }
  return rewrite.finish();
}

// Every media tag opens with "<" and every file token holds "[": text without
// them is left as it is, and most lines of a long body have neither; `angle`
// and `bracket` say whether the text holds them. None when nothing changes.
std::optional<QString> rewriteText(QStringView text, const LinkKeys& keys, bool angle, bool bracket) {
  std::optional<QString> withoutMedia;
  if (angle) {
    // Tags are found in a readable copy and replaced in the text itself, so
    // that the rest of it stays as it was, unpaired surrogates included.
    const std::optional<QString> paired = withPairedSurrogates(text);
    Rewrite rewrite(text);
    auto matches = htmlMediaTags().globalMatch(paired ? QStringView(*paired) : text);
    while (matches.hasNext()) {
      const auto match = matches.next();
      const bool closing = match.capturedView().startsWith(QLatin1String("</"));
      rewrite.replace(match.capturedStart(), match.capturedEnd(), closing ? QString() : kFileFeatureSuspended);
    }
    withoutMedia = rewrite.finish();
  }
  const QStringView rest = withoutMedia ? QStringView(*withoutMedia) : text;
  if (withoutMedia ? rest.contains(u'[') : bracket) {
    if (auto replaced = replaceFileTokens(rest, keys))
      return replaced;
  }
  return withoutMedia;
}

std::optional<QString> rewriteText(QStringView text, const LinkKeys& keys) {
  return rewriteText(text, keys, text.contains(u'<'), text.contains(u'['));
}

// The characters of a line that the rewrite looks for, found in one pass.
struct LineMarks {
  bool bracket = false;
  bool angle = false;
  bool backtick = false;
};

LineMarks lineMarks(QStringView line) {
  LineMarks marks;
  for (const QChar c : line) {
    switch (c.unicode()) {
      case u'[':
        marks.bracket = true;
        break;
      case u'<':
        marks.angle = true;
        break;
      case u'`':
        marks.backtick = true;
        break;
      default:
        break;
    }
  }
  return marks;
}

// The line with its file references outside code replaced, or none when
// nothing changes.
std::optional<QString> rewriteLine(QStringView line, const LineMarks& found, const LinkKeys& keys) {
  // Code spans need a backtick.
  if (!found.backtick)
    return rewriteText(line, keys, found.angle, found.bracket);
  std::vector<markdown_inline::MarkdownInlineMark> marks;
  markdown_inline::appendInlineMarks(line, 0, marks);
  Rewrite rewrite(line);
  for (const markdown_inline::MarkdownInlineMark& mark : marks) {
    if (mark.kind() != markdown_inline::MarkdownInlineMark::Kind::plain)
      continue;
    if (const auto replaced = rewriteText(line.sliced(mark.start, mark.end - mark.start), keys))
      rewrite.replace(mark.start, mark.end, *replaced);
  }
  return rewrite.finish();
}

}  // namespace

namespace detail {

// The pattern !?\[\[[^\]\r\n]+\]\]|!?\[[^\]\r\n]*\]\([^\)\r\n]+\) (a wiki link or a
// Markdown link, each optionally an image) as a scanner: no class can step
// over the character that ends it, so no match needs backtracking. A start
// that fails reads ahead to the next "]" or ")" on its line, and the next
// start would read the same stretch again; each stop is remembered instead,
// so the scan stays one pass on a line of "[" or of "[a](".
std::vector<std::pair<qsizetype, qsizetype>> fileTokenSpans(QStringView text, std::size_t limit) {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  const qsizetype size = text.size();
  const auto at = [&](qsizetype i) { return i < size ? text[i].unicode() : char16_t(0); };
  // The first `stop` or line break at or after a position, or `size`. The
  // answer for `from` holds for every position from `from` up to it, and
  // the scan asks in rising order, so each character is read once per stop.
  struct NextStop {
    char16_t stop;
    qsizetype from = -1;
    qsizetype found = -1;
  };
  NextStop bracket{u']'};
  NextStop paren{u')'};
  const auto scanTo = [&](NextStop& next, qsizetype from) {
    if (from >= next.from && from <= next.found)
      return next.found;
    qsizetype i = from;
    while (i < size && text[i] != next.stop && text[i] != u'\r' && text[i] != u'\n')
      ++i;
    next.from = from;
    next.found = i;
    return i;
  };
  qsizetype i = 0;
  while (i < size && spans.size() < limit) {
    const qsizetype open = at(i) == u'!' ? i + 1 : i;
    if (at(open) != u'[') {
      ++i;
      continue;
    }
    // After "[[" the label's end and the wiki text's end are one stop.
    const qsizetype label = scanTo(bracket, open + 1);
    if (at(open + 1) == u'[') {
      const qsizetype close = label;
      if (close > open + 2 && at(close) == u']' && at(close + 1) == u']') {
        spans.emplace_back(i, close + 2);
        i = close + 2;
        continue;
      }
    }
    if (at(label) == u']' && at(label + 1) == u'(') {
      const qsizetype close = scanTo(paren, label + 2);
      if (close > label + 2 && at(close) == u')') {
        spans.emplace_back(i, close + 1);
        i = close + 1;
        continue;
      }
    }
    ++i;
  }
  return spans;
}

}  // namespace detail

std::optional<DiaryNavigationTarget> diaryLinkNavigationTarget(const Json& link) {
  const Json& object = lenient::jsonMap(link);
  // A context link saved before its revision was known carries an explicit
  // null, which the target reader would refuse.
  if (lenient::string(object, "relation") == u"context" && lenient::has(object, "revision") &&
      lenient::member(object, "revision").is_null()) {
    Json reduced = object;
    reduced.erase("revision");
    return DiaryNavigationTarget::tryFromJson(reduced);
  }
  return DiaryNavigationTarget::tryFromJson(object);
}

std::vector<DiaryNavigationTarget> diaryReaderLinkedTargets(const DiaryRecord& record) {
  // Repeats are found in the set, not in the list taken so far: a record can
  // hold thousands of links, and this runs on every open of it.
  const Json& links = record.list("links");
  std::vector<DiaryNavigationTarget> targets;
  std::unordered_set<DiaryNavigationTarget> seen;
  seen.reserve(links.size());
  for (const Json& link : links) {
    auto target = diaryLinkNavigationTarget(link);
    if (!target || !seen.insert(*target).second)
      continue;
    targets.push_back(std::move(*target));
  }
  return targets;
}

QString diarySuspendedFileMarkdown(const DiaryRecord& record, const QString& markdown) {
  if (detail::fileTokenSpans(markdown, 1).empty() && !matchesAnywhere(htmlMediaTags(), markdown)) {
    return markdown;
  }
  const LinkKeys keys = linkKeys(record);
  // Lines are read in place and the text is copied only from the first line
  // that changes, so a long body with few file references costs one pass.
  const QStringView text(markdown);
  QString out;
  bool changed = false;
  qsizetype copied = 0;
  markdown_blocks::MarkdownFenceTracker fences;
  for (qsizetype from = 0; from <= text.size();) {
    qsizetype end = text.indexOf(u'\n', from);
    if (end < 0)
      end = text.size();
    const QStringView line = text.sliced(from, end - from);
    const LineMarks found = fences.inFence(line) ? LineMarks() : lineMarks(line);
    if (found.bracket || found.angle) {
      const std::optional<QString> rewritten = rewriteLine(line, found, keys);
      if (rewritten && *rewritten != line) {
        if (!changed)
          out.reserve(markdown.size());
        changed = true;
        out.append(text.sliced(copied, from - copied));
        out.append(*rewritten);
        copied = end;
      }
    }
    from = end + 1;
  }
  if (!changed)
    return markdown;
  out.append(text.sliced(copied));
  return out;
}

bool diaryExplicitFileTarget(const QString& target) {
  // Without a colon there is no scheme, and only schemed addresses name files.
  if (!target.contains(u':'))
    return false;
  // Read as a link is followed: characters an address may not hold as they
  // stand (a space, a "%" without two hex digits, a backslash, Korean) are
  // taken as themselves. What even this reading refuses, such as a space in
  // the host, names no file.
  const QUrl url(target, QUrl::TolerantMode);
  if (!url.isValid())
    return false;
  const QString scheme = url.scheme().toLower();
  static const QStringList fileSchemes{QStringLiteral("file"), QStringLiteral("data"), QStringLiteral("blob"),
                                       QStringLiteral("filesystem"), QStringLiteral("content")};
  if (fileSchemes.contains(scheme))
    return true;
  if (scheme == u"http" || scheme == u"https")
    return matchesAnywhere(fileExtension(), url.path());
  return false;
}

}  // namespace diary_workspace
