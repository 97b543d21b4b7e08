/*
 * Tests how ArchiveTransfer reads a JSON envelope of a manifest, text bodies and base64 attachment
 * bodies, and writes it back. The helpers build a small envelope whose digests and lengths agree
 * with its bodies; tests then change it and compare the reader's exact error message. Because a
 * message names the first rule that failed, several cases also fix the order of the checks: counts
 * before entries, and text lengths before decoding. The limits come from the archive_transfer
 * constants, so the cases follow them if they change.
 */
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/access/archive/archive_transfer.h"
#include "model_test_support.h"

namespace {

using model_tests::expectViolations;
using model_tests::formatErrorOf;
using model_tests::parse;

using model_tests::sha256Of;

// The digest and length are computed from the body, so an entry is consistent until a test breaks
// it on purpose. Without a media type the member is left out altogether, which the reader takes as
// Markdown.
Json sourceFor(const char* id, const QByteArray& body, const char* mediaType = nullptr) {
  Json source = Json::object();
  source["id"] = id;
  source["title"] = id;
  source["asset"] = std::string("assets/") + id;
  source["sourceKind"] = "note";
  if (mediaType) {
    source["mediaType"] = mediaType;
  }
  source["sha256"] = sha256Of(body);
  source["byteLength"] = body.size();
  return source;
}

// Hangul makes the byte length differ from the character count: 15 bytes in UTF-8 for 7
// characters. A reader that measured characters would reject the declared byteLength.
const QByteArray kNote("# 회의\n내용");
// Eight bytes, which is not a multiple of three, so the base64 form needs padding: 11 characters
// and one "=". The first byte is not valid UTF-8 on its own, so this body could not pass as text.
const QByteArray kImage("\x89PNG\r\n\x1a\n", 8);

// A manifest that the event archive reader accepts.
Json manifestOf(Json sources, Json events) {
  Json manifest = Json::object();
  manifest["sources"] = std::move(sources);
  manifest["events"] = std::move(events);
  manifest["snapshotDate"] = "2024-05-01";
  manifest["scope"] = "personal";
  return manifest;
}

// A Markdown source "n1", an image source "i1" and an event "e1".
Json validEnvelope() {
  Json envelope = Json::object();
  envelope["manifest"] = manifestOf(Json::array({sourceFor("n1", kNote), sourceFor("i1", kImage, "image/png")}),
                                    parse(R"([{"date":"2024-05-01","id":"e1","title":"t","kind":"k","summary":"s",
                 "caution":"c","summaryRefs":[],"sections":[],"links":[],"actions":[],
                 "facets":{"person":[],"project":[],"resource":[],"topic":[]}}])"));
  envelope["textBodies"] = Json::object();
  // Text travels as it is, while the image body below travels as base64. The keys in both maps
  // must be the ids declared in the manifest.
  envelope["textBodies"]["n1"] = kNote.toStdString();
  envelope["attachmentBodies"] = Json::object();
  envelope["attachmentBodies"]["i1"] = kImage.toBase64().toStdString();
  return envelope;
}

// Gives expectViolations a plain callable from a JSON value to a transfer.
ArchiveTransfer read(const Json& value) { return ArchiveTransfer::fromJson(value); }

TEST(ArchiveTransferReader, ReadsACompleteEnvelope) {
  Json envelope = validEnvelope();
  // The wire form writes every image in padded standard base64, whatever the
  // envelope held.
  envelope["attachmentBodies"]["i1"] = "iVBORw0KGgo";
  const ArchiveTransfer transfer = read(envelope);
  EXPECT_EQ(transfer.documentCount(), 1);
  EXPECT_EQ(transfer.attachmentCount(), 1);
  EXPECT_EQ(transfer.eventCount(), 1);
  ASSERT_EQ(transfer.sources().size(), 2);
  EXPECT_TRUE(transfer.sources()[1].image);
  // The body is held decoded: these are the image's bytes, not the base64 text from the envelope.
  EXPECT_EQ(transfer.attachmentBodies()[0].second, kImage);
  // The input lacked the final "=", and validEnvelope() has it, so equality shows that writing
  // restores the padding.
  EXPECT_EQ(transfer.toJson(), validEnvelope());
  // Searching backwards from position 0 can match only at the very start, so this requires the
  // manifest to be the first member written.
  EXPECT_EQ(json::compact(transfer.toJson()).rfind("{\"manifest\":", 0), 0u);
}

TEST(ArchiveTransferReader, EnvelopeShapeAndSources) {
  // Shared by the asset and path rows. An empty asset has a message of its own, while a path that
  // is a number counts as unsafe. The NUL row passes an explicit length of 3, since a plain
  // literal would end at the "a".
  const QString unsafe = QStringLiteral("Source n1 has an unsafe path.");
  // Each row is a label, an edit to the valid envelope and the message expected. For digests and
  // lengths there are two kinds of row: malformed values such as "abc" or 1.5 fail on their form,
  // while well-formed but wrong ones get past that and fail against the body.
  expectViolations(
      validEnvelope(),
      {{"not an object", [](Json& v) { v = Json::array(); }, QStringLiteral("archive must be an object.")},
       {"fourth member",
        [](Json& v) {
          // Two faults at once: the expected message shows that the set of members is checked
          // before the manifest's type.
          v["extra"] = 1;
          v["manifest"] = 1;
        },
        QStringLiteral("Archive transfer has unsupported fields.")},
       {"member missing", [](Json& v) { v.erase("attachmentBodies"); },
        QStringLiteral("Archive transfer has unsupported fields.")},
       {"manifest", [](Json& v) { v["manifest"] = "m"; }, QStringLiteral("archive.manifest must be an object.")},
       {"text bodies", [](Json& v) { v["textBodies"] = Json::array(); },
        QStringLiteral("archive.textBodies must be an object.")},
       {"text body value", [](Json& v) { v["textBodies"]["n1"] = 1; },
        QStringLiteral("archive.textBodies values must be strings.")},
       {"attachment value", [](Json& v) { v["attachmentBodies"]["i1"] = nullptr; },
        QStringLiteral("archive.attachmentBodies values must be strings.")},
       {"attachment not base64", [](Json& v) { v["attachmentBodies"]["i1"] = "!!!!"; },
        QStringLiteral("Attachment i1 is not valid base64.")},
       {"sources", [](Json& v) { v["manifest"].erase("sources"); }, QStringLiteral("manifest.sources must be a list.")},
       {"events", [](Json& v) { v["manifest"]["events"] = Json::object(); },
        QStringLiteral("manifest.events must be a list.")},
       {"source object", [](Json& v) { v["manifest"]["sources"][0] = "n1"; },
        QStringLiteral("source must be an object.")},
       {"id", [](Json& v) { v["manifest"]["sources"][0].erase("id"); },
        QStringLiteral("source.id must be a non-empty string.")},
       {"duplicate id", [](Json& v) { v["manifest"]["sources"][1]["id"] = "n1"; },
        QStringLiteral("Duplicate source id: n1.")},
       {"asset", [](Json& v) { v["manifest"]["sources"][0]["asset"] = ""; },
        QStringLiteral("source.asset must be a non-empty string.")},
       {"asset drive", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "C:/notes/a.md"; }, unsafe},
       {"asset scheme", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "https://x/a.md"; }, unsafe},
       {"asset backslash", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "a\\b.md"; }, unsafe},
       {"asset trailing slash", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "a/"; }, unsafe},
       {"asset dots", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "a/../b.md"; }, unsafe},
       {"asset absolute", [](Json& v) { v["manifest"]["sources"][0]["asset"] = "/a.md"; }, unsafe},
       {"asset NUL", [](Json& v) { v["manifest"]["sources"][0]["asset"] = std::string("a\0b", 3); }, unsafe},
       {"path dots", [](Json& v) { v["manifest"]["sources"][0]["path"] = "../a.md"; }, unsafe},
       {"path number", [](Json& v) { v["manifest"]["sources"][0]["path"] = 1; }, unsafe},
       {"media type", [](Json& v) { v["manifest"]["sources"][0]["mediaType"] = "text/plain"; },
        QStringLiteral("Source n1 has an unsupported media type.")},
       {"media type case", [](Json& v) { v["manifest"]["sources"][1]["mediaType"] = "Image/png"; },
        QStringLiteral("Source i1 has an unsupported media type.")},
       {"sha missing", [](Json& v) { v["manifest"]["sources"][0].erase("sha256"); },
        QStringLiteral("source.sha256 must be a non-empty string.")},
       {"sha short", [](Json& v) { v["manifest"]["sources"][0]["sha256"] = "abc"; },
        QStringLiteral("Source n1 has an invalid SHA-256.")},
       {"byteLength", [](Json& v) { v["manifest"]["sources"][0]["byteLength"] = 1.5; },
        QStringLiteral("Source n1 has an invalid byteLength.")},
       {"image keyed as text",
        [](Json& v) {
          // The body moves to the wrong map, so there are still two bodies for two sources. Only
          // matching ids by kind, not counting, can catch this.
          v["textBodies"]["i1"] = "x";
          v["attachmentBodies"].erase("i1");
        },
        QStringLiteral("Archive bodies must exactly match declared sources.")},
       {"text body missing", [](Json& v) { v["textBodies"].erase("n1"); },
        QStringLiteral("Archive bodies must exactly match declared sources.")},
       {"markdown as attachment", [](Json& v) { v["attachmentBodies"]["n1"] = "eA=="; },
        QStringLiteral("Archive bodies must exactly match declared sources.")},
       {"byte length", [](Json& v) { v["manifest"]["sources"][0]["byteLength"] = kNote.size() + 1; },
        QStringLiteral("Source n1 byte length does not match.")},
       {"digest", [](Json& v) { v["manifest"]["sources"][1]["sha256"] = std::string(64, '0'); },
        QStringLiteral("Source i1 SHA-256 does not match.")}},
      read);
}

TEST(ArchiveTransferReader, PathsMediaTypesAndDigestsThatPass) {
  Json envelope = validEnvelope();
  // An explicit null counts as absent for both path and mediaType, whereas the number in the table
  // above is refused.
  envelope["manifest"]["sources"][0]["path"] = nullptr;
  envelope["manifest"]["sources"][0]["mediaType"] = nullptr;
  // Non-ASCII letters and spaces are allowed in a path; the unsafe cases are about its structure.
  envelope["manifest"]["sources"][1]["path"] = "그림/a b.png";
  // The same digest in upper case, so both the format check and the comparison have to accept
  // either case.
  envelope["manifest"]["sources"][1]["sha256"] = QString::fromStdString(sha256Of(kImage)).toUpper().toStdString();
  EXPECT_NO_THROW((void)read(envelope));
  // Hangul is measured in UTF-8 bytes: three per syllable.
  EXPECT_EQ(envelope["manifest"]["sources"][0]["byteLength"], kNote.size());
}

TEST(ArchiveTransferReader, MarkdownBodiesUpToFiveMebibytes) {
  // The entry is built from the same text, so its digest and length match and size is the only
  // thing that can be refused.
  const auto envelopeWith = [](const QByteArray& text) {
    Json envelope = Json::object();
    envelope["manifest"] = manifestOf(Json::array({sourceFor("n1", text)}), Json::array());
    envelope["textBodies"] = Json::object();
    envelope["textBodies"]["n1"] = text.toStdString();
    // Empty but present: an envelope without this member would fail on its fields before any size
    // was checked.
    envelope["attachmentBodies"] = Json::object();
    return envelope;
  };
  // The limit is inclusive: exactly this many bytes pass, and one more below is refused.
  EXPECT_NO_THROW((void)read(envelopeWith(QByteArray(archive_transfer::kMaxMarkdownBytes, 'a'))));
  EXPECT_EQ(formatErrorOf([&] { return read(envelopeWith(QByteArray(archive_transfer::kMaxMarkdownBytes + 1, 'a'))); }),
            QStringLiteral("Source n1 is too large."));
}

TEST(ArchiveTransferReader, AttachmentTextsAreMeasuredBeforeTheyAreDecoded) {
  // A run of "A" is valid base64, so this text can fail on its length or its missing declaration
  // but not on its alphabet.
  const std::string atLimit(archive_transfer::kMaxAttachmentBase64Chars, 'A');
  Json envelope = validEnvelope();
  // The limit itself passes the length check and decodes; the body is then
  // undeclared.
  envelope["attachmentBodies"]["a1"] = atLimit;
  EXPECT_EQ(formatErrorOf([&] { return read(envelope); }),
            QStringLiteral("Archive bodies must exactly match declared sources."));
  // One character more changes the message, which shows that the length is checked before bodies
  // are matched to sources.
  envelope["attachmentBodies"]["a1"] = atLimit + "A";
  EXPECT_EQ(formatErrorOf([&] { return read(envelope); }), QStringLiteral("Attachment a1 is too large."));

  // Each of the four added texts is within the limit for one attachment, so only the sum of the
  // lengths can refuse this envelope. If a4 were decoded first, the message would be about invalid
  // base64 instead.
  Json four = validEnvelope();
  four["attachmentBodies"]["a1"] = atLimit;
  four["attachmentBodies"]["a2"] = atLimit;
  four["attachmentBodies"]["a3"] = atLimit;
  // Not base64 at all: the total refuses it before any decoding.
  four["attachmentBodies"]["a4"] = std::string(archive_transfer::kMaxAttachmentBase64Chars, '!');
  EXPECT_EQ(formatErrorOf([&] { return read(four); }), QStringLiteral("Archive transfer is too large."));
}

TEST(ArchiveTransferReader, AFullManifestGivesEverySourceItsOwnBody) {
  // As many sources as a transfer may declare, half Markdown and half images,
  // with the bodies listed in the opposite order. Written as text and read
  // once, since adding members one by one would look each key up.
  constexpr int kEach = archive_transfer::kMaxSources / 2;
  // The index is part of each body, so no two are alike and a body given to the wrong source shows
  // up below.
  const auto noteBody = [](int i) { return QByteArray("# 노트 ") + QByteArray::number(i) + '\n'; };
  const auto imageBody = [](int i) { return kImage + QByteArray::number(i); };
  // Serialising through Json escapes the newline that ends each note; pasted in raw, it would make
  // the envelope invalid JSON.
  const auto quoted = [](const QByteArray& text) { return json::compact(Json(text.toStdString())); };
  std::string sources;
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    // The sources alternate, n0, i0, n1, i1 and so on, so neither kind forms one unbroken run.
    sources += json::compact(sourceFor(("n" + n).c_str(), noteBody(i))) + ',' +
               json::compact(sourceFor(("i" + n).c_str(), imageBody(i), "image/png")) + ',';
  }
  // Drops the comma after the last entry, which JSON does not allow. The two body lists below need
  // the same.
  sources.pop_back();
  std::string texts;
  std::string images;
  // Counting down puts the bodies in the reverse of the manifest's order, so pairing them by
  // position would fail.
  for (int i = kEach - 1; i >= 0; --i) {
    const std::string n = std::to_string(i);
    texts += "\"n" + n + "\":" + quoted(noteBody(i)) + ',';
    // Base64 text needs no escaping in JSON, so plain quotes are enough here.
    images += "\"i" + n + "\":\"" + imageBody(i).toBase64().toStdString() + "\",";
  }
  texts.pop_back();
  images.pop_back();
  Json manifest = manifestOf(Json::array(), Json::array());
  // The list is removed here so that the long one can be spliced in as text without appearing
  // twice.
  manifest.erase("sources");
  const std::string manifestText = json::compact(manifest);
  // substr(1) drops the opening brace of the remaining manifest, so its members follow the spliced
  // sources list and its own closing brace ends the whole manifest.
  const std::string envelopeText = "{\"manifest\":{\"sources\":[" + sources + "]," + manifestText.substr(1) +
                                   ",\"textBodies\":{" + texts + "},\"attachmentBodies\":{" + images + "}}";
  const Json envelope = json::parse(std::string_view(envelopeText));

  const ArchiveTransfer transfer = read(envelope);
  EXPECT_EQ(transfer.documentCount(), kEach);
  EXPECT_EQ(transfer.attachmentCount(), kEach);
  ASSERT_EQ(transfer.archive().sources().size(), std::size_t(2 * kEach));
  for (int i = 0; i < kEach; ++i) {
    const QString n = QString::number(i);
    // ASSERT stops at the first mismatch, and the streamed index tells which source it was; EXPECT
    // could repeat the failure for every later one.
    ASSERT_EQ(transfer.archive().source(u'n' + n).text(), QString::fromUtf8(noteBody(i))) << i;
    ASSERT_EQ(transfer.archive().source(u'i' + n).imageBytes(), imageBody(i)) << i;
  }
  EXPECT_EQ(transfer.toJson(), envelope);
}

TEST(ArchiveTransferReader, SourceAndEventLimits) {
  Json sources = validEnvelope();
  sources["manifest"]["sources"] = Json::array();
  // Null entries are enough, since only their number matters. The bodies left in the envelope are
  // not reached, because reading stops at the first entry.
  for (int i = 0; i < archive_transfer::kMaxSources; ++i) {
    sources["manifest"]["sources"].push_back(nullptr);
  }
  // At the limit the entries are read (and the first one fails).
  EXPECT_EQ(formatErrorOf([&] { return read(sources); }), QStringLiteral("source must be an object."));
  // One entry more and the message is about the limit, not the entry, so the count is checked
  // before any source is read.
  sources["manifest"]["sources"].push_back(nullptr);
  EXPECT_EQ(formatErrorOf([&] { return read(sources); }),
            QStringLiteral("Archive manifest exceeds source or event limits."));

  Json events = validEnvelope();
  events["manifest"]["events"] = Json::array();
  // The <= adds one event more than the limit. The sources stay valid, so the event count alone
  // must trigger the shared message.
  for (int i = 0; i <= archive_transfer::kMaxEvents; ++i) {
    events["manifest"]["events"].push_back(nullptr);
  }
  EXPECT_EQ(formatErrorOf([&] { return read(events); }),
            QStringLiteral("Archive manifest exceeds source or event limits."));
}

}  // namespace
