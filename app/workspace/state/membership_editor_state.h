#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/state/editor_choice.h"

class DiaryApi;

namespace diary_workspace {

// Kind, ":" and target id.
[[nodiscard]] QString editorMembershipKey(const Json& membership);

}  // namespace diary_workspace

// The classification memberships of a wiki entry being edited, without their
// widgets. Target labels are read once, axis after axis; the whole list goes
// back to the entry editor after every add, change and removal.
class MembershipEditorState final : public QObject {
  Q_OBJECT

 public:
  using OnChanged = std::function<void(const Json& memberships)>;
  static constexpr int kLabelPageSize = 100;

  // `memberships` is a JSON list.
  MembershipEditorState(std::shared_ptr<DiaryApi> api, const Json& memberships, OnChanged onChanged,
                        QObject* parent = nullptr);

  // The five kinds, in the menu's order.
  [[nodiscard]] static const QStringList& kinds();
  [[nodiscard]] static bool hasRole(const QString& kind);

  [[nodiscard]] const Json& memberships() const { return memberships_; }
  [[nodiscard]] const QString& kind() const { return kind_; }
  [[nodiscard]] const QString& role() const { return role_; }
  [[nodiscard]] const std::optional<EditorChoice>& selected() const { return selected_; }
  [[nodiscard]] std::optional<int> editingIndex() const { return editingIndex_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] std::optional<QString> label(const QString& identity) const;
  [[nodiscard]] std::optional<QString> axisError(const QString& axis) const;

  // A membership of a kind outside the five, or an item that is no object, is
  // kept and shown but never looked up or changed.
  [[nodiscard]] bool isReadOnly(int index) const;

  [[nodiscard]] QString rowTitle(int index) const;
  [[nodiscard]] QStringList rowSubtitles(int index) const;
  [[nodiscard]] QString pickText() const;

  // Takes the picker's answer.
  void choose(const EditorChoice& choice);
  void setKind(const QString& kind);
  void setRole(const QString& role) { role_ = role; }
  void add();
  void edit(int index);
  void remove(int index);
  void clearSelection();

  // Reads the labels of every axis the memberships use. Never throws.
  QCoro::Task<void> loadNames();

 signals:
  void changed();

 private:
  std::shared_ptr<DiaryApi> api_;
  Json memberships_;
  OnChanged onChanged_;

  QHash<QString, QString> names_;
  QHash<QString, QString> nameErrors_;
  QString kind_ = QStringLiteral("person");
  QString role_;
  std::optional<EditorChoice> selected_;
  std::optional<int> editingIndex_;
  std::optional<QString> error_;
};
