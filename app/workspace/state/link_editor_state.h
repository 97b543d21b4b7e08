#pragma once

#include <cstdint>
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

// "원문", "맥락", "실현", "첨부"; other relations as they are.
[[nodiscard]] QString editorRelationLabel(const QString& relation);
// Unit, ":", id, ":" and the revision when it is at least 1, else "null".
[[nodiscard]] QString editorLinkKey(const Json& link);

}  // namespace diary_workspace

// The direct links of a record being edited, without their widgets: names are
// looked up one at a time, and the whole list goes back to the host after every
// add, change and removal. Nothing here writes to the vault.
class LinkEditorState final : public QObject {
  Q_OBJECT

 public:
  using OnChanged = std::function<void(const Json& links)>;

  // `links` and `memberships` are JSON lists.
  LinkEditorState(std::shared_ptr<DiaryApi> api, const Json& links, const Json& memberships, bool allowWikiLinks,
                  OnChanged onChanged, QObject* parent = nullptr);

  // The three relations the menu offers.
  [[nodiscard]] static const QStringList& relations();
  // The units the record search offers for a relation; empty for other relations.
  [[nodiscard]] static QStringList unitsFor(const QString& relation);

  [[nodiscard]] const Json& links() const { return links_; }
  [[nodiscard]] const Json& memberships() const { return memberships_; }
  [[nodiscard]] bool allowWikiLinks() const { return allowWikiLinks_; }
  [[nodiscard]] const QString& relation() const { return relation_; }
  [[nodiscard]] const std::optional<EditorChoice>& selected() const { return selected_; }
  [[nodiscard]] std::optional<int> editingIndex() const { return editingIndex_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] bool pinRevision() const { return pinRevision_; }
  [[nodiscard]] bool requiresRevision() const { return relation_ == u"origin"; }
  [[nodiscard]] std::optional<QString> name(const QString& identity) const;
  [[nodiscard]] std::optional<QString> nameError(const QString& identity) const;

  // File links and items that are no link object are shown but never changed,
  // removed or looked up.
  [[nodiscard]] bool isReadOnly(int index) const;
  // Adding needs a selection and one of the three relations.
  [[nodiscard]] bool canAdd() const;

  // What the rows, the pick button and the switch show.
  [[nodiscard]] QString heading() const;
  [[nodiscard]] QString linkTitle(int index) const;
  [[nodiscard]] QStringList linkSubtitles(int index) const;
  [[nodiscard]] QString membershipTitle(int index) const;
  [[nodiscard]] QStringList membershipSubtitles(int index) const;
  [[nodiscard]] QString pickText() const;
  [[nodiscard]] QString pinSubtitle() const;

  // The picker's units for a pick: a wiki search, else the relation's units.
  [[nodiscard]] QStringList pickerUnits(bool wikiOnly) const;
  // Takes the picker's answer.
  void choose(const EditorChoice& choice, bool wikiOnly);
  void setRelation(const QString& relation);
  void setPinRevision(bool on);
  void add();
  void edit(int index);
  void remove(int index);
  void clearSelection();

  // The host's list changed under the editor: take copies and look names up again.
  void setLinks(const Json& links);
  // Looks names up, one link after another; a newer run stops this one. Never throws.
  QCoro::Task<void> loadNames();

 signals:
  void changed();

 private:
  void report();
  void startNames();

  std::shared_ptr<DiaryApi> api_;
  Json links_;
  Json memberships_;
  bool allowWikiLinks_;
  OnChanged onChanged_;

  QHash<QString, QString> names_;
  QHash<QString, QString> nameErrors_;
  QString relation_ = QStringLiteral("context");
  std::optional<EditorChoice> selected_;
  std::optional<int> editingIndex_;
  std::optional<QString> error_;
  bool pinRevision_ = false;
  std::uint64_t namesGeneration_ = 0;
};
