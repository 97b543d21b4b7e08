#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/access/local/diary_api.h"
#include "app/reader/reader_contracts.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

class MarkdownBodyView;
class RecordSourceFreshnessView;

// What the reader hands the body of one record.
struct RecordBodyInputs {
  DiaryRecord record;
  DiaryNavigationTarget target;
  ReaderPreferences preferences;
  std::shared_ptr<DiaryApi> api;
  std::function<void(const DiaryNavigationTarget&)> onOpenTarget;
  ReaderCommandController* findController = nullptr;
  std::vector<MarkdownHeading> headings;
  // None before the first page and in focus mode.
  std::optional<DiaryPage> relatedPage;
  // None while a page loads.
  std::function<void()> onLoadMoreRelated;
  std::function<void(const QString&)> showNotice;
};

// The stateful children of a record body, kept across rebuilds by their keys:
// the Markdown body (by the record's identity) and each freshness element
// (by record version and position).
struct RecordBodyKeep {
  QPointer<MarkdownBodyView> markdownBody;
  QHash<QString, QPointer<RecordSourceFreshnessView>> freshness;
};

namespace record_body {

// The body of the reading pane, in order: the stale-summary notice, the
// content by unit, the version line, the material information, the cited
// sources with their freshness, and the related records. Children found in
// `keep` are updated and reused; `keep` then holds exactly the ones in use.
[[nodiscard]] QWidget* build(const RecordBodyInputs& inputs, RecordBodyKeep& keep, QWidget* parent);

}  // namespace record_body
