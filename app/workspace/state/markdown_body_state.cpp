/*
 * Keeps the state behind one record's body in the reader and tells the view through `changed` to
 * draw again once the fields are set. A projection of the body alone is built at once and swapped
 * for fuller ones as its links are worked out and linked records are read. Find hits, the chosen
 * heading and the requested line range compete for the line in focus, and a navigation token rises
 * when the view has to place itself anew. The two coroutines can outlive the inputs they began
 * with, so both compare a generation counter after waiting and drop stale results.
 */
#include "app/workspace/state/markdown_body_state.h"

#include <algorithm>
#include <utility>

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include "app/common/detached.h"
#include "app/common/off_thread.h"
#include "app/common/unicode_text.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"
#include "app/workspace/model/diary_suspended_files.h"

namespace {

const QString kMarkdown = QStringLiteral("text/markdown");

// A link that names a file beside the record by a relative path may mean any
// linked record that carried such a path, so only reading them tells.
bool isUnresolvedRelativeLink(const QString& path, const QString& ownId) {
  // A scheme takes the link out: "mailto:x" matches and is not relative, and so does "C:x".
  // "notes/a.md" does not match and counts as relative.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  return !path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('\\')) &&
         !path.contains(QChar(u'\0')) && !scheme.match(path).hasMatch() && path != ownId;
}

// A linear search that keeps the order of first appearance, so a record linked twice from the body
// is listed once, at its first place.
void addOnce(std::vector<DiaryNavigationTarget>& list, const DiaryNavigationTarget& target) {
  if (std::find(list.begin(), list.end(), target) == list.end())
    list.push_back(target);
}

}  // namespace

// The projection has to exist before the load starts, because the load reads its text and primary
// source. The load runs up to its first wait inside this constructor, so a `changed` from that
// stretch comes before a caller can connect; the caller finds the result already in
// `projection()`.
MarkdownBodyState::MarkdownBodyState(std::shared_ptr<DiaryApi> api, DiaryRecord record, QString body,
                                     DiaryNavigationTarget target, std::vector<MarkdownHeading> headings,
                                     OpenTarget onOpenTarget, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      record_(std::move(record)),
      body_(std::move(body)),
      target_(std::move(target)),
      headings_(std::move(headings)),
      onOpenTarget_(std::move(onOpenTarget)) {
  contentsOutline_ = numberOutline(headings_);
  resetProjection();
  detached::start(loadLinkedSources());
}

// Marks a waiting load as stale before the members go; the QPointer it also checks is cleared only
// later, in the QObject destructor.
MarkdownBodyState::~MarkdownBodyState() { ++linkedLoadGeneration_; }

void MarkdownBodyState::update(std::shared_ptr<DiaryApi> api, DiaryRecord record, QString body,
                               DiaryNavigationTarget target, std::vector<MarkdownHeading> headings) {
  // The outline depends on the headings alone, so it is renumbered apart from the question whether
  // the body changed.
  if (headings != headings_) {
    headings_ = std::move(headings);
    contentsOutline_ = numberOutline(headings_);
  }
  // Both comparisons must come before the moves below, which overwrite the old values. The vault
  // is compared by pointer: another DiaryApi object starts over even for the same record.
  const bool sameSource = api == api_ && record.unit() == record_.unit() && record.id() == record_.id() &&
                          record.revision() == record_.revision() && body == body_;
  const bool sameTarget = target == target_;
  api_ = std::move(api);
  record_ = std::move(record);
  body_ = std::move(body);
  target_ = std::move(target);
  // The projection stays, along with whatever linked records it has already taken in, and a load
  // under way goes on.
  if (sameSource) {
    if (!sameTarget)
      resetNavigation();
    emit changed();
    return;
  }
  resetProjection();
  resetNavigation();
  // Announced before the load starts, so the view can show the new body without waiting for linked
  // records. Starting the load raises its generation, which retires the one for the old body.
  emit changed();
  detached::start(loadLinkedSources());
}

// `levels` is the stack of open ancestors and `counters` holds one number per depth. Levels 1, 3,
// 2, 1 give "1", "1.1", "1.2", "2": the 2 closes the 3 and takes its depth, so skipped levels
// leave no gap in the numbers.
std::vector<MarkdownContentsEntry> MarkdownBodyState::numberOutline(const std::vector<MarkdownHeading>& headings) {
  std::vector<MarkdownContentsEntry> outline;
  outline.reserve(headings.size());
  std::vector<int> levels;
  std::vector<int> counters;
  for (const MarkdownHeading& heading : headings) {
    while (!levels.empty() && levels.back() >= heading.level)
      levels.pop_back();
    const int depth = int(levels.size());
    levels.push_back(heading.level);
    // After each heading both vectors have depth + 1 entries, so the next depth is at most one
    // past the counters and a single push_back is enough. Cutting the deeper counters makes the
    // next subsection start again at 1.
    if (depth < int(counters.size())) {
      ++counters[depth];
      counters.resize(depth + 1);
    } else {
      counters.push_back(1);
    }
    QStringList parts;
    for (int counter : counters)
      parts.append(QString::number(counter));
    outline.push_back({depth, parts.join(QLatin1Char('.'))});
  }
  return outline;
}

void MarkdownBodyState::resetProjection() {
  DiaryNavigationTarget::Options options;
  // A revision of 0 or less is left unset, so the target then names the record without a version.
  if (record_.revision() > 0)
    options.revision = record_.revision();
  const DiaryProjectionSource primary{record_, DiaryNavigationTarget(record_.unit(), record_.id(), options), body_,
                                      kMarkdown};
  projection_ = std::make_shared<const DiaryMarkdownProjection>(DiaryMarkdownProjection::build(primary));
}

// `findSearching_` is left alone because a running search clears it itself when its loop ends. The
// old query strings may stay too: without their line index they no longer match anything in
// findChanged.
void MarkdownBodyState::dropFind() {
  ++findGeneration_;
  findPending_ = false;
  pendingLines_.reset();
  matchedLines_.reset();
  findMatches_.clear();
  activeMatchIndex_ = -1;
}

// Emits no `changed` of its own; update does that once the whole state is consistent.
void MarkdownBodyState::resetNavigation() {
  emit findCleared();
  findQuery_.clear();
  dropFind();
  findVisible_ = false;
  selectedHeadingLine_.reset();
  contentsExpanded_ = true;
  contentsScrollOffset_ = 0;
  bumpNavigation();
}

bool MarkdownBodyState::bodyBlank() const { return unicode_text::isBlank(body_); }

// Both ends must exist. In a body of 10 lines, 8–10 is available and 8–12 is not, rather than
// being cut to 8–10. A target without an end line counts as the single line.
bool MarkdownBodyState::rangeAvailable() const {
  if (!target_.line() || bodyBlank())
    return false;
  const qint64 lines = source().lineCount();
  return lines >= *target_.line() && lines >= target_.endLine().value_or(*target_.line());
}

QString MarkdownBodyState::rangeNotice() const {
  const std::int64_t line = target_.line().value_or(0);
  const std::int64_t end = target_.endLine().value_or(line);
  QString text = QStringLiteral("요청한 범위 ") + QString::number(line);
  if (end != line)
    text += QStringLiteral("–") + QString::number(end);
  return text + QStringLiteral("행은 이 버전에 없습니다.");
}

// The pointer leads into `findMatches_` and is good only until the hits are replaced or cleared.
// An index of -1 means that no hit is active, even if there are hits.
const MarkdownSearchMatch* MarkdownBodyState::activeFindMatch() const {
  if (activeMatchIndex_ < 0 || activeMatchIndex_ >= int(findMatches_.size()))
    return nullptr;
  return &findMatches_[activeMatchIndex_];
}

// The order decides when several apply: a search that finishes after a heading was picked leaves
// both set, and the hit wins. The requested range is the fallback.
std::optional<int> MarkdownBodyState::focusLine() const {
  if (const MarkdownSearchMatch* hit = activeFindMatch())
    return hit->line;
  if (selectedHeadingLine_)
    return selectedHeadingLine_;
  if (rangeAvailable())
    return int(*target_.line());
  return std::nullopt;
}

// Follows the same order as focusLine. A hit marks its own range, a heading or requested line is
// marked from end to end.
std::optional<TextRange> MarkdownBodyState::highlightRange() const {
  if (const MarkdownSearchMatch* hit = activeFindMatch())
    return hit->range;
  std::optional<int> line = selectedHeadingLine_;
  if (!line && rangeAvailable())
    line = int(*target_.line());
  const SourceLines& lines = source().lineIndex();
  if (!line || *line < 1 || *line > lines.size())
    return std::nullopt;
  return TextRange{0, int(lines[*line - 1].size())};
}

// Depends on the target alone, so the requested lines stay marked while a hit or heading has the
// focus.
std::optional<std::pair<int, int>> MarkdownBodyState::markedLines() const {
  if (!rangeAvailable())
    return std::nullopt;
  const int line = int(*target_.line());
  return std::pair<int, int>(line, int(target_.endLine().value_or(line)));
}

void MarkdownBodyState::selectHeading(const MarkdownHeading& heading, double scrollOffset) {
  contentsScrollOffset_ = scrollOffset;
  selectedHeadingLine_ = heading.line;
  // The hits themselves stay, so the find bar can go on: a step of 1 from -1 lands on the first
  // hit.
  activeMatchIndex_ = -1;
  bumpNavigation();
  emit changed();
}

void MarkdownBodyState::toggleContents() {
  contentsExpanded_ = !contentsExpanded_;
  emit changed();
}

int MarkdownBodyState::returnToContents() {
  // Read without raising it and before the signal, so a navigation set off by a listener already
  // makes the token out of date.
  const int token = navigationToken_;
  contentsExpanded_ = true;
  emit changed();
  return token;
}

std::optional<double> MarkdownBodyState::contentsReturnOffset(int token) const {
  if (!contentsExpanded_ || token != navigationToken_)
    return std::nullopt;
  return contentsScrollOffset_;
}

QString MarkdownBodyState::findCounter() const {
  if (findMatches_.empty())
    return QStringLiteral("0");
  // Shows "0/12" when there are hits but a heading has taken the focus from them.
  return QString::number(activeMatchIndex_ + 1) + QLatin1Char('/') + QString::number(findMatches_.size());
}

void MarkdownBodyState::showFind() {
  findVisible_ = true;
  emit changed();
  // Comes after `changed`, so a directly connected view has had its chance to show the field
  // before it is asked to focus it.
  emit findFocusRequested();
}

void MarkdownBodyState::findChanged(const QString& text) {
  findQuery_ = text;
  // The field's text is kept as typed while the search uses the trimmed form, so a trailing space
  // does not start a new search in a long body.
  const QString query = unicode_text::trimmed(text);
  selectedHeadingLine_.reset();
  const std::shared_ptr<const SourceLines>& lines = source().sharedLineIndex();
  // An empty query takes this branch at any length, so clearing the field takes effect
  // immediately. dropFind also retires a search still running for an earlier query.
  if (query.isEmpty() || lines->text().size() <= kInlineFindChars) {
    dropFind();
    if (!query.isEmpty())
      findMatches_ = markdown_blocks::markdownSearchMatches(*lines, query);
    activeMatchIndex_ = findMatches_.empty() ? -1 : 0;
  } else if (findPending_ && pendingQuery_ == query && pendingLines_ == lines) {
    // The field moved its cursor only: the search under way is for this
    // query, and its hits start at the first.
  } else if (!findPending_ && matchedQuery_ == query && matchedLines_ == lines) {
    activeMatchIndex_ = findMatches_.empty() ? -1 : 0;
  } else {
    // Until the hits come, the old ones would point at text that no
    // longer matches: none are shown.
    dropFind();
    // Set after dropFind, which would wipe it. A running searchBeside picks the new request up on
    // its next round, so a second one is started only when none runs.
    findPending_ = true;
    pendingQuery_ = query;
    pendingLines_ = lines;
    if (!findSearching_)
      detached::start(searchBeside());
  }
  bumpNavigation();
  emit changed();
}

// Typing "a" and then "ab" during the first search raises the generation; the hits for "a" are
// dropped and the loop goes round for "ab". If the find bar was closed instead, nothing is pending
// and the loop ends.
QCoro::Task<void> MarkdownBodyState::searchBeside() {
  const QPointer<MarkdownBodyState> self(this);
  findSearching_ = true;
  while (findPending_) {
    const std::int64_t generation = findGeneration_;
    const QString query = pendingQuery_;
    const std::shared_ptr<const SourceLines> lines = pendingLines_;
    // The work holds its own query and a share of the line index and does not touch this object,
    // which may change or be destroyed meanwhile.
    std::function<std::vector<MarkdownSearchMatch>()> work = [lines, query] {
      return markdown_blocks::markdownSearchMatches(*lines, query);
    };
    OffThread<std::vector<MarkdownSearchMatch>> searching(std::move(work));
    auto matches = co_await searching;
    // Has to come before any member is used, since the object may be gone after the wait.
    if (!self)
      co_return;
    // Overtaken: the loop searches again for whatever is wanted now.
    if (generation != findGeneration_)
      continue;
    findPending_ = false;
    pendingLines_.reset();
    findMatches_ = std::move(matches);
    matchedQuery_ = query;
    matchedLines_ = lines;
    activeMatchIndex_ = findMatches_.empty() ? -1 : 0;
    bumpNavigation();
    emit changed();
  }
  // Nothing is awaited between the last look at `findPending_` and this line, so a request cannot
  // slip in unseen between them.
  findSearching_ = false;
}

void MarkdownBodyState::moveFind(int step) {
  const int count = int(findMatches_.size());
  if (count == 0)
    return;
  // The second remainder wraps negative steps: with 5 hits, a step of -1 from 0 gives -1, then 4,
  // the last hit.
  activeMatchIndex_ = (((activeMatchIndex_ + step) % count) + count) % count;
  selectedHeadingLine_.reset();
  bumpNavigation();
  emit changed();
}

// Leaves the chosen heading and the outline as they are, unlike resetNavigation. The token still
// rises because the line in focus may have changed.
void MarkdownBodyState::closeFind() {
  emit findCleared();
  findQuery_.clear();
  dropFind();
  findVisible_ = false;
  bumpNavigation();
  emit changed();
}

// The projection translates the document's source back to a record. Sources it does not know and
// assets are ignored.
void MarkdownBodyState::openDocument(const DocumentTarget& document) const {
  const std::optional<DiaryNavigationTarget> destination = projection_->targetFor(document.source);
  if (destination && destination->unit() != u"asset" && onOpenTarget_)
    onOpenTarget_(*destination);
}

QCoro::Task<void> MarkdownBodyState::loadLinkedSources() {
  QPointer<MarkdownBodyState> self(this);
  // Raised even if there turns out to be nothing to load, so an older load stops in any case.
  const std::int64_t generation = ++linkedLoadGeneration_;
  const auto current = [&] { return self && self->linkedLoadGeneration_ == generation; };
  const DiaryProjectionSource primary = projection_->primary();
  const std::vector<DiaryNavigationTarget> linked = diary_workspace::diaryReaderLinkedTargets(record_);
  if (linked.empty())
    co_return;

  // One name can stand for several linked records and one record can have several names; a link
  // then refers to all records under its name.
  QHash<QString, std::vector<DiaryNavigationTarget>> keys;
  for (const DiaryNavigationTarget& target : linked) {
    for (const QString& name : target.linkNames())
      keys[name].push_back(target);
  }

  std::vector<DiaryNavigationTarget> referenced;
  std::vector<DiaryNavigationTarget> imageAssets;
  bool unresolvedRelative = false;
  markdown_blocks::MarkdownFenceTracker fences;
  const QString ownId = record_.id();
  const SourceDocument document = projection_->source();
  const SourceLines& lines = document.lineIndex();
  for (int i = 0; i < lines.size(); ++i) {
    // inFence stands first in the condition so that the tracker sees each line in order, including
    // those without a bracket.
    const QStringView line = lines[i];
    // Links and images both need a "[".
    if (fences.inFence(line) || !line.contains(u'['))
      continue;
    const std::optional<markdown_inline::MarkdownImageEmbed> image = markdown_inline::embeddedMarkdownImage(line);
    QStringList candidates;
    if (image)
      candidates.append(image->target);
    for (const markdown_inline::MarkdownLink& link : markdown_inline::markdownInlineLinks(line)) {
      candidates.append(link.target);
    }
    for (const QString& candidate : candidates) {
      const QString link = unicode_text::trimmed(candidate);
      const QString path = unicode_text::trimmed(link.section(QLatin1Char('#'), 0, 0));
      // The whole link is tried before the part ahead of the "#": "a.md#part" is looked up as
      // such, then as "a.md".
      auto found = keys.constFind(link);
      if (found == keys.constEnd())
        found = keys.constFind(path);
      if (found == keys.constEnd()) {
        unresolvedRelative = unresolvedRelative || isUnresolvedRelativeLink(path, ownId);
        continue;
      }
      for (const DiaryNavigationTarget& target : *found) {
        addOnce(referenced, target);
        if (image && target.unit() == u"asset" && !target.isImported())
          addOnce(imageAssets, target);
      }
    }
  }
  // The links make no difference to this body, so the first projection stays and no signal is
  // sent.
  if (referenced.empty() && !unresolvedRelative)
    co_return;

  auto withReferences =
      std::make_shared<const DiaryMarkdownProjection>(DiaryMarkdownProjection::build(primary, {}, referenced));
  if (!current())
    co_return;
  projection_ = std::move(withReferences);
  // Shows the references that need no reading; the reads below may take a while.
  emit changed();

  std::vector<DiaryNavigationTarget> toRead;
  if (unresolvedRelative) {
    for (const DiaryNavigationTarget& target : linked) {
      if (!target.isImported() && target.unit() != u"asset")
        toRead.push_back(target);
    }
  } else {
    toRead = imageAssets;
  }
  // A share of its own keeps the vault alive through the waits and has all batches read from the
  // same one, even if update replaces `api_`.
  const std::shared_ptr<DiaryApi> api = api_;
  std::vector<DiaryProjectionSource> sources;
  // Ten records are read as 4, 4 and 2. Results are collected in list order whichever read ends
  // first, and a read without a result is left out. Staleness is checked once per batch, so an
  // overtaken load starts no further batch.
  for (std::size_t start = 0; start < toRead.size(); start += kLinkedReadBatch) {
    const std::size_t end = std::min(toRead.size(), start + kLinkedReadBatch);
    // Tasks run from the moment they are made, so the batch reads at once.
    std::vector<QCoro::Task<std::optional<DiaryProjectedRecord>>> batch;
    for (std::size_t i = start; i < end; ++i) {
      batch.push_back(diary_workspace::readProjectedRecord(api, toRead[i]));
    }
    for (auto& read : batch) {
      std::optional<DiaryProjectedRecord> projected = co_await std::move(read);
      if (projected)
        sources.push_back(DiaryProjectionSource::linked(projected->record, projected->target));
    }
    if (!current())
      co_return;
  }
  if (sources.empty())
    co_return;
  // Built anew from the primary source rather than added to the projection on show, so the
  // references have to be passed again.
  projection_ =
      std::make_shared<const DiaryMarkdownProjection>(DiaryMarkdownProjection::build(primary, sources, referenced));
  emit changed();
}
