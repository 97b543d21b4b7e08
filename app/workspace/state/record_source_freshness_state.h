#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/access/local/diary_api.h"
#include "app/workspace/model/diary_navigation_target.h"
#include "app/workspace/model/diary_record.h"

// The outcome of reading one revision of a cited source: the record or the
// reason it could not be used, never both.
struct DiarySourceRead {
  std::optional<DiaryRecord> record;
  QString message;
};

// Whether a cited source still says what the citing version pinned: first from
// what the vault stored in the record, then, on request, by reading the pinned
// and the current revision side by side and comparing their digests.
class RecordSourceFreshnessState final : public QObject {
  Q_OBJECT

 public:
  struct Freshness {
    QString text;
    bool needsReview = false;
  };

  RecordSourceFreshnessState(std::shared_ptr<DiaryApi> api, DiaryRecord record, Json source, bool isEvidence,
                             std::int64_t ordinal, QObject* parent = nullptr);
  // Dropping the element drops a check still running.
  ~RecordSourceFreshnessState() override;

  // The element was rebuilt: another vault or record version starts over from
  // the stored verdict.
  void update(std::shared_ptr<DiaryApi> api, DiaryRecord record, Json source);

  [[nodiscard]] const DiaryRecord& record() const { return record_; }
  [[nodiscard]] const Json& source() const { return source_; }
  [[nodiscard]] bool isEvidence() const { return isEvidence_; }
  [[nodiscard]] std::int64_t ordinal() const { return ordinal_; }

  [[nodiscard]] bool suspended() const;
  [[nodiscard]] const std::optional<DiaryNavigationTarget>& target();
  [[nodiscard]] bool canCheck();
  // "evidence-N" or "link-N": the suffix of every key of the element.
  [[nodiscard]] QString key() const;
  [[nodiscard]] QString representation() const;
  [[nodiscard]] QString storedStatus() const;
  [[nodiscard]] std::optional<Json> storedEntry() const;
  [[nodiscard]] Freshness freshness();
  // Whether opening the current source can lead anywhere.
  [[nodiscard]] bool currentKnownMissing() const;

  // Starts a check unless one runs or the source cannot be checked.
  void check();
  [[nodiscard]] QCoro::Task<void> runCheck();
  [[nodiscard]] QCoro::Task<DiarySourceRead> readSource(QString unit, QString id, std::optional<std::int64_t> revision);

  bool checking = false;
  bool hasResult = false;
  std::int64_t requestSequence = 0;
  std::optional<DiarySourceRead> pinnedRead;
  std::optional<DiarySourceRead> currentRead;
  std::optional<QString> pinnedDigest;
  std::optional<QString> currentDigest;

 signals:
  void changed();

 private:
  void clearResult();

  std::shared_ptr<DiaryApi> api_;
  DiaryRecord record_;
  Json source_;
  bool isEvidence_;
  std::int64_t ordinal_;
  bool targetComputed_ = false;
  std::optional<DiaryNavigationTarget> target_;
};

namespace record_sources {

inline const QString kSourceGone = QStringLiteral("없거나 삭제된 원본");
inline const QString kSourceMismatch = QStringLiteral("반환된 식별자·버전이 요청과 다릅니다.");
inline const QString kSourceDeleted = QStringLiteral("삭제된 원본 · 보존된 과거 인용과 별개");
inline const QString kSourceNotFound = QStringLiteral("없거나 접근할 수 없는 원본");
inline const QString kSourceUnreadable = QStringLiteral("원본 응답을 확인하지 못했습니다.");

}  // namespace record_sources
