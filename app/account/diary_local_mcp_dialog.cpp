/*
 * Lets the user choose what AI apps may do with the current vault, run a localhost HTTP connection
 * on a chosen port and copy the connection settings. The dialog decides little itself: clicks and
 * typing go to the state object, whose changed signal runs refresh(), and that rewrites the
 * widgets from the state and its controller. The constructor therefore builds the sections first,
 * then connects the signals, opens the state and refreshes. Closing goes through the state too,
 * which can put askDiscard() to the user before it emits closeRequested.
 */
#include "app/account/diary_local_mcp_dialog.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/app_type.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/content_views.h"
#include "app/ui/exact_text.h"
#include "app/ui/feedback_line.h"
#include "app/ui/flow_layout.h"
#include "app/ui/line_field.h"
#include "app/ui/outside_click.h"
#include "app/ui/question_dialog.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"
#include "app/ui/thin_bars.h"
#include "app/ui/window_fit.h"

namespace {

// The dialog's margin around its body and buttons.
constexpr int kWindowInset = 16;
// The gap the dialog keeps to the edges of the window it opens over.
constexpr int kWindowMargin = 16;
// Between the stdio configuration and the edge of its box.
constexpr int kStdioPadding = 12;

// Shows a feedback item, or hides the line without one.
void showFeedback(FeedbackLine* line, const std::optional<DiaryLocalMcpFeedback>& feedback) {
  if (feedback) {
    line->showFeedback(feedback->error, feedback->message);
  } else {
    line->clearFeedback();
  }
}

QPushButton* iconButton(const QString& text, AppIcon icon, const QString& key, QWidget* parent) {
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setIcon(appIcon(icon, ColorRole::Primary));
  return button;
}

}  // namespace

// The state is made before any widget because the builders read from it, such as the workspace
// name and the port text. It gets askDiscard() as a callback, so it can ask the user without
// knowing about the dialog.
DiaryLocalMcpDialog::DiaryLocalMcpDialog(DiaryLocalMcpDialogConfig config, TextClipboard& clipboard, QWidget* parent)
    : QDialog(parent),
      state_(new DiaryLocalMcpDialogState(
          std::move(config), clipboard, [this] { return askDiscard(); }, this)) {
  setWindowTitle(QStringLiteral("현재 보관함 AI 접근"));
  setObjectName(QStringLiteral("diary-local-mcp-dialog"));
  // Through reject(): a dirty port asks first, a port save refuses.
  outside_click::letDismiss(this);

  auto* content = new QWidget();
  content->setFixedWidth(kBodyWidth);
  auto* body = new QVBoxLayout(content);
  // The builders append to the same layout, so the order of these calls is the order on screen.
  // They also set the widget pointers that refresh() uses without a null check; a section left out
  // here would break it.
  buildHeader(body);
  buildPermission(body);
  body->addWidget(divider(content));
  buildHttp(body);
  body->addWidget(divider(content));
  buildStdio(body);
  buildGuide(body);
  body->addStretch();

  // The body follows its own height as parts open and close in it (the stdio
  // configuration, feedback, errors) and scrolls when that is more than the
  // window shows; its width stays fixed.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The body lies on the dialog's own surface.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);

  auto* buttons = new QDialogButtonBox(this);
  close_ = buttons->addButton(QStringLiteral("닫기"), QDialogButtonBox::RejectRole);
  close_->setObjectName(QStringLiteral("diary-local-mcp-close"));
  // A push button in a dialog is autoDefault unless told otherwise and takes Enter while focused.
  // This one gives that up, so Enter does not close the dialog through it.
  close_->setAutoDefault(false);
  // The button does not close the dialog itself: the state may first ask about an unsaved port,
  // and the dialog ends when closeRequested arrives.
  connect(close_, &QPushButton::clicked, this, [this] { detached::start(state_->requestClose()); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kWindowInset, kWindowInset, kWindowInset, kWindowInset);
  layout->addWidget(scroll, 1);
  layout->addWidget(buttons);
  content_views::keyboardBody(scroll);
  // The body has a fixed width and no horizontal scroll bar, so a narrower dialog would cut it off
  // with no way to reach the rest. The insets take 32 of the 56 added here.
  setMinimumWidth(kBodyWidth + 2 * kWindowInset + 24);
  // As tall as its whole body, as far as the window leaves room for; the body
  // scrolls through the rest.
  window_fit::follow(this, [scroll](QWidget* dialog, QSize window) {
    // The frame, where the window system draws one, counts too.
    const QSize frame = dialog->frameGeometry().size() - dialog->size();
    // The margin counts on both sides: a window of 1000 by 700 leaves 968 by 668 for a dialog
    // without a frame.
    const QSize room = window - QSize(kWindowMargin, kWindowMargin) * 2 - frame;
    QWidget* body = scroll->widget();
    body->ensurePolished();
    // Swaps the scroll area's own size hint, which does not follow the full body, for the body's
    // real height at its fixed width. With a dialog hint of 500, a scroll hint of 420 and a body
    // of 700, the dialog wants 780.
    const int wanted =
        dialog->sizeHint().height() - scroll->sizeHint().height() + body->layout()->totalHeightForWidth(kBodyWidth);
    // The maximum is kept from falling below the minimum size when the window is very small.
    dialog->setMaximumSize(room.expandedTo(dialog->minimumSize()));
    // A wanted height of 780 in a room of 668 becomes 668, and the body scrolls through the
    // remainder.
    dialog->resize(QSize(dialog->sizeHint().width(), wanted).boundedTo(room));
  });

  connect(state_, &DiaryLocalMcpDialogState::changed, this, &DiaryLocalMcpDialog::refresh);
  connect(state_, &DiaryLocalMcpDialogState::portFocusRequested, this,
          [this] { port_->setFocus(Qt::OtherFocusReason); });
  // Calls done() and not reject(): reject() would consult the state again about a close it has
  // just granted.
  connect(state_, &DiaryLocalMcpDialogState::closeRequested, this, [this] { done(Rejected); });
  // Opened after the signals are connected, so a change made while opening reaches refresh(). The
  // call after it fills the widgets even if opening emits nothing.
  state_->open();
  refresh();
}

DiaryLocalMcpDialog::~DiaryLocalMcpDialog() = default;

// Escape and the window's close button arrive here through QDialog. When the state does not allow
// dismissal, this returns with the dialog still open and the request running on its own; a later
// closeRequested ends it.
void DiaryLocalMcpDialog::reject() {
  if (state_->allowsDismissal()) {
    done(Rejected);
    return;
  }
  detached::start(state_->requestClose());
}

QCoro::Task<bool> DiaryLocalMcpDialog::askDiscard() {
  // The dialog can be destroyed while the question is open, so the guard is checked after the wait
  // and no member is touched from there on.
  const QPointer<DiaryLocalMcpDialog> self(this);
  question_dialog::Question question;
  question.title = QStringLiteral("포트 변경을 버릴까요?");
  question.body = {
      {QStringLiteral("입력한 포트는 아직 저장되지 않았습니다. AI 권한 변경은 이미 적용되어 유지됩니다.")}};
  question.cancelLabel = QStringLiteral("계속 편집");
  question.confirmLabel = QStringLiteral("변경 버리기");
  question.cancelKey = QStringLiteral("diary-local-mcp-continue-editing");
  question.confirmKey = QStringLiteral("diary-local-mcp-discard-port");
  question.confirmFilled = false;
  const std::optional<bool> answer = co_await question_dialog::ask(this, std::move(question));
  // True only for the confirming button. A dismissed question gives none, which does not equal
  // true, so the typed port is kept just as with the cancelling button.
  co_return answer == true && !self.isNull();
}

void DiaryLocalMcpDialog::buildHeader(QVBoxLayout* body) {
  const TextTheme& text = AppDesign::current().text;
  // The layout was constructed on the content widget, so this returns that widget. The other
  // builders find the parent for their widgets the same way.
  QWidget* parent = body->parentWidget();
  body->addWidget(styledLabel(state_->config().workspaceName, text.titleMedium, parent));
  body->addWidget(styledLabel(QStringLiteral("이 PC"), text.bodySmall, parent));
}

void DiaryLocalMcpDialog::buildPermission(QVBoxLayout* body) {
  const TextTheme& text = AppDesign::current().text;
  QWidget* parent = body->parentWidget();
  body->addWidget(styledLabel(QStringLiteral("AI 권한"), text.titleSmall, parent));
  // The group is exclusive: checking one choice clears the one checked before. refresh() relies on
  // this.
  permissions_ = new QButtonGroup(this);
  for (const auto& [value, label] : kMcpPermissionChoices) {
    auto* choice = new QRadioButton(exact_text::buttonText(QString::fromUtf8(label)), parent);
    choice->setObjectName(QStringLiteral("diary-local-mcp-permission-") + QLatin1String(value));
    // Carries the permission value on the button itself, where both the click handler and
    // refresh() read it, so neither depends on the label or on the order of the choices.
    choice->setProperty("permission", QString::fromLatin1(value));
    permissions_->addButton(choice);
    permissionChoices_.push_back(choice);
    body->addWidget(choice);
    // Listens to clicked, which setChecked() does not emit. With toggled, refresh() would start a
    // permission change merely by showing the current one.
    connect(choice, &QRadioButton::clicked, this, [this, choice] {
      const QString chosen = choice->property("permission").toString();
      // The selection follows the vault, not the click: refresh puts it back
      // until a change has been applied.
      refresh();
      detached::start(state_->permissionChanged(chosen));
    });
  }
  permissionBusy_ = styledLabel(QStringLiteral("권한 저장 및 연결 상태 확인 중…"), text.bodySmall, parent);
  body->addWidget(permissionBusy_);
  permissionFeedback_ = new FeedbackLine(parent);
  body->addWidget(permissionFeedback_);
}

void DiaryLocalMcpDialog::buildHttp(QVBoxLayout* body) {
  const TextTheme& text = AppDesign::current().text;
  QWidget* parent = body->parentWidget();
  body->addWidget(styledLabel(QStringLiteral("localhost HTTP"), text.titleSmall, parent));
  status_ = styledLabel(QString(), text.bodyMedium, parent);
  status_->setObjectName(QStringLiteral("diary-local-mcp-http-status"));
  body->addWidget(status_);
  endpoint_ = styledLabel(QString(), text.bodySmall, parent);
  endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body->addWidget(endpoint_);

  body->addWidget(styledLabel(QStringLiteral("HTTP 포트"), text.labelMedium, parent));
  port_ = new LineField(state_->portText(), parent);
  port_->setObjectName(QStringLiteral("diary-local-mcp-http-port"));
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  port_->setAccessibleName(QStringLiteral("HTTP 포트"));
  // textEdited reports the user's typing but not setText(), so the text that refresh() writes does
  // not come back to the state as an edit.
  connect(port_, &QLineEdit::textEdited, state_, &DiaryLocalMcpDialogState::setPortText);
  body->addWidget(port_);
  body->addWidget(styledLabel(QStringLiteral("0: 자동 선택 · 1~65535: 고정 포트"), text.bodySmall, parent));
  portError_ = styledLabel(QString(), text.bodySmall, parent);
  portError_->setObjectName(QStringLiteral("diary-local-mcp-port-error"));
  setLabelColor(portError_, ColorRole::Error);
  body->addWidget(portError_);
  portUnsaved_ = styledLabel(QStringLiteral("저장하지 않은 포트 변경"), text.bodySmall, parent);
  portUnsaved_->setObjectName(QStringLiteral("diary-local-mcp-port-unsaved"));
  body->addWidget(portUnsaved_);

  savePort_ =
      iconButton(QStringLiteral("포트 저장"), AppIcon::Save, QStringLiteral("diary-local-mcp-save-port"), parent);
  connect(savePort_, &QPushButton::clicked, this, [this] { detached::start(state_->savePort(false)); });
  body->addWidget(savePort_, 0, Qt::AlignLeft);
  portFeedback_ = new FeedbackLine(parent);
  portFeedback_->setObjectName(QStringLiteral("diary-local-mcp-port-feedback"));
  body->addWidget(portFeedback_);
  portLocked_ = styledLabel(QStringLiteral("포트를 변경하려면 HTTP를 먼저 종료하세요."), text.bodySmall, parent);
  body->addWidget(portLocked_);

  auto* actions = new QWidget(parent);
  auto* flow = new FlowLayout(8, 8, actions);
  start_ = iconButton(QStringLiteral("HTTP 시작"), AppIcon::PlayArrow, QStringLiteral("diary-local-mcp-http-start"),
                      actions);
  // Replaces the Primary icon that iconButton() gave it, since this button has the filled look and
  // needs the colour meant for content on it.
  start_->setIcon(appIcon(AppIcon::PlayArrow, ColorRole::OnPrimary));
  setButtonLook(start_, QStringLiteral("filled"));
  // Enter presses this button unless another autoDefault button has the focus; while it is
  // disabled, Enter does nothing through it.
  start_->setDefault(true);
  // Starting goes through the same savePort() as the save button, so the port in the field is
  // dealt with here too. Only the flag differs: true here, false there.
  connect(start_, &QPushButton::clicked, this, [this] { detached::start(state_->savePort(true)); });
  stop_ = iconButton(QStringLiteral("HTTP 종료"), AppIcon::Stop, QStringLiteral("diary-local-mcp-http-stop"), actions);
  connect(stop_, &QPushButton::clicked, this, [this] { detached::start(state_->stop()); });
  copyHttp_ = iconButton(QStringLiteral("HTTP 설정 복사 · 토큰 포함"), AppIcon::Copy,
                         QStringLiteral("diary-local-mcp-copy-http"), actions);
  // True asks for the HTTP settings, false for the stdio ones. The label warns of the token
  // because the copied text carries it although the dialog does not show it.
  connect(copyHttp_, &QPushButton::clicked, this, [this] { state_->copy(true); });
  flow->addWidget(start_);
  flow->addWidget(stop_);
  flow->addWidget(copyHttp_);
  body->addWidget(actions);

  body->addWidget(styledLabel(QStringLiteral("HTTP 설정에는 인증 토큰이 포함됩니다. 신뢰하는 AI 앱에만 붙여 넣으세요."),
                              text.bodySmall, parent));
  disabledHint_ = styledLabel(QStringLiteral("HTTP를 시작하려면 먼저 읽기 또는 읽기와 수정 권한을 허용하세요."),
                              text.bodySmall, parent);
  body->addWidget(disabledHint_);
  preparing_ = styledLabel(QStringLiteral("설치된 MCP 런타임 확인 중…"), text.bodySmall, parent);
  body->addWidget(preparing_);
  error_ = new FeedbackLine(parent);
  error_->setObjectName(QStringLiteral("diary-local-mcp-error"));
  body->addWidget(error_);
  retryPrepare_ = new QPushButton(QStringLiteral("런타임 다시 확인"), parent);
  retryPrepare_->setFlat(true);
  connect(retryPrepare_, &QPushButton::clicked, state_, &DiaryLocalMcpDialogState::retryPrepare);
  body->addWidget(retryPrepare_, 0, Qt::AlignLeft);
  httpFeedback_ = new FeedbackLine(parent);
  httpFeedback_->setObjectName(QStringLiteral("diary-local-mcp-feedback"));
  body->addWidget(httpFeedback_);
}

void DiaryLocalMcpDialog::buildStdio(QVBoxLayout* body) {
  const TextTheme& text = AppDesign::current().text;
  QWidget* parent = body->parentWidget();
  auto* inner = new QWidget(parent);
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(styledLabel(QStringLiteral("같은 PC의 AI 앱에 아래 설정을 등록하세요. AI 앱이 설치된 Node와 MCP를 "
                                               "실행하며, 선택한 AI 권한이 매 요청에 적용됩니다."),
                                text.bodySmall, inner));
  // Starts empty; refresh() fills it and shows its box once the state has a configuration to show.
  stdioConfiguration_ = styledLabel(QString(), text.bodySmall, inner);
  stdioConfiguration_->setObjectName(QStringLiteral("diary-local-mcp-stdio-config"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The system's fixed font brings its own size, so it takes the size of the small body text to
  // match the lines around it.
  mono.setPointSizeF(text.bodySmall.font().pointSizeF());
  stdioConfiguration_->setFont(mono);
  stdioConfiguration_->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kCodeType));
  stdioConfiguration_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The kit's shaded card, rounded, in the theme in effect.
  stdioBox_ = new AppPanel(stdioConfiguration_, QMargins(kStdioPadding, kStdioPadding, kStdioPadding, kStdioPadding),
                           QMargins(), inner);
  stdioBox_->setRole(ColorRole::SurfaceContainerHighest);
  layout->addWidget(stdioBox_);
  copyStdio_ =
      iconButton(QStringLiteral("stdio 설정 복사"), AppIcon::Copy, QStringLiteral("diary-local-mcp-copy-stdio"), inner);
  connect(copyStdio_, &QPushButton::clicked, this, [this] { state_->copy(false); });
  layout->addWidget(copyStdio_, 0, Qt::AlignLeft);
  stdioFeedback_ = new FeedbackLine(inner);
  stdioFeedback_->setObjectName(QStringLiteral("diary-local-mcp-stdio-feedback"));
  layout->addWidget(stdioFeedback_);

  stdioSection_ = new CollapsibleSection(QStringLiteral("stdio 연결 설정"), inner, parent);
  stdioSection_->setObjectName(QStringLiteral("diary-local-mcp-stdio-section"));
  stdioSection_->toggle()->setObjectName(QStringLiteral("diary-local-mcp-stdio-toggle"));
  // Expanding only informs the state. Whether the configuration and its copy button appear is
  // settled in refresh() by shownStdioConfiguration().
  connect(stdioSection_, &CollapsibleSection::expandedChanged, state_, &DiaryLocalMcpDialogState::setStdioExpanded);
  body->addWidget(stdioSection_);
}

// Fixed text that depends on no state, so no pointer is kept and refresh() leaves this section
// alone.
void DiaryLocalMcpDialog::buildGuide(QVBoxLayout* body) {
  const TextTheme& text = AppDesign::current().text;
  QWidget* parent = body->parentWidget();
  auto* inner = new QWidget(parent);
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(
      styledLabel(QStringLiteral("HTTP는 이 앱이 열려 있는 동안 이 PC의 127.0.0.1에서만 접속할 수 있습니다. "
                                 "보관함 변경·AI 허용 해제·앱 종료 시 연결을 종료합니다. 이 창만 닫으면 "
                                 "HTTP는 유지됩니다. AI 앱이 실행한 stdio 프로세스는 앱 창을 닫아도 유지될 수 "
                                 "있습니다."),
                  text.bodySmall, inner));
  layout->addWidget(
      styledLabel(QStringLiteral("자동 포트는 다시 시작하면 주소가 바뀔 수 있고, 인증 토큰은 매번 바뀝니다. "
                                 "포트를 고정해도 다시 시작한 뒤에는 연결 설정을 다시 복사하세요. 토큰은 "
                                 "화면에 표시하거나 저장하지 않으며, 복사 버튼을 눌렀을 때만 클립보드로 "
                                 "전달합니다."),
                  text.bodySmall, inner));
  body->addWidget(new CollapsibleSection(QStringLiteral("연결 유지와 인증 토큰 안내"), inner, parent));
}

// Rewrites the widgets from the state each time and not just what changed, so it can run at any
// moment after the sections are built. The controller may be null, and what is read from it then
// counts as absent.
void DiaryLocalMcpDialog::refresh() {
  const DiaryLocalMcpDialogState& s = *state_;
  const DiaryLocalMcpController* controller = s.controller();

  for (QRadioButton* choice : permissionChoices_) {
    // An exclusive group ignores setChecked(false) on its checked button; that one clears when the
    // matching choice is checked. Either order of the two within the loop ends with the state's
    // permission selected.
    choice->setChecked(choice->property("permission").toString() == s.permission());
    choice->setEnabled(s.permissionChoicesEnabled());
  }
  permissionBusy_->setVisible(s.isChangingPermission());
  showFeedback(permissionFeedback_, s.permissionFeedback());

  const QString statusText = QStringLiteral("상태: ") + s.statusLabel();
  // Limits the accessibility event to real changes. Otherwise a refresh for something else, such
  // as a digit typed in the port field, would announce an unchanged status again.
  if (status_->text() != statusText) {
    status_->setText(statusText);
    QAccessibleEvent event(status_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  const std::optional<QString> endpoint = controller ? controller->endpoint() : std::nullopt;
  endpoint_->setVisible(endpoint.has_value());
  endpoint_->setText(endpoint.value_or(QString()));

  // setText() moves the cursor to the end and drops the undo history. Someone inserting a digit in
  // the middle of "8080" would lose their place if the same text were written back.
  if (port_->text() != s.portText()) {
    port_->setText(s.portText());
  }
  port_->setEnabled(s.portEditable());
  portError_->setVisible(s.portError().has_value());
  // Emptied as well as hidden when there is no error, so an old message does not stay in the
  // label.
  portError_->setText(s.portError().value_or(QString()));
  portUnsaved_->setVisible(s.portDirty());
  savePort_->setEnabled(s.portEditable());
  savePort_->setText(s.isSavingPort() ? QStringLiteral("포트 저장 중…") : QStringLiteral("포트 저장"));
  showFeedback(portFeedback_, s.portFeedback());
  portLocked_->setVisible(s.showsPortLockedHint());

  start_->setEnabled(s.startEnabled());
  stop_->setEnabled(s.stopEnabled());
  copyHttp_->setEnabled(s.copyHttpEnabled());
  disabledHint_->setVisible(s.permission() == QStringLiteral("disabled"));
  preparing_->setVisible(controller && controller->isPreparing());
  std::optional<DiaryLocalMcpFeedback> error;
  // This error belongs to the controller and comes as bare text, so it is wrapped as a feedback
  // item marked as an error to use the same showFeedback() as the others.
  if (controller && controller->error()) {
    error = DiaryLocalMcpFeedback{true, *controller->error()};
  }
  showFeedback(error_, error);
  retryPrepare_->setVisible(s.showsRetryPrepare());
  showFeedback(httpFeedback_, s.httpFeedback());

  const std::optional<QString> stdio = s.shownStdioConfiguration();
  // The box is hidden along with its text, or an empty shaded card would remain. The copy button
  // shares this condition, but whether it can be pressed is a separate answer from the state.
  stdioBox_->setVisible(stdio.has_value());
  copyStdio_->setVisible(stdio.has_value());
  stdioConfiguration_->setText(stdio.value_or(QString()));
  copyStdio_->setEnabled(s.copyStdioEnabled());
  showFeedback(stdioFeedback_, s.stdioFeedback());

  // Follows the state on each refresh, so a close that is refused for a while also shows on the
  // button.
  close_->setEnabled(s.closeEnabled());
}
