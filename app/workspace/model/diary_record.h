#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "app/common/json.h"
#include "app/common/source_lines.h"
#include "app/workspace/model/diary_navigation_target.h"

// Vault answers as the workspace reads them: once, leniently, into immutable
// values. Only the "state" answer and result pages are refused when the members
// the workspace cannot do without are missing (FormatError, English text that
// the screens replace by their own).

// A record from "getEntry", "getEvent", "getSchedule" or "getAsset".
class DiaryRecord final {
 public:
  // `unit` is the unit the caller asked for. Never throws; a value that is not
  // an object reads as an empty record.
  [[nodiscard]] static DiaryRecord fromJson(QString unit, const Json& object);
  // The same, taking the answer over instead of copying it.
  [[nodiscard]] static DiaryRecord fromJson(QString unit, Json&& object);

  [[nodiscard]] const QString& unit() const { return unit_; }
  // "" when the record's "id" is not text.
  [[nodiscard]] const QString& id() const { return id_; }
  // A positive revision, else 0.
  [[nodiscard]] std::int64_t revision() const { return revision_; }
  // The record object as the vault answered it.
  [[nodiscard]] const Json& json() const { return *json_; }

  [[nodiscard]] QString string(std::string_view key, const QString& fallback = QString()) const;
  // Views into the record; they live as long as the record.
  [[nodiscard]] const Json& list(std::string_view key) const&;
  [[nodiscard]] const Json& map(std::string_view key) const&;
  const Json& list(std::string_view key) const&& = delete;
  const Json& map(std::string_view key) const&& = delete;
  [[nodiscard]] std::int64_t intValue(std::string_view key) const;

  // "title", else "name", else the id.
  [[nodiscard]] QString title() const;
  // Read once and shared by every copy: a long body is converted from UTF-8
  // once, however many parts of the reader ask for it.
  [[nodiscard]] QString body() const;
  // The body's line index, made once and shared like the body.
  [[nodiscard]] std::shared_ptr<const SourceLines> bodyLines() const;
  [[nodiscard]] QString kind() const { return string("kind"); }
  [[nodiscard]] bool isTombstone() const { return string("operation") == u"delete"; }

 private:
  DiaryRecord() = default;

  QString unit_;
  QString id_;
  std::int64_t revision_ = 0;
  std::shared_ptr<const Json> json_;
  // Records live on the UI thread; the cache is filled on the first read.
  std::shared_ptr<std::optional<QString>> body_;
  std::shared_ptr<std::shared_ptr<const SourceLines>> bodyLines_;
};

// One item of a result page.
struct DiaryPreview {
  QString unit;
  QString id;
  std::optional<std::int64_t> revision;
  QString title;
  QString summary;
  std::optional<QString> updatedAt;
  std::optional<QString> status;
  std::optional<QString> precision;
  std::optional<QString> localDate;
  std::optional<QString> localTime;
  std::optional<QString> direction;
  std::optional<QString> via;
  std::optional<QString> relation;
  std::optional<QString> role;
  std::optional<DiaryNavigationTarget> target;
  std::optional<QString> unavailableReason;
  // A JSON list of objects.
  Json searchMatches = Json::array();
  // A JSON object.
  Json goal = Json::object();

  // Never throws.
  [[nodiscard]] static DiaryPreview fromJson(const Json& object);
  // An item for a record the workspace already holds.
  [[nodiscard]] static DiaryPreview fromRecord(const DiaryRecord& record, DiaryNavigationTarget target);

  friend bool operator==(const DiaryPreview&, const DiaryPreview&) = default;
};

// One page of a paged list ("queryItems", "listRecentUpdates", "listRelated").
struct DiaryPage {
  std::int64_t dataRevision = 0;
  std::int64_t totalCount = 0;
  std::vector<DiaryPreview> items;
  // None on the last page.
  std::optional<QString> nextCursor;
  Json searchScope = Json::object();

  // Throws FormatError("Diary page snapshot is incomplete.") when "dataRevision"
  // or "totalCount" is not an integer of at least 0; items without a unit or an
  // id are dropped.
  [[nodiscard]] static DiaryPage fromJson(const Json& object);
  // This page's items followed by the next page's, with the next page's
  // revision, count, cursor and search scope.
  [[nodiscard]] DiaryPage append(const DiaryPage& next) const;

  friend bool operator==(const DiaryPage&, const DiaryPage&) = default;
};

// One version of a record.
struct DiaryVersion {
  std::int64_t revision = 0;
  std::optional<QString> operation;
  std::optional<QString> recordedAt;
  std::optional<QString> title;

  [[nodiscard]] static DiaryVersion fromJson(const Json& object);
  [[nodiscard]] bool isTombstone() const { return operation == u"delete"; }

  friend bool operator==(const DiaryVersion&, const DiaryVersion&) = default;
};

// The answer of "listVersions". Never refused.
struct DiaryVersionPage {
  std::int64_t dataRevision = 0;
  std::int64_t totalCount = 0;
  std::vector<DiaryVersion> items;
  std::optional<QString> nextCursor;
  std::optional<std::int64_t> currentRevision;
  bool currentDeleted = false;

  [[nodiscard]] static DiaryVersionPage fromJson(const Json& object);
  // The items of both pages; revision, count and cursor of the next page; the
  // current revision and deleted flag of this one.
  [[nodiscard]] DiaryVersionPage append(const DiaryVersionPage& next) const;

  friend bool operator==(const DiaryVersionPage&, const DiaryVersionPage&) = default;
};

// The vault's "state" answer.
struct DiaryState {
  QString workspaceId;
  QString name;
  QString timeZone;
  // YYYY-MM-DD: the vault's today.
  QString todayDate;
  std::int64_t dataRevision = 0;

  // Throws FormatError("Diary state is incomplete.") unless "workspaceId" and
  // "timeZone" are non-empty text and "todayDate" is a calendar date.
  [[nodiscard]] static DiaryState fromJson(const Json& object);
};

namespace diary_record {

// The time of a schedule as the lists show it.
[[nodiscard]] QString scheduleTimeLabel(const DiaryRecord& record);

// Deleting or restoring an attached file: such writes are not sent while file
// features are suspended.
[[nodiscard]] bool isSuspendedFileWrite(const QString& method, const Json& args);

}  // namespace diary_record
