/*
 * Replaces the file links, images and media tags in a record's Markdown with a notice, and leaves
 * links to records and code as they are. The record's own links are first turned into two sets of
 * ids, one for assets and one for records. The text then goes down from lines to segments to
 * single tokens, and each token is judged by those sets and, failing them, by the form of its
 * target.
 */
#include "app/workspace/diary_suspended_files.h"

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

// A wiki link or a Markdown link, each optionally an image.
const QRegularExpression& fileTokens() {
  // Neither form runs over a line break, which suits a rewrite that works line by line. A Markdown
  // link may have an empty label but not an empty target.
  static const QRegularExpression pattern(
      QStringLiteral(R"(!?\[\[[^\]\r\n]+\]\]|!?\[[^\]\r\n]*\]\([^\)\r\n]+\))"));
  return pattern;
}

const QRegularExpression& htmlMediaTags() {
  // The \b ends the tag name, so "<sources>" is not taken for "<source>". Closing tags match too
  // and are told apart in rewriteText.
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
  // The record's own id counts as a record, so a link to itself is kept.
  keys.records.insert(record.id());
  for (const DiaryNavigationTarget& target : diaryReaderLinkedTargets(record)) {
    if (target.unit() != u"asset") {
      keys.records.insert(target.id());
      continue;
    }
    keys.assets.insert(target.id());
    // Text may name an asset by an older or a source id, so each id the target carries leads to
    // the same decision.
    if (target.legacyId()) keys.assets.insert(*target.legacyId());
    if (target.sourceId()) keys.assets.insert(*target.sourceId());
  }
  return keys;
}

QString suspendedWithLabel(const QString& label) {
  return label + QStringLiteral(" · ") + kFileFeatureSuspended;
}

// The order of the tests decides. An image is always replaced, with its alt text in front when it
// has one. For a link, an asset id wins over a record id, and a record id wins over a target that
// looks like a file. A link that none of them claims stays as written.
QString rewriteToken(const QString& token, const LinkKeys& keys) {
  if (token.startsWith(u'!')) {
    const auto image = markdown_inline::embeddedMarkdownImage(token);
    if (!image || image->alt.isEmpty()) return kFileFeatureSuspended;
    return suspendedWithLabel(image->alt);
  }
  const auto links = markdown_inline::markdownInlineLinks(token);
  if (links.empty()) return token;
  const QString target = links.front().target.trimmed();
  // An id may be followed by a heading: "abc#part" is looked up whole and then as "abc".
  const QString base = target.section(u'#', 0, 0);
  if (keys.assets.contains(target) || keys.assets.contains(base)) {
    return suspendedWithLabel(links.front().label);
  }
  if (keys.records.contains(target) || keys.records.contains(base)) return token;
  return diaryExplicitFileTarget(target) ? suspendedWithLabel(links.front().label) : token;
}

// Copies the text between matches and puts the replacement in place of each match. In "ab[x](y)c"
// the match spans 2 to 8, so the result is "ab", the replacement, then "c". The patterns must not
// match empty text, because `last` still being 0 after the loop is read as no match.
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
  if (last == 0) return text;
  out += QStringView(text).sliced(last);
  return out;
}

QString rewriteText(const QString& text, const LinkKeys& keys) {
  // An opening tag becomes the notice and a closing one vanishes, so a video element gives one
  // notice and keeps the text between its tags.
  const QString withoutMedia = replaceMatches(text, htmlMediaTags(), [](const QString& tag) {
    return tag.startsWith(QLatin1String("</")) ? QString() : kFileFeatureSuspended;
  });
  return replaceMatches(withoutMedia, fileTokens(),
                        [&keys](const QString& token) { return rewriteToken(token, keys); });
}

QString rewriteLine(const QString& line, const LinkKeys& keys) {
  QString out;
  // Inline code is copied unchanged: a link written there is sample text, not a link.
  for (const auto& segment : markdown_inline::markdownInlineSegments(line)) {
    out += segment.code ? segment.text.toString() : rewriteText(segment.text.toString(), keys);
  }
  return out;
}

}  // namespace

std::optional<DiaryNavigationTarget> diaryLinkNavigationTarget(const Json& link) {
  const Json& object = lenient::jsonMap(link);
  // A context link saved before its revision was known carries an explicit
  // null, which the target reader would refuse.
  if (lenient::string(object, "relation") == u"context" && lenient::has(object, "revision") &&
      lenient::member(object, "revision").is_null()) {
    // Erased from a copy, so the caller's link keeps its null.
    Json reduced = object;
    reduced.erase("revision");
    return DiaryNavigationTarget::tryFromJson(reduced);
  }
  return DiaryNavigationTarget::tryFromJson(object);
}

// Keeps the order of the record's links. A link that cannot be read is skipped, and of equal
// targets only the first stays.
std::vector<DiaryNavigationTarget> diaryReaderLinkedTargets(const DiaryRecord& record) {
  std::vector<DiaryNavigationTarget> targets;
  for (const Json& link : record.list("links")) {
    auto target = diaryLinkNavigationTarget(link);
    if (!target || std::find(targets.begin(), targets.end(), *target) != targets.end()) continue;
    targets.push_back(std::move(*target));
  }
  return targets;
}

QString diarySuspendedFileMarkdown(const DiaryRecord& record, const QString& markdown) {
  // Most work is spared when nothing could match: the text is returned before the ids are gathered
  // or the lines split.
  if (!fileTokens().match(markdown).hasMatch() && !htmlMediaTags().match(markdown).hasMatch()) {
    return markdown;
  }
  const LinkKeys keys = linkKeys(record);
  QStringList lines = markdown.split(u'\n');
  // Whether a line is fenced depends on the lines before it, so one tracker sees each line in
  // order, before any rewriting.
  markdown_blocks::MarkdownFenceTracker fences;
  for (QString& line : lines) {
    if (fences.inFence(line)) continue;
    line = rewriteLine(line, keys);
  }
  return lines.join(u'\n');
}

// For http and https only the path counts: "/a.pdf?v=2" is a file, "/view?f=a.pdf" is not. A
// target without a scheme, such as "a.pdf", is not one either, and neither is a malformed URL.
bool diaryExplicitFileTarget(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  static const QStringList fileSchemes{QStringLiteral("file"), QStringLiteral("data"), QStringLiteral("blob"),
                                       QStringLiteral("filesystem"), QStringLiteral("content")};
  if (fileSchemes.contains(scheme)) return true;
  if (scheme == u"http" || scheme == u"https") return fileExtension().match(url.path()).hasMatch();
  return false;
}

}  // namespace diary_workspace
