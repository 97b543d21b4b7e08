#pragma once

#include <functional>
#include <memory>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/access/local/diary_api.h"
#include "app/ui/content_views.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/record_source_freshness_state.h"

class QVBoxLayout;

// The freshness line under one cited source: the verdict, the check and the
// buttons that open the pinned or current source or compare them. A rebuild
// of the reader hands new inputs to the same element, which keeps its check
// result while the record version stays the same.
class RecordSourceFreshnessView final : public QWidget {
  Q_OBJECT

 public:
  using OpenTarget = std::function<void(const DiaryNavigationTarget& target)>;

  RecordSourceFreshnessView(std::shared_ptr<DiaryApi> api, const DiaryRecord& record, const Json& source,
                            bool isEvidence, std::int64_t ordinal, OpenTarget onOpenTarget, QWidget* parent = nullptr);

  void update(std::shared_ptr<DiaryApi> api, const DiaryRecord& record, const Json& source, OpenTarget onOpenTarget);
  [[nodiscard]] RecordSourceFreshnessState* state() const { return state_; }
  // The open comparison dialog, if any.
  [[nodiscard]] QDialog* comparison() const { return comparison_; }

 private:
  void refresh();
  void showComparison();

  RecordSourceFreshnessState* state_;
  OpenTarget onOpenTarget_;
  QVBoxLayout* rows_ = nullptr;
  QPointer<QDialog> comparison_;
  // Whether the user opened "비교 정보"; a rebuild keeps it.
  bool detailsOpen_ = false;
  // A button pressed with the keyboard keeps the focus through the rebuilds
  // it starts: "원본 확인" gets it back once the check is done.
  content_views::FocusKeeper focus_{this};
};
