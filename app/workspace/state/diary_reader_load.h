#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

class DiaryWorkspaceState;
struct DiaryReaderMenuItem;

// The reader's load of one workspace: the shown record, then its versions and
// its related records, each under the reader generation it started with; a
// newer load (or a screen that replaces the reader) makes every older answer
// change nothing. What it loads is the workspace's to show; the values the
// reader computes from it are here.
class DiaryReaderLoad {
 public:
  explicit DiaryReaderLoad(DiaryWorkspaceState& workspace) : workspace_(workspace) {}
  DiaryReaderLoad(const DiaryReaderLoad&) = delete;
  DiaryReaderLoad& operator=(const DiaryReaderLoad&) = delete;

  [[nodiscard]] std::int64_t generation() const { return generation_; }
  // Whatever the reader's running loads still bring is dropped.
  void supersede();
  // A reveal of the record's details starts; an earlier one still waiting
  // is dropped.
  std::int64_t beginReveal() { return ++revealGeneration_; }
  [[nodiscard]] std::int64_t revealGeneration() const { return revealGeneration_; }

  QCoro::Task<void> load(DiaryNavigationTarget target);
  // Reads the shown record again. When the pane shows that target read in
  // full (the record or its missing view), it keeps showing it, with its
  // pages and its open sections, until the new answers replace them; any
  // other target loads as `load` does.
  QCoro::Task<void> reload(DiaryNavigationTarget target);
  QCoro::Task<void> loadVersions(DiaryNavigationTarget target, std::int64_t generation);
  QCoro::Task<void> loadRelated(DiaryNavigationTarget target, std::int64_t generation);
  QCoro::Task<DiaryPage> fetchRelatedPage(DiaryNavigationTarget target, std::optional<QString> cursor = std::nullopt);
  // The next page of the shown record's versions or related records. A page
  // answered for another record or load is dropped; a page of another data
  // revision restarts the list from its first page.
  QCoro::Task<void> loadMoreVersions();
  QCoro::Task<void> loadMoreRelated();

  // The current revision by the version page; none before it arrives.
  [[nodiscard]] std::optional<std::int64_t> currentRevision() const;
  // The shown version is the current, undeleted one; false until the versions
  // arrive, so that nothing is offered for writing before that is known.
  [[nodiscard]] bool isCurrent() const;
  [[nodiscard]] QString versionLabel() const;
  [[nodiscard]] QString kindLabel() const;
  // The overflow menu's items, built when it opens; never empty.
  [[nodiscard]] std::vector<DiaryReaderMenuItem> menuItems() const;
  // The outline of an entry's body, kept for the record object it was made of
  // (a copy of the record shares the object; an equal record does not).
  const std::vector<MarkdownHeading>& headingsFor(const DiaryRecord& record);

 private:
  QCoro::Task<void> read(DiaryNavigationTarget target, bool keepShown);

  DiaryWorkspaceState& workspace_;
  std::int64_t generation_ = 0;
  std::int64_t revealGeneration_ = 0;
  // The target whose answer the pane shows: set when a load ends with its
  // answer shown and kept while that target is read again; none while any
  // other load runs and after one that failed.
  std::optional<DiaryNavigationTarget> shown_;
  // The record the workspace's outline was made of.
  std::optional<DiaryRecord> outlineRecord_;
};
