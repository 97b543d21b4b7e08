#pragma once

#include <memory>

#include "app/workspace/views/editor_dialog_frame.h"

class DiaryApi;
class ScheduleEditorForm;
class QComboBox;

// The schedule editor dialog over its form.
class ScheduleEditorDialog final : public EditorDialogFrame {
  Q_OBJECT

 public:
  // Takes the form over.
  ScheduleEditorDialog(std::shared_ptr<DiaryApi> api, ScheduleEditorForm* form, QWidget* parent);

  [[nodiscard]] ScheduleEditorForm& form() const { return *form_; }

 private:
  void refresh();

  ScheduleEditorForm* form_;
  QComboBox* status_ = nullptr;
  QComboBox* precision_ = nullptr;
};
