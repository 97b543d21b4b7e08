#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"

class DiaryRecord;

// What the entry, event and schedule editors share without their widgets: the
// failure text under the form, the save in flight, and handing the record map
// to the workspace's save callback. The callback answers nothing when the
// record was written (or kept as a draft) and a text to show otherwise.
class RecordEditorForm : public QObject {
  Q_OBJECT

 public:
  using OnSave = std::function<QCoro::Task<std::optional<QString>>(Json record)>;

  // One choice of a drop-down: the value written and the label shown.
  struct Choice {
    QString value;
    QString label;
    friend bool operator==(const Choice&, const Choice&) = default;
  };

  [[nodiscard]] const std::optional<QString>& failureText() const { return failureText_; }
  [[nodiscard]] bool saving() const { return saving_; }
  // Whether closing now would lose something: the record map differs from
  // the one the form showed when it opened, or a save runs.
  [[nodiscard]] bool holdsUnsavedEdits() const;
  // Keeps the record map the form shows as it opens; once.
  void noteOpened();
  [[nodiscard]] const Json& links() const { return linkList_; }

  // The first failing check's message, or none.
  [[nodiscard]] virtual std::optional<QString> validate() const = 0;
  // The record map handed to the save callback.
  [[nodiscard]] virtual Json recordMap() const = 0;

  // The link editor's list after each of its changes.
  void setLinks(const Json& links) { linkList_ = links; }

  // Checks the form and, when it passes, hands the record map to the callback.
  // Emits closeRequested when the callback answers nothing; otherwise the
  // answer becomes the failure text and every field stays as typed.
  QCoro::Task<void> save();

  // A stored value outside a drop-down's choices stays current until another
  // is picked: it leads the list, shown as it is.
  [[nodiscard]] static QList<Choice> choicesWith(const QList<Choice>& choices, const QString& current);

 signals:
  void changed();
  void closeRequested();

 protected:
  RecordEditorForm(OnSave onSave, QObject* parent);

  void setFailureText(std::optional<QString> text);

  // The stored member as it is, or `absent` when the record has none (or there
  // is no record): members a form does not show are written back unchanged.
  [[nodiscard]] static Json stored(const std::optional<DiaryRecord>& existing, std::string_view key, Json absent);
  // Copies of the items of a stored list; [] when it is no list.
  [[nodiscard]] static Json storedItems(const std::optional<DiaryRecord>& existing, std::string_view key);

  Json linkList_ = Json::array();

 private:
  OnSave onSave_;
  std::optional<Json> opened_;
  std::optional<QString> failureText_;
  bool saving_ = false;
};
