#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QWidget>

#include "app/ui/app_icons.h"
#include "app/ui/content_views.h"
#include "app/workspace/model/diary_enums.h"

class CountPill;
class DiaryWorkspaceState;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RecordSection;

namespace diary_dashboard {
// The status element of one index part: its failure row with a retry, a
// progress bar while it loads, or null.
[[nodiscard]] QWidget* partFeedback(DiaryWorkspaceState* state, IndexPart part);
// "현재: " and the dates 15 days either side of `date` (YYYY-MM-DD).
[[nodiscard]] QString rangeLine(const QString& date);
// What each part's status element shows, and where the keyboard waits while
// that element is replaced: a retry pressed by key goes as its part loads.
struct PartStatuses {
  std::map<IndexPart, QString> shown;
  std::map<IndexPart, content_views::FocusKeeper> focus;
};
}  // namespace diary_dashboard

// The dashboard ("diary-index"): counts, cards, the axis contents, facets, the
// records of the horizon and the needs queue, each part with its own status.
// Sections are built once and refreshed in place, so a "more" adds rows
// without moving what is shown.
class DiaryDashboardView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 1180;
  static constexpr int kContentsScrollMs = 180;

  explicit DiaryDashboardView(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();
  // Opens the basis-date picker; the choice applies only while the vault is
  // unchanged.
  void chooseBasisDate();
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }

 private:
  QWidget* buildHeader();
  QWidget* buildCounts();
  QWidget* buildCards();
  QPushButton* cardAction(AppIcon icon, const QString& text, const QString& key, QWidget* parent,
                          std::function<void()> onClick);
  QWidget* buildContents();
  QWidget* buildSort();
  QWidget* buildFacets();
  QWidget* buildEvents();
  QWidget* buildNeeds();
  void refreshFacets();
  void refreshStatus(QWidget* holder, IndexPart part);
  void scrollToAxis(DiaryAxis axis);

  DiaryWorkspaceState* state_;
  QScrollArea* scroll_;
  // The vault whose dashboard is shown (its scope generation).
  std::int64_t shownScope_ = -1;
  std::optional<DiaryHorizon> shownHorizon_;
  std::map<DiaryHorizon, int> scrollPositions_;
  // The shown horizon's place stands at its scroll value while the horizon's
  // parts come in, until it is read again (a later load) or scrolled.
  bool placeWaiting_ = false;
  bool placeLoaded_ = false;
  bool placeLoadSeen_ = false;
  std::int64_t placeGeneration_ = 0;
  QLabel* dateLine_;
  QPushButton* basisButton_;
  QPushButton* todayButton_;
  QLabel* rangeLine_;
  QPushButton* clearFilters_;
  CountPill* diaryPill_;
  CountPill* wikiPill_;
  QWidget* cards_;
  RecordSection* firstCard_;
  RecordSection* secondCard_;
  // The cards' empty-state actions.
  QPushButton* createGoal_ = nullptr;
  QPushButton* createUpdate_ = nullptr;
  QPushButton* createSchedule_ = nullptr;
  QPushButton* cardClearFilters_ = nullptr;
  std::optional<IndexPart> firstCardPart_;
  std::map<DiaryAxis, QPushButton*> contents_;
  QComboBox* sort_;
  QWidget* facets_;
  QVBoxLayout* facetsLayout_;
  std::map<DiaryAxis, QWidget*> axisSections_;
  RecordSection* events_;
  CountPill* needsEvents_;
  CountPill* needsPlans_;
  // Status holders by part; each holds at most one status element.
  std::map<IndexPart, QWidget*> statusHolders_;
  diary_dashboard::PartStatuses statuses_;
};

// The needs screen ("diary-needs"): the two queues of records to check.
class DiaryNeedsView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 980;
  explicit DiaryNeedsView(DiaryWorkspaceState* state, QWidget* parent = nullptr);
  void refresh();

 private:
  DiaryWorkspaceState* state_;
  QScrollArea* scroll_;
  RecordSection* events_;
  RecordSection* plans_;
  // Whether the queue was shown at the last change, and for which vault.
  bool shown_ = false;
  std::int64_t shownScope_ = -1;
  diary_dashboard::PartStatuses statuses_;
};
