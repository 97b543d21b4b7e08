/*
 * Keeps a vault's setting in two copies, the last accepted value and the user's draft, and carries
 * them between the dialog and the DiaryApi. load() and save() raise a flag, emit changed() and
 * start a detached coroutine; its answer goes through accept(), which replaces both copies and the
 * revision. Answers are dropped once the vault is no longer current.
 */
#include "app/shell/schedule_automation_state.h"

#include <QPointer>

#include "app/access/local/diary_api.h"
#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"

namespace {

const QString kNotThisVault = QStringLiteral("현재 보관함의 설정을 확인하지 못했습니다.");

bool requiredBool(const Json& answer, const char* name) {
  const Json& value = lenient::member(answer, name);
  if (!value.is_boolean()) {
    throw FormatError(kNotThisVault);
  }
  return value.get<bool>();
}

}  // namespace

ScheduleAutomationDialogState::ScheduleAutomationDialogState(ScheduleAutomationConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

// An unset callback counts as not current; calling it would throw.
bool ScheduleAutomationDialogState::current() const { return config_.isCurrent && config_.isCurrent(); }

// An empty optional equals neither true nor false, so nothing is warned of before the first
// answer.
bool ScheduleAutomationDialogState::warnsOfCancelling() const { return savedEnabled_ == true && enabled_ == false; }

bool ScheduleAutomationDialogState::canToggle() const { return canEdit_ && !saving_ && !conflict_ && current(); }

// Before the first answer both values are empty and compare equal, so there is nothing to save.
bool ScheduleAutomationDialogState::canSave() const {
  return !loading_ && !saving_ && !conflict_ && current() && enabled_ != savedEnabled_;
}

bool ScheduleAutomationDialogState::canReload() const { return !loading_ && !saving_ && current(); }

void ScheduleAutomationDialogState::accept(const Json& answer) {
  if (!answer.is_object()) {
    throw FormatError(kNotThisVault);
  }
  const Json& workspaceId = lenient::member(answer, "workspaceId");
  if (!workspaceId.is_string() || json::toQString(workspaceId.get_ref<const std::string&>()) != config_.workspaceId) {
    throw FormatError(kNotThisVault);
  }
  const bool enabled = requiredBool(answer, "enabled");
  // 1.0 is no revision: only a JSON integer counts.
  const std::optional<qint64> revision = lenient::integer(lenient::member(answer, "revision"));
  if (!revision) {
    throw FormatError(kNotThisVault);
  }
  const bool canEdit = requiredBool(answer, "canEdit");
  // Assignments start after the last check that can throw, so a rejected answer leaves the fields,
  // draft included, as they were.
  savedEnabled_ = enabled;
  enabled_ = enabled;
  revision_ = *revision;
  canEdit_ = canEdit;
  // load() does not clear the conflict itself, so after a failed reload saving stays blocked.
  conflict_ = false;
  error_.reset();
}

void ScheduleAutomationDialogState::load() {
  // loading_ is not tested here because it starts out true and the first load has to pass.
  if (!current() || saving_) {
    return;
  }
  loading_ = true;
  error_.reset();
  emit changed();
  detached::start(runLoad());
}

QCoro::Task<void> ScheduleAutomationDialogState::runLoad() {
  // The object can be destroyed while the call is pending, so after the co_await it is reached
  // through `self`, and the local `api` keeps the connection object alive.
  const QPointer<ScheduleAutomationDialogState> self(this);
  const std::shared_ptr<DiaryApi> api = config_.api;
  try {
    const QString operation = QStringLiteral("getScheduleAutomation");
    auto answer = co_await api->call(operation, Json::array());
    if (self && self->current()) {
      self->accept(answer);
    }
  } catch (const Failure& failure) {
    if (self && self->current()) {
      self->error_ = QStringLiteral("설정을 불러오지 못했습니다: ") + failure.text();
    }
  }
  if (self && self->current()) {
    self->loading_ = false;
    emit self->changed();
  }
}

void ScheduleAutomationDialogState::setEnabled(bool value) {
  if (!current() || saving_ || !canToggle() || enabled_ == value) {
    return;
  }
  enabled_ = value;
  emit changed();
}

void ScheduleAutomationDialogState::save() {
  // The revision_ and enabled_ tests also guard the dereferences in the runSave() call.
  if (!current() || loading_ || saving_ || !canEdit_ || conflict_ || !revision_ || !enabled_ ||
      enabled_ == savedEnabled_) {
    return;
  }
  saving_ = true;
  error_.reset();
  emit changed();
  detached::start(runSave(*enabled_, *revision_));
}

QCoro::Task<void> ScheduleAutomationDialogState::runSave(bool draft, qint64 expectedRevision) {
  const QPointer<ScheduleAutomationDialogState> self(this);
  const std::shared_ptr<DiaryApi> api = config_.api;
  Json change = Json::object();
  change["enabled"] = draft;
  // The last accepted revision goes along, so that a change made elsewhere in between can come
  // back as a "conflict" failure.
  change["expectedRevision"] = expectedRevision;
  Json arguments = Json::array({change});
  bool stored = false;
  try {
    const QString operation = QStringLiteral("setScheduleAutomation");
    auto answer = co_await api->call(operation, arguments);
    if (self && self->current()) {
      self->accept(answer);
      stored = true;
    }
  } catch (const Failure& failure) {
    if (self && self->current()) {
      // Another kind of Failure yields null here and counts as no conflict, so the draft can be
      // saved again without reloading.
      const auto* vaultFailure = dynamic_cast<const DiaryApiException*>(&failure);
      self->conflict_ = vaultFailure != nullptr && vaultFailure->code() == QStringLiteral("conflict");
      self->error_ = self->conflict_
                         ? QStringLiteral(
                               "다른 사용자가 설정을 변경했습니다. 다시 불러온 뒤 변경해 주세요. 초안은 "
                               "아직 저장되지 않았습니다.")
                         : QStringLiteral("설정을 저장하지 못했습니다. 변경한 초안은 유지됩니다: ") + failure.text();
    }
  }
  if (self && self->current()) {
    self->saving_ = false;
    emit self->changed();
    if (stored) {
      // Comes last because it closes the dialog that owns this object.
      emit self->closeRequested();
    }
  }
}
