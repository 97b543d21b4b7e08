/*
 * Builds, reads, writes and hashes navigation targets, which come in two kinds split by whether an
 * unavailable reason is set. Record targets are held to strict rules on unit, revision and lines;
 * imported ones may keep partial data. tryFromJson() tests the same rules before it calls the
 * constructor, returning none where the constructor would throw. A unit or id missing from an
 * imported target is flagged synthetic, and toJson() leaves it out again.
 */
#include "app/workspace/model/diary_navigation_target.h"

#include <type_traits>
#include <utility>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"

namespace {

// FNV-1a over the fields: unlike qHash it is not seeded per process.
class StableHasher {
 public:
  // Shifting feeds the low byte first, so the hash does not depend on the machine's byte order.
  void add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      addByte(static_cast<unsigned char>(value >> (8 * i)));
    }
  }
  void add(bool value) { addByte(value ? 1 : 0); }
  void add(const QString& value) {
    // The length marks where one text ends; without it "ab" then "c" would feed the same bytes as
    // "a" then "bc".
    add(static_cast<std::uint64_t>(value.size()));
    for (const QChar c : value) {
      addByte(static_cast<unsigned char>(c.unicode() & 0xFF));
      addByte(static_cast<unsigned char>(c.unicode() >> 8));
    }
  }
  template <typename T>
  void add(const std::optional<T>& value) {
    // The presence byte keeps an absent value apart from a zero or empty one: nullopt feeds a
    // single 0, while a stored integer 0 feeds a 1 and then eight zero bytes.
    add(value.has_value());
    if (value) {
      if constexpr (std::is_same_v<T, QString>) {
        add(*value);
      } else {
        // The cast selects the 64-bit overload; a signed integer converts equally well to bool, so
        // the call would be ambiguous without it.
        add(static_cast<std::uint64_t>(*value));
      }
    }
  }
  [[nodiscard]] std::uint64_t result() const { return hash_; }

 private:
  void addByte(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

QString numberText(const std::optional<std::int64_t>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}

void putText(Json& object, const char* key, const std::optional<QString>& value) {
  if (value) {
    object[key] = lenient::fromQString(*value);
  }
}

void putInteger(Json& object, const char* key, const std::optional<std::int64_t>& value) {
  if (value) {
    object[key] = *value;
  }
}

// A line as read from a saved target: positive and at most kMaxLine.
std::optional<std::int64_t> readLine(const Json& value) {
  const auto line = lenient::positiveInt(value);
  if (line && *line > DiaryNavigationTarget::kMaxLine) {
    return std::nullopt;
  }
  return line;
}

}  // namespace

DiaryNavigationTarget DiaryNavigationTarget::latest() const {
  // Only the unit and id carry over, so a record target also loses any legacy id, source id and
  // digest here.
  return isImported() ? *this : DiaryNavigationTarget(unit_, id_);
}

QStringList DiaryNavigationTarget::linkNames() const {
  QStringList names;
  // Pointers avoid copying the texts, and null stands for an absent one. The id comes first, so it
  // is the name that stays when a later one repeats it.
  for (const QString* name : {&id_, legacyId_ ? &*legacyId_ : nullptr, sourceId_ ? &*sourceId_ : nullptr}) {
    if (name && !name->isEmpty() && !names.contains(*name))
      names.append(*name);
  }
  return names;
}

DiaryNavigationTarget::DiaryNavigationTarget(QString unit, QString id, Options options)
    : unit_(std::move(unit)),
      id_(std::move(id)),
      revision_(options.revision),
      line_(options.line),
      endLine_(options.endLine),
      unavailableReason_(std::move(options.unavailableReason)),
      legacyId_(std::move(options.legacyId)),
      sourceId_(std::move(options.sourceId)),
      legacyRevision_(options.legacyRevision),
      sha256_(std::move(options.sha256)),
      syntheticUnit_(options.syntheticUnit),
      syntheticId_(options.syntheticId) {
  // Imported targets return before the record checks, so they may have a unit that is no record
  // unit, an empty id, or a line without a revision.
  if (unavailableReason_) {
    if (!unavailableReasons().contains(*unavailableReason_)) {
      throw ArgumentError(QStringLiteral("unavailableReason"),
                          QStringLiteral("must be a supported imported navigation reason"), *unavailableReason_);
    }
    if (unit_.isEmpty()) {
      throw ArgumentError(QStringLiteral("unit"), QStringLiteral("must retain an imported target type"), unit_);
    }
    return;
  }
  if (!isRecordUnit(unit_) || id_.isEmpty()) {
    throw ArgumentError(QStringLiteral("target"), QStringLiteral("must identify a supported non-empty diary record"),
                        unit_ + u':' + id_);
  }
  if (revision_ && *revision_ < 1) {
    throw ArgumentError(QStringLiteral("revision"), QStringLiteral("must be positive"), numberText(revision_));
  }
  if (line_ && (*line_ < 1 || *line_ > kMaxLine || !revision_)) {
    throw ArgumentError(QStringLiteral("line"), QStringLiteral("must be positive, bounded, and pinned to a revision"),
                        numberText(line_));
  }
  if (endLine_ && (!line_ || *endLine_ < *line_ || *endLine_ > kMaxLine)) {
    throw ArgumentError(QStringLiteral("endLine"), QStringLiteral("must be within the selected line range"),
                        numberText(endLine_));
  }
}

std::optional<DiaryNavigationTarget> DiaryNavigationTarget::tryFromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  QString unit = lenient::string(object, "unit");
  QString id = lenient::string(object, "id");
  auto legacyId = lenient::text(lenient::member(object, "legacyId"));
  auto sourceId = lenient::text(lenient::member(object, "sourceId"));
  auto sha256 = lenient::text(lenient::member(object, "sha256"));
  const auto legacyRevision = lenient::integer(lenient::member(object, "legacyRevision"));

  const Json& reasonMember = lenient::member(object, "unavailableReason");
  std::optional<QString> reason;
  // An absent or null reason means a record target. A reason that is there but unreadable or
  // unknown refuses the whole value, so it cannot turn into a record target by accident.
  if (!reasonMember.is_null()) {
    reason = lenient::text(reasonMember);
    if (!reason || !unavailableReasons().contains(*reason)) {
      return std::nullopt;
    }
  }

  const auto revision = lenient::positiveInt(lenient::member(object, "revision"));
  const bool hasLineMember = lenient::has(object, "line");
  const bool hasStartLineMember = lenient::has(object, "startLine");
  const bool hasEndLineMember = lenient::has(object, "endLine");
  const bool hasEndMember = lenient::has(object, "end");
  // The choice goes by presence, not validity: when "line" is there but bad, "startLine" is not
  // tried. The same holds for "endLine" and "end". toJson() writes "line" and "endLine", whichever
  // spelling was read.
  auto line = readLine(lenient::member(object, hasLineMember ? "line" : "startLine"));
  auto endLine = readLine(lenient::member(object, hasEndLineMember ? "endLine" : "end"));

  if (reason) {
    const bool syntheticUnit = unit.isEmpty();
    const bool syntheticId = id.isEmpty();
    // Borrows the legacy id, else the source id, so that the target has something to be named by.
    // With only sourceId "s1", the id becomes "s1" and syntheticId is set. With neither, the id
    // stays empty, which the constructor accepts for an imported target.
    if (syntheticId) {
      if (legacyId && !legacyId->isEmpty()) {
        id = *legacyId;
      } else if (sourceId && !sourceId->isEmpty()) {
        id = *sourceId;
      }
    }
    // The constructor refuses an empty unit, so a placeholder stands in, and the flag keeps it out
    // of the saved JSON.
    if (syntheticUnit) {
      unit = QStringLiteral("unavailable");
    }
    if (!line || (endLine && *endLine < *line)) {
      endLine.reset();
    }
    return DiaryNavigationTarget(std::move(unit), std::move(id),
                                 {.revision = revision,
                                  .line = line,
                                  .endLine = endLine,
                                  .unavailableReason = std::move(reason),
                                  .legacyId = std::move(legacyId),
                                  .sourceId = std::move(sourceId),
                                  .legacyRevision = legacyRevision,
                                  .sha256 = std::move(sha256),
                                  .syntheticUnit = syntheticUnit,
                                  .syntheticId = syntheticId});
  }

  if (!isRecordUnit(unit) || id.isEmpty()) {
    return std::nullopt;
  }
  // For a record target, a member that is present but unreadable refuses the target instead of
  // being ignored. Revision 0 gives none; dropping it would quietly point at the record without a
  // pinned version.
  if (lenient::has(object, "revision") && !revision) {
    return std::nullopt;
  }
  if ((hasLineMember || hasStartLineMember) && !line) {
    return std::nullopt;
  }
  if ((hasEndLineMember || hasEndMember) && !endLine) {
    return std::nullopt;
  }
  if ((endLine && !line) || (line && !revision) || (endLine && *endLine < *line)) {
    return std::nullopt;
  }
  return DiaryNavigationTarget(std::move(unit), std::move(id),
                               {.revision = revision, .line = line, .endLine = endLine});
}

Json DiaryNavigationTarget::toJson() const {
  Json object = Json::object();
  const bool imported = isImported();
  // A filled-in unit or id is skipped so that the next read finds the same gap, fills it the same
  // way and sets the same flag. Writing it would clear the flag on reading, and the target would
  // no longer equal the one saved.
  if (!(imported && syntheticUnit_)) {
    object["unit"] = lenient::fromQString(unit_);
  }
  if (!(imported && syntheticId_)) {
    object["id"] = lenient::fromQString(id_);
  }
  putInteger(object, "revision", revision_);
  putInteger(object, "line", line_);
  putInteger(object, "endLine", endLine_);
  if (imported) {
    putText(object, "legacyId", legacyId_);
    putText(object, "sourceId", sourceId_);
    putInteger(object, "legacyRevision", legacyRevision_);
    putText(object, "sha256", sha256_);
    putText(object, "unavailableReason", unavailableReason_);
  }
  return object;
}

std::size_t DiaryNavigationTarget::hashCode() const {
  // The order of these calls is part of the result, so moving, adding or removing one changes the
  // hashes. Equal targets hash alike because just the fields that operator== compares go in.
  StableHasher hasher;
  hasher.add(unit_);
  hasher.add(id_);
  hasher.add(revision_);
  hasher.add(line_);
  hasher.add(endLine_);
  hasher.add(unavailableReason_);
  hasher.add(legacyId_);
  hasher.add(sourceId_);
  hasher.add(legacyRevision_);
  hasher.add(sha256_);
  hasher.add(syntheticUnit_);
  hasher.add(syntheticId_);
  return static_cast<std::size_t>(hasher.result());
}

bool DiaryNavigationTarget::isRecordUnit(const QString& unit) {
  return unit == u"entry" || unit == u"event" || unit == u"schedule" || unit == u"asset";
}

const QStringList& DiaryNavigationTarget::unavailableReasons() {
  // Built on the first call and then shared by reference. The constructor and tryFromJson() both
  // check against this list, so a reason added here is accepted by both.
  static const QStringList reasons = {
      QStringLiteral("legacy_navigation_digest_invalid"),
      QStringLiteral("legacy_navigation_range_invalid"),
      QStringLiteral("legacy_navigation_range_representation_unavailable"),
      QStringLiteral("legacy_navigation_range_revision_unavailable"),
      QStringLiteral("legacy_navigation_revision_ambiguous"),
      QStringLiteral("legacy_navigation_revision_deleted"),
      QStringLiteral("legacy_navigation_revision_digest_mismatch"),
      QStringLiteral("legacy_navigation_revision_invalid"),
      QStringLiteral("legacy_navigation_revision_unavailable"),
      QStringLiteral("legacy_navigation_snapshot_ambiguous"),
      QStringLiteral("legacy_navigation_snapshot_unavailable"),
      QStringLiteral("legacy_navigation_source_unavailable"),
      QStringLiteral("legacy_navigation_target_unavailable"),
  };
  return reasons;
}
