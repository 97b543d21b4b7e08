#pragma once

#include <QWidget>

#include "app/ui/content_views.h"

#include "app/workspace/model/diary_enums.h"
#include "app/workspace/model/diary_index.h"

class DiaryWorkspaceState;
class QVBoxLayout;

namespace facet_sections {
// The two count buttons of a facet ("다이어리 N", "위키 N") with `trailing`
// after them; pressing one opens the facet's records while `isCurrent` holds.
[[nodiscard]] QWidget* countButtons(DiaryWorkspaceState* state, const DiaryFacet& facet,
                                    std::function<void()> beforeOpen, std::function<bool()> isCurrent,
                                    QWidget* trailing);
// "최근 활동 May 2, 2024", "최근 활동 없음" or "최근 활동 미집계".
[[nodiscard]] QString activityLine(const DiaryFacet& facet);
}  // namespace facet_sections

// One axis of the dashboard's facet explorer: the period launcher for the time
// axis, else the axis's targets as cards with their actions.
class FacetSection final : public QWidget {
  Q_OBJECT

 public:
  FacetSection(DiaryWorkspaceState* state, DiaryAxis axis, QWidget* parent = nullptr);
  void refresh();

 private:
  QWidget* buildCard(const DiaryFacet& facet);

  DiaryWorkspaceState* state_;
  DiaryAxis axis_;
  QVBoxLayout* body_;
  QString shown_;
  content_views::FocusKeeper focus_{this};
};
