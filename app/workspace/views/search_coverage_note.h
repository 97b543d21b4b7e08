#pragma once

#include <optional>

#include <QWidget>

#include "app/workspace/model/diary_record.h"

class QLabel;
class QToolButton;

// The search coverage note of a page's search scope, as the navigation
// column and the collection screen show it: attachments whose content cannot
// be searched in the error colour, "검색 범위 제한" while the index is not
// ready, and the searched fields under a "검색 범위" tile that starts closed.
// Its parts are keyed `key` + "-unavailable", "-limited", "-toggle" and
// "-fields".
class SearchCoverageNote final : public QWidget {
  Q_OBJECT

 public:
  SearchCoverageNote(const QString& key, QWidget* parent = nullptr);

  void setPage(const std::optional<DiaryPage>& page);
  // Closes the "검색 범위" tile: it opens closed whenever the note appears anew.
  void collapse();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void applyColors();

  std::optional<DiaryPage> page_;
  QLabel* unavailable_;
  QLabel* limited_;
  QToolButton* toggle_;
  QLabel* fields_;
};
