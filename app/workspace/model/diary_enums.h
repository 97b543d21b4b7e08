#pragma once

#include <array>
#include <optional>

#include <QString>

// The workspace's small vocabularies. Values are listed in their declared order;
// each has its name as text.

// The screens of the workspace's content area; diary and wiki are also the two
// collections of the side list.
enum class DiaryScreen { indexView, period, diary, wiki, favorites, history, needs };

// The five facet axes of the dashboard index.
enum class DiaryAxis { time, relationship, project, resource, topic };

// The dashboard's horizons.
enum class DiaryHorizon { past, current, future };

// The grains of the period tabs.
enum class DiaryPeriodGrain { year, month, week };

// The parts of the dashboard that load separately.
enum class IndexPart {
  diaryCount,
  wikiCount,
  axisCounts,
  plans,
  updates,
  project,
  relationship,
  resource,
  topic,
  events,
  needsEvents,
  needsPlans,
  goals,
};

// The dashboard's record lists that a "more" button extends; each stands for the
// index part of the same name.
enum class IndexList { events, plans, updates, needsEvents, needsPlans, goals };

// The entries of the reader's action menu.
enum class ReaderAction { openCurrent, createEvent, createSchedule, remove };

// The entries of the new-record menu.
enum class DiaryCreateAction { wiki, event };

inline constexpr std::array kDiaryScreens = {
    DiaryScreen::indexView, DiaryScreen::period,  DiaryScreen::diary, DiaryScreen::wiki,
    DiaryScreen::favorites, DiaryScreen::history, DiaryScreen::needs,
};
inline constexpr std::array kDiaryAxes = {DiaryAxis::time, DiaryAxis::relationship, DiaryAxis::project,
                                          DiaryAxis::resource, DiaryAxis::topic};
inline constexpr std::array kDiaryHorizons = {DiaryHorizon::past, DiaryHorizon::current, DiaryHorizon::future};
inline constexpr std::array kDiaryPeriodGrains = {DiaryPeriodGrain::year, DiaryPeriodGrain::month,
                                                  DiaryPeriodGrain::week};
inline constexpr std::array kIndexParts = {
    IndexPart::diaryCount,  IndexPart::wikiCount,    IndexPart::axisCounts, IndexPart::plans, IndexPart::updates,
    IndexPart::project,     IndexPart::relationship, IndexPart::resource,   IndexPart::topic, IndexPart::events,
    IndexPart::needsEvents, IndexPart::needsPlans,   IndexPart::goals,
};

inline constexpr std::array kIndexLists = {IndexList::events,      IndexList::plans,      IndexList::updates,
                                           IndexList::needsEvents, IndexList::needsPlans, IndexList::goals};
inline constexpr std::array kReaderActions = {ReaderAction::openCurrent, ReaderAction::createEvent,
                                              ReaderAction::createSchedule, ReaderAction::remove};
inline constexpr std::array kDiaryCreateActions = {DiaryCreateAction::wiki, DiaryCreateAction::event};

namespace diary_screen {
[[nodiscard]] QString name(DiaryScreen screen);
[[nodiscard]] std::optional<DiaryScreen> fromName(const QString& name);
}  // namespace diary_screen

namespace diary_axis {
// The axis word used in the screen elements' keys; also the axis's name.
[[nodiscard]] QString key(DiaryAxis axis);
// The member name of the axis in "queryIndex" requests and answers.
[[nodiscard]] QString queryKey(DiaryAxis axis);
// The Korean label.
[[nodiscard]] QString label(DiaryAxis axis);
[[nodiscard]] QString name(DiaryAxis axis);
[[nodiscard]] std::optional<DiaryAxis> fromName(const QString& name);
}  // namespace diary_axis

namespace diary_horizon {
[[nodiscard]] QString name(DiaryHorizon horizon);
[[nodiscard]] std::optional<DiaryHorizon> fromName(const QString& name);
}  // namespace diary_horizon

namespace diary_period_grain {
[[nodiscard]] QString name(DiaryPeriodGrain grain);
[[nodiscard]] std::optional<DiaryPeriodGrain> fromName(const QString& name);
// "연간", "월간", "주간".
[[nodiscard]] QString label(DiaryPeriodGrain grain);
// "diary-period-" followed by the name: the key of the grain's document tab.
[[nodiscard]] QString tabKey(DiaryPeriodGrain grain);
}  // namespace diary_period_grain

namespace index_part {
[[nodiscard]] QString name(IndexPart part);
}  // namespace index_part

namespace index_list {
[[nodiscard]] QString name(IndexList list);
// The dashboard part that loads the list.
[[nodiscard]] IndexPart part(IndexList list);
}  // namespace index_list

namespace reader_action {
// "delete" for remove, which C++ keeps as a keyword.
[[nodiscard]] QString name(ReaderAction action);
}  // namespace reader_action

namespace diary_create_action {
[[nodiscard]] QString name(DiaryCreateAction action);
}  // namespace diary_create_action
