#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/workspace/model/diary_navigation_target.h"

class AppPanelListTile;
class DiaryWorkspaceState;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace navigation_column {
struct RecordTile;
}

// The navigation column's record list panel ("diary-navigation-records"): the
// list of the chosen collection with its "more", its failure with a retry, or
// its empty state. A page that continues the shown one only adds tiles, so
// the shown ones and the scroll position stay.
class DiaryNavigationList final : public QWidget {
  Q_OBJECT

 public:
  explicit DiaryNavigationList(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildError();
  QWidget* buildEmpty();
  QWidget* buildList();
  void refreshEmpty();
  void refreshList();
  // Brings the chosen record's row into view once the rows are laid out.
  void revealChosen();
  AppPanelListTile* buildTile(const navigation_column::RecordTile& tile, const QString& key);

  DiaryWorkspaceState* state_;
  QStackedWidget* faces_;
  QWidget* loading_;
  QWidget* waiting_;
  QWidget* error_;
  QLabel* errorText_;
  QWidget* empty_;
  QLabel* emptyHeading_;
  QLabel* emptyText_;
  QVBoxLayout* emptyActions_;
  QString emptyShape_;
  QScrollArea* list_;
  QLabel* heading_;
  QLabel* emptyPage_;
  QVBoxLayout* tilesLayout_;
  std::vector<AppPanelListTile*> tiles_;
  std::vector<QString> tileKeys_;
  std::vector<QString> tileLooks_;
  QPushButton* more_;
  // The load whose list is shown: another one replaced it.
  std::int64_t shownGeneration_ = -1;
  // The list shown, empty while the failure or the empty state stands instead.
  QString shownList_;
  // The record chosen when the rows were last shown.
  std::optional<DiaryNavigationTarget> shownChoice_;
};
