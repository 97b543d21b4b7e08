/*
 * Declares a dialog that edits an event form and keeps the widgets that refresh() fills, shows or
 * hides.
 */
#pragma once

#include <memory>

#include "app/workspace/views/editor_dialog_frame.h"

class DiaryApi;
class EventEditorForm;
class QComboBox;
class QWidget;

// The event editor dialog over its form.
class EventEditorDialog final : public EditorDialogFrame {
  Q_OBJECT

 public:
  // Takes the form over.
  EventEditorDialog(std::shared_ptr<DiaryApi> api, EventEditorForm* form, QWidget* parent);

  [[nodiscard]] EventEditorForm& form() const { return *form_; }

 private:
  void refresh();

  EventEditorForm* form_;
  QComboBox* timeKind_ = nullptr;
  QComboBox* summaryKind_ = nullptr;
  // Shown by time kind: the date alone, the start alone, or start and end together.
  QWidget* dateField_ = nullptr;
  QWidget* startField_ = nullptr;
  QWidget* endField_ = nullptr;
};
