#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"

// The optional fields of the DiaryNavigationTarget constructor, named.
struct DiaryNavigationTargetOptions {
  std::optional<std::int64_t> revision = std::nullopt;
  std::optional<std::int64_t> line = std::nullopt;
  std::optional<std::int64_t> endLine = std::nullopt;
  std::optional<QString> unavailableReason = std::nullopt;
  std::optional<QString> legacyId = std::nullopt;
  std::optional<QString> sourceId = std::nullopt;
  std::optional<std::int64_t> legacyRevision = std::nullopt;
  std::optional<QString> sha256 = std::nullopt;
  bool syntheticUnit = false;
  bool syntheticId = false;
};

// The address of a record (a record target), or of an imported link that could
// not be mapped to one (an imported target, which carries an unavailable
// reason). An immutable value; equal when all twelve fields are equal.
class DiaryNavigationTarget final {
 public:
  using Options = DiaryNavigationTargetOptions;

  // Lines are 1-based and at most this.
  static constexpr std::int64_t kMaxLine = 2147483647;

  // Throws ArgumentError for an impossible target: a record target of another
  // unit or with an empty id ("target"), a revision below 1 ("revision"), a line
  // out of range or without a revision ("line"), an end line without a line or
  // before it ("endLine"); an imported target with an unknown reason
  // ("unavailableReason") or an empty unit ("unit").
  DiaryNavigationTarget(QString unit, QString id, Options options = {});

  // Reads a saved or answered target; none when the value is not a usable one.
  // Never throws.
  [[nodiscard]] static std::optional<DiaryNavigationTarget> tryFromJson(const Json& value);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] const QString& unit() const { return unit_; }
  [[nodiscard]] const QString& id() const { return id_; }
  [[nodiscard]] const std::optional<std::int64_t>& revision() const { return revision_; }
  [[nodiscard]] const std::optional<std::int64_t>& line() const { return line_; }
  [[nodiscard]] const std::optional<std::int64_t>& endLine() const { return endLine_; }
  [[nodiscard]] const std::optional<QString>& unavailableReason() const { return unavailableReason_; }
  [[nodiscard]] const std::optional<QString>& legacyId() const { return legacyId_; }
  [[nodiscard]] const std::optional<QString>& sourceId() const { return sourceId_; }
  [[nodiscard]] const std::optional<std::int64_t>& legacyRevision() const { return legacyRevision_; }
  [[nodiscard]] const std::optional<QString>& sha256() const { return sha256_; }
  [[nodiscard]] bool syntheticUnit() const { return syntheticUnit_; }
  [[nodiscard]] bool syntheticId() const { return syntheticId_; }

  [[nodiscard]] bool isImported() const { return unavailableReason_.has_value(); }
  // The same record at its newest version, without revision or lines. An
  // imported target names no record of the vault and stays as it is.
  [[nodiscard]] DiaryNavigationTarget latest() const;
  // The texts a link in a body can name this target by: its id, legacy id and
  // source id, each once and only when not empty (an empty one would catch
  // every link whose path is empty, such as "#part").
  [[nodiscard]] QStringList linkNames() const;

  // The same hash in every run, over the twelve fields in order.
  [[nodiscard]] std::size_t hashCode() const;

  friend bool operator==(const DiaryNavigationTarget&, const DiaryNavigationTarget&) = default;

  // The record units, and the reasons of imported targets.
  [[nodiscard]] static bool isRecordUnit(const QString& unit);
  [[nodiscard]] static const QStringList& unavailableReasons();

 private:
  QString unit_;
  QString id_;
  std::optional<std::int64_t> revision_;
  std::optional<std::int64_t> line_;
  std::optional<std::int64_t> endLine_;
  std::optional<QString> unavailableReason_;
  std::optional<QString> legacyId_;
  std::optional<QString> sourceId_;
  std::optional<std::int64_t> legacyRevision_;
  std::optional<QString> sha256_;
  bool syntheticUnit_ = false;
  bool syntheticId_ = false;
};

template <>
struct std::hash<DiaryNavigationTarget> {
  std::size_t operator()(const DiaryNavigationTarget& target) const { return target.hashCode(); }
};
