/*
 * Judges whether a cited source still matches what the citing record pinned. Until a check has
 * finished, freshness() relies on the status stored in the record; runCheck() then reads the
 * pinned and the current revision, digests both in the cited representation and leaves the results
 * for freshness() to compare. requestSequence ties a running check to the state that started it,
 * so update() can discard an outdated one. changed() is emitted when a check starts, when it ends
 * and when results are cleared.
 */
#include "app/workspace/state/record_source_freshness_state.h"

#include <utility>

#include <QPointer>
#include <QRegularExpression>

#include "app/common/detached.h"
#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/workspace/state/record_sources.h"

using namespace record_sources;

namespace {

// Accepts 64 lowercase hex digits and nothing else. \z is used because $ would also match before a
// trailing newline.
bool isSha256Text(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[a-f0-9]{64}\z)"));
  return pattern.match(value).hasMatch();
}

}  // namespace

RecordSourceFreshnessState::RecordSourceFreshnessState(std::shared_ptr<DiaryApi> api, DiaryRecord record, Json source,
                                                       bool isEvidence, std::int64_t ordinal, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      record_(std::move(record)),
      source_(lenient::jsonMap(source)),
      isEvidence_(isEvidence),
      ordinal_(ordinal) {}

// A check still suspended holds a QPointer to this object and stops when it finds the pointer
// cleared.
RecordSourceFreshnessState::~RecordSourceFreshnessState() { ++requestSequence; }

void RecordSourceFreshnessState::update(std::shared_ptr<DiaryApi> api, DiaryRecord record, Json source) {
  // Compared before the moves below overwrite the old members. The same vault and record version
  // keeps the result and any running check, and emits nothing.
  const bool sameVersion = api == api_ && record.unit() == record_.unit() && record.id() == record_.id() &&
                           record.revision() == record_.revision();
  api_ = std::move(api);
  record_ = std::move(record);
  source_ = lenient::jsonMap(source);
  if (sameVersion)
    return;
  clearResult();
  emit changed();
}

// Raising the sequence makes a running check return before it writes anything. That is why
// `checking` can be lowered here at once and a new check may start while the old reads are still
// finishing.
void RecordSourceFreshnessState::clearResult() {
  ++requestSequence;
  pinnedRead.reset();
  currentRead.reset();
  pinnedDigest.reset();
  currentDigest.reset();
  checking = false;
  hasResult = false;
}

bool RecordSourceFreshnessState::suspended() const { return isSuspended(source_); }

const std::optional<DiaryNavigationTarget>& RecordSourceFreshnessState::target() {
  if (!targetComputed_) {
    target_ = sourceNavigation(source_, isEvidence_).target;
    targetComputed_ = true;
  }
  return target_;
}

// Suspended, unavailable and imported sources are ruled out, as is any unit but "entry", since
// readSource fetches through getEntry.
bool RecordSourceFreshnessState::canCheck() {
  const auto& destination = target();
  return !suspended() && lenient::string(source_, "unavailableReason").isEmpty() && destination &&
         !destination->isImported() && destination->unit() == u"entry";
}

QString RecordSourceFreshnessState::key() const {
  return (isEvidence_ ? QStringLiteral("evidence-") : QStringLiteral("link-")) + QString::number(ordinal_);
}

// Selects the form sourceDigest hashes. Links do not name one, so their markdown is compared.
QString RecordSourceFreshnessState::representation() const {
  return isEvidence_ ? lenient::string(source_, "representation") : QStringLiteral("markdown");
}

// The ordinal is an index into the evidence list. A link's ordinal counts links, so it must not be
// passed here.
QString RecordSourceFreshnessState::storedStatus() const {
  return initialSourceStatus(record_, source_, isEvidence_ ? std::optional<std::int64_t>(ordinal_) : std::nullopt);
}

std::optional<Json> RecordSourceFreshnessState::storedEntry() const { return initialSourceFreshness(record_, source_); }

// The order of the tests decides the verdict: whether the source can be checked, whether its
// history is verified, the result of a check, and last the stored status.
RecordSourceFreshnessState::Freshness RecordSourceFreshnessState::freshness() {
  if (!canCheck())
    return {QStringLiteral("최신성 미확인 · 원본 연결 확인 불가"), false};
  // Stands before the result, so even matching digests do not lift this verdict: the pinned text
  // dates from the migration, not from the event.
  if (isEvidence_ && unverifiedHistoricalSource(record_, ordinal_)) {
    return {QStringLiteral("최신성 미확인 · 이관 시점 원문, 사건 당시 버전 미검증"), false};
  }
  if (hasResult) {
    if (!pinnedRead || !pinnedRead->record || !currentRead || !currentRead->record) {
      return {QStringLiteral("최신성 미확인 · 고정 버전 또는 현재 원본 확인 실패"), false};
    }
    if (!pinnedDigest || !currentDigest) {
      return {QStringLiteral("최신성 미확인 · 비교할 원본 표현 사용 불가"), false};
    }
    if (isEvidence_) {
      const auto sha = lenient::text(lenient::member(source_, "sha256"));
      if (!sha || !isSha256Text(*sha)) {
        return {QStringLiteral("최신성 미확인 · 근거 해시 누락 또는 형식 오류"), false};
      }
      // The pinned text must first match the hash in the evidence. With a cited hash A, a pinned
      // digest B ends here, even if the current digest is B too. Pinned A and current B goes on to
      // the "changed" verdict below. Links carry no hash to test and skip this.
      if (*pinnedDigest != *sha) {
        return {QStringLiteral("최신성 미확인 · 고정 근거 해시 불일치 · 재검토 필요"), true};
      }
    }
    if (*pinnedDigest == *currentDigest) {
      return {isEvidence_ ? QStringLiteral("인용 표현 변경 없음") : QStringLiteral("연결 원본 표현 변경 없음"), false};
    }
    return {QStringLiteral("인용 원본 표현 변경 · 요약 재검토 필요"), true};
  }
  // No check has finished, so the stored status speaks; a value not handled below reads as not yet
  // compared.
  const QString status = storedStatus();
  if (status == u"changed")
    return {QStringLiteral("인용 원본 표현 변경 · 요약 재검토 필요"), true};
  if (status == u"current")
    return {QStringLiteral("인용 표현 변경 없음"), false};
  if (status == u"missing") {
    return {QStringLiteral("최신성 미확인 · 현재 원본 없음 또는 삭제됨"), false};
  }
  if (status == u"unavailable") {
    return {QStringLiteral("최신성 미확인 · 원본 접근 또는 인용 표현 확인 제한"), false};
  }
  return {QStringLiteral("최신성 미확인 · 원본 대조 전"), false};
}

bool RecordSourceFreshnessState::currentKnownMissing() const {
  // After a check, any failed read of the current source counts as missing, including denied
  // access. Before one, only a stored "missing" does.
  if (hasResult)
    return !currentRead || !currentRead->record;
  const std::optional<Json> entry = storedEntry();
  return entry && lenient::string(*entry, "status") == u"missing";
}

void RecordSourceFreshnessState::check() { detached::start(runCheck()); }

QCoro::Task<void> RecordSourceFreshnessState::runCheck() {
  if (checking || !canCheck())
    co_return;
  QPointer<RecordSourceFreshnessState> self(this);
  // Copied, because the coroutine outlives this call and should not depend on the member across
  // its suspensions.
  const DiaryNavigationTarget destination = *target();
  const std::int64_t sequence = ++requestSequence;
  const QString wanted = representation();
  checking = true;
  emit changed();
  // Tasks start running when made, so both reads are in flight before either
  // is awaited.
  QCoro::Task<DiarySourceRead> pinnedTask = readSource(destination.unit(), destination.id(), destination.revision());
  QCoro::Task<DiarySourceRead> currentTask = readSource(destination.unit(), destination.id(), std::nullopt);
  DiarySourceRead pinned = co_await std::move(pinnedTask);
  DiarySourceRead current = co_await std::move(currentTask);
  // `self` is tested first, since reading requestSequence on a destroyed object would be invalid.
  // A differing sequence means the results were cleared meanwhile.
  if (!self || requestSequence != sequence)
    co_return;
  // Digests are taken before the reads are moved into the members. A failed read leaves its digest
  // empty.
  pinnedDigest = pinned.record ? sourceDigest(*pinned.record, wanted) : std::nullopt;
  currentDigest = current.record ? sourceDigest(*current.record, wanted) : std::nullopt;
  pinnedRead = std::move(pinned);
  currentRead = std::move(current);
  hasResult = true;
  checking = false;
  emit changed();
}

// The parameters are taken by value so that they live in the coroutine's frame. After the await,
// only they and locals are used, not members.
QCoro::Task<DiarySourceRead> RecordSourceFreshnessState::readSource(QString unit, QString id,
                                                                    std::optional<std::int64_t> revision) {
  // The vault connection is held for the read, so a vault switch midway still
  // lets the read finish into a result nobody applies.
  const std::shared_ptr<DiaryApi> api = api_;
  // Revision 4 sends [id, {"revision": 4}]; without a revision just [id] is sent, which asks for
  // the current version.
  Json args = Json::array({lenient::fromQString(id)});
  if (revision) {
    Json options = Json::object();
    options["revision"] = *revision;
    args.push_back(std::move(options));
  }
  const QString method = QStringLiteral("getEntry");
  try {
    const Json answer = co_await api->call(method, args);
    if (answer.is_null())
      co_return DiarySourceRead{std::nullopt, kSourceGone};
    DiaryRecord record = DiaryRecord::fromJson(unit, lenient::jsonMap(answer));
    // An answer for another record or version would make the comparison meaningless. The current
    // read has no expected revision, so there any revision from 1 up passes.
    if (record.id() != id || record.revision() < 1 || (revision && record.revision() != *revision)) {
      co_return DiarySourceRead{std::nullopt, kSourceMismatch};
    }
    if (record.isTombstone())
      co_return DiarySourceRead{std::nullopt, kSourceDeleted};
    co_return DiarySourceRead{std::move(record), QString()};
  } catch (const DiaryApiException& e) {
    const QString& code = e.code();
    // Access errors are worded apart from other failures, which keep the vault's message behind a
    // general prefix.
    if (code == u"forbidden" || code == u"permission_denied" || code == u"unauthorized") {
      co_return DiarySourceRead{std::nullopt, QStringLiteral("접근 제한 · ") + e.message()};
    }
    if (code == u"not_found")
      co_return DiarySourceRead{std::nullopt, kSourceNotFound};
    co_return DiarySourceRead{std::nullopt, QStringLiteral("원본 확인 실패 · ") + e.message()};
  } catch (const MisuseError&) {
    // Handlers are tried in order, so this one must precede std::exception for a MisuseError to
    // reach the caller and not be reported as an unreadable source.
    throw;
  } catch (const std::exception&) {
    co_return DiarySourceRead{std::nullopt, kSourceUnreadable};
  }
}
