#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_index.h"
#include "app/workspace/model/diary_record.h"

class DiaryApi;

namespace facet_sheets {
inline const QString kTargetsFailed = QStringLiteral("대상 목록을 불러오지 못했습니다.");
inline const QString kMetricFailed = QStringLiteral("근거 목록을 불러오지 못했습니다.");
inline const QString kMetricChanged = QStringLiteral("자료가 변경되었습니다. 목록을 다시 불러와 주세요.");
}  // namespace facet_sheets

// The target sheet without its widgets: every target of one axis for the
// dashboard query it was opened with, 30 a page. Only the newest load applies
// anything, and nothing applies once the sheet is closed or the query is no
// longer current.
class FacetTargetSheetState final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 30;

  FacetTargetSheetState(std::shared_ptr<DiaryApi> api, DiaryAxis axis, Json query, std::function<bool()> isCurrent,
                        QObject* parent = nullptr);

  [[nodiscard]] DiaryAxis axis() const { return axis_; }
  [[nodiscard]] bool isCurrent() const { return shown_ && isCurrent_(); }

  std::optional<DiaryTargetPage> page;
  std::optional<QString> error;
  bool loading = true;
  std::int64_t sequence = 0;
  std::optional<QString> failedCursor;

  // The first page, when the sheet opens.
  void start();
  // Loads again from the failed page (the first when none failed).
  void retry();
  void loadMore();
  // The sheet is gone: later answers change nothing.
  void close();

  // One page; a page of another data revision than the held one restarts the
  // list from its first page once. Never throws a vault failure.
  QCoro::Task<void> load(std::optional<QString> cursor = std::nullopt, int restarts = 0);

 signals:
  void changed();

 private:
  std::shared_ptr<DiaryApi> api_;
  DiaryAxis axis_;
  Json query_;
  std::function<bool()> isCurrent_;
  bool shown_ = true;
};

// The metric sheet without its widgets: the records directly linked to one
// target, 50 a page. Pages of different data revisions are never joined.
class FacetMetricSheetState final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 50;

  FacetMetricSheetState(std::shared_ptr<DiaryApi> api, DiaryFacet target, Json query, std::function<bool()> isCurrent,
                        QObject* parent = nullptr);

  [[nodiscard]] const DiaryFacet& target() const { return target_; }
  [[nodiscard]] bool isCurrent() const { return shown_ && isCurrent_(); }

  std::optional<DiaryPage> page;
  std::optional<QString> error;
  bool loading = false;
  // The list no longer matches the count it was opened for.
  bool changedSince = false;

  void start();
  // Starts again from the first page.
  void retry();
  void loadMore();
  void close();

  // One page; nothing while another load runs.
  QCoro::Task<void> load(std::optional<QString> cursor = std::nullopt);

 signals:
  void changed();

 private:
  std::shared_ptr<DiaryApi> api_;
  DiaryFacet target_;
  Json query_;
  std::function<bool()> isCurrent_;
  bool shown_ = true;
};
