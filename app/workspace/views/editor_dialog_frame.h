#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "app/workspace/state/record_editor_form.h"

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace editor_widgets {
class FormHold;
}  // namespace editor_widgets

// The frame of the entry, event and schedule editor dialogs: a scrolling form
// of a fixed width, the failure text under it in the error colour, and "취소"
// and "저장". While a save runs the dialog cannot be dismissed, so the
// callback's answer always reaches the form.
class EditorDialogFrame : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFormWidth = 700;

  void reject() override;
  // Opening, the form takes no more of the screen's height than leaves the
  // whole dialog on the screen.
  void setVisible(bool visible) override;

 protected:
  EditorDialogFrame(RecordEditorForm* form, const QString& saveKey, QWidget* parent);

  [[nodiscard]] QVBoxLayout* formLayout() const { return formLayout_; }
  // A labelled one-line field under the given key.
  QLineEdit* addLineField(QVBoxLayout* layout, const QString& label, const QString& key);
  // A labelled multi-line plain-text field between the given visible line counts.
  QPlainTextEdit* addTextField(QVBoxLayout* layout, const QString& label, const QString& key, int minLines,
                               int maxLines);
  QComboBox* addChoiceField(QVBoxLayout* layout, const QString& label, const QString& key);
  // Refreshes the failure text and the buttons from the form.
  void refreshFrame();

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Sets the form's least height for the screen the dialog opens on.
  void fitFormToScreen();
  // The first text field of the form: it has the caret when the dialog opens.
  void noteField(QWidget* field);
  // True when the open editor holds nothing unsaved, or the user, asked,
  // lets what it holds go.
  QCoro::Task<bool> letUnsavedEditsGo();

  QPointer<QWidget> firstField_;
  QPointer<RecordEditorForm> form_;
  QVBoxLayout* formLayout_ = nullptr;
  QWidget* scroll_ = nullptr;
  // Keeps the form from edits while a save runs.
  editor_widgets::FormHold* hold_ = nullptr;
  QLabel* failure_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

namespace editor_widgets {

// Fills a drop-down with the choices (value as item data) and shows `current`.
void fillChoices(QComboBox* box, const QList<RecordEditorForm::Choice>& choices, const QString& current);

// A label in the theme's error colour.
QLabel* errorLabel(QWidget* parent = nullptr);

}  // namespace editor_widgets
