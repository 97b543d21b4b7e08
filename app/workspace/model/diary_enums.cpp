/*
 * Gives the workspace's enum values their texts and finds screens, axes, horizons and grains again
 * from them. Each fromName walks the header's array of values and compares with name(), so the
 * words stand in one switch only. A new value therefore needs its enumerator, its case and its
 * place in the array; without the last, its name is written but not read back. The explorer
 * snapshot saves the names of these four enums, so a changed word makes older saved values
 * unreadable.
 */
#include "app/workspace/model/diary_enums.h"

namespace diary_screen {

QString name(DiaryScreen screen) {
  // Without a default case, a compiler can warn when an enumerator has no case here; the other
  // switches are built the same way.
  switch (screen) {
    case DiaryScreen::indexView:
      return QStringLiteral("indexView");
    case DiaryScreen::period:
      return QStringLiteral("period");
    case DiaryScreen::diary:
      return QStringLiteral("diary");
    case DiaryScreen::wiki:
      return QStringLiteral("wiki");
    case DiaryScreen::favorites:
      return QStringLiteral("favorites");
    case DiaryScreen::history:
      return QStringLiteral("history");
    case DiaryScreen::needs:
      return QStringLiteral("needs");
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return QString();
}

// The match is exact and minds case: "diary" is found, "Diary" and "" give none.
std::optional<DiaryScreen> fromName(const QString& text) {
  for (const DiaryScreen screen : kDiaryScreens) {
    if (name(screen) == text) {
      return screen;
    }
  }
  return std::nullopt;
}

}  // namespace diary_screen

namespace diary_axis {

// Tied to name(), so a new word for an axis changes the element keys as well as the saved filters.
QString key(DiaryAxis axis) { return name(axis); }

// Not interchangeable with name(): four of the words are plural, while "time" is the same in both.
// fromName reads "project" but gives none for "projects".
QString queryKey(DiaryAxis axis) {
  switch (axis) {
    case DiaryAxis::time:
      return QStringLiteral("time");
    case DiaryAxis::relationship:
      return QStringLiteral("relationships");
    case DiaryAxis::project:
      return QStringLiteral("projects");
    case DiaryAxis::resource:
      return QStringLiteral("resources");
    case DiaryAxis::topic:
      return QStringLiteral("topics");
  }
  return QString();
}

// For display only; fromName does not read a label back.
QString label(DiaryAxis axis) {
  switch (axis) {
    case DiaryAxis::time:
      return QStringLiteral("기간");
    case DiaryAxis::relationship:
      return QStringLiteral("관계");
    case DiaryAxis::project:
      return QStringLiteral("프로젝트");
    case DiaryAxis::resource:
      return QStringLiteral("자원");
    case DiaryAxis::topic:
      return QStringLiteral("주제");
  }
  return QString();
}

// These words are saved as the "axis" of each explorer filter. A filter whose word fromName no
// longer knows is dropped on reading.
QString name(DiaryAxis axis) {
  switch (axis) {
    case DiaryAxis::time:
      return QStringLiteral("time");
    case DiaryAxis::relationship:
      return QStringLiteral("relationship");
    case DiaryAxis::project:
      return QStringLiteral("project");
    case DiaryAxis::resource:
      return QStringLiteral("resource");
    case DiaryAxis::topic:
      return QStringLiteral("topic");
  }
  return QString();
}

std::optional<DiaryAxis> fromName(const QString& text) {
  for (const DiaryAxis axis : kDiaryAxes) {
    if (name(axis) == text) {
      return axis;
    }
  }
  return std::nullopt;
}

}  // namespace diary_axis

namespace diary_horizon {

QString name(DiaryHorizon horizon) {
  switch (horizon) {
    case DiaryHorizon::past:
      return QStringLiteral("past");
    case DiaryHorizon::current:
      return QStringLiteral("current");
    case DiaryHorizon::future:
      return QStringLiteral("future");
  }
  return QString();
}

// None for an unknown word lets the caller choose: the snapshot keeps its default horizon, but
// leaves an unknown entry out of its horizon tabs.
std::optional<DiaryHorizon> fromName(const QString& text) {
  for (const DiaryHorizon horizon : kDiaryHorizons) {
    if (name(horizon) == text) {
      return horizon;
    }
  }
  return std::nullopt;
}

}  // namespace diary_horizon

namespace diary_period_grain {

// Used for the open and selected period tabs of the snapshot and as the end of tabKey, so a
// changed word touches both.
QString name(DiaryPeriodGrain grain) {
  switch (grain) {
    case DiaryPeriodGrain::year:
      return QStringLiteral("year");
    case DiaryPeriodGrain::month:
      return QStringLiteral("month");
    case DiaryPeriodGrain::week:
      return QStringLiteral("week");
  }
  return QString();
}

std::optional<DiaryPeriodGrain> fromName(const QString& text) {
  for (const DiaryPeriodGrain grain : kDiaryPeriodGrains) {
    if (name(grain) == text) {
      return grain;
    }
  }
  return std::nullopt;
}

QString label(DiaryPeriodGrain grain) {
  switch (grain) {
    case DiaryPeriodGrain::year:
      return QStringLiteral("연간");
    case DiaryPeriodGrain::month:
      return QStringLiteral("월간");
    case DiaryPeriodGrain::week:
      return QStringLiteral("주간");
  }
  return QString();
}

// A week gives "diary-period-week". fromName takes the bare grain name, not this key.
QString tabKey(DiaryPeriodGrain grain) { return QStringLiteral("diary-period-") + name(grain); }

}  // namespace diary_period_grain

namespace index_part {

QString name(IndexPart part) {
  switch (part) {
    case IndexPart::diaryCount:
      return QStringLiteral("diaryCount");
    case IndexPart::wikiCount:
      return QStringLiteral("wikiCount");
    case IndexPart::axisCounts:
      return QStringLiteral("axisCounts");
    case IndexPart::plans:
      return QStringLiteral("plans");
    case IndexPart::updates:
      return QStringLiteral("updates");
    case IndexPart::project:
      return QStringLiteral("project");
    case IndexPart::relationship:
      return QStringLiteral("relationship");
    case IndexPart::resource:
      return QStringLiteral("resource");
    case IndexPart::topic:
      return QStringLiteral("topic");
    case IndexPart::events:
      return QStringLiteral("events");
    case IndexPart::needsEvents:
      return QStringLiteral("needsEvents");
    case IndexPart::needsPlans:
      return QStringLiteral("needsPlans");
    case IndexPart::goals:
      return QStringLiteral("goals");
  }
  return QString();
}

}  // namespace index_part

namespace index_list {

// Goes through the list's part, so a list and its part cannot differ in name: plans leads to
// IndexPart::plans and then to "plans".
QString name(IndexList list) { return index_part::name(part(list)); }

// Mapped case by case because the two enums are ordered differently: events is 0 among the lists
// but 9 among the parts, so a cast would give diaryCount.
IndexPart part(IndexList list) {
  switch (list) {
    case IndexList::events:
      return IndexPart::events;
    case IndexList::plans:
      return IndexPart::plans;
    case IndexList::updates:
      return IndexPart::updates;
    case IndexList::needsEvents:
      return IndexPart::needsEvents;
    case IndexList::needsPlans:
      return IndexPart::needsPlans;
    case IndexList::goals:
      return IndexPart::goals;
  }
  // A part has no empty value to return, so a value outside the enumerators falls back to events.
  return IndexPart::events;
}

}  // namespace index_list

namespace reader_action {

QString name(ReaderAction action) {
  switch (action) {
    case ReaderAction::openCurrent:
      return QStringLiteral("openCurrent");
    case ReaderAction::createEvent:
      return QStringLiteral("createEvent");
    case ReaderAction::createSchedule:
      return QStringLiteral("createSchedule");
    case ReaderAction::remove:
      // The one action whose text differs from its enumerator; code that compares the text must
      // use this word.
      return QStringLiteral("delete");
  }
  return QString();
}

}  // namespace reader_action

namespace diary_create_action {

// The "wiki" here is a menu entry and not DiaryScreen::wiki, though both have the same text.
QString name(DiaryCreateAction action) {
  switch (action) {
    case DiaryCreateAction::wiki:
      return QStringLiteral("wiki");
    case DiaryCreateAction::event:
      return QStringLiteral("event");
  }
  return QString();
}

}  // namespace diary_create_action
