#pragma once

#include <cstdint>

#include <QString>
#include <QWidget>

#include "app/workspace/model/diary_enums.h"

class DiaryWorkspaceState;
class ElidedText;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class RecordSection;
class SearchCoverageNote;

// The collection screen ("diary-collection-" + screen): the diary, wiki,
// favorites or history list with its empty state, its create buttons and its
// "more", which adds rows to the shown ones.
class DiaryCollectionView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 980;
  static constexpr int kErrorMaxWidth = 520;

  explicit DiaryCollectionView(DiaryWorkspaceState* state, QWidget* parent = nullptr);
  void refresh();

 signals:
  // "entry", "event" or "schedule": the editors open a new record.
  void createRequested(const QString& kind);

 private:
  QWidget* buildError();
  QWidget* buildList();
  void buildSection(DiaryScreen screen);

  DiaryWorkspaceState* state_;
  QWidget* list_;
  QWidget* error_;
  ElidedText* errorTitle_;
  ElidedText* errorText_;
  ElidedText* title_;
  SearchCoverageNote* coverage_;
  QLabel* emptyText_;
  QPushButton* clearSearch_;
  QPushButton* clearFilters_;
  QPushButton* create_;
  QPushButton* createSchedule_;
  QWidget* actions_;
  QVBoxLayout* column_;
  RecordSection* section_ = nullptr;
  DiaryScreen sectionScreen_ = DiaryScreen::diary;
  QScrollArea* scroll_ = nullptr;
  // The content load whose first page the list shows, and what that list
  // answers: a page of another list (another screen, search or filter)
  // starts at its top; the same list loaded again (a reload) and a next page
  // keep the place.
  std::int64_t shownLoad_ = -1;
  QString shownList_;
};
