/*
 * Declares a dialog that edits an entry form: the build methods create the fields once, refresh()
 * updates those that depend on the form's state, and two coroutines insert into the body.
 */
#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/workspace/views/editor_dialog_frame.h"

class DiaryApi;
class EntryEditorForm;
class LinkEditorView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QHBoxLayout;
class DocumentFontSizeControl;
class QWidget;

// The entry editor dialog over its form.
class EntryEditorDialog final : public EditorDialogFrame {
  Q_OBJECT

 public:
  // Takes the form over.
  EntryEditorDialog(std::shared_ptr<DiaryApi> api, EntryEditorForm* form, QWidget* parent);

  [[nodiscard]] EntryEditorForm& form() const { return *form_; }

 private:
  void buildTitle();
  void buildTools();
  void buildBody();
  void buildDetails();
  void refresh();
  void showFontSize();
  QCoro::Task<void> insertLink();
  QCoro::Task<void> insertTemplate();

  std::shared_ptr<DiaryApi> api_;
  EntryEditorForm* form_;
  // Made only for the kind "reference", null otherwise.
  QPushButton* template_ = nullptr;
  QPushButton* insertLink_ = nullptr;
  QHBoxLayout* tools_ = nullptr;
  DocumentFontSizeControl* fontSize_ = nullptr;
  // The size fontSize_ was built with; showFontSize() compares it to see whether a new control is
  // needed.
  double shownFontSize_ = 0;
  QPlainTextEdit* body_ = nullptr;
  // Null unless the entry is a wiki, like the goal widgets below.
  QComboBox* targetKind_ = nullptr;
  QLabel* goalNotice_ = nullptr;
  QCheckBox* goal_ = nullptr;
  QWidget* goalFields_ = nullptr;
  QComboBox* goalStatus_ = nullptr;
  LinkEditorView* links_ = nullptr;
};
