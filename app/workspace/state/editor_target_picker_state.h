#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/state/editor_choice.h"

class DiaryApi;

// The record and target picker without its dialog: one of three searches
// (records, wiki entries, classification targets of one kind), paged 50 at a
// time. Only the latest request may apply its answer.
class EditorTargetPickerState final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 50;

  // `units` is never empty; its first unit is where a record search starts.
  // With `targetKind` the picker searches targets of that kind; `entryKinds`
  // limits a record search to those entry kinds.
  EditorTargetPickerState(std::shared_ptr<DiaryApi> api, QStringList units, std::optional<QString> targetKind,
                          std::optional<QStringList> entryKinds, QObject* parent = nullptr);

  [[nodiscard]] const QStringList& units() const { return units_; }
  [[nodiscard]] const QString& unit() const { return unit_; }
  [[nodiscard]] const QString& search() const { return search_; }
  [[nodiscard]] const std::vector<EditorChoice>& items() const { return items_; }
  [[nodiscard]] const std::optional<QString>& nextCursor() const { return nextCursor_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] bool isTargetSearch() const { return targetKind_.has_value(); }

  [[nodiscard]] QString title() const;
  // The unit menu shows only in a record search with more than one unit.
  [[nodiscard]] bool showsUnitMenu() const;
  // What the list says when it has no rows and nothing is loading or failed;
  // "" when it has rows.
  [[nodiscard]] QString emptyText() const;

  // The vault operation and its arguments for a page.
  [[nodiscard]] QString operation() const;
  [[nodiscard]] Json arguments(const std::optional<QString>& cursor) const;

  void setSearch(const QString& text) { search_ = text; }
  // Chooses a unit of the unit menu and starts a new search.
  void selectUnit(const QString& unit);
  // A new search with the current text (also the first search when the picker opens).
  void startSearch();
  // Repeats the latest request: a failed first page searches anew, a failed
  // further page is asked again.
  void retry();
  void loadMore();

  // Requests one page; without a cursor a new search. Never throws.
  QCoro::Task<void> load(std::optional<QString> cursor);

 signals:
  void changed();

 private:
  [[nodiscard]] bool keeps(const EditorChoice& choice) const;

  std::shared_ptr<DiaryApi> api_;
  QStringList units_;
  std::optional<QString> targetKind_;
  std::optional<QStringList> entryKinds_;

  QString unit_;
  QString search_;
  std::vector<EditorChoice> items_;
  std::optional<QString> nextCursor_;
  std::optional<QString> cursor_;
  std::optional<QString> error_;
  bool loading_ = false;
  std::uint64_t generation_ = 0;
};
