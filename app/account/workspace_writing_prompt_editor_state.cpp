/*
 * Loads, edits and saves one vault's writing prompt in coroutines that may resume after the vault,
 * the service or the object itself has gone. setConfig() starts load(). accept() takes a prompt
 * from the service as both loaded text and draft, so the two start equal, and setDraft() moves
 * them apart. load() and save() raise generation_ before they wait, and their answers count only
 * while that number stands. reload() asks about a dirty draft, then goes through load().
 */
#include "app/account/workspace_writing_prompt_editor_state.h"

#include <QPointer>

#include "app/common/detached.h"
#include "app/access/service/remote_login_service.h"
#include "app/access/service/remote_sync_exception.h"

namespace {

// The limit counts bytes, not characters: a Hangul syllable takes 3, so 5461 of them make 16383
// bytes and fit, while 5462 make 16386 and do not.
int utf8Length(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

}  // namespace

WorkspaceWritingPromptEditorState::WorkspaceWritingPromptEditorState(Confirm confirm, QObject* parent)
    : QObject(parent), confirm_(std::move(confirm)) {}

WorkspaceWritingPromptEditorState::~WorkspaceWritingPromptEditorState() { ++generation_; }

void WorkspaceWritingPromptEditorState::setConfig(Config config) {
  // Both flags compare with the old configuration, so they are worked out before config_ is
  // overwritten.
  const bool first = !config_.service;
  const bool moved = config.service != config_.service || config.workspaceId != config_.workspaceId;
  config_ = std::move(config);
  // With the same service and vault only the name or the predicate can differ: the draft and a
  // request under way stay.
  if (!first && !moved) {
    emit changed();
    return;
  }
  // Answers still awaited for the former vault stop matching here, even if load() returns at once.
  ++generation_;
  loaded_.reset();
  draft_.clear();
  byteCount_ = 0;
  loading_ = true;
  saving_ = false;
  conflict_ = false;
  errorText_.reset();
  successText_.reset();
  emit draftReplaced();
  emit changed();
  detached::start(load());
}

bool WorkspaceWritingPromptEditorState::dirty() const { return loaded_ && draft_ != loaded_->prompt; }

// A missing predicate counts as not current, since calling an empty std::function throws.
bool WorkspaceWritingPromptEditorState::isCurrentVault() const { return config_.isCurrent && config_.isCurrent(); }

bool WorkspaceWritingPromptEditorState::canEdit() const {
  return loaded_ && loaded_->canEdit && !loading_ && !saving_ && isCurrentVault();
}

bool WorkspaceWritingPromptEditorState::canSave() const { return canEdit() && dirty() && !overLimit() && !conflict_; }

bool WorkspaceWritingPromptEditorState::canReload() const { return !loading_ && !saving_ && isCurrentVault(); }

bool WorkspaceWritingPromptEditorState::canClear() const { return canEdit() && !draft_.isEmpty(); }

// The raw pointer can be compared because the waiting coroutine holds its own shared_ptr: no new
// service can take that address meanwhile.
bool WorkspaceWritingPromptEditorState::current(int generation, const RemoteLoginService* service,
                                                const QString& workspaceId) const {
  return generation_ == generation && config_.service.get() == service && config_.workspaceId == workspaceId &&
         isCurrentVault();
}

void WorkspaceWritingPromptEditorState::accept(const WorkspaceWritingPrompt& prompt) {
  loaded_ = prompt;
  // Set before the signal, so that setDraft() finds the field's echo equal and ignores it; the
  // bytes are therefore counted here.
  draft_ = prompt.prompt;
  byteCount_ = utf8Length(draft_);
  conflict_ = false;
  emit draftReplaced();
}

void WorkspaceWritingPromptEditorState::setDraft(const QString& text) {
  // The field reports the text it was given back as an edit: not one.
  if (text == draft_) {
    return;
  }
  draft_ = text;
  byteCount_ = utf8Length(draft_);
  successText_.reset();
  // A conflict's text survives edits, as saving stays blocked until a prompt is accepted again.
  if (!conflict_) {
    errorText_.reset();
  }
  emit changed();
}

void WorkspaceWritingPromptEditorState::clearDraft() {
  if (!canEdit()) {
    return;
  }
  setDraft(QString());
  // changed() alone does not refill the field; this signal does.
  emit draftReplaced();
}

QCoro::Task<void> WorkspaceWritingPromptEditorState::load() {
  if (!isCurrentVault() || !config_.service) {
    co_return;
  }
  const QPointer<WorkspaceWritingPromptEditorState> self(this);
  const std::shared_ptr<RemoteLoginService> service = config_.service;
  const QString workspaceId = config_.workspaceId;
  const int generation = ++generation_;
  loading_ = true;
  errorText_.reset();
  successText_.reset();
  emit changed();
  std::optional<WorkspaceWritingPrompt> prompt;
  QString failure;
  try {
    prompt = co_await service->getWritingPrompt(workspaceId);
  } catch (...) {
    failure = detached::textOf(std::current_exception());
  }
  // self comes first, as current() reads members of an object that may be gone.
  if (!self || !current(generation, service.get(), workspaceId)) {
    co_return;
  }
  loading_ = false;
  if (prompt) {
    accept(*prompt);
  } else {
    // loaded_ and the draft are left as they were, so a failed reload loses no text.
    errorText_ = QStringLiteral("지침을 불러오지 못했습니다. ") + failure;
  }
  emit changed();
}

QCoro::Task<void> WorkspaceWritingPromptEditorState::save() {
  if (!canSave()) {
    co_return;
  }
  const QPointer<WorkspaceWritingPromptEditorState> self(this);
  const std::shared_ptr<RemoteLoginService> service = config_.service;
  const QString workspaceId = config_.workspaceId;
  const QString text = draft_;
  const qint64 revision = loaded_->revision;
  const int generation = ++generation_;
  saving_ = true;
  errorText_.reset();
  successText_.reset();
  emit changed();
  std::optional<WorkspaceWritingPrompt> saved;
  std::exception_ptr failure;
  try {
    saved = co_await service->saveWritingPrompt(workspaceId, revision, text);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !current(generation, service.get(), workspaceId)) {
    co_return;
  }
  saving_ = false;
  if (saved) {
    accept(*saved);
    successText_ = QStringLiteral("서버에 저장했습니다.");
  } else {
    bool stale = false;
    try {
      // Thrown again to learn its type: only a RemoteSyncException with 409, HTTP's Conflict
      // status, marks the draft as stale.
      std::rethrow_exception(failure);
    } catch (const RemoteSyncException& e) {
      stale = e.statusCode() == 409;
    } catch (...) {
    }
    conflict_ = stale;
    errorText_ = stale ? QStringLiteral(
                             "다른 사용자가 지침을 변경했습니다. 초안은 유지했습니다. 서버 지침을 "
                             "다시 불러온 뒤 변경 내용을 반영해 주세요.")
                       : QStringLiteral("지침을 저장하지 못했습니다. ") + detached::textOf(failure);
  }
  emit changed();
}

QCoro::Task<void> WorkspaceWritingPromptEditorState::reload() {
  if (!canReload()) {
    co_return;
  }
  const QPointer<WorkspaceWritingPromptEditorState> self(this);
  const std::shared_ptr<RemoteLoginService> service = config_.service;
  const QString workspaceId = config_.workspaceId;
  // Not raised, as asking sends no request. A load, save or vault change during the question
  // raises it, and the check below ends this reload.
  const int generation = generation_;
  if (dirty()) {
    ConfirmationRequest request{QStringLiteral("서버 지침 다시 불러오기"),
                                QStringLiteral("저장하지 않은 지침을 버리고 “") + config_.workspaceName +
                                    QStringLiteral("”의 서버 지침을 불러옵니다."),
                                QStringLiteral("취소"), QStringLiteral("초안 버리고 불러오기"),
                                QStringLiteral("workspace-writing-prompt-confirm-reload")};
    const std::optional<bool> answer = co_await confirm_(std::move(request));
    // A missing answer counts as a refusal too.
    if (answer != true) {
      co_return;
    }
  }
  if (!self || !current(generation, service.get(), workspaceId)) {
    co_return;
  }
  co_await load();
}
