/*
 * Draws the AI connections panel and keeps it in step with McpConnectionPanelState, which holds
 * the data and does the work. The constructor lays out the column once; refresh then empties and
 * refills the changing blocks from the state's getters whenever the state emits changed. A press
 * on a button only calls a method of the state, so what the user sees next comes from the
 * following changed signal. The one call in the opposite direction is askRevoke, handed to the
 * state as the callback that confirms a revocation. The build methods must all have run before the
 * first refresh, which uses their block pointers unchecked.
 */
#include "app/account/mcp_connection_panel_view.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/question_dialog.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/account/mcp_provider_row.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"
#include "engine/app_host.h"

namespace {

constexpr int kRingSize = 20;

// Plain char literals, so buildHelp converts them with QString::fromUtf8. It loops over both
// arrays, and a line added to either one appears without further changes.
const char* const kHelpSteps[] = {
    "1. 사용할 AI의 연결을 누르면 MCP 주소가 복사되고 설정 화면이 열립니다.",
    "2. 이름은 Quillon, 주소는 복사한 MCP 주소를 입력하고 인증은 OAuth를 선택하세요.",
    "3. Quillon 계정과 조회·문서 편집·조직 관리·작업공간 관리 권한을 확인한 뒤 승인하세요.",
};
// The last two literals have no comma between them and join into a single note, so the array holds
// three entries.
const char* const kHelpNotes[] = {
    "실제 접근 범위는 계정 역할, 선택한 조직·작업공간, AI 접근 설정과 승인한 권한으로 결정됩니다.",
    "기존 읽기 전용 연결에 권한을 추가하려면 같은 주소에서 다시 승인하세요.",
    "서비스의 요금제·로그인·조직 정책에 따라 설정 화면이 다를 수 있습니다. PC 전용 보관함은 로컬 MCP "
    "설정을 사용하세요.",
};

// Used for the MCP address and the provider's page, so the user can still select and copy them by
// hand when the buttons don't help.
QLabel* selectableLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  return plainLabel(
      text, parent,
      LabelLook().withStyle(style).withInteraction(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

// An error line that assistive technology reads out when it appears.
QLabel* errorLabel(const QString& text, QWidget* parent) {
  const AppTheme& theme = AppDesign::current();
  QLabel* label = plainLabel(text, parent, LabelLook().withStyle(theme.text.bodyMedium).withColor(ColorRole::Error));
  label->setAccessibleName(text);
  // Sent after the accessible name is set, so a screen reader that queries the label on the alert
  // finds the message. The event can live on the stack because it is delivered within the call.
  QAccessibleEvent event(label, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
  return label;
}

QLabel* iconLabel(AppIcon icon, ColorRole color, QWidget* parent) {
  auto* label = new QLabel(parent);
  setThemedPixmap(label, icon, color, AppMetrics::kIconSize);
  return label;
}

// An icon in a colour of its own that reads in both themes.
QLabel* iconLabel(AppIcon icon, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set once, since a fixed colour has nothing to follow when the theme changes.
  label->setPixmap(appIcon(icon, color, AppMetrics::kIconSize).pixmap(AppMetrics::kIconSize));
  return label;
}

// A button whose face is an icon (or a progress ring) beside its caption.
QPushButton* faceButton(const QString& caption, std::optional<AppIcon> icon, bool busy, const QString& key,
                        QWidget* parent) {
  const AppTheme& theme = AppDesign::current();
  auto* button = new QPushButton(parent);
  button->setObjectName(key);
  // The caption is a child label and the button's own text stays empty, so assistive technology
  // needs the name set here.
  button->setAccessibleName(caption);
  button->setMinimumHeight(AppMetrics::kButtonMinHeight);
  auto* face = new QHBoxLayout(button);
  face->setContentsMargins(12, 0, 12, 0);
  face->setSpacing(8);
  // Busy wins over the icon: the ring takes its place. With neither, the face is the caption
  // alone.
  if (busy) {
    face->addWidget(new ProgressRing(kRingSize, button));
  } else if (icon) {
    face->addWidget(iconLabel(*icon, ColorRole::Primary, button));
  }
  auto* text = plainLabel(caption, button,
                          LabelLook().withStyle(theme.text.labelLarge).withColor(ColorRole::Primary).withoutWrap());
  face->addWidget(text);
  // QPushButton works out its size from its own text, which is empty here, and ignores the layout
  // inside it. The width must therefore be taken from the face, after the last widget is added.
  // With an icon 20 wide and a caption 80 wide it would be 12 + 20 + 8 + 80 + 12 = 132.
  button->setMinimumWidth(face->sizeHint().width());
  return button;
}

// Empties a block that is rebuilt; one of its widgets may be the button whose
// press led here.
void clearBlock(QWidget* block) { content_views::emptyLayout(block->layout(), content_views::Removal::later); }

// A block is a stable holder whose contents come and go, which lets refresh replace widgets
// without losing their place in the column. It has a QVBoxLayout from the start, and the refresh
// methods cast to that type. The parent may be null when another widget takes the block over, as
// in buildHelp.
QWidget* newBlock(QWidget* parent, int spacing = 8) {
  auto* block = new QWidget(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return block;
}

}  // namespace

// The state is created before the body because buildAddress already reads its endpoints. It is a
// child of the panel, so Qt deletes it along with the panel's other children.
McpConnectionPanel::McpConnectionPanel(McpConnectionPanelConfig config, TextClipboard& clipboard, UrlLauncher launcher,
                                       engine::AppLifecycle* lifecycle, QWidget* parent,
                                       std::chrono::milliseconds checkLimit)
    : QWidget(parent),
      state_(new McpConnectionPanelState(
          std::move(config), clipboard, std::move(launcher),
          [this](QString clientName) { return askRevoke(std::move(clientName)); }, checkLimit, this)) {
  setObjectName(QStringLiteral("settings-mcp-panel"));
  auto* body = new QWidget();
  body_ = body;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The order of these calls is the order on screen.
  buildProviders(column);
  buildHelp(column);
  buildStatus(column);
  buildAddress(column);
  buildGrants(column);
  // Unlike the error labels inside the blocks, this one is kept for the panel's life, and
  // refreshActionError only changes its text and visibility.
  actionError_ = errorLabel(QString(), body);
  actionError_->setObjectName(QStringLiteral("settings-mcp-action-error"));
  // The column's spacing stands between it and the blocks above.
  column->addWidget(actionError_);

  AppSection::Options options;
  options.icon = AppIcon::Extension;
  auto* section = new AppSection(QStringLiteral("AI 연결"), body, true, options, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(section);
  outer->addStretch(1);
  snackBar_ = new SnackBar(this);

  connect(state_, &McpConnectionPanelState::changed, this, &McpConnectionPanel::refresh);
  connect(state_, &McpConnectionPanelState::notice, snackBar_, &SnackBar::showMessage);
  // Without a life-cycle object the panel works the same but doesn't react when the app returns to
  // the foreground.
  if (lifecycle != nullptr) {
    connect(lifecycle, &engine::AppLifecycle::stateChanged, this, [this](engine::AppLifecycleState now) {
      if (now == engine::AppLifecycleState::Resumed) {
        state_->appResumed();
      }
    });
  }
  // The blocks are still empty here; this fills them from the state as it stands, without waiting
  // for a changed signal.
  refresh();
}

// Runs while the state still exists, since QWidget deletes its children only after this body. Work
// that is still waiting can then see that the panel is gone.
McpConnectionPanel::~McpConnectionPanel() { state_->dispose(); }

QCoro::Task<bool> McpConnectionPanel::askRevoke(QString clientName) {
  // The panel can be destroyed while the question is open, and this pointer then turns null.
  const QPointer<McpConnectionPanel> self(this);
  question_dialog::Question question;
  question.title = QStringLiteral("외부 MCP 연결 해제");
  question.body = {{clientName + QStringLiteral("의 연결 권한을 해제합니다. 이 작업은 해당 외부 연결의 접근 권한을 "
                                                "서버에서 즉시 무효화합니다.")}};
  question.cancelLabel = QStringLiteral("취소");
  question.confirmLabel = QStringLiteral("연결 해제");
  question.cancelKey = QStringLiteral("settings-mcp-revoke-cancel");
  question.confirmKey = QStringLiteral("settings-mcp-revoke-confirm");
  question.dialogKey = QStringLiteral("settings-mcp-revoke-dialog");
  // An empty answer and a refusal both compare unequal to true, so only an explicit confirmation
  // lets the revocation go on. After the wait only the local guard is read, never a member,
  // because the panel may no longer exist.
  const std::optional<bool> answer = co_await question_dialog::ask(this, std::move(question));
  co_return answer == true && !self.isNull();
}

void McpConnectionPanel::buildProviders(QVBoxLayout* column) {
  // No spacing is needed, as each McpProviderRow brings a margin of 8 above and below. The parent
  // is the body widget that the column was installed on.
  providers_ = newBlock(column->parentWidget(), 0);
  column->addWidget(providers_);
}

void McpConnectionPanel::buildHelp(QVBoxLayout* column) {
  const AppTheme& theme = AppDesign::current();
  // Starts without a parent because CollapsibleSection receives it as its content below.
  auto* body = newBlock(nullptr, 6);
  for (const char* step : kHelpSteps) {
    body->layout()->addWidget(styledLabel(QString::fromUtf8(step), theme.text.bodyMedium, body));
  }
  for (const char* note : kHelpNotes) {
    body->layout()->addWidget(
        plainLabel(QString::fromUtf8(note), body,
                   LabelLook().withStyle(theme.text.bodySmall).withColor(ColorRole::OnSurfaceVariant)));
  }
  auto* help = new CollapsibleSection(QStringLiteral("연결 방법"), body, column->parentWidget());
  help->setObjectName(QStringLiteral("settings-mcp-setup-help"));
  column->addWidget(help);
  // Kept so that refresh can place the section between the rebuilt blocks in the Tab order.
  help_ = help;
}

void McpConnectionPanel::buildStatus(QVBoxLayout* column) {
  const AppTheme& theme = AppDesign::current();
  QWidget* parent = column->parentWidget();
  column->addWidget(divider(parent, ColorRole::OutlineVariant));
  column->addWidget(styledLabel(QStringLiteral("서버 상태"), theme.text.titleSmall, parent));
  // Made by hand rather than with newBlock because its contents sit side by side; refreshStatus
  // casts the layout to QHBoxLayout.
  status_ = new QWidget(parent);
  auto* row = new QHBoxLayout(status_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  column->addWidget(status_);
}

void McpConnectionPanel::buildAddress(QVBoxLayout* column) {
  const AppTheme& theme = AppDesign::current();
  QWidget* parent = column->parentWidget();
  column->addWidget(divider(parent, ColorRole::OutlineVariant));
  column->addWidget(styledLabel(QStringLiteral("연결 주소"), theme.text.titleSmall, parent));
  // This label is filled once. refreshAddress redoes only the copy button below it.
  QLabel* address = selectableLabel(state_->endpoints().address(), theme.text.bodyMedium, parent);
  address->setObjectName(QStringLiteral("settings-mcp-address"));
  column->addWidget(address);
  // Despite its name this is the block around the button; the button itself is replaced on every
  // refresh.
  copyButton_ = newBlock(parent);
  column->addWidget(copyButton_);
}

void McpConnectionPanel::buildGrants(QVBoxLayout* column) {
  const AppTheme& theme = AppDesign::current();
  QWidget* parent = column->parentWidget();
  column->addWidget(divider(parent, ColorRole::OutlineVariant));
  column->addWidget(styledLabel(QStringLiteral("승인한 연결 권한"), theme.text.titleSmall, parent));
  grants_ = newBlock(parent);
  column->addWidget(grants_);
}

void McpConnectionPanel::refresh() {
  // Must come before the blocks are emptied, since the focused control may be one of those about
  // to go. The matching restore comes last, when the replacements exist and the Tab order is set.
  focus_.remember();
  refreshProviders();
  refreshStatus();
  refreshAddress();
  refreshGrants();
  refreshActionError();
  // Made anew, the blocks' controls would come last in the Tab order, after
  // the how-to that stands between them.
  content_views::orderTabs(body_, {providers_, help_, status_, copyButton_, grants_});
  focus_.restore();
}

void McpConnectionPanel::refreshProviders() {
  const AppTheme& theme = AppDesign::current();
  clearBlock(providers_);
  auto* layout = static_cast<QVBoxLayout*>(providers_->layout());
  const auto& connecting = state_->connectingProviderId();
  const QList<McpProvider>& providers = mcpProviders();
  for (qsizetype i = 0; i < providers.size(); ++i) {
    const McpProvider& provider = providers[i];
    // The ring shows only in the row whose id is being connected, while a connect in progress
    // disables the buttons of all rows. An empty optional equals no id, so at rest no row spins
    // and each is enabled.
    auto* row = new McpProviderRow(provider, connecting == provider.id, !connecting, providers_);
    // The provider is captured by value, so the press doesn't depend on the loop's reference.
    connect(row->button(), &QPushButton::clicked, this, [this, provider] { state_->connectProvider(provider); });
    layout->addWidget(row);
    // The failure goes right under the provider it concerns. It repeats the MCP address and the
    // provider's page as selectable text, so the setup can be finished by hand even if copying or
    // opening the browser failed.
    if (state_->providerFailure() == provider && state_->providerError()) {
      auto* failure = newBlock(providers_, 4);
      failure->setObjectName(QStringLiteral("mcp-provider-error-") + provider.id);
      failure->layout()->addWidget(errorLabel(*state_->providerError(), failure));
      failure->layout()->addWidget(selectableLabel(state_->endpoints().address(), theme.text.bodySmall, failure));
      failure->layout()->addWidget(selectableLabel(provider.url.toString(), theme.text.bodySmall, failure));
      QPushButton* open = faceButton(provider.label + QStringLiteral(" 설정 직접 열기"), std::nullopt, false,
                                     QStringLiteral("mcp-open-") + provider.id, failure);
      connect(open, &QPushButton::clicked, this, [this, provider] { state_->openProvider(provider); });
      failure->layout()->addWidget(open);
      failure->layout()->setAlignment(open, Qt::AlignLeft);
      layout->addWidget(failure);
    }
    // Dividers stand only between providers: three providers get two.
    if (i + 1 < providers.size()) {
      layout->addWidget(divider(providers_, ColorRole::OutlineVariant));
    }
  }
}

void McpConnectionPanel::refreshStatus() {
  const AppTheme& theme = AppDesign::current();
  clearBlock(status_);
  auto* row = static_cast<QHBoxLayout*>(status_->layout());
  const auto& availability = state_->availability();
  QLabel* icon = nullptr;
  QString text;
  // An empty optional means the check is still running, which is a third case beside available and
  // unavailable.
  if (!availability) {
    icon = iconLabel(AppIcon::Sync, ColorRole::OnSurfaceVariant, status_);
    text = QStringLiteral("서버 상태 확인 중…");
  } else if (*availability == McpServerAvailability::available) {
    // The theme has no success colour; green says it at a glance in both.
    icon = iconLabel(AppIcon::CheckCircle, QColor(0xFF2E7D32), status_);
    text = QStringLiteral("서버 연결 가능");
  } else {
    icon = iconLabel(AppIcon::Error, ColorRole::Error, status_);
    text = QStringLiteral("서버에 연결할 수 없음");
  }
  row->addWidget(icon);
  QLabel* label = styledLabel(text, theme.text.bodyMedium, status_);
  label->setObjectName(QStringLiteral("settings-mcp-health-status"));
  // The stretch gives the text the spare width and pushes the refresh button to the far edge.
  row->addWidget(label, 1);
  auto* refresh = new QToolButton(status_);
  refresh->setObjectName(QStringLiteral("settings-mcp-refresh"));
  refresh->setIcon(appIcon(AppIcon::Refresh, ColorRole::OnSurfaceVariant));
  refresh->setAutoRaise(true);
  refresh->setMinimumSize(AppMetrics::kIconButtonMinSize, AppMetrics::kIconButtonMinSize);
  setPlainToolTip(refresh, QStringLiteral("서버 상태와 연결 권한 새로고침"));
  refresh->setAccessibleName(QStringLiteral("서버 상태와 연결 권한 새로고침"));
  // Off while a check runs, so this button can't start a second one on top of it.
  refresh->setEnabled(availability.has_value());
  connect(refresh, &QToolButton::clicked, this, [this] { state_->refresh(); });
  row->addWidget(refresh);
}

void McpConnectionPanel::refreshAddress() {
  clearBlock(copyButton_);
  const QString address = state_->endpoints().address();
  // Any copy under way counts, whichever address it is for.
  const bool copying = state_->copyingAddress().has_value();
  QPushButton* copy = faceButton(QStringLiteral("MCP 주소 복사"), AppIcon::Copy, copying,
                                 QStringLiteral("settings-mcp-copy-address"), copyButton_);
  copy->setEnabled(!copying);
  // The address is captured by value, so the press copies exactly what was current when the button
  // was made.
  connect(copy, &QPushButton::clicked, this, [this, address] { state_->copyAddress(address); });
  copyButton_->layout()->addWidget(copy);
  copyButton_->layout()->setAlignment(copy, Qt::AlignLeft);
}

void McpConnectionPanel::refreshGrants() {
  const AppTheme& theme = AppDesign::current();
  clearBlock(grants_);
  auto* layout = static_cast<QVBoxLayout*>(grants_->layout());
  // Must not be null: the state has to hold a load from the constructor's first refresh onwards.
  const std::shared_ptr<McpGrantLoad>& load = state_->grants();
  // Loading and the two failures draw their own content and return. Only a loaded result goes on
  // to the list below the switch.
  switch (load->status()) {
    case McpGrantLoad::Status::loading: {
      auto* row = new QWidget(grants_);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->addWidget(new ProgressRing(kRingSize, row));
      line->addWidget(styledLabel(QStringLiteral("연결 권한 확인 중…"), theme.text.bodyMedium, row), 1);
      layout->addWidget(row);
      return;
    }
    case McpGrantLoad::Status::accountChanged:
    case McpGrantLoad::Status::failed: {
      QLabel* error = errorLabel(
          load->status() == McpGrantLoad::Status::accountChanged
              ? QStringLiteral("계정이 변경되어 이전 연결 권한을 표시하지 않았습니다. 새로고침하세요.")
              : QStringLiteral("외부 연결 권한을 불러오지 못했습니다. 네트워크와 로그인 상태를 확인해 주세요."),
          grants_);
      error->setObjectName(QStringLiteral("settings-mcp-connections-error"));
      layout->addWidget(error);
      QPushButton* retry = faceButton(QStringLiteral("연결 권한 다시 확인"), std::nullopt, false,
                                      QStringLiteral("settings-mcp-connections-retry"), grants_);
      // Calls the same refresh of the state as the button in the status row, not a reload of its
      // own.
      connect(retry, &QPushButton::clicked, this, [this] { state_->refresh(); });
      layout->addWidget(retry);
      layout->setAlignment(retry, Qt::AlignLeft);
      return;
    }
    case McpGrantLoad::Status::loaded:
      break;
  }
  // The snapshot is set once the status is loaded, so it may be dereferenced only after the
  // switch.
  const McpGrantSnapshot& snapshot = *load->snapshot();
  if (snapshot.connections.isEmpty()) {
    QLabel* empty = styledLabel(QStringLiteral("승인한 외부 MCP 연결이 없습니다."), theme.text.bodyMedium, grants_);
    empty->setObjectName(QStringLiteral("settings-mcp-connections-empty"));
    layout->addWidget(empty);
    return;
  }
  layout->addWidget(plainLabel(snapshot.accountEmail, grants_,
                               LabelLook().withStyle(theme.text.bodySmall).withColor(ColorRole::OnSurfaceVariant)));
  const auto& revoking = state_->revokingConnectionId();
  for (qsizetype i = 0; i < snapshot.connections.size(); ++i) {
    const ConnectorConnection& grant = snapshot.connections[i];
    if (i > 0) {
      layout->addWidget(divider(grants_, ColorRole::OutlineVariant));
    }
    layout->addWidget(styledLabel(grant.clientName, theme.text.titleMedium, grants_));
    layout->addWidget(
        styledLabel(QStringLiteral("권한: ") + grant.scopes.join(QStringLiteral(", ")), theme.text.bodySmall, grants_));
    QLabel* expiry = styledLabel(QStringLiteral("만료: ") + mcp_connection::formatTimestamp(grant.expiresAt),
                                 theme.text.bodySmall, grants_);
    expiry->setObjectName(QStringLiteral("settings-mcp-connection-expiry-") + grant.id);
    layout->addWidget(expiry);
    layout->addWidget(styledLabel(QStringLiteral("연결됨: ") + mcp_connection::formatTimestamp(grant.createdAt),
                                  theme.text.bodySmall, grants_));
    // The state tracks one revocation at a time. With grants a, b and c and b being revoked, b
    // shows the ring and the progress caption, and all three buttons are disabled.
    const bool busy = revoking == grant.id;
    QPushButton* revoke =
        faceButton(busy ? QStringLiteral("연결 해제 중…") : QStringLiteral("연결 해제"), AppIcon::LinkOff, busy,
                   QStringLiteral("settings-mcp-revoke-") + grant.id, grants_);
    revoke->setEnabled(!revoking);
    // A slot can't await, so the task is started detached. It gets copies of the snapshot and the
    // grant the user saw, because a refresh may replace the load and this button while the
    // question is open.
    connect(revoke, &QPushButton::clicked, this,
            [this, snapshot, grant] { detached::start(state_->revoke(snapshot, grant)); });
    layout->addWidget(revoke);
    layout->setAlignment(revoke, Qt::AlignLeft);
  }
}

void McpConnectionPanel::refreshActionError() {
  const auto& error = state_->actionError();
  const QString text = error.value_or(QString());
  // The label outlives refreshes, so its old text tells a new error from one already announced. An
  // error "X" is read out on the first refresh and stays silent on the next ones while it remains.
  if (actionError_->text() != text && error) {
    actionError_->setText(text);
    actionError_->setAccessibleName(text);
    QAccessibleEvent event(actionError_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
  // Also empties the label when the error is gone. Otherwise the same message occurring again
  // later would match the old text and go unannounced.
  actionError_->setText(text);
  actionError_->setVisible(error.has_value());
}
