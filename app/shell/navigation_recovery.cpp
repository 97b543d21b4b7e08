#include "app/shell/navigation_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include "platform/paths.h"
#include "app/access/local/diary_api_io.h"
#include "app/common/iso_date.h"
#include "app/common/json_checks.h"
#include "app/common/lenient_json.h"

namespace navigation_recovery {

namespace {

// Viewer scopes and ids are bounded by the layout that wrote them.
constexpr qsizetype kMaxScopeLength = 512;
constexpr qsizetype kMaxViewerIdLength = 256;
constexpr qsizetype kMaxFavoriteIds = 100;
constexpr qsizetype kMaxRecentIds = 50;

// The legacy layout's notion of a control character: C0 and DEL only.
bool hasLegacyControl(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The file's JSON when it is a regular file within the limit, strict UTF-8 and
// JSON; none for anything else. The layout that wrote the files had no limit
// on numbers and cut text by UTF-16 units: a number beyond a double reads as
// infinite, half a character as U+FFFD. Opened once, without waiting (a FIFO's open
// blocks until a writer comes, and this runs on the window's thread during
// start) and without following a last link, then judged by the descriptor:
// whatever takes the name between a look and the open is never read.
std::optional<Json> readBoundedJson(const QString& path, qint64 limit) {
  const QByteArray name = QFile::encodeName(path);
  int fd = -1;
  do {
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::nullopt;
  }
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) < 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
    return std::nullopt;
  }
  // Read one byte past the limit: a file that grew after the check is refused.
  QByteArray bytes(static_cast<qsizetype>(limit) + 1, Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    filled += got;
  }
  if (filled > limit) {
    return std::nullopt;
  }
  bytes.truncate(filled);
  try {
    return json::parseMendingLoneSurrogatesAndHugeNumbers(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::optional<QString> legacyFile(const QStringList& parts) {
  const auto folder = legacyDataFolder();
  if (!folder) {
    return std::nullopt;
  }
  QStringList segments{*folder, QStringLiteral("korvid")};
  segments += parts;
  return platform::joinPath(segments);
}

Json targetsOf(const Json& list) {
  Json targets = Json::array();
  for (const Json& item : lenient::jsonList(list)) {
    if (isNavigationTarget(item)) {
      targets.push_back(lenient::copyJsonValue(item));
    }
  }
  return targets;
}

bool hasExactMembers(const Json& object, std::initializer_list<const char*> names) {
  if (!object.is_object() || object.size() != names.size()) {
    return false;
  }
  return std::all_of(names.begin(), names.end(), [&object](const char* name) { return object.contains(name); });
}

double clampOrDefault(const Json& value, double low, double high, double fallback) {
  const double number = value.get<double>();
  return std::isfinite(number) ? std::clamp(number, low, high) : fallback;
}

QStringList viewerIds(const Json& list, qsizetype cap) {
  QStringList ids;
  for (const Json& item : list) {
    if (ids.size() >= cap) {
      break;
    }
    const auto id = lenient::text(item);
    if (!id || id->isEmpty() || id->size() > kMaxViewerIdLength || hasLegacyControl(*id) || ids.contains(*id)) {
      continue;
    }
    ids.append(*id);
  }
  return ids;
}

std::optional<ViewerLocalState> acceptViewerFile(const Json& file) {
  if (!hasExactMembers(file, {"schema", "preferences", "favoriteIds", "recentIds"})) {
    return std::nullopt;
  }
  if (lenient::integer(file["schema"]) != 1 && lenient::finiteNumber(file["schema"]) != 1.0) {
    return std::nullopt;
  }
  const Json& preferences = file["preferences"];
  if (!hasExactMembers(preferences, {"fontSize", "lineHeight", "proseWidth", "focusMode"}) ||
      !preferences["fontSize"].is_number() || !preferences["lineHeight"].is_number() ||
      !preferences["proseWidth"].is_number() || !preferences["focusMode"].is_boolean() ||
      !file["favoriteIds"].is_array() || !file["recentIds"].is_array()) {
    return std::nullopt;
  }
  const ReaderPreferenceValues defaults;
  ViewerLocalState state;
  state.preferences.fontSize = clampOrDefault(preferences["fontSize"], 14, 22, defaults.fontSize);
  state.preferences.lineHeight = clampOrDefault(preferences["lineHeight"], 1.35, 2.0, defaults.lineHeight);
  state.preferences.proseWidth = clampOrDefault(preferences["proseWidth"], 560, 960, defaults.proseWidth);
  state.preferences.focusMode = preferences["focusMode"].get<bool>();
  state.favoriteIds = viewerIds(file["favoriteIds"], kMaxFavoriteIds);
  state.recentIds = viewerIds(file["recentIds"], kMaxRecentIds);
  return state;
}

// Old document ids mapped to targets of the vault.
std::map<std::string, Json> legacyTargets(const Json& mapping) {
  struct Source {
    const char* list;
    const char* key;
    const char* defaultUnit;  // none: an entry must name its unit
  };
  // A source-version entry without a unit would become a schedule target that
  // never resolves, so such entries are left out.
  const Source sources[] = {{"legacySourceVersions", "sourceId", nullptr},
                            {"legacyEvents", "legacyEventId", "event"},
                            {"legacySchedules", "legacyScheduleId", "schedule"}};
  std::map<std::string, Json> table;
  for (const Source& source : sources) {
    const Json& list = lenient::member(mapping, source.list);
    if (!list.is_array()) {
      continue;
    }
    for (const Json& entry : list) {
      if (!entry.is_object()) {
        continue;
      }
      // A member written as null is as good as missing: some writers write
      // every member.
      const auto given = [&entry](const char* name) -> const Json* {
        const Json& value = lenient::member(entry, name);
        return value.is_null() ? nullptr : &value;
      };
      const Json* key = given("sourceId");
      if (key == nullptr) {
        key = given("legacyEventId");
      }
      if (key == nullptr) {
        key = given("legacyScheduleId");
      }
      const Json& targetId = lenient::member(entry, "targetId");
      Json unit;
      if (const Json* named = given("targetUnit")) {
        unit = *named;
      } else if (source.defaultUnit != nullptr) {
        unit = source.defaultUnit;
      } else {
        continue;
      }
      if (key != nullptr && key->is_string() && targetId.is_string() && unit.is_string()) {
        table[key->get<std::string>()] = Json{{"unit", unit}, {"id", targetId}};
      }
    }
  }
  return table;
}

// A list of targets that takes each target, told by its JSON text, once.
class TargetList {
 public:
  explicit TargetList(Json list) : list_(std::move(list)) {
    for (const Json& target : list_) {
      known_.insert(json::compact(target));
    }
  }

  // Adds the targets the ids map to that the list lacks.
  void appendMapped(const QStringList& ids, const std::map<std::string, Json>& table) {
    for (const QString& id : ids) {
      const auto found = table.find(id.toStdString());
      if (found != table.end() && known_.insert(json::compact(found->second)).second) {
        list_.push_back(found->second);
      }
    }
  }

  [[nodiscard]] std::size_t size() const { return list_.size(); }
  [[nodiscard]] Json take() { return std::move(list_); }

 private:
  Json list_;
  std::unordered_set<std::string> known_;
};

}  // namespace

std::optional<QString> legacyDataFolder() {
  if (qEnvironmentVariableIsSet("LOCALAPPDATA") && qEnvironmentVariableIsEmpty("LOCALAPPDATA")) {
    return std::nullopt;
  }
  return platform::localDataDir();
}

bool isNavigationTarget(const Json& value) {
  if (!value.is_object()) {
    return false;
  }
  const auto isText = [&value](const char* key) { return lenient::member(value, key).is_string(); };
  return (isText("unit") && isText("id")) ||
         (isText("unavailableReason") && (isText("legacyId") || isText("sourceId")));
}

Json mappedNavigation(const Json& navigation) {
  Json tabs = Json::array();
  for (const Json& tab : lenient::jsonList(lenient::member(navigation, "tabs"))) {
    const Json& target = lenient::member(tab, "target");
    if (isNavigationTarget(target)) {
      tabs.push_back(lenient::copyJsonValue(target));
    }
  }
  Json state = {{"schema", 1}};
  const bool hasTab = !tabs.empty();
  Json first = hasTab ? tabs.front() : Json();
  state["openTabs"] = std::move(tabs);
  if (hasTab) {
    state["selectedTab"] = std::move(first);
  }
  state["favorites"] = targetsOf(lenient::member(navigation, "favorites"));
  state["history"] = targetsOf(lenient::member(navigation, "visited"));
  const Json& preferences = lenient::member(navigation, "readerPreferences");
  if (preferences.is_object()) {
    state["readerPreferences"] = lenient::copyJsonValue(preferences);
  }
  state["historyIndex"] = static_cast<std::int64_t>(state["history"].size()) - 1;
  state["serverDrafts"] = Json::array();
  return state;
}

std::optional<RecentWorkspace> RecentWorkspace::tryParse(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  const auto path = lenient::nonEmptyString(value, "path");
  const auto name = lenient::text(lenient::member(value, "name"));
  const auto openedText = lenient::text(lenient::member(value, "openedAt"));
  if (!path || !name || !openedText) {
    return std::nullopt;
  }
  const auto openedAt = iso_date::parseIsoDateTime(*openedText, false);
  if (!openedAt) {
    return std::nullopt;
  }
  RecentWorkspace entry;
  entry.path = *path;
  entry.name = *name;
  entry.openedAt = *openedAt;
  entry.serverOrigin = lenient::text(lenient::member(value, "serverOrigin"));
  entry.workspaceId = lenient::text(lenient::member(value, "workspaceId"));
  entry.organizationId = lenient::text(lenient::member(value, "organizationId"));
  entry.revision = lenient::integer(lenient::member(value, "revision"));
  return entry;
}

StartWindowState RecentWorkspaceStore::loadState() {
  StartWindowState state;
  const auto path = legacyFile({QStringLiteral("startup"), QStringLiteral("recent-workspaces.json")});
  const auto file = path ? readBoundedJson(*path, kMaxRecentWorkspacesBytes) : std::nullopt;
  if (!file || !file->is_object() || lenient::finiteNumber(lenient::member(*file, "schema")) != 1.0) {
    return state;
  }
  for (const Json& item : lenient::jsonList(lenient::member(*file, "workspaces"))) {
    if (auto entry = RecentWorkspace::tryParse(item)) {
      state.workspaces.push_back(std::move(*entry));
    }
  }
  state.opensLastOnStart = lenient::boolean(lenient::member(*file, "opensLastOnStart")) == true;
  state.downloadParentPath = lenient::text(lenient::member(*file, "downloadParentPath"));
  return state;
}

QString ViewerPreferenceStore::key(const QString& scope) {
  QByteArray text("korvid.viewer-preferences.v1");
  text.append('\0');
  text.append(scope.toUtf8());
  return sha256Hex(text);
}

ViewerLocalState ViewerPreferenceStore::load(const QString& scope) {
  if (scope.isEmpty() || scope.size() > kMaxScopeLength || hasLegacyControl(scope)) {
    return {};
  }
  const auto path = legacyFile(
      {QStringLiteral("viewer"), QStringLiteral("viewer-preferences-") + key(scope) + QStringLiteral(".json")});
  const auto file = path ? readBoundedJson(*path, kMaxViewerPreferencesBytes) : std::nullopt;
  if (!file) {
    return {};
  }
  return acceptViewerFile(*file).value_or(ViewerLocalState{});
}

QString viewerScope(const QString& path, const QString& workspaceId) {
  const QString text = QString::number(path.size()) + QLatin1Char(':') + path + QString::number(workspaceId.size()) +
                       QLatin1Char(':') + workspaceId;
  return QStringLiteral("local:") + sha256Hex(text.toUtf8());
}

Json recoverNavigation(const Json& mapping, const QString& workspaceId) {
  Json state = mappedNavigation(lenient::member(mapping, "navigation"));
  const auto table = legacyTargets(mapping);
  TargetList favorites(state["favorites"]);
  TargetList history(state["history"]);
  // The file lists a folder each time it was opened: each old folder's
  // identity and each viewer file is read once. An entry naming a folder
  // again adds no ids, but its reader settings still come last.
  std::map<QString, std::optional<QString>> identities;
  std::map<QString, ViewerLocalState> viewers;
  for (const RecentWorkspace& entry : RecentWorkspaceStore::load()) {
    std::optional<QString> id = entry.workspaceId;
    if (!id) {
      const auto [known, first] = identities.try_emplace(entry.path);
      if (first) {
        try {
          known->second = diary_api_io::readLegacyFolderIdentity(entry.path);
        } catch (const Failure&) {
          // A broken identity file in an old folder is not the user's to fix
          // from here; that folder just contributes nothing.
        }
      }
      id = known->second;
    }
    if (id != workspaceId) {
      continue;
    }
    const QString scope = viewerScope(entry.path, *id);
    auto [viewer, first] = viewers.try_emplace(scope);
    if (first) {
      viewer->second = ViewerPreferenceStore::load(scope);
      favorites.appendMapped(viewer->second.favoriteIds, table);
      history.appendMapped(viewer->second.recentIds, table);
    }
    const ReaderPreferenceValues& preferences = viewer->second.preferences;
    state["readerPreferences"] = Json{{"fontSize", preferences.fontSize},
                                      {"lineHeight", preferences.lineHeight},
                                      {"proseWidth", preferences.proseWidth},
                                      {"focusMode", preferences.focusMode}};
  }
  state["historyIndex"] = static_cast<std::int64_t>(history.size()) - 1;
  state["favorites"] = favorites.take();
  state["history"] = history.take();
  return state;
}

}  // namespace navigation_recovery
