#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/workspace/model/diary_server_draft.h"

class DiaryWorkspaceState;
class ElidedText;
class QLabel;
class QVBoxLayout;

// The "서버 초안" section: one row per server draft of the open server vault,
// with retry, edit and discard. Empty and of no size for a local vault or
// without drafts. Rebuilt only when the list itself changes.
class DiaryDraftsSection final : public QWidget {
  Q_OBJECT

 public:
  explicit DiaryDraftsSection(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();

 private:
  // The controls of one row, in the order Tab reaches them.
  enum class Control { row, retry, edit, discard };
  struct Row {
    QPointer<QWidget> tile;
    QPointer<QWidget> retry;
    QPointer<QWidget> edit;
    QPointer<QWidget> discard;
    [[nodiscard]] QWidget* control(Control which) const;
  };
  // Where the keyboard was in the list: a row of `drafts_` and its control.
  struct Place {
    std::size_t index = 0;
    Control control = Control::row;
  };

  void rebuild();
  QWidget* buildRow(const DiaryServerDraft& draft);
  [[nodiscard]] std::optional<Place> keyboardPlace() const;
  void keepKeyboard(const Place& place, const std::vector<DiaryServerDraft>& before);

  DiaryWorkspaceState* state_;
  QVBoxLayout* layout_;
  bool shown_ = false;
  std::vector<DiaryServerDraft> drafts_;
  std::vector<Row> rows_;
};

// The face of draft-only mode: the vault's last known name, a banner with
// "다시 연결", the last shown date and the drafts section, nothing else.
class DiaryDraftOnlyView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBodyWidth = 720;

  explicit DiaryDraftOnlyView(DiaryWorkspaceState* state, QWidget* parent = nullptr);

  void refresh();

 private:
  DiaryWorkspaceState* state_;
  ElidedText* title_;
  QLabel* dateLine_;
  DiaryDraftsSection* drafts_;
};
