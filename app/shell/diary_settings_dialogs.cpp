/*
 * Opens the settings page's dialogs over the app window and turns each into a task that finishes
 * once its dialog has ended. The permission dialog is built here, one radio row per listed choice,
 * and its result travels back as an optional that stays empty on dismissal. The local access and
 * schedule automation dialogs take a configuration and report nothing but their end. If the window
 * is already gone, nothing opens and the task finishes at once.
 */
#include "app/shell/diary_settings_dialogs.h"

#include <memory>
#include <utility>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/dialog_end.h"
#include "app/ui/exact_text.h"
#include "app/ui/text_label.h"
#include "app/account/diary_local_mcp_dialog.h"
#include "app/shell/diary_app_state.h"
#include "app/shell/schedule_automation_dialog.h"
#include "app/shell/system_clipboard.h"

namespace {

const QString kTitle = QStringLiteral("현재 보관함 AI 접근");

// The desktop's clipboard holds nothing of its own, so every dialog may share one.
TextClipboard& clipboard() {
  static SystemClipboard shared;
  return shared;
}

}  // namespace

McpPermissionDialog::McpPermissionDialog(std::optional<QString> selected, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("diary-mcp-permission-dialog"));
  setWindowTitle(kTitle);
  setMinimumWidth(kWidth);
  auto* layout = new QVBoxLayout(this);
  // The title and the choices grow the dialog with their lines and scroll
  // only past what the screen can hold, so a large text size never hides one.
  const content_views::ScrollingColumn body = content_views::dialogBody(this);
  QLabel* title = styledLabel(kTitle, AppDesign::current().text.titleLarge, body.column);
  markAsHeading(title);
  body.layout->addWidget(title);
  auto* group = new QButtonGroup(this);
  for (const auto& [value, label] : kMcpPermissionChoices) {
    const QString permission = QString::fromLatin1(value);
    auto* row = new QRadioButton(exact_text::buttonText(QString::fromUtf8(label)), body.column);
    row->setObjectName(QStringLiteral("diary-mcp-permission-") + permission);
    // An empty `selected` equals no permission, so every row starts unchecked; a value outside the
    // listed choices has the same effect.
    row->setChecked(selected == permission);
    group->addButton(row);
    body.layout->addWidget(row);
    connect(row, &QRadioButton::clicked, this, [this, permission, selected] {
      // Clicking the row that is already selected records nothing and leaves the dialog open. For
      // another row the choice is stored before accept(), because the accepted handler in
      // chooseMcpPermission() reads it during that call.
      if (selected != permission) {
        choice_ = permission;
        accept();
      }
    });
  }
  body.layout->addStretch();
  layout->addWidget(body.area, 1);
  // With no permission selected no row may show as chosen.
  group->setExclusive(selected.has_value());
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("diary-mcp-permission-cancel"));
  // Qt makes push buttons in a dialog auto-default, so Enter pressed on a radio row could
  // otherwise trigger the cancel button.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
}

DiarySettingsDialogHost::DiarySettingsDialogHost(QWidget* parent, DiaryAppState* shell)
    : parent_(parent), shell_(shell) {}

QCoro::Task<std::optional<QString>> DiarySettingsDialogHost::chooseMcpPermission(std::optional<QString> selected) {
  if (!parent_) {
    co_return std::nullopt;
  }
  auto* dialog = new McpPermissionDialog(std::move(selected), parent_);
  std::optional<QString> choice;
  // The reference to `choice` stays valid because the coroutine frame is suspended until the
  // dialog ends. Copying the value inside the handler means nothing after the wait has to touch
  // the dialog.
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &choice] { choice = dialog->choice(); });
  co_await dialog_end::openAndWait(dialog);
  co_return choice;
}

QCoro::Task<void> DiarySettingsDialogHost::showLocalMcp(DiaryLocalMcpDialogConfig config) {
  if (!parent_) {
    co_return;
  }
  auto* dialog = new DiaryLocalMcpDialog(std::move(config), clipboard(), parent_);
  co_await dialog_end::openAndWait(dialog);
}

QCoro::Task<void> DiarySettingsDialogHost::showScheduleAutomation(ScheduleAutomationConfig config) {
  if (!parent_) {
    co_return;
  }
  auto* dialog = new ScheduleAutomationDialog(std::move(config), parent_);
  if (shell_) {
    // With the dialog as context object, the connection ends together with it. Without a shell the
    // dialog still opens, just without these rechecks.
    QObject::connect(shell_, &DiaryAppState::changed, dialog, [dialog] { dialog->state()->recheckCurrent(); });
  }
  co_await dialog_end::openAndWait(dialog);
}
