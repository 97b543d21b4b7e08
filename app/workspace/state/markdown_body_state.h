#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_api.h"
#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_reader_projection.h"
#include "app/workspace/model/diary_record.h"

// One row of the contents outline.
struct MarkdownContentsEntry {
  int depth = 0;
  QString number;  // "1", "1.2", "1.2.1"
  friend bool operator==(const MarkdownContentsEntry&, const MarkdownContentsEntry&) = default;
};

// The body of one entry in the reader: its projection (the record at once,
// the records it links to when they have been read), the numbered outline, the
// find bar's hits and the line the paged view is to show and mark.
class MarkdownBodyState final : public QObject {
  Q_OBJECT

 public:
  // Linked records are read this many at a time.
  static constexpr int kLinkedReadBatch = 4;
  // Bodies up to this many characters are searched as the query changes;
  // longer ones beside the window, whose results come when they are ready.
  // A search reads some tens of millions of characters a second, so this
  // much stays well inside one frame on a slow machine.
  static constexpr qsizetype kInlineFindChars = 128 * 1024;

  using OpenTarget = std::function<void(const DiaryNavigationTarget& target)>;

  MarkdownBodyState(std::shared_ptr<DiaryApi> api, DiaryRecord record, QString body, DiaryNavigationTarget target,
                    std::vector<MarkdownHeading> headings, OpenTarget onOpenTarget, QObject* parent = nullptr);
  // Drops a linked load still running.
  ~MarkdownBodyState() override;

  // New inputs from a rebuild of the reader. Another record version, body or
  // vault starts over; another target resets only the navigation.
  void update(std::shared_ptr<DiaryApi> api, DiaryRecord record, QString body, DiaryNavigationTarget target,
              std::vector<MarkdownHeading> headings);
  void setOnOpenTarget(OpenTarget onOpenTarget) { onOpenTarget_ = std::move(onOpenTarget); }

  [[nodiscard]] static std::vector<MarkdownContentsEntry> numberOutline(const std::vector<MarkdownHeading>& headings);

  [[nodiscard]] const DiaryRecord& record() const { return record_; }
  [[nodiscard]] const DiaryNavigationTarget& target() const { return target_; }
  [[nodiscard]] const std::vector<MarkdownHeading>& headings() const { return headings_; }
  [[nodiscard]] const std::vector<MarkdownContentsEntry>& contentsOutline() const { return contentsOutline_; }
  [[nodiscard]] const DiaryMarkdownProjection& projection() const { return *projection_; }
  [[nodiscard]] const SourceDocument& source() const { return projection_->source(); }

  // Layout inputs.
  [[nodiscard]] bool bodyBlank() const;
  [[nodiscard]] bool rangeAvailable() const;
  [[nodiscard]] QString rangeNotice() const;
  [[nodiscard]] std::optional<int> focusLine() const;
  [[nodiscard]] std::optional<TextRange> highlightRange() const;
  [[nodiscard]] std::optional<std::pair<int, int>> markedLines() const;
  [[nodiscard]] const MarkdownSearchMatch* activeFindMatch() const;
  // Rises with every navigation inside the body; the paged view places itself
  // again whenever it changes.
  [[nodiscard]] int navigationToken() const { return navigationToken_; }

  // Outline.
  [[nodiscard]] bool contentsExpanded() const { return contentsExpanded_; }
  [[nodiscard]] std::optional<int> selectedHeadingLine() const { return selectedHeadingLine_; }
  // `scrollOffset`: where the reading pane stood, to come back to.
  void selectHeading(const MarkdownHeading& heading, double scrollOffset);
  void toggleContents();
  // Opens the outline and returns the navigation token to hand back to
  // contentsReturnOffset once the outline has settled.
  int returnToContents();
  // The pane offset to go back to, or none when another navigation happened
  // since or the outline was closed again.
  [[nodiscard]] std::optional<double> contentsReturnOffset(int token) const;

  // Find.
  [[nodiscard]] bool findVisible() const { return findVisible_; }
  [[nodiscard]] const QString& findQuery() const { return findQuery_; }
  [[nodiscard]] const std::vector<MarkdownSearchMatch>& findMatches() const { return findMatches_; }
  [[nodiscard]] int activeMatchIndex() const { return activeMatchIndex_; }
  // "0" without hits, else "3/12".
  [[nodiscard]] QString findCounter() const;
  void showFind();
  // Every change of the field's text or selection. The hits of a long body
  // come later, unless the query is overtaken first.
  void findChanged(const QString& text);
  void moveFind(int step);
  void closeFind();

  // A link of the body was followed.
  void openDocument(const DocumentTarget& document) const;

  // Reads the records the body links to when its links need them, then shows
  // a projection that resolves them.
  [[nodiscard]] QCoro::Task<void> loadLinkedSources();
  [[nodiscard]] std::int64_t linkedLoadGeneration() const { return linkedLoadGeneration_; }

 signals:
  void changed();
  // The find field is to take the keyboard focus.
  void findFocusRequested();
  // The find field's text is to be emptied without a search.
  void findCleared();

 private:
  void resetProjection();
  void resetNavigation();
  void bumpNavigation() { ++navigationToken_; }
  // Forgets the hits and any search under way.
  void dropFind();
  // Runs the wanted search beside the window, one at a time, until the hits
  // of the latest query are in.
  QCoro::Task<void> searchBeside();

  std::shared_ptr<DiaryApi> api_;
  DiaryRecord record_;
  QString body_;
  DiaryNavigationTarget target_;
  std::vector<MarkdownHeading> headings_;
  OpenTarget onOpenTarget_;

  std::shared_ptr<const DiaryMarkdownProjection> projection_;
  std::vector<MarkdownContentsEntry> contentsOutline_;
  std::vector<MarkdownSearchMatch> findMatches_;
  QString findQuery_;
  int activeMatchIndex_ = -1;
  bool findVisible_ = false;
  std::optional<int> selectedHeadingLine_;
  bool contentsExpanded_ = true;
  double contentsScrollOffset_ = 0;
  int navigationToken_ = 0;
  std::int64_t linkedLoadGeneration_ = 0;
  // Rises whenever the hits are to be for something else; a search whose
  // generation is overtaken is never applied.
  std::int64_t findGeneration_ = 0;
  // The search that is wanted beside the window, and whether one runs.
  bool findPending_ = false;
  bool findSearching_ = false;
  QString pendingQuery_;
  std::shared_ptr<const SourceLines> pendingLines_;
  // What the hits shown were found for, when they came from beside the window.
  QString matchedQuery_;
  std::shared_ptr<const SourceLines> matchedLines_;
};
