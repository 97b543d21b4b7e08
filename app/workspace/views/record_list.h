#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

class AppSection;
class QLabel;
class QVBoxLayout;

// What a record's row shows: the icon of its kind, its title (the whole text
// as tooltip) and, unless empty, the description under it.
struct RecordRowLook {
  QString title;
  int titleLines = 2;
  QString description;
  int descriptionLines = 2;
  AppIcon icon = AppIcon::Document;
};

// A record's row as every list of records shows it, framed; `options` brings
// what else the row holds (its trailing marks, its tap, its key).
[[nodiscard]] AppPanelListTile* recordRow(const RecordRowLook& look, AppPanelListTile::Options options, bool enabled,
                                          QWidget* parent);

// The rows of one result page. A page that continues the shown one only adds
// rows: the rows already shown stay, and so does the scroll position around them.
class RecordList final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // Names the list's own widgets ("diary-page-more-" + key) and its rows, so
    // that lists shown side by side, even with one record in both, never share
    // a widget name.
    QString key;
    std::function<void(const DiaryNavigationTarget&)> onOpen;
    // None: the "more" button is disabled (it waits, keeping the keyboard,
    // when it has the keyboard).
    std::function<void()> onMore;
    // Overdue schedules are marked against this date when given.
    std::optional<QString> today;
    bool showUpdated = false;
    QString emptyText;
    QWidget* emptyAction = nullptr;
  };

  explicit RecordList(Options options, QWidget* parent = nullptr);

  void setPage(const std::optional<DiaryPage>& page);
  void setOnMore(std::function<void()> onMore);
  // The date overdue plans are marked against; the shown rows are built anew
  // when it changes.
  void setToday(const std::optional<QString>& today);
  // Whether rows tell when their record was changed; the shown rows are built
  // anew when it changes.
  void setShowUpdated(bool show);
  void setEmptyText(const QString& text);
  [[nodiscard]] int rowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
  // The button that asks for the next page; hidden when the page has no more.
  [[nodiscard]] QPushButton* moreButton() const { return more_; }

  // The row's target: the preview's own, else one made from its id, unit and
  // revision, none for an imported link without one or for an item that names
  // no record this app can open.
  [[nodiscard]] static std::optional<DiaryNavigationTarget> rowTarget(const DiaryPreview& preview);

 private:
  QWidget* buildRow(const DiaryPreview& preview);
  // Builds the shown rows again from the shown page.
  void rebuildRows();
  void refreshFooter();

  Options options_;
  std::optional<DiaryPage> page_;
  QVBoxLayout* layout_;
  QWidget* busy_;
  // The empty text and, 8 px under it, the empty action.
  QWidget* emptyBlock_;
  QLabel* empty_;
  QVBoxLayout* rowsLayout_;
  // The rows of each page shown, one holder a page.
  std::vector<QWidget*> pageBlocks_;
  std::vector<QWidget*> rows_;
  // What the shown rows stand for, to tell an appended page from a new one.
  std::vector<QString> rowKeys_;
  QPushButton* more_;
};

// A titled panel around a record list; with a status element and no page it
// shows only the status element.
class RecordSection final : public QWidget {
  Q_OBJECT

 public:
  RecordSection(const QString& title, std::optional<AppIcon> icon, RecordList::Options options,
                QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setIcon(std::optional<AppIcon> icon);
  // `status` may be null; the section takes it.
  void setStatus(QWidget* status);
  void setPage(const std::optional<DiaryPage>& page);
  [[nodiscard]] RecordList* list() const { return list_; }

 private:
  void refreshVisibility();

  QLabel* title_;
  AppSection* section_ = nullptr;
  QVBoxLayout* statusLayout_;
  QWidget* status_ = nullptr;
  RecordList* list_;
  bool hasPage_ = false;
};

// A count as a button: "위키 12개", or "위키 미집계" without a count. Without
// a press it is disabled, in the same colours.
class CountPill final : public QPushButton {
  Q_OBJECT

 public:
  CountPill(const QString& label, std::optional<std::int64_t> count, std::function<void()> onPress = {},
            QWidget* parent = nullptr);
  void setCount(std::optional<std::int64_t> count);
  [[nodiscard]] static QString text(const QString& label, std::optional<std::int64_t> count);

 private:
  QString label_;
};

// The two dashboard cards: side by side from 2 × 320 × text scale + 24 on,
// stacked below, and always of one height.
class CardPair final : public QWidget {
  Q_OBJECT

 public:
  CardPair(QWidget* first, QWidget* second, QWidget* parent = nullptr);
  [[nodiscard]] bool sideBySide() const { return sideBySide_; }
  // The user's text scale: how much larger than at 96 dpi text is drawn.
  void setTextScale(double scale);
  [[nodiscard]] double textScale() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  // The height of one card at `width`: both cards take the taller one's.
  [[nodiscard]] int cardHeight(int width) const;

  QWidget* first_;
  QWidget* second_;
  bool sideBySide_ = false;
  std::optional<double> textScale_;
};
