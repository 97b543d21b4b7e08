#include "app/workspace/model/diary_suspended_files.h"

#include <algorithm>
#include <functional>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include "app/common/lenient_json.h"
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

struct LinkKeys {
  QSet<QString> assets;
  QSet<QString> records;
};

LinkKeys linkKeys(const DiaryRecord& record) {
  LinkKeys keys;
  keys.records.insert(record.id());
  for (const DiaryNavigationTarget& target : diaryReaderLinkedTargets(record)) {
    if (target.unit() != u"asset") {
      keys.records.insert(target.id());
      continue;
    }
    keys.assets.insert(target.id());
    if (target.legacyId())
      keys.assets.insert(*target.legacyId());
    if (target.sourceId())
      keys.assets.insert(*target.sourceId());
  }
  return keys;
}

QString suspendedWithLabel(const QString& label) { return label + QStringLiteral(" · ") + kFileFeatureSuspended; }

QString rewriteToken(const QString& token, const LinkKeys& keys) {
  if (token.startsWith(u'!')) {
    const auto image = markdown_inline::embeddedMarkdownImage(token);
    if (!image || image->alt.isEmpty())
      return kFileFeatureSuspended;
    return suspendedWithLabel(image->alt);
  }
  const auto links = markdown_inline::markdownInlineLinks(token);
  if (links.empty())
    return token;
  const QString target = links.front().target.trimmed();
  const QString base = target.section(u'#', 0, 0);
  if (keys.assets.contains(target) || keys.assets.contains(base)) {
    return suspendedWithLabel(links.front().label);
  }
  if (keys.records.contains(target) || keys.records.contains(base))
    return token;
  return diaryExplicitFileTarget(target) ? suspendedWithLabel(links.front().label) : token;
}

QString replaceMatches(const QString& text, const QRegularExpression& pattern,
                       const std::function<QString(const QString&)>& replacement) {
  QString out;
  qsizetype last = 0;
  auto matches = pattern.globalMatch(text);
  while (matches.hasNext()) {
    const auto match = matches.next();
    out += QStringView(text).sliced(last, match.capturedStart() - last);
    out += replacement(match.captured());
    last = match.capturedEnd();
  }
  if (last == 0)
    return text;
  out += QStringView(text).sliced(last);
  return out;
}

QString replaceFileTokens(const QString& text, const LinkKeys& keys) {
  QString out;
  qsizetype last = 0;
  for (const auto& [start, end] : detail::fileTokenSpans(text)) {
    out += QStringView(text).sliced(last, start - last);
    out += rewriteToken(text.sliced(start, end - start), keys);
    last = end;
  }
  if (last == 0)
    return text;
  out += QStringView(text).sliced(last);
  return out;
}

// Every media tag opens with "<" and every file token holds "[": text without
// them is left as it is, and most lines of a long body have neither.
QString rewriteText(const QString& text, const LinkKeys& keys) {
  const QString withoutMedia =
      !text.contains(u'<') ? text : replaceMatches(text, htmlMediaTags(), [](const QString& tag) {
        return tag.startsWith(QLatin1String("</")) ? QString() : kFileFeatureSuspended;
      });
  return withoutMedia.contains(u'[') ? replaceFileTokens(withoutMedia, keys) : withoutMedia;
}

bool mayHoldFileReference(QStringView line) { return line.contains(u'[') || line.contains(u'<'); }

QString rewriteLine(const QString& line, const LinkKeys& keys) {
  // Code spans need a backtick.
  if (!line.contains(u'`'))
    return rewriteText(line, keys);
  QString out;
  for (const auto& segment : markdown_inline::markdownInlineSegments(line)) {
    out += segment.code ? segment.text.toString() : rewriteText(segment.text.toString(), keys);
  }
  return out;
}

}  // namespace

namespace detail {

// The pattern !?\[\[[^\]\r\n]+\]\]|!?\[[^\]\r\n]*\]\([^\)\r\n]+\) (a wiki link or a
// Markdown link, each optionally an image) as a scanner: no class can step
// over the character that ends it, so no match needs backtracking, and the
// scan is one pass where the expression engine was the reader's hot spot.
std::vector<std::pair<qsizetype, qsizetype>> fileTokenSpans(QStringView text, std::size_t limit) {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  const qsizetype size = text.size();
  const auto at = [&](qsizetype i) { return i < size ? text[i].unicode() : char16_t(0); };
  // The first of `stops` or a line break from `from` on, or `size`.
  const auto scanTo = [&](qsizetype from, char16_t stop) {
    while (from < size && text[from] != stop && text[from] != u'\r' && text[from] != u'\n')
      ++from;
    return from;
  };
  qsizetype i = 0;
  while (i < size && spans.size() < limit) {
    const qsizetype open = at(i) == u'!' ? i + 1 : i;
    if (at(open) != u'[') {
      ++i;
      continue;
    }
    if (at(open + 1) == u'[') {
      const qsizetype close = scanTo(open + 2, u']');
      if (close > open + 2 && at(close) == u']' && at(close + 1) == u']') {
        spans.emplace_back(i, close + 2);
        i = close + 2;
        continue;
      }
    }
    const qsizetype label = scanTo(open + 1, u']');
    if (at(label) == u']' && at(label + 1) == u'(') {
      const qsizetype close = scanTo(label + 2, u')');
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
  std::vector<DiaryNavigationTarget> targets;
  for (const Json& link : record.list("links")) {
    auto target = diaryLinkNavigationTarget(link);
    if (!target || std::find(targets.begin(), targets.end(), *target) != targets.end())
      continue;
    targets.push_back(std::move(*target));
  }
  return targets;
}

QString diarySuspendedFileMarkdown(const DiaryRecord& record, const QString& markdown) {
  if (detail::fileTokenSpans(markdown, 1).empty() && !htmlMediaTags().match(markdown).hasMatch()) {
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
    if (!fences.inFence(line) && mayHoldFileReference(line)) {
      const QString rewritten = rewriteLine(line.toString(), keys);
      if (rewritten != line) {
        if (!changed)
          out.reserve(markdown.size());
        changed = true;
        out.append(text.sliced(copied, from - copied));
        out.append(rewritten);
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
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid())
    return false;
  const QString scheme = url.scheme().toLower();
  static const QStringList fileSchemes{QStringLiteral("file"), QStringLiteral("data"), QStringLiteral("blob"),
                                       QStringLiteral("filesystem"), QStringLiteral("content")};
  if (fileSchemes.contains(scheme))
    return true;
  if (scheme == u"http" || scheme == u"https")
    return fileExtension().match(url.path()).hasMatch();
  return false;
}

}  // namespace diary_workspace
