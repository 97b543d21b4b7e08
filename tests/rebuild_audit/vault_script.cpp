/*
 * Scripts a fake diary API for the audit: builders make JSON records, targets and documents from a
 * number or an id, and a responder registered per method turns a call's arguments into such an
 * answer. A copy of each responder stays here beside the one given to the fake API, so a method
 * put on hold can still be answered from the same script later. Holding makes calls wait,
 * releasing computes and delivers their answers, and unholding returns the method to immediate
 * answers. A method has to be served before it is released or unheld, because both look its
 * responder up.
 */
#include "vault_script.h"

#include <algorithm>

#include "app/common/lenient_json.h"
#include "place.h"
#include "test_support.h"

namespace rebuild_audit {
namespace {

// Releasing stops after this many rounds: a held call that answers by
// starting another without end would otherwise never let the audit go on.
constexpr int kReleaseRounds = 50;

// With the 30 items page() gives when no limit is asked for, 95 records make pages starting at 0,
// 30, 60 and 90, the last holding 5.
constexpr int kRecords = 95;
constexpr int kTargets = 80;
constexpr int kVersions = 40;
constexpr int kRelated = 70;
constexpr int kDocumentLines = 400;
constexpr int kLinkedRecords = 6;

// Units rotate with n % 3: 0 is an entry, 1 an event, 2 a schedule, 3 an entry again. Only the
// entries carry the kind "wiki", so a scene that needs entry ids from this list has to take
// multiples of 3.
Json record(int n) {
  static const char* const units[] = {"entry", "event", "schedule"};
  const std::string id = test_support::numbered("r", n);
  Json item{{"unit", units[n % 3]},
            {"id", id},
            {"revision", 1},
            {"kind", n % 3 == 0 ? "wiki" : ""},
            {"title", test_support::numbered("기록 ", n)},
            {"summary", "요약 문장"},
            {"updatedAt", "2024-05-01T09:00:00Z"}};
  return item;
}

// Turns an axis name into the kind its targets carry. Whatever matches none of the four names,
// "time" included, becomes "time".
std::string axisKind(const std::string& axis) {
  if (axis == "relationships") {
    return "person";
  }
  if (axis == "projects") {
    return "project";
  }
  if (axis == "resources") {
    return "resource";
  }
  if (axis == "topics") {
    return "topic";
  }
  return "time";
}

// Only odd numbers have a body and a record to open; even ones are "missing" with a null target.
// Of the numbers 0, 1 and 2 that index() lists for an axis, just 1 leads to a record.
Json target(const std::string& axis, int n) {
  const std::string id = test_support::numbered(axis + "-", n);
  return Json{{"id", id},
              {"kind", axisKind(axis)},
              {"label", test_support::numbered("대상 ", n)},
              {"counts", {{"diary", n % 5}, {"wiki", 1}}},
              {"linkedRecordCount", n % 7},
              {"lastActivity", "2024-05-02T09:30:00Z"},
              {"bodyState", n % 2 == 1 ? "present" : "missing"},
              {"target", n % 2 == 1 ? Json{{"unit", "entry"}, {"id", test_support::numbered("w", n)}} : Json(nullptr)}};
}

Json index() {
  Json index = json::parse(std::string_view(R"({
    "counts": {"diary": 95, "wiki": 31},
    "axisCounts": {"time": 2, "relationships": 80, "projects": 80, "resources": 80, "topics": 80},
    "axes": {}, "axisPages": {}, "dataRevision": 3})"));
  for (const char* key : {"time", "relationships", "projects", "resources", "topics"}) {
    Json axis = Json::array();
    for (int n = 0; n < 3; ++n) {
      axis.push_back(target(key, n));
    }
    index["axes"][key] = axis;
    // The cursor has to match the three targets listed above: page() reads "c3" as offset 3, so
    // the next page starts at target 3 with no gap or repeat.
    index["axisPages"][key] = Json{{"totalCount", kTargets}, {"nextCursor", "c3"}};
  }
  return index;
}

// The 400-line wiki document: a heading every 40 lines, a relative link that
// no linked record's key names (so its linked records are read), and a source.
Json document() {
  std::string body;
  for (int line = 1; line <= kDocumentLines; ++line) {
    if (line % 40 == 1) {
      body += test_support::numbered(line % 80 == 1 ? "# 장 " : "## 절 ", line / 40 + 1);
    } else if (line == 5) {
      body += "참고는 [메모](notes/a.md)와 [첫 기록](l1)에 있습니다.";
    } else {
      body += test_support::numbered("본문 줄 ", line);
    }
    body += '\n';
  }
  Json links = Json::array();
  for (int n = 1; n <= kLinkedRecords; ++n) {
    links.push_back(Json{{"relation", "context"}, {"unit", "entry"}, {"id", test_support::numbered("l", n)}});
  }
  // l1 is already among the context links, so the seven links name six different records.
  links.push_back(Json{{"relation", "origin"}, {"unit", "entry"}, {"id", "l1"}, {"revision", 1}});
  return Json{{"id", "doc"},
              {"revision", kVersions},
              {"kind", "wiki"},
              {"title", "긴 문서"},
              {"body", body},
              {"evidence", Json::array({Json{{"unit", "entry"},
                                             {"id", "l2"},
                                             {"revision", 1},
                                             {"representation", "markdown"},
                                             {"role", "quote"},
                                             {"locator", "둘째 문단"}}})},
              {"links", links},
              {"searchIndex", {{"status", "indexed"}, {"revision", kVersions}, {"indexedRevision", kVersions}}}};
}

// A reference document: a material with its information tile and sources.
Json reference() {
  std::string body = "# 요약\n";
  for (int line = 2; line <= 120; ++line) {
    body += test_support::numbered("참고 줄 ", line) + '\n';
  }
  // The sources are l1 to l4, and the origin link below names l3 again, so one record is both a
  // source and the origin.
  Json evidence = Json::array();
  for (int n = 1; n <= 4; ++n) {
    evidence.push_back(Json{{"unit", "entry"},
                            {"id", test_support::numbered("l", n)},
                            {"revision", 1},
                            {"representation", "markdown"},
                            {"role", "quote"}});
  }
  return Json{{"id", "ref"},
              {"revision", kVersions},
              {"kind", "reference"},
              {"title", "참고 자료"},
              {"body", body},
              {"recordedAt", "2024-05-01T09:00:00Z"},
              {"evidence", evidence},
              {"links", Json::array({Json{{"relation", "origin"}, {"unit", "entry"}, {"id", "l3"}, {"revision", 1}}})},
              {"searchIndex", {{"status", "indexed"}, {"revision", kVersions}, {"indexedRevision", kVersions}}}};
}

Json event(const Json& id) {
  Json sections = Json::array();
  for (int n = 1; n <= 12; ++n) {
    sections.push_back(Json{{"heading", test_support::numbered("구획 ", n)}, {"body", "구획 본문이 이어집니다."}});
  }
  // The requested id is echoed, so any id yields this event. The revision equals the
  // currentRevision that listVersions reports.
  return Json{{"id", id},
              {"revision", kVersions},
              {"title", "회의"},
              {"time", {{"kind", "date"}, {"date", "2024-05-02"}}},
              {"summary", "회의 요약"},
              {"sections", sections},
              {"actions", Json::array({Json{{"title", "후속"}, {"status", "open"}}})},
              {"evidence", Json::array({Json{{"unit", "entry"}, {"id", "l1"}, {"revision", 1}, {"role", "quote"}}})}};
}

Json schedule(const Json& id) {
  return Json{{"id", id},
              {"revision", kVersions},
              {"title", "계획"},
              {"status", "planned"},
              {"localDate", "2024-05-09"},
              {"localTime", "10:00"},
              {"evidence", Json::array({Json{{"unit", "entry"}, {"id", "l1"}, {"revision", 1}, {"role", "quote"}}})}};
}

}  // namespace

VaultScript::VaultScript() = default;

void VaultScript::serve(const QString& method, Responder responder) {
  // Copied here before the move below; release and unhold need it after the fake API has taken its
  // own.
  responders_[method] = responder;
  api_->answerWith(method, std::move(responder));
}

void VaultScript::hold(const QString& method) { api_->holdAgain(method); }

// Throws std::out_of_range when the method was never served.
void VaultScript::unhold(const QString& method) { api_->answerWith(method, responders_.at(method)); }

bool VaultScript::releaseOne(const QString& method) {
  const std::optional<Json> args = api_->heldArgs(method);
  if (!args) {
    return false;
  }
  // The answer is computed at release time from the arguments the call was made with, so a held
  // call gets what it would have got at once.
  return api_->answer(method, responders_.at(method)(*args));
}

bool VaultScript::release(const QString& method) {
  bool any = false;
  for (int round = 0; round < kReleaseRounds; ++round) {
    bool answered = false;
    while (releaseOne(method)) {
      answered = true;
    }
    // Code resumed by the answers runs here and may make new calls of the same method, which the
    // next round picks up.
    settle();
    // A round that answered something is always followed by another. With two calls waiting and a
    // third started by their answers, round one answers two, round two the third, and round three
    // finds nothing and stops.
    if (!answered && api_->heldCount(method) == 0) {
      break;
    }
    any = any || answered;
  }
  return any;
}

Json VaultScript::page(const Json& args, std::size_t pagingAt, int total, const std::function<Json(int)>& item,
                       std::int64_t dataRevision) {
  // Missing or short arguments give a null paging map, which reads as offset 0 and limit 30. The
  // conditional yields a temporary, whose life the reference extends.
  const Json& paging = args.is_array() && args.size() > pagingAt ? args.at(pagingAt) : Json();
  const QString cursor = lenient::string(paging, "cursor");
  // "c60" gives offset 60; a cursor that does not start with "c" starts from the beginning.
  const int offset = cursor.startsWith(u'c') ? cursor.mid(1).toInt() : 0;
  const int limit = int(lenient::positiveInt(lenient::member(paging, "limit")).value_or(30));
  Json items = Json::array();
  for (int n = offset; n < std::min(total, offset + limit); ++n) {
    items.push_back(item(n));
  }
  Json answer{{"dataRevision", dataRevision}, {"totalCount", total}, {"items", items}};
  // Null marks the last page. For 95 items by 30, the page at 60 answers "c90" and the page at 90
  // answers null; a page ending exactly at the total is also the last.
  answer["nextCursor"] = offset + limit < total ? Json(test_support::numbered("c", offset + limit)) : Json(nullptr);
  return answer;
}

void serveWorkspaceVault(VaultScript& vault) {
  vault.serve(QStringLiteral("state"), [](const Json&) {
    return json::parse(std::string_view(R"({"workspaceId":"w1","name":"내 보관함","timeZone":"Asia/Seoul",
                                            "todayDate":"2024-05-02","dataRevision":3})"));
  });
  // The second argument to page() is where this operation carries its paging map, which differs
  // between operations. The other arguments are ignored, so a filtered query still counts 95
  // records.
  vault.serve(QStringLiteral("queryItems"),
              [](const Json& args) { return VaultScript::page(args, 1, kRecords, record); });
  vault.serve(QStringLiteral("listRecentUpdates"),
              [](const Json& args) { return VaultScript::page(args, 0, kRecords, record); });
  vault.serve(QStringLiteral("queryIndex"), [](const Json&) { return index(); });
  vault.serve(QStringLiteral("listTargets"), [](const Json& args) {
    const std::string axis = args.at(0).get<std::string>();
    // The time axis answers both years in one page whatever the paging says, with ids that are
    // plain years.
    if (axis == "time") {
      Json years = Json::array({target("time", 0), target("time", 1)});
      years[0]["id"] = "2024";
      years[1]["id"] = "2023";
      return Json{{"dataRevision", 3}, {"totalCount", 2}, {"items", years}, {"nextCursor", nullptr}};
    }
    return VaultScript::page(args, 2, kTargets, [axis](int n) { return target(axis, n); });
  });
  vault.serve(QStringLiteral("listVersions"), [](const Json& args) {
    Json answer = VaultScript::page(args, 2, kVersions, [](int n) {
      // Versions run newest first: n = 0 is revision 40, and n = 39 is revision 1, the only
      // "create".
      return Json{{"revision", kVersions - n},
                  {"operation", n + 1 == kVersions ? "create" : "update"},
                  {"recordedAt", "2024-05-01T09:00:00Z"}};
    });
    answer["currentRevision"] = kVersions;
    return answer;
  });
  vault.serve(QStringLiteral("listRelated"), [](const Json& args) {
    return VaultScript::page(args, 1, kRelated, [](int n) {
      return Json{{"unit", n % 2 == 0 ? "entry" : "event"},
                  {"id", test_support::numbered("rel", n)},
                  {"revision", 1},
                  {"title", test_support::numbered("관련 ", n)},
                  {"direction", n % 3 == 0 ? "outgoing" : "incoming"},
                  {"via", "link"},
                  {"relation", "context"}};
    });
  });
  vault.serve(QStringLiteral("getEntry"), [](const Json& args) -> Json {
    const Json& id = args.at(0);
    if (id == "doc") {
      return document();
    }
    if (id == "ref") {
      return reference();
    }
    if (id == "gone") {
      // A null answer stands for a record that does not exist.
      return nullptr;
    }
    // Any other id is a short wiki entry at revision 1, the revision the evidence and origin links
    // ask for.
    return Json{{"id", id}, {"revision", 1}, {"kind", "wiki"}, {"title", "연결 문서"}, {"body", "연결된 본문"}};
  });
  vault.serve(QStringLiteral("getEvent"), [](const Json& args) { return event(args.at(0)); });
  vault.serve(QStringLiteral("getSchedule"), [](const Json& args) { return schedule(args.at(0)); });
}

}  // namespace rebuild_audit
