/*
 * Checks how an archive's JSON manifest is read into an EventArchive, directly through
 * EventArchive::fromJson and inside the envelope that ArchiveTransfer::fromJson takes. Tests start
 * from validManifest, which builds a fresh complete manifest on each call, change some members,
 * and compare either the values read or the whole message of the format error. The manifest does
 * not carry the bodies: sourceBodies and attachmentBodies supply them from kPlan and kLogo, so
 * ids, media types and line numbers in the manifest must keep fitting those two constants. Cases
 * with two violations at once fix the order in which the reader reports them.
 */
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/access/archive/archive_transfer.h"
#include "app/access/archive/event_archive.h"
#include "local_time_zone.h"
#include "model_test_support.h"

namespace {

using model_tests::expectViolations;
using model_tests::formatErrorOf;
using model_tests::parse;

// Three lines: the last line feed ends the third line and opens no fourth. The citation cases rely
// on this, since 1-3 fits the body and 1-4 is outside it, so adding or removing a line here
// changes their outcome.
const QByteArray kPlan("# 계획\n첫 줄\n둘째 줄\n");
// The first byte cannot begin a UTF-8 character, so these bytes cannot stand in JSON text as they
// are; envelopeOf writes them in Base64. The length is given so that exactly these eight bytes are
// taken.
const QByteArray kLogo("\x89PNG\r\n\x1a\n", 8);

using model_tests::sha256Of;

// A Markdown source "n1" with every member the format has, an image source
// "i1" with only the required ones; an event "e1" with every member citing n1,
// and an event "e2" with only the required ones.
Json validManifest() {
  // Digests and byte lengths are left empty in the text and computed after it from the two
  // constants, so an edited body cannot leave an old digest behind. The source n1 links to i1 and
  // the event e1 to e2, both declared later; that is accepted because links are checked only once
  // all members are read.
  Json manifest = parse(R"({
    "sources": [
      {"id": "n1", "mediaType": "text/markdown", "title": "계획", "asset": "assets/plan.md",
       "sha256": "", "sourceKind": "note", "path": "notes/plan.md", "category": "회의",
       "byteLength": 0, "bodyStartLine": 2, "extractionStatus": "empty",
       "metadata": {"origin": {"app": "notes"}}, "tags": ["work"], "aliases": ["Plan", "P"],
       "links": ["i1"], "unresolvedLinks": ["gone"], "warnings": ["trimmed"],
       "facets": {"person": [{"id": "p1", "label": "김"}]}, "futureMember": 1},
      {"id": "i1", "mediaType": "image/png", "title": "Logo", "asset": "assets/logo.png",
       "sha256": "", "sourceKind": "image", "byteLength": 0}
    ],
    "events": [
      {"date": "2024-05-01", "id": "e1", "title": "회의", "kind": "meeting", "summary": "요약",
       "caution": "주의", "occurredAt": "2024-05-01T09:00:00.000Z",
       "summaryRefs": [{"sourceId": "n1", "start": 1, "end": 3, "sourceSha256": ""}],
       "facets": {"person": [{"id": "p1", "label": "김"}], "project": [], "resource": [],
                  "topic": [{"id": "t1", "label": "계획"}]},
       "sections": [{"heading": "배경", "kind": "context",
                     "refs": [{"sourceId": "n1", "start": 2, "end": 2}]}],
       "links": ["e2"],
       "actions": [{"id": "a1", "title": "정리", "project": "korvid", "impact": "high",
                    "refs": [{"sourceId": "n1", "start": 3, "end": 3}]}],
       "arrival": {"minDays": 0, "maxDays": 3, "refs": [{"sourceId": "n1", "start": 1, "end": 1}]},
       "summaryKind": "excerpt", "conversion": "rule",
       "dateRefs": [{"sourceId": "n1", "start": 1, "end": 2}]},
      {"date": "2024-04-30", "id": "e2", "title": "t", "kind": "k", "summary": "s", "caution": "c",
       "summaryRefs": [], "facets": {"person": [], "project": [], "resource": [], "topic": []},
       "sections": [], "links": [], "actions": []}
    ],
    "snapshotDate": "2024-05-01", "snapshotAt": "2024-05-01T09:00:00.000Z",
    "scope": "personal", "importReport": {"skipped": 0}
  })");
  manifest["sources"][0]["sha256"] = sha256Of(kPlan);
  manifest["sources"][0]["byteLength"] = kPlan.size();
  manifest["sources"][1]["sha256"] = sha256Of(kLogo);
  manifest["sources"][1]["byteLength"] = kLogo.size();
  manifest["events"][0]["summaryRefs"][0]["sourceSha256"] = sha256Of(kPlan);
  return manifest;
}

// The image has an entry too, although it has no text: the keys must be exactly the declared
// source ids, and leaving i1 out would make even the valid manifest fail.
QHash<QString, QString> sourceBodies() {
  return {{QStringLiteral("n1"), QString::fromUtf8(kPlan)}, {QStringLiteral("i1"), QString()}};
}

// Unlike the text bodies, this map may leave a source out, but it may name only sources declared
// as images. Turning i1 into Markdown therefore makes its entry here a violation.
QHash<QString, QByteArray> attachmentBodies() { return {{QStringLiteral("i1"), kLogo}}; }

// The bodies stay the same whatever the manifest says. A change of a source id in the manifest
// alone thus shows up as a missing body, and a removed source as a body that no source declares.
EventArchive readArchive(const Json& manifest) {
  return EventArchive::fromJson(manifest, sourceBodies(), attachmentBodies());
}

// Both helpers return a reference into the manifest they are given, so an assignment through them
// changes the caller's object in place. They pick the entries that have all members, n1 and e1;
// cases about i1 or e2 index the lists themselves.
Json& source(Json& manifest) { return manifest["sources"][0]; }
Json& event(Json& manifest) { return manifest["events"][0]; }

// Reads the unchanged manifest and compares members of both sources and both events. The member
// "futureMember", which the format does not know, is in the input as well, so this test also shows
// that an unknown source member is passed over rather than refused.
TEST(EventArchiveReader, KeepsWhatTheArchiveHolds) {
  const Json manifest = validManifest();
  const EventArchive archive = readArchive(manifest);

  ASSERT_EQ(archive.sources().size(), 2u);
  const SourceDocument& note = archive.sources()[0];
  EXPECT_EQ(note.id(), "n1");
  EXPECT_EQ(note.title(), "계획");
  EXPECT_EQ(note.sha256(), QString::fromStdString(sha256Of(kPlan)));
  EXPECT_EQ(note.text(), QString::fromUtf8(kPlan));
  EXPECT_EQ(note.lines().size(), 3);
  EXPECT_EQ(note.path(), "notes/plan.md");
  EXPECT_EQ(note.mediaType(), "text/markdown");
  EXPECT_EQ(note.byteLength(), kPlan.size());
  EXPECT_EQ(note.bodyStartLine(), 2);
  EXPECT_EQ(note.extractionStatus(), "empty");
  EXPECT_EQ(note.aliases(), QStringList({"Plan", "P"}));
  EXPECT_EQ(note.links(), QStringList({"i1"}));
  // A Markdown source has no image bytes at all, which is different from having an empty array of
  // them.
  EXPECT_FALSE(note.imageBytes());
  const SourceDocument& logo = archive.sources()[1];
  EXPECT_EQ(logo.text(), "");
  EXPECT_EQ(logo.imageBytes(), kLogo);
  // The image declares no path, and an absent path reads as the empty string. An empty path
  // written in the manifest is a violation instead, so the two are not interchangeable in the
  // input.
  EXPECT_EQ(logo.path(), "");

  ASSERT_EQ(archive.events().size(), 2u);
  const ArchiveEvent& meeting = archive.events()[0];
  EXPECT_EQ(meeting.id, "e1");
  ASSERT_EQ(meeting.summaryRefs.size(), 1u);
  // Compares the citation through its JSON form, which covers the digest along with the source id
  // and the two line numbers.
  EXPECT_EQ(meeting.summaryRefs[0].toJson(), manifest["events"][0]["summaryRefs"][0]);
  EXPECT_EQ(meeting.links, QStringList({"e2"}));
  ASSERT_EQ(meeting.sections.size(), 1u);
  ASSERT_EQ(meeting.actions.size(), 1u);
  ASSERT_TRUE(meeting.arrival);
  // Summary, date, section, action, then arrival.
  std::vector<qint64> starts;
  for (const Citation& citation : meeting.references())
    starts.push_back(citation.start);
  EXPECT_EQ(starts, (std::vector<qint64>{1, 1, 2, 3, 1}));
  EXPECT_EQ(meeting.references()[1].end, 2);
  EXPECT_FALSE(archive.events()[1].arrival);
  EXPECT_TRUE(archive.events()[1].dateRefs.empty());

  // The indexes are built: the alias and the path both resolve.
  EXPECT_TRUE(archive.resolveLink(QStringLiteral("[[P]]"), QStringLiteral("i1")));
  // The link leaves out the extension of notes/plan.md. It comes from i1, which has no path of its
  // own, so it can only be found as a path from the root and not relative to the linking source.
  EXPECT_TRUE(archive.resolveLink(QStringLiteral("notes/plan"), QStringLiteral("i1")));
}

// Runs the same checks twice, once with the optional members erased and once with them set to
// null, because the reader must treat the two alike. Required members are left in place: for them
// absence is a violation, as the table of violations shows.
TEST(EventArchiveReader, AbsentAndNullOptionalMembersTakeTheirDefaults) {
  for (const bool asNull : {false, true}) {
    SCOPED_TRACE(asNull ? "null" : "absent");
    // Assigning nullptr keeps the key with a null value, while erase removes the key, so the two
    // branches give the reader two different inputs.
    const auto clear = [asNull](Json& object, const char* key) {
      if (asNull) {
        object[key] = nullptr;
      } else {
        object.erase(key);
      }
    };
    Json manifest = validManifest();
    // Keys of the source that may be missing. The id, title, asset, sha256 and sourceKind are not
    // listed because the reader requires them.
    for (const char* key : {"mediaType", "path", "category", "byteLength", "bodyStartLine", "extractionStatus",
                            "metadata", "tags", "aliases", "links", "unresolvedLinks", "warnings", "facets"}) {
      clear(source(manifest), key);
    }
    // The list "dateRefs" is optional while "summaryRefs" is not, so only the former can be
    // cleared here without a format error.
    for (const char* key : {"occurredAt", "arrival", "summaryKind", "conversion", "dateRefs"}) {
      clear(event(manifest), key);
    }
    clear(manifest, "snapshotAt");
    clear(manifest, "importReport");
    const EventArchive archive = readArchive(manifest);
    const SourceDocument& note = archive.sources()[0];
    EXPECT_EQ(note.path(), "");
    EXPECT_EQ(note.mediaType(), "text/markdown");
    EXPECT_EQ(note.byteLength(), 0);
    EXPECT_EQ(note.bodyStartLine(), 1);
    EXPECT_EQ(note.extractionStatus(), "indexed");
    EXPECT_TRUE(note.aliases().isEmpty());
    EXPECT_TRUE(note.links().isEmpty());
    EXPECT_FALSE(archive.events()[0].arrival);
    EXPECT_TRUE(archive.events()[0].dateRefs.empty());
  }
}

// Collects inputs at the border of the rules that must still be read. They are all put into one
// manifest, so a failure of the first read does not say by itself which of them was refused.
TEST(EventArchiveReader, EdgesThatPass) {
  Json manifest = validManifest();
  // Only some facet kinds on a source; zero days of arrival; a link to an
  // earlier source as well as to a later one; an image without its bytes.
  source(manifest)["facets"] = parse(R"({"topic": [{"id": "t1", "label": "x"}]})");
  // The arrival now runs from 0 to 0 days. Equal bounds are allowed; only a maximum below the
  // minimum is refused, as with 4 and 3 in the table of violations.
  event(manifest)["arrival"]["maxDays"] = 0;
  // With this link n1 and i1 point at each other. A cycle is no violation, and one of the two
  // links necessarily names a source that comes later in the list.
  manifest["sources"][1]["links"] = parse(R"(["n1"])");
  // Another kind may share an id; a citation whose digest differs from the
  // source's is not held against the current lines.
  event(manifest)["facets"]["project"] = parse(R"([{"id": "t1", "label": "x"}])");
  event(manifest)["summaryRefs"][0]["end"] = 99;
  // The digest must still have the right form, 64 lowercase hexadecimal digits, or the citation
  // would be refused before its lines are considered at all.
  event(manifest)["summaryRefs"][0]["sourceSha256"] = std::string(64, 'a');
  // Passes no attachments, which is why this call does not go through readArchive. The image is
  // still read and simply has no bytes.
  const EventArchive archive = EventArchive::fromJson(manifest, sourceBodies(), {});
  EXPECT_FALSE(archive.sources()[1].imageBytes());

  // These are the four statuses that the reader's message lists. Each one must come back exactly
  // as written; the comparison is case-sensitive, so "Indexed" is a violation.
  for (const char* status : {"indexed", "empty", "encrypted", "error"}) {
    source(manifest)["extractionStatus"] = status;
    EXPECT_EQ(readArchive(manifest).sources()[0].extractionStatus(), status);
  }
}

// Each row gives a name for the case, a change to the valid manifest and the whole message
// expected. A row works only if its change is the first violation the reader meets, so a change
// with side effects, such as a new source id, is reported by whichever check comes first.
TEST(EventArchiveReader, ViolationsOfTheManifest) {
  // These helpers return a function that runs after the helper has ended, so the key and the value
  // are captured by copy. Capturing by reference would leave the returned function with dangling
  // names.
  const auto sourceMember = [](const char* key, Json value) {
    return [key, value](Json& v) { source(v)[key] = value; };
  };
  const auto eventMember = [](const char* key, Json value) { return [key, value](Json& v) { event(v)[key] = value; }; };
  // For a required member, absence gives the same message as a wrong type, so the rows use either
  // form: a missing title and a kind of false both end in "must be a non-empty string".
  const auto eventWithout = [](const char* key) { return [key](Json& v) { event(v).erase(key); }; };
  const auto citation = [](const char* key, Json value) {
    return [key, value](Json& v) { event(v)["summaryRefs"][0][key] = value; };
  };
  // Rows for numbers show that the written form counts: 3.0 and 3e0 are refused although they
  // equal 3, and 9223372036854775808 is one more than a signed 64-bit integer holds. Text of white
  // space alone counts as empty, including the ideographic space U+3000. For enumerated members a
  // blank value gets the message about empty strings and another unknown value the one listing the
  // choices. A timestamp that is not a string is "not valid", while a string in the wrong form is
  // "not canonical".
  expectViolations(
      validManifest(),
      {{"sources", [](Json& v) { v["sources"] = Json::object(); }, QStringLiteral("sources must be a list.")},
       {"source object", [](Json& v) { v["sources"][0] = 1; }, QStringLiteral("source must be an object.")},
       // White space alone is not a non-empty string here.
       {"source id blank", sourceMember("id", " \t"), QStringLiteral("source.id must be a non-empty string.")},
       {"source without body", sourceMember("id", "n9"), QStringLiteral("Missing body for source n9.")},
       {"media type", sourceMember("mediaType", ""), QStringLiteral("source.mediaType must be a non-empty string.")},
       {"title", [](Json& v) { source(v).erase("title"); }, QStringLiteral("source.title must be a non-empty string.")},
       {"asset", sourceMember("asset", 1), QStringLiteral("source.asset must be a non-empty string.")},
       {"sha256", sourceMember("sha256", Json::array()), QStringLiteral("source.sha256 must be a non-empty string.")},
       {"source kind", [](Json& v) { source(v).erase("sourceKind"); },
        QStringLiteral("source.sourceKind must be a non-empty string.")},
       {"path empty", sourceMember("path", ""), QStringLiteral("source.path must be a non-empty string.")},
       {"category", sourceMember("category", "\u3000"), QStringLiteral("source.category must be a non-empty string.")},
       {"byteLength negative", sourceMember("byteLength", -1),
        QStringLiteral("source.byteLength must be a non-negative integer.")},
       {"byteLength fraction", sourceMember("byteLength", 3.0),
        QStringLiteral("source.byteLength must be a non-negative integer.")},
       {"byteLength exponent", [](Json& v) { source(v)["byteLength"] = parse("3e0"); },
        QStringLiteral("source.byteLength must be a non-negative integer.")},
       {"byteLength past 64 bits", [](Json& v) { source(v)["byteLength"] = parse("9223372036854775808"); },
        QStringLiteral("source.byteLength must be a non-negative integer.")},
       {"bodyStartLine", sourceMember("bodyStartLine", 0),
        QStringLiteral("source.bodyStartLine must be a positive integer.")},
       // Unknown input, so a format error: never the document's argument error.
       {"extraction status unknown", sourceMember("extractionStatus", "pending"),
        QStringLiteral("source.extractionStatus must be one of indexed, empty, encrypted, error.")},
       {"extraction status case", sourceMember("extractionStatus", "Indexed"),
        QStringLiteral("source.extractionStatus must be one of indexed, empty, encrypted, error.")},
       {"extraction status blank", sourceMember("extractionStatus", " "),
        QStringLiteral("source.extractionStatus must be a non-empty string.")},
       {"metadata", sourceMember("metadata", Json::array()), QStringLiteral("source.metadata must be an object.")},
       {"tags", sourceMember("tags", "work"), QStringLiteral("source.tags must be a list.")},
       {"tag", sourceMember("tags", parse(R"(["work", ""])")),
        QStringLiteral("source.tags must be a non-empty string.")},
       {"alias", sourceMember("aliases", parse("[1]")), QStringLiteral("source.aliases must be a non-empty string.")},
       {"links", sourceMember("links", Json::object()), QStringLiteral("source.links must be a list.")},
       {"unresolved link", sourceMember("unresolvedLinks", parse("[null]")),
        QStringLiteral("source.unresolvedLinks must be a non-empty string.")},
       {"warning", sourceMember("warnings", parse(R"([" "])")),
        QStringLiteral("source.warnings must be a non-empty string.")},
       {"source facets", sourceMember("facets", Json::array()), QStringLiteral("source.facets must be an object.")},
       {"source facet kind", sourceMember("facets", parse(R"({"place": []})")),
        QStringLiteral("source.facets contains an unsupported kind.")},
       {"source facet list", sourceMember("facets", parse(R"({"person": {}})")),
        QStringLiteral("source.facets.person must be a list.")},
       {"facet object", sourceMember("facets", parse(R"({"person": ["p1"]})")),
        QStringLiteral("facet must be an object.")},
       {"facet id", sourceMember("facets", parse(R"({"person": [{"label": "김"}]})")),
        QStringLiteral("facet.id must be a non-empty string.")},
       {"facet label", sourceMember("facets", parse(R"({"person": [{"id": "p1", "label": ""}]})")),
        QStringLiteral("facet.label must be a non-empty string.")},
       {"facet duplicate",
        sourceMember("facets", parse(R"({"person": [{"id": "p1", "label": "a"}, {"id": "p1", "label": "b"}]})")),
        QStringLiteral("Duplicate person facet id: p1.")},
       {"duplicate source", [](Json& v) { v["sources"][1]["id"] = "n1"; }, QStringLiteral("Duplicate source id: n1.")},
       {"body for no source", [](Json& v) { v["sources"].erase(1); },
        QStringLiteral("sourceBodies must contain exactly the declared source ids.")},
       {"attachment for Markdown", [](Json& v) { v["sources"][1]["mediaType"] = "text/markdown"; },
        QStringLiteral("attachmentBodies must only contain declared image source ids.")},

       {"events", [](Json& v) { v.erase("events"); }, QStringLiteral("events must be a list.")},
       {"event object", [](Json& v) { v["events"][1] = Json::array(); }, QStringLiteral("event must be an object.")},
       {"date missing", eventWithout("date"), QStringLiteral("event.date must be a valid ISO date.")},
       {"date 30 February", eventMember("date", "2024-02-30"), QStringLiteral("event.date must be a valid ISO date.")},
       {"id", eventMember("id", ""), QStringLiteral("event.id must be a non-empty string.")},
       {"event title", eventWithout("title"), QStringLiteral("event.title must be a non-empty string.")},
       {"kind", eventMember("kind", false), QStringLiteral("event.kind must be a non-empty string.")},
       {"summary", eventMember("summary", "\n"), QStringLiteral("event.summary must be a non-empty string.")},
       {"caution", eventWithout("caution"), QStringLiteral("event.caution must be a non-empty string.")},
       {"occurredAt not a string", eventMember("occurredAt", 1714554000),
        QStringLiteral("event.occurredAt must be a valid ISO timestamp.")},
       {"occurredAt offset", eventMember("occurredAt", "2024-05-01T18:00:00.000+09:00"),
        QStringLiteral("event.occurredAt must be a canonical ISO timestamp.")},
       {"occurredAt another day", eventMember("occurredAt", "2024-04-30T23:59:59.999Z"),
        QStringLiteral("event.occurredAt must match event.date.")},
       {"summaryRefs", eventWithout("summaryRefs"), QStringLiteral("event.summaryRefs must be a list.")},
       {"summaryRef object", eventMember("summaryRefs", parse("[1]")),
        QStringLiteral("event.summaryRefs must be an object.")},
       {"citation start zero", citation("start", 0), QStringLiteral("citation.start must be a positive integer.")},
       {"citation end fraction", citation("end", 1.0), QStringLiteral("citation.end must be a positive integer.")},
       {"citation start fraction", citation("start", 3.0),
        QStringLiteral("citation.start must be a positive integer.")},
       {"citation reversed", citation("start", 4), QStringLiteral("citation.end must not be before citation.start.")},
       {"citation sha uppercase",
        citation("sourceSha256", QString::fromStdString(sha256Of(kPlan)).toUpper().toStdString()),
        QStringLiteral("citation.sourceSha256 must be a lowercase SHA-256.")},
       {"citation sha short", citation("sourceSha256", "abc"),
        QStringLiteral("citation.sourceSha256 must be a lowercase SHA-256.")},
       {"citation sha and a line feed", citation("sourceSha256", sha256Of(kPlan) + "\n"),
        QStringLiteral("citation.sourceSha256 must be a lowercase SHA-256.")},
       {"citation source", citation("sourceId", " "), QStringLiteral("citation.sourceId must be a non-empty string.")},
       {"event facets", eventWithout("facets"), QStringLiteral("event.facets must be an object.")},
       {"event facets every kind", [](Json& v) { event(v)["facets"].erase("topic"); },
        QStringLiteral("event.facets must contain every facet kind.")},
       {"event facet kind", [](Json& v) { event(v)["facets"]["place"] = Json::array(); },
        QStringLiteral("event.facets contains an unsupported kind.")},
       {"event facet list", [](Json& v) { event(v)["facets"]["topic"] = nullptr; },
        QStringLiteral("event.facets.topic must be a list.")},
       {"event facet duplicate",
        [](Json& v) { event(v)["facets"]["topic"].push_back(parse(R"({"id": "t1", "label": "again"})")); },
        QStringLiteral("Duplicate topic facet id: t1.")},
       {"sections", eventMember("sections", Json::object()), QStringLiteral("event.sections must be a list.")},
       {"section object", eventMember("sections", parse(R"(["배경"])")), QStringLiteral("section must be an object.")},
       {"section heading", [](Json& v) { event(v)["sections"][0].erase("heading"); },
        QStringLiteral("section.heading must be a non-empty string.")},
       {"section kind", [](Json& v) { event(v)["sections"][0]["kind"] = ""; },
        QStringLiteral("section.kind must be a non-empty string.")},
       {"section refs", [](Json& v) { event(v)["sections"][0].erase("refs"); },
        QStringLiteral("section.refs must be a list.")},
       {"event links", eventWithout("links"), QStringLiteral("event.links must be a list.")},
       {"event link", eventMember("links", parse(R"([""])")),
        QStringLiteral("event.links must be a non-empty string.")},
       {"actions", eventMember("actions", "a1"), QStringLiteral("event.actions must be a list.")},
       {"action object", eventMember("actions", parse("[[]]")), QStringLiteral("action must be an object.")},
       {"action id", [](Json& v) { event(v)["actions"][0]["id"] = 1; },
        QStringLiteral("action.id must be a non-empty string.")},
       {"action title", [](Json& v) { event(v)["actions"][0].erase("title"); },
        QStringLiteral("action.title must be a non-empty string.")},
       {"action project", [](Json& v) { event(v)["actions"][0]["project"] = ""; },
        QStringLiteral("action.project must be a non-empty string.")},
       {"action impact", [](Json& v) { event(v)["actions"][0].erase("impact"); },
        QStringLiteral("action.impact must be a non-empty string.")},
       {"action refs", [](Json& v) { event(v)["actions"][0]["refs"] = Json::object(); },
        QStringLiteral("action.refs must be a list.")},
       {"arrival object", eventMember("arrival", parse("[]")), QStringLiteral("event.arrival must be an object.")},
       {"arrival minDays", [](Json& v) { event(v)["arrival"]["minDays"] = -1; },
        QStringLiteral("arrival.minDays must be a non-negative integer.")},
       {"arrival maxDays", [](Json& v) { event(v)["arrival"].erase("maxDays"); },
        QStringLiteral("arrival.maxDays must be a non-negative integer.")},
       {"arrival reversed", [](Json& v) { event(v)["arrival"]["minDays"] = 4; },
        QStringLiteral("arrival.maxDays must not be before arrival.minDays.")},
       {"arrival refs", [](Json& v) { event(v)["arrival"]["refs"] = nullptr; },
        QStringLiteral("arrival.refs must be a list.")},
       {"summary kind", eventMember("summaryKind", "quote"),
        QStringLiteral("event.summaryKind must be one of editorial, excerpt.")},
       {"conversion", eventMember("conversion", "manual"),
        QStringLiteral("event.conversion must be one of curated, rule.")},
       {"conversion blank", eventMember("conversion", ""),
        QStringLiteral("event.conversion must be a non-empty string.")},
       {"date refs", eventMember("dateRefs", 1), QStringLiteral("event.dateRefs must be a list.")},
       {"date ref", eventMember("dateRefs", parse(R"([{"sourceId": "n1", "start": 1}])")),
        QStringLiteral("citation.end must be a positive integer.")},

       {"snapshotDate", [](Json& v) { v.erase("snapshotDate"); },
        QStringLiteral("snapshotDate must be a valid ISO date.")},
       {"snapshotAt", [](Json& v) { v["snapshotAt"] = "2024-05-01T09:00:00Z"; },
        QStringLiteral("snapshotAt must be a canonical ISO timestamp.")},
       {"snapshotAt another day", [](Json& v) { v["snapshotAt"] = "2024-05-02T00:30:00.000Z"; },
        QStringLiteral("snapshotAt must match snapshotDate.")},
       {"scope", [](Json& v) { v["scope"] = " "; }, QStringLiteral("scope must be a non-empty string.")},
       {"import report", [](Json& v) { v["importReport"] = "none"; },
        QStringLiteral("importReport must be an object.")},

       // The archive's own checks, after every member is read.
       {"duplicate event", [](Json& v) { v["events"][1]["id"] = "e1"; }, QStringLiteral("Duplicate event id: e1.")},
       {"path outside", sourceMember("path", "../plan.md"), QStringLiteral("Source n1 has a path outside the corpus.")},
       {"duplicate path", [](Json& v) { v["sources"][1]["path"] = "notes/./plan.md"; },
        QStringLiteral("Duplicate source path: notes/plan.md.")},
       {"unknown cited source", citation("sourceId", "n9"), QStringLiteral("Event e1 cites unknown source n9.")},
       {"citation past the body", citation("end", 4), QStringLiteral("Citation n1:1-4 is outside the source body.")},
       {"image cited", [](Json& v) { event(v)["dateRefs"][0]["sourceId"] = "i1"; },
        QStringLiteral("Citation i1:1-2 is outside the source body.")},
       {"unknown event", eventMember("links", parse(R"(["e9"])")),
        QStringLiteral("Event e1 links to unknown event e9.")},
       {"unknown linked source", sourceMember("links", parse(R"(["i1", "n9"])")),
        QStringLiteral("Source n1 links to an unknown source: n9.")},

       // The first violation in reading order wins.
       {"sources before events",
        [](Json& v) {
          // Both objects are broken, the event first, yet the message is about the source: what
          // counts is the order of reading, not the order in which the changes were made.
          event(v).erase("id");
          source(v).erase("title");
        },
        QStringLiteral("source.title must be a non-empty string.")},
       {"status before metadata",
        [](Json& v) {
          // Within one source the members are read in a fixed order too, and the status comes
          // before the metadata.
          source(v)["metadata"] = 1;
          source(v)["extractionStatus"] = "pending";
        },
        QStringLiteral("source.extractionStatus must be one of indexed, empty, encrypted, error.")},
       {"members before the archive's checks",
        [](Json& v) {
          // The repeated event id is found only when the archive is put together, after the scope
          // has been read, so the blank scope is reported although it comes later in the manifest
          // than the events.
          v["events"][1]["id"] = "e1";
          v["scope"] = "";
        },
        QStringLiteral("scope must be a non-empty string.")}},
      readArchive);
}

// Tests the two snapshot members over many spellings. In both tables an empty expected message
// marks an input that must be read without an error.
TEST(EventArchiveReader, DatesAndCanonicalTimestamps) {
  // A date needs four, two and two ASCII digits with hyphens and must exist in the calendar. Year
  // 0000 counts as a leap year, being divisible by 400, so its 29 February passes while that of
  // 2023 does not.
  const QString notADate = QStringLiteral("snapshotDate must be a valid ISO date.");
  const QString notCanonical = QStringLiteral("snapshotAt must be a canonical ISO timestamp.");
  // Each date alone, without "snapshotAt"; an empty expectation means it reads.
  const std::vector<std::pair<Json, QString>> dates = {
      {"2024-02-29", {}},           {"0000-02-29", {}},
      {"2023-02-29", notADate},     {"2024-04-31", notADate},
      {"2024-13-01", notADate},     {"2024-00-10", notADate},
      {"2024-5-01", notADate},      {"20240501", notADate},
      {" 2024-05-01", notADate},    {"2024-05-01T00:00:00.000Z", notADate},
      {"２０２４-05-01", notADate}, {20240501, notADate},
  };
  for (const auto& [date, message] : dates) {
    // Names the case by its JSON text, which also works for the entry that is a number and not a
    // string.
    SCOPED_TRACE(date.dump());
    Json manifest = validManifest();
    // The valid manifest has a timestamp on 2024-05-01. Left in place it would make every accepted
    // date here fail, because the timestamp must fall on the snapshot date.
    manifest.erase("snapshotAt");
    manifest["snapshotDate"] = date;
    if (message.isEmpty()) {
      EXPECT_NO_THROW((void)readArchive(manifest));
    } else {
      EXPECT_EQ(formatErrorOf([&] { return readArchive(manifest); }), message);
    }
  }

  // Each timestamp with the snapshot date 2024-05-01.
  const std::vector<std::pair<Json, QString>> timestamps = {
      {"2024-05-01T09:00:00.000Z", {}},
      {"2024-05-01T00:00:00.000", {}},  // a local time
      {"2024-05-01T23:59:59.999Z", {}},
      {"2024-05-01T09:00:00.000123Z", {}},
      {"2024-05-01T09:00:00.000000Z", notCanonical},  // zero microseconds are not written
      {"2024-05-01T09:00:00Z", notCanonical},
      {"2024-05-01T09:00:00.0Z", notCanonical},
      {"2024-05-01T09:00:00.000+09:00", notCanonical},
      {"2024-05-01T09:00:00.000+00:00", notCanonical},
      {"2024-05-01 09:00:00.000Z", notCanonical},
      {"2024-05-01t09:00:00.000Z", notCanonical},
      {"2024-05-01T09:00:00.000z", notCanonical},
      {"2024-05-01T9:00:00.000Z", notCanonical},
      {"2024-05-01T24:00:00.000Z", notCanonical},
      {"2024-05-01T09:60:00.000Z", notCanonical},
      {"2024-05-01T09:00:60.000Z", notCanonical},
      {"2024-05-01", notCanonical},
      {"", notCanonical},
      {Json::array(), QStringLiteral("snapshotAt must be a valid ISO timestamp.")},
      {"2024-05-02T00:30:00.000Z", QStringLiteral("snapshotAt must match snapshotDate.")},
  };
  // A timestamp passes when writing its moment out again gives the same text. Three digits of
  // fraction are needed, or six when there are microseconds: .000123 passes, while .000000 would
  // be written as .000 and so fails. UTC is written with a capital Z and never as +00:00. The last
  // entry is canonical but lies on another day, which shows that the form is checked before the
  // day.
  for (const auto& [timestamp, message] : timestamps) {
    SCOPED_TRACE(timestamp.dump());
    Json manifest = validManifest();
    manifest["snapshotAt"] = timestamp;
    if (message.isEmpty()) {
      EXPECT_NO_THROW((void)readArchive(manifest));
    } else {
      EXPECT_EQ(formatErrorOf([&] { return readArchive(manifest); }), message);
    }
  }
}

TEST(EventArchiveReader, LocalTimestampsTheClockSkipsAreNotCanonical) {
  // A local time that the zone skips reads as a later wall time, which is not
  // the text written, so the text is not the canonical writing of its moment.
  struct Case {
    // The zone in which a timestamp without "Z" is to be understood; the same text can be
    // canonical in one zone and not in another.
    const char* zone;
    // Must be the day written in the timestamp. Otherwise a canonical case would fail because the
    // day differs from the date beside it.
    const char* date;
    const char* timestamp;
    bool canonical;
  };
  // In Berlin the clocks go from 02:00 straight to 03:00 on 2026-03-29, so 02:00 to
  // 02:59:59.999999 do not occur, while 01:59:59.999 and 03:30 do. In Santiago midnight itself is
  // skipped on 2024-09-08 and the day begins at 01:00. On 2026-10-25 Berlin has 02:30 twice, which
  // is accepted because either moment is written with the same text.
  const Case cases[] = {
      {"Europe/Berlin", "2026-03-29", "2026-03-29T02:30:00.000", false},
      {"Europe/Berlin", "2026-03-29", "2026-03-29T02:00:00.000", false},
      {"Europe/Berlin", "2026-03-29", "2026-03-29T02:59:59.999999", false},
      {"America/Santiago", "2024-09-08", "2024-09-08T00:00:00.000", false},
      // The same wall times in UTC, the times beside the skip and a time that
      // occurs twice are written canonically.
      {"Europe/Berlin", "2026-03-29", "2026-03-29T02:30:00.000Z", true},
      {"Europe/Berlin", "2026-03-29", "2026-03-29T01:59:59.999", true},
      {"Europe/Berlin", "2026-03-29", "2026-03-29T03:30:00.000", true},
      {"Europe/Berlin", "2026-10-25", "2026-10-25T02:30:00.000", true},
      {"America/Santiago", "2024-09-08", "2024-09-08T01:00:00.000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.timestamp);
    // Not mentioned again, but the reads below depend on it: the zone must be in force before the
    // first of them and until the last, so this object has to stay in scope for the whole pass of
    // the loop.
    const LocalTimeZone zone(c.zone);
    Json manifest = validManifest();
    manifest["snapshotDate"] = c.date;
    manifest["snapshotAt"] = c.timestamp;
    // A second manifest puts the same timestamp on the event instead. Keeping them apart shows
    // that both members follow the rule, since a single manifest would stop at the event's error
    // and never reach the snapshot.
    Json eventAt = validManifest();
    event(eventAt)["date"] = c.date;
    event(eventAt)["occurredAt"] = c.timestamp;
    // In the accepted cases the event lies years or months after the snapshot date of the fixture,
    // 2024-05-01. No rule forbids that; each timestamp is compared only with the date of its own
    // object.
    if (c.canonical) {
      EXPECT_NO_THROW((void)readArchive(manifest));
      EXPECT_NO_THROW((void)readArchive(eventAt));
    } else {
      EXPECT_EQ(formatErrorOf([&] { return readArchive(manifest); }),
                QStringLiteral("snapshotAt must be a canonical ISO timestamp."));
      EXPECT_EQ(formatErrorOf([&] { return readArchive(eventAt); }),
                QStringLiteral("event.occurredAt must be a canonical ISO timestamp."));
    }
  }
}

// The envelope that carries the valid manifest with its bodies.
Json envelopeOf(const Json& manifest) {
  // Unlike sourceBodies, the text bodies here have no entry for the image i1. The transfer accepts
  // this, and the image still ends up with an empty text.
  Json envelope = Json::object();
  envelope["manifest"] = manifest;
  envelope["textBodies"] = Json::object();
  envelope["textBodies"]["n1"] = kPlan.toStdString();
  envelope["attachmentBodies"] = Json::object();
  // JSON has no type for raw bytes, so the attachment is written as Base64 text; the test below
  // expects the decoded bytes back.
  envelope["attachmentBodies"]["i1"] = kLogo.toBase64().toStdString();
  return envelope;
}

// Reads an envelope, writes it out and reads the result again. The first part compares the archive
// with the constants, the second compares the two archives with each other.
TEST(EventArchiveReader, ATransferReadsItsArchiveAndSurvivesARoundTrip) {
  const ArchiveTransfer transfer = ArchiveTransfer::fromJson(envelopeOf(validManifest()));
  // A reference into the transfer and not a copy, so it can be used only while the transfer
  // exists.
  const EventArchive& archive = transfer.archive();
  ASSERT_EQ(archive.sources().size(), 2u);
  EXPECT_EQ(archive.source(QStringLiteral("n1")).text(), QString::fromUtf8(kPlan));
  EXPECT_EQ(archive.source(QStringLiteral("i1")).text(), "");
  EXPECT_EQ(archive.source(QStringLiteral("i1")).imageBytes(), kLogo);
  ASSERT_EQ(archive.events().size(), 2u);
  // One citation each from the summary, the date, the section, the action and the arrival of e1.
  EXPECT_EQ(archive.events()[0].references().size(), 5u);

  // The wire form reads again into the same transfer and the same archive.
  const ArchiveTransfer again = ArchiveTransfer::fromJson(transfer.toJson());
  // Equal JSON alone shows that writing is stable. The loops that follow also compare the archives
  // built from it, source by source and event by event.
  EXPECT_EQ(again.toJson(), transfer.toJson());
  // Has to stop the test on a difference, because the loop uses the index of the first archive to
  // reach into the second. The same holds for the events below.
  ASSERT_EQ(again.archive().sources().size(), archive.sources().size());
  for (std::size_t i = 0; i < archive.sources().size(); ++i) {
    const SourceDocument& before = archive.sources()[i];
    const SourceDocument& after = again.archive().sources()[i];
    EXPECT_EQ(after.id(), before.id());
    EXPECT_EQ(after.text(), before.text());
    EXPECT_EQ(after.imageBytes(), before.imageBytes());
    EXPECT_EQ(after.path(), before.path());
    EXPECT_EQ(after.extractionStatus(), before.extractionStatus());
  }
  ASSERT_EQ(again.archive().events().size(), archive.events().size());
  for (std::size_t i = 0; i < archive.events().size(); ++i) {
    std::vector<Json> before;
    std::vector<Json> after;
    for (const Citation& citation : archive.events()[i].references())
      before.push_back(citation.toJson());
    for (const Citation& citation : again.archive().events()[i].references())
      after.push_back(citation.toJson());
    // The lists are compared with their order, so citations that came back complete but in another
    // sequence would fail here too.
    EXPECT_EQ(after, before);
  }
}

// Covers three places where reading can fail: an enumerated member of a source, one of an event,
// and a check made on the finished archive. In each case the transfer must pass on the reader's
// own message without adding to it.
TEST(EventArchiveReader, ATransferFailsWithTheArchiveReadersMessage) {
  Json status = validManifest();
  source(status)["extractionStatus"] = "pending";
  EXPECT_EQ(formatErrorOf([&] { return ArchiveTransfer::fromJson(envelopeOf(status)); }),
            QStringLiteral("source.extractionStatus must be one of indexed, empty, encrypted, error."));
  Json summary = validManifest();
  event(summary)["summaryKind"] = "quote";
  EXPECT_EQ(formatErrorOf([&] { return ArchiveTransfer::fromJson(envelopeOf(summary)); }),
            QStringLiteral("event.summaryKind must be one of editorial, excerpt."));
  Json past = validManifest();
  // The section's citation was 2-2 and becomes 2-4, one line past the three of kPlan. It carries
  // no digest, so nothing exempts it from being held against the current lines.
  event(past)["sections"][0]["refs"][0]["end"] = 4;
  EXPECT_EQ(formatErrorOf([&] { return ArchiveTransfer::fromJson(envelopeOf(past)); }),
            QStringLiteral("Citation n1:2-4 is outside the source body."));
}

}  // namespace
