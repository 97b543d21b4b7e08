/*
 * Shows one vault's automation setting and lets the user change it, while the state object, a
 * child of the dialog, decides what may be changed and when. Clicks go into the state's load(),
 * save() and setEnabled(); the state answers with changed(), and refresh() then recomputes the
 * widgets from it. The constructor builds the body first, connects the state's signals next and
 * starts the first load last. A stored save ends in closeRequested(), which accepts the dialog.
 */
#include "app/shell/schedule_automation_dialog.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/dialog_end.h"
#include "app/ui/exact_text.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"

namespace {

constexpr int kWindowInset = 24;
constexpr int kGap = 12;
// Room for every line of the setting without scrolling.
constexpr int kMinHeight = 320;

// Qt makes push buttons in a dialog auto-default, so Enter could press one the user did not
// choose; turning it off prevents that. `key` becomes the object name, not visible text.
QPushButton* actionButton(const QString& text, const QString& key, QWidget* parent) {
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setAutoDefault(false);
  button->setMinimumHeight(AppMetrics::kButtonMinHeight);
  return button;
}

}  // namespace

ScheduleAutomationDialog::ScheduleAutomationDialog(ScheduleAutomationConfig config, QWidget* parent)
    : QDialog(parent), state_(new ScheduleAutomationDialogState(std::move(config), this)) {
  setObjectName(QStringLiteral("diary-schedule-automation-dialog"));
  setWindowTitle(QStringLiteral("MCP 일정 자동 생성"));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget();
  content->setFixedWidth(kContentWidth);
  // Must run before refresh(), which dereferences the labels and the switch created here.
  buildBody(content);
  // setWidget() takes ownership of the parentless content and switches its background filling on,
  // so the reset has to follow it.
  scroll->setWidget(content);
  // The body lies on the dialog's own surface (the scroll area would fill it).
  content->setAutoFillBackground(false);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  actions->addStretch(1);
  reload_ = actionButton(QStringLiteral("다시 불러오기"), QStringLiteral("diary-schedule-automation-reload"), this);
  close_ = actionButton(QStringLiteral("닫기"), QStringLiteral("diary-schedule-automation-close"), this);
  save_ = actionButton(QStringLiteral("저장"), QStringLiteral("diary-schedule-automation-save"), this);
  save_->setProperty("appButton", QStringLiteral("filled"));
  actions->addWidget(reload_);
  actions->addWidget(close_);
  actions->addWidget(save_);
  connect(reload_, &QPushButton::clicked, state_, &ScheduleAutomationDialogState::load);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, state_, &ScheduleAutomationDialogState::save);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kWindowInset, kWindowInset, kWindowInset, kWindowInset);
  layout->setSpacing(kGap);
  layout->addWidget(scroll, 1);
  layout->addLayout(actions);
  content_views::keyboardBody(scroll);
  // The content's width is fixed and sideways scrolling is off, so a narrower window would cut the
  // text: 480 + 2 * 24 + 12 = 540 pixels, plus the scroll bar.
  setMinimumSize(kContentWidth + 2 * kWindowInset + AppMetrics::kScrollbarThickness + kGap, kMinHeight);

  connect(state_, &ScheduleAutomationDialogState::changed, this, &ScheduleAutomationDialog::refresh);
  connect(state_, &ScheduleAutomationDialogState::closeRequested, this, &QDialog::accept);
  // load() returns without a signal when the vault is no longer current, so this direct call is
  // what gives the widgets their first state.
  refresh();
  state_->load();
}

QCoro::Task<void> ScheduleAutomationDialog::openAndWait(QWidget* parent, ScheduleAutomationConfig config) {
  // The result is dropped below: callers learn that the dialog ended, not whether something was
  // saved.
  auto* dialog = new ScheduleAutomationDialog(std::move(config), parent);
  (void)co_await dialog_end::openAndWait(dialog);
}

void ScheduleAutomationDialog::buildBody(QWidget* content) {
  const AppTheme& theme = AppDesign::current();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGap);
  column->addWidget(styledLabel(state_->config().workspaceName, theme.text.titleSmall, content));
  column->addWidget(
      styledLabel(QStringLiteral("MCP로 새로 등록한 문서·파일에 적용합니다."), theme.text.bodyMedium, content));
  warning_ = styledLabel(QStringLiteral("끄면 대기 중인 자동 생성 작업도 취소됩니다."), theme.text.bodyMedium, content);
  warning_->setObjectName(QStringLiteral("diary-schedule-automation-warning"));
  column->addWidget(warning_);
  busy_ = busyBar(content, QStringLiteral("diary-schedule-automation-loading"));
  column->addWidget(busy_);
  saved_ = styledLabel(QString(), theme.text.bodyMedium, content);
  saved_->setObjectName(QStringLiteral("diary-schedule-automation-saved"));
  column->addWidget(saved_);
  toggle_ = new QCheckBox(QStringLiteral("사용"), content);
  toggle_->setObjectName(QStringLiteral("diary-schedule-automation-toggle"));
  // toggled also fires for setChecked(), hence the signal blocker in refresh().
  connect(toggle_, &QCheckBox::toggled, state_, &ScheduleAutomationDialogState::setEnabled);
  column->addWidget(toggle_);
  readOnly_ = styledLabel(QStringLiteral("읽기 전용 · 소유자만 변경 가능"), theme.text.bodySmall, content);
  readOnly_->setObjectName(QStringLiteral("diary-schedule-automation-read-only"));
  setLabelColor(readOnly_, ColorRole::OnSurfaceVariant);
  column->addWidget(readOnly_);
  error_ = styledLabel(QString(), theme.text.bodyMedium, content);
  error_->setObjectName(QStringLiteral("diary-schedule-automation-error"));
  setLabelColor(error_, ColorRole::Error);
  column->addWidget(error_);
  column->addStretch(1);
}

void ScheduleAutomationDialog::refresh() {
  const ScheduleAutomationDialogState& state = *state_;
  const bool current = state.current();
  warning_->setVisible(state.warnsOfCancelling());
  busy_->setVisible(state.loading());
  // A failed first load leaves enabled() empty, so the switch stays hidden and the error shows
  // with the reload button; a failed reload keeps the earlier values, which show again.
  const bool known = !state.loading() && state.enabled().has_value();
  saved_->setVisible(known);
  toggle_->setVisible(known);
  readOnly_->setVisible(known && !state.canEdit());
  if (state.savedEnabled()) {
    saved_->setText(QStringLiteral("현재 저장된 설정: ") +
                    (*state.savedEnabled() ? QStringLiteral("켜짐") : QStringLiteral("꺼짐")));
  }
  {
    // The switch shows the draft; moving it is the user's, not this refresh's.
    const QSignalBlocker blocker(toggle_);
    toggle_->setChecked(state.enabled().value_or(false));
  }
  toggle_->setEnabled(state.canToggle());

  // The old text is kept to announce an error once, not on each refresh. A retry that fails with
  // the same words is still announced, because load() and save() clear the error and emit
  // changed() first.
  const QString previousError = error_->text();
  error_->setText(state.error().value_or(QString()));
  error_->setVisible(state.error().has_value());
  error_->setAccessibleName(error_->text());
  if (state.error() && error_->text() != previousError && QAccessible::isActive()) {
    QAccessibleEvent event(error_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }

  // The dialog opens with the keyboard on "닫기", the one control while the
  // first load runs; the switch, the first control, takes it once it shows.
  if (!placedFirstFocus_ && known) {
    // Set even when the focus stays put, so later refreshes leave the keyboard where the user
    // moved it.
    placedFirstFocus_ = true;
    if (toggle_->isEnabled() && (focusWidget() == nullptr || focusWidget() == close_)) {
      toggle_->setFocus(Qt::OtherFocusReason);
    }
  }

  reload_->setVisible(state.error().has_value());
  reload_->setEnabled(state.canReload());
  // Closing stays possible during a load or save; their coroutines check that the state still
  // exists.
  close_->setEnabled(true);
  save_->setVisible(state.canEdit());
  save_->setText(state.saving() ? QStringLiteral("저장 중…") : QStringLiteral("저장"));
  save_->setEnabled(state.canSave());
  // recheckCurrent() changes no field and just emits changed(), so a switch to another vault
  // reaches the controls through this refresh.
  if (!current) {
    toggle_->setEnabled(false);
    reload_->setEnabled(false);
    save_->setEnabled(false);
  }
}
