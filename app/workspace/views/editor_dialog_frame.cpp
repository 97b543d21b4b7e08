#include "app/workspace/views/editor_dialog_frame.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/eliding_combo_box.h"
#include "app/ui/exact_text.h"
#include "app/ui/field_lines.h"
#include "app/ui/field_tabs.h"
#include "app/workspace/state/record_editor_form.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"
#include "app/ui/question_dialog.h"
#include "app/workspace/state/open_editors.h"

namespace {

constexpr int kFieldSpacing = 12;
// Tall enough for the form's first fields; the rest scrolls. Less on a
// screen too short for the dialog at this height.
constexpr int kFormViewportHeight = 520;
// What the form keeps once the dialog is open, giving up the rest to a
// failure text of several lines under it.
constexpr int kFormLeastViewportHeight = 160;

}  // namespace

namespace editor_widgets {

// Holds the form while its save runs: the save sends the form as it stood at
// the press, so an edit made before the answer would be lost when the
// dialog closes. No key, click, paste, drop, input method's text or wheel
// reaches a field or control of the form then; Tab and Shift+Tab still walk
// it, the wheel scrolls it, and its scroll bars scroll. Watches the whole
// application while held, so that rows made anew meanwhile are held too.
class FormHold final : public QObject {
 public:
  FormHold(QWidget* form, QObject* parent) : QObject(parent), form_(form) {}

  void hold(bool on) {
    if (on == held_) {
      return;
    }
    held_ = on;
    if (on) {
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType() || !inForm(static_cast<QWidget*>(watched))) {
      return QObject::eventFilter(watched, event);
    }
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab =
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !key->modifiers().testFlag(Qt::AltModifier);
        if (!tab) {
          return true;
        }
        if (keepsTab(widget)) {
          // A field that would type the tab: the keyboard leaves it instead.
          if (event->type() == QEvent::KeyPress) {
            field_tabs::leave(widget, key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier));
          }
          return true;
        }
        // Ctrl+Tab walks only out of a multi-line field.
        return key->modifiers().testFlag(Qt::ControlModifier);
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return qobject_cast<QScrollBar*>(widget) == nullptr;
      case QEvent::Wheel:
        if (qobject_cast<QScrollBar*>(widget) != nullptr) {
          break;
        }
        // Left unaccepted, the notch goes on up to the form's scroll area.
        event->ignore();
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        event->ignore();
        return true;
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
        return true;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  [[nodiscard]] bool inForm(const QWidget* widget) const {
    return form_ != nullptr && (widget == form_ || form_->isAncestorOf(widget));
  }

  // A multi-line field that takes Tab as a character.
  static bool keepsTab(const QWidget* widget) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
      return !plain->tabChangesFocus() && !plain->isReadOnly();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
      return !rich->tabChangesFocus() && !rich->isReadOnly();
    }
    return false;
  }

  QPointer<QWidget> form_;
  bool held_ = false;
};

void fillChoices(QComboBox* box, const QList<RecordEditorForm::Choice>& choices, const QString& current) {
  const QSignalBlocker blocker(box);
  box->clear();
  for (const RecordEditorForm::Choice& choice : choices) {
    box->addItem(choice.label, choice.value);
  }
  box->setCurrentIndex(std::max(0, box->findData(current)));
}

QLabel* errorLabel(QWidget* parent) {
  QLabel* label = plainLabel(QString(), parent);
  setTextRole(label, ColorRole::Error);
  label->hide();
  return label;
}

}  // namespace editor_widgets

EditorDialogFrame::EditorDialogFrame(RecordEditorForm* form, const QString& saveKey, QWidget* parent)
    : QDialog(parent), form_(form) {
  form->setParent(this);
  setModal(true);
  auto* outer = new QVBoxLayout(this);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes through the fields, which the area scrolls into view; the area
  // itself would be a stop that shows nothing.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The form takes the dialog's surface, in either brightness.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#editorForm { background: transparent; }"));
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("editorForm"));
  content->setFixedWidth(kFormWidth);
  auto* contentLayout = new QVBoxLayout(content);
  formLayout_ = new QVBoxLayout();
  formLayout_->setSpacing(kFieldSpacing);
  contentLayout->addLayout(formLayout_);
  contentLayout->addStretch();
  scroll->setWidget(content);
  hold_ = new editor_widgets::FormHold(content, this);
  scroll->setMinimumSize(kFormWidth + 24, kFormViewportHeight);
  outer->addWidget(scroll);
  scroll_ = scroll;
  // Under the scrolling form, so that the answer shows wherever the form is scrolled.
  failure_ = editor_widgets::errorLabel(this);
  outer->addWidget(failure_);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  cancel_ = new QPushButton(QStringLiteral("취소"), this);
  save_ = new QPushButton(QStringLiteral("저장"), this);
  save_->setObjectName(saveKey);
  save_->setProperty("appButton", QStringLiteral("filled"));
  save_->setDefault(true);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);

  connect(cancel_, &QPushButton::clicked, this, &EditorDialogFrame::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (form_) {
      detached::start(form_->save());
    }
  });
  connect(form, &RecordEditorForm::changed, this, &EditorDialogFrame::refreshFrame);
  connect(form, &RecordEditorForm::closeRequested, this, &EditorDialogFrame::accept);
  // Closing the window asks before what the user typed here is lost.
  open_editors::add(this, [this] { return letUnsavedEditsGo(); });
}

QLineEdit* EditorDialogFrame::addLineField(QVBoxLayout* layout, const QString& label, const QString& key) {
  layout->addWidget(plainLabel(label));
  auto* field = new LineField();
  field->setObjectName(key);
  // These fields show stored text, which may be longer than a line field's
  // default limit.
  exact_text::keepWhole(field);
  layout->addWidget(field);
  noteField(field);
  return field;
}

QPlainTextEdit* EditorDialogFrame::addTextField(QVBoxLayout* layout, const QString& label, const QString& key,
                                                int minLines, int maxLines) {
  layout->addWidget(plainLabel(label));
  auto* field = new QPlainTextEdit();
  field->setObjectName(key);
  field_lines::fit(field, minLines, maxLines);
  layout->addWidget(field);
  noteField(field);
  return field;
}

QComboBox* EditorDialogFrame::addChoiceField(QVBoxLayout* layout, const QString& label, const QString& key) {
  layout->addWidget(plainLabel(label));
  // A stored value outside the choices is shown as it stands, however long.
  auto* box = new ElidingComboBox();
  box->setObjectName(key);
  layout->addWidget(box);
  return box;
}

void EditorDialogFrame::noteField(QWidget* field) {
  if (!firstField_) {
    firstField_ = field;
  }
}

void EditorDialogFrame::setVisible(bool visible) {
  // Only where the dialog takes its size from its layout as it shows.
  if (visible && !isVisible() && !testAttribute(Qt::WA_Resized)) {
    fitFormToScreen();
  }
  QDialog::setVisible(visible);
}

void EditorDialogFrame::fitFormToScreen() {
  // The dialog opens over its parent's window, on that window's screen.
  const QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : this;
  const QScreen* screen = over->screen();
  if (screen == nullptr) {
    return;
  }
  // The dialog's own frame is known only once it shows: the window it opens
  // over has the same.
  const int frame = over->isVisible() ? over->frameGeometry().height() - over->geometry().height() : 0;
  ensurePolished();
  scroll_->setMinimumHeight(kFormViewportHeight);
  const int rest = layout()->totalMinimumSize().height() - kFormViewportHeight;
  const int room = screen->availableGeometry().height() - frame - rest;
  scroll_->setMinimumHeight(std::clamp(room, kFormLeastViewportHeight, kFormViewportHeight));
}

void EditorDialogFrame::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (form_) {
    form_->noteOpened();
  }
  // The dialog has taken its size from the form's full height; from now on
  // the form gives up height to the failure text, so that none covers it.
  scroll_->setMinimumHeight(kFormLeastViewportHeight);
  if (firstField_ && firstField_->isEnabled()) {
    firstField_->setFocus(Qt::OtherFocusReason);
  }
}

QCoro::Task<bool> EditorDialogFrame::letUnsavedEditsGo() {
  if (!isVisible() || !form_ || !form_->holdsUnsavedEdits()) {
    co_return true;
  }
  question_dialog::Question question;
  question.title = QStringLiteral("저장하지 않은 내용을 버릴까요?");
  question.body = {{QStringLiteral(
      "편집 중인 기록에 아직 저장되지 않은 내용이 있습니다. 지금 창을 닫으면 입력한 내용이 사라질 수 있습니다.")}};
  question.cancelLabel = QStringLiteral("취소");
  question.confirmLabel = QStringLiteral("버리고 닫기");
  question.cancelKey = QStringLiteral("diary-editor-discard-cancel");
  question.confirmKey = QStringLiteral("diary-editor-discard-confirm");
  question.dialogKey = QStringLiteral("diary-editor-discard");
  // Yes only leaves the edit behind: both buttons plain, Enter keeps it.
  question.confirmFilled = false;
  // Dismissed, or gone with the editor: the window stays.
  const std::optional<bool> answer = co_await question_dialog::ask(this, std::move(question));
  co_return answer == true;
}

void EditorDialogFrame::refreshFrame() {
  if (!form_) {
    return;
  }
  const std::optional<QString>& failure = form_->failureText();
  failure_->setText(failure.value_or(QString()));
  failure_->setVisible(failure.has_value());
  const bool saving = form_->saving();
  hold_->hold(saving);
  cancel_->setEnabled(!saving);
  save_->setEnabled(!saving);
  save_->setText(saving ? QStringLiteral("저장 중…") : QStringLiteral("저장"));
}

void EditorDialogFrame::reject() {
  if (form_ && form_->saving()) {
    return;  // Escape, the close button and "취소" wait for the answer
  }
  QDialog::reject();
}

void EditorDialogFrame::closeEvent(QCloseEvent* event) {
  if (form_ && form_->saving()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
