/*
 * Lays out the settings page and keeps its widgets in step with the page state. Rows are built
 * once; each change signal from the state or the shell leads to a refresh that takes a new model
 * and writes it into the existing rows. The writing prompt and the vault details sit in slots of
 * their own, whose content is replaced only when what they show has changed, so drafts and
 * expanded details survive ordinary refreshes. Taps go back to the page state, with asynchronous
 * actions started detached.
 */
#include "app/shell/diary_settings_page_view.h"

#include <utility>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/focus_return.h"
#include "app/ui/progress_ring.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_controls.h"
#include "app/account/workspace_writing_prompt_editor_view.h"
#include "app/shell/diary_app_state.h"

DiarySettingsPage::DiarySettingsPage(DiarySettingsPageState* state, ThemeMode mode,
                                     std::function<void(ThemeMode)> onThemeChanged, QWidget* parent)
    : QWidget(parent), state_(state), onThemeChanged_(std::move(onThemeChanged)) {
  setObjectName(QStringLiteral("diary-settings-page"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kBlockGap);
  column->addWidget(buildHelp());
  column->addWidget(buildLook(mode));
  column->addWidget(buildAccount());
  column->addWidget(buildAi());
  column->addWidget(buildData());
  column->addWidget(buildVault());
  column->addStretch(1);
  // Both signals are needed: the state reports its own backup marks, the shell the vault and
  // account. The rows must all exist by now, since refresh() writes to them without checking.
  connect(state_, &DiarySettingsPageState::changed, this, &DiarySettingsPage::refresh);
  if (DiaryAppState* shell = state_->shell()) {
    connect(shell, &DiaryAppState::changed, this, &DiarySettingsPage::refresh);
  }
  refresh();
}

void DiarySettingsPage::setThemeMode(ThemeMode mode) { selector_->setMode(mode); }

DiarySettingsPage::Row DiarySettingsPage::makeRow(const RowSetup& setup, QWidget* parent) {
  const TextTheme& text = AppDesign::current().text;
  Row row;
  row.title = styledLabel(setup.title, text.titleSmall);
  // The subtitle label is made for every row and hidden, so applyRow() can show a reason later
  // without rebuilding the tile.
  row.subtitle = styledLabel(QString(), text.bodySmall);
  row.subtitle->hide();
  AppPanelListTile::Options options;
  options.subtitle = row.subtitle;
  options.key = setup.key;
  options.onTap = setup.onTap;
  if (setup.icon) {
    options.leading = new AppIconBox(*setup.icon, AppMetrics::kIconSize);
  }
  // Only rows set up with progress get a trailing ring, so `trailing` may be used on those rows
  // alone.
  if (setup.withProgress) {
    row.trailing = new ProgressRing(kProgressSize);
    row.trailing->setObjectName(setup.key + QStringLiteral("-progress"));
    row.trailing->hide();
    options.trailing = row.trailing;
  }
  row.tile = new AppPanelListTile(row.title, false, false, true, options, parent);
  row.tile->setAccessibleName(setup.title);
  return row;
}

void DiarySettingsPage::applyRow(const Row& row, const DiarySettingsRow& model) {
  row.tile->setEnabled(model.enabled);
  row.subtitle->setText(model.subtitle.value_or(QString()));
  row.subtitle->setVisible(model.subtitle.has_value());
}

QWidget* DiarySettingsPage::section(const QString& title, const QList<QWidget*>& rows) {
  auto* body = new QWidget();
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kRowGap);
  for (QWidget* row : rows) {
    // Adding a row to the layout moves it from its first parent to the section's body, which owns
    // it from then on.
    layout->addWidget(row);
  }
  return new AppSection(title, body, false, this);
}

QWidget* DiarySettingsPage::buildHelp() {
  tutorial_ = makeRow({QStringLiteral("diary-settings-tutorial"), QStringLiteral("사용 안내"), AppIcon::Help,
                       [this] { state_->openTutorial(); }},
                      this);
  return section(QStringLiteral("도움말"), {tutorial_.tile});
}

QWidget* DiarySettingsPage::buildLook(ThemeMode mode) {
  // This row has no tap action and is not kept as a member, because refresh() has nothing to
  // update in it. It serves as the heading of the selector below.
  const Row theme = makeRow({QStringLiteral("diary-settings-theme"), QStringLiteral("테마")}, this);
  selector_ = new ThemeModeSelector(
      mode,
      [this](ThemeMode chosen) {
        if (onThemeChanged_) {
          onThemeChanged_(chosen);
        }
      },
      this);
  reader_ = makeRow({QStringLiteral("diary-settings-reader"), QStringLiteral("읽기 설정"), std::nullopt,
                     [this] { state_->openReaderSettings(); }},
                    this);
  return section(QStringLiteral("화면"), {theme.tile, selector_, reader_.tile});
}

QWidget* DiarySettingsPage::buildAccount() {
  account_ = makeRow({QStringLiteral("diary-settings-account"), QStringLiteral("계정"), std::nullopt,
                      [this] { state_->openAccount(); }},
                     this);
  return account_.tile;
}

QWidget* DiarySettingsPage::buildAi() {
  // The title is left empty because it depends on the kind of vault; refresh() sets both the
  // visible text and the accessible name.
  mcp_ = makeRow({QStringLiteral("diary-settings-mcp"), QString(), std::nullopt,
                  [this] { detached::start(state_->configureMcp()); }},
                 this);
  // An empty holder fixes the place between the two rows, so refreshWritingPrompt() can swap its
  // content without disturbing the section's order.
  auto* prompt = new QWidget(this);
  promptSlot_ = new QVBoxLayout(prompt);
  promptSlot_->setContentsMargins(0, 0, 0, 0);
  automation_ =
      makeRow({QStringLiteral("diary-settings-schedule-automation"), QStringLiteral("MCP 일정 자동 생성"), std::nullopt,
               [this] {
                 // The predicate of the page as last built, not of the tap.
                 detached::start(state_->openScheduleAutomation(automationCurrent_));
               }},
              this);
  return section(QStringLiteral("AI 연결"), {mcp_.tile, prompt, automation_.tile});
}

QWidget* DiarySettingsPage::buildData() {
  // The backup is passed as a function, not as a task, because a QCoro task starts running when it
  // is created and the focus has to be noted before that.
  export_ = makeRow({QStringLiteral("diary-settings-export"), QStringLiteral("백업 내보내기"), std::nullopt,
                     [this] { startBackup([state = state_] { return state->exportBundle(); }); }, true},
                    this);
  import_ = makeRow({QStringLiteral("diary-settings-import"), QStringLiteral("백업 가져오기"), std::nullopt,
                     [this] { startBackup([state = state_] { return state->importBundle(); }); }, true},
                    this);
  return section(QStringLiteral("데이터 관리"), {export_.tile, import_.tile});
}

void DiarySettingsPage::startBackup(std::function<QCoro::Task<void>()> start) {
  detached::start(keepingTheKeyboard(this, std::move(start)));
}

QCoro::Task<void> DiarySettingsPage::keepingTheKeyboard(QPointer<DiarySettingsPage> page,
                                                        std::function<QCoro::Task<void>()> start) {
  // The row is disabled while its backup runs, and Qt hands the focus on to
  // the next control before the file dialog opens and notes where it came
  // from: the row takes the keyboard back once the backup is over, unless
  // the user has gone on to another screen meanwhile.
  const focus_return::Opener opener = focus_return::remember();
  // Runs up to its first suspension right here, which can already disable the tapped row. That is
  // why the opener is remembered on the line before.
  auto running = start();
  co_await std::move(running);
  QWidget* focus = QApplication::focusWidget();
  // The page may have been destroyed during the wait, hence the guarded pointer. No focus at all,
  // or focus still inside the page, means the user has not moved elsewhere; in any other case the
  // focus is left alone.
  if (page && (focus == nullptr || page->isAncestorOf(focus))) {
    focus_return::giveBack(opener);
  }
}

QWidget* DiarySettingsPage::buildVault() {
  auto* vault = new QWidget(this);
  vaultSlot_ = new QVBoxLayout(vault);
  vaultSlot_->setContentsMargins(0, 0, 0, 0);
  return section(QStringLiteral("보관함 정보"), {vault});
}

// Safe to repeat at every signal: plain rows are overwritten in place, and the two slot functions
// decide for themselves whether to rebuild.
void DiarySettingsPage::refresh() {
  const DiarySettingsModel model = state_->model();
  applyRow(tutorial_, model.tutorial);
  applyRow(reader_, model.reader);
  applyRow(account_, model.account);
  mcp_.title->setText(model.mcpTitle);
  mcp_.tile->setAccessibleName(model.mcpTitle);
  applyRow(mcp_, model.mcp);
  applyRow(automation_, model.scheduleAutomation);
  // Replaced at each refresh, so a tap carries the vault the page was last drawn for. If the shell
  // has moved on since, openScheduleAutomation() finds the predicate false and opens nothing.
  automationCurrent_ = state_->scheduleAutomationCurrent();
  applyRow(export_, model.exportBundle);
  applyRow(import_, model.importBundle);
  export_.trailing->setVisible(model.exportBusy);
  import_.trailing->setVisible(model.importBusy);
  refreshWritingPrompt(model);
  refreshVault(model);
}

void DiarySettingsPage::refreshWritingPrompt(const DiarySettingsModel& model) {
  // The key names the vault, account and open it was made for; the same key
  // keeps the editor and its draft.
  const QString shown = model.writingPromptKey.value_or(model.writingPromptUnavailable);
  // Testing for content first makes the initial call build something whatever the text. After
  // that, moving from one unavailable reason to another also counts as a change and rebuilds the
  // row.
  if (promptContent_ && promptShown_ == shown) {
    // Whether the vault is still current rests on more than the key (the page
    // shown, the account's check): the editor asks again.
    if (editor_) {
      editor_->refresh();
    }
    return;
  }
  promptShown_ = shown;
  if (promptContent_) {
    promptSlot_->removeWidget(promptContent_);
    // Deletion waits for the event loop, so a refresh set off from within the old content does not
    // destroy it while its own code is still running.
    promptContent_->deleteLater();
  }
  // Cleared before the choice below, so that with the plain row in place a later refresh does not
  // call into the discarded editor.
  editor_ = nullptr;
  // writingPromptConfig() throws without an account, so it is called only when the model has a
  // key, which requires a verified account that owns the vault.
  if (model.writingPromptKey) {
    editor_ = new WorkspaceWritingPromptEditor(state_->writingPromptConfig(), this);
    editor_->setObjectName(*model.writingPromptKey);
    promptContent_ = editor_;
  } else {
    const Row row =
        makeRow({QStringLiteral("diary-writing-prompt-unavailable"), QStringLiteral("문서 작성 지침")}, this);
    // Enabled is passed as true although the row has no tap action, so that its reason is not
    // drawn as disabled text.
    applyRow(row, {true, model.writingPromptUnavailable});
    promptContent_ = row.tile;
  }
  promptSlot_->addWidget(promptContent_);
}

void DiarySettingsPage::refreshVault(const DiarySettingsModel& model) {
  // An unchanged vault keeps its widgets, and with them the state of the details section and any
  // selected ID text. A change of name, ID or kind rebuilds the whole block, as does going between
  // open and not open.
  if (vaultContent_ && vaultShown_ == model.vault) {
    return;
  }
  vaultShown_ = model.vault;
  if (vaultContent_) {
    vaultSlot_->removeWidget(vaultContent_);
    vaultContent_->deleteLater();
  }
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kRowGap);
  if (!model.vault) {
    layout->addWidget(
        makeRow({QStringLiteral("diary-settings-vault"), QStringLiteral("보관함을 여는 중…")}, content).tile);
  } else {
    const DiarySettingsModel::Vault& vault = *model.vault;
    const Row row =
        makeRow({QStringLiteral("diary-settings-vault"), vault.name, vault.server ? AppIcon::Cloud : AppIcon::Computer},
                content);
    applyRow(row, {true, vault.server ? QStringLiteral("서버에 보관") : QStringLiteral("이 기기에 보관")});
    layout->addWidget(row.tile);
    QLabel* id = styledLabel(QStringLiteral("보관함 ID: ") + vault.id, AppDesign::current().text.bodySmall);
    id->setObjectName(QStringLiteral("diary-settings-vault-id"));
    // The ID can be selected by mouse or keyboard so that it can be copied.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* details = new CollapsibleSection(QStringLiteral("기술 정보"), id, content);
    details->setObjectName(QStringLiteral("diary-settings-vault-details"));
    layout->addWidget(details);
  }
  vaultContent_ = content;
  vaultSlot_->addWidget(content);
}
