/*
 * Builds an ArchiveTransfer out of a JSON envelope and stops with FormatError at the first check
 * that fails. ArchiveTransfer::fromJson decodes the attachments, reads the source descriptors from
 * the manifest, pairs bodies with descriptors by id, and then compares lengths and digests. Only
 * after that does it freeze the JSON, build the event archive and compose the wire form. The
 * pairing must stay ahead of the later steps, because they look bodies up by id and dereference
 * the result without testing it. The finished parts sit behind shared pointers to const data, so
 * copies of a transfer share them.
 */
#include "app/access/archive/archive_transfer.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include "app/common/errors.h"
#include "app/common/lenient_json.h"
#include "app/common/strict_json.h"

using namespace archive_transfer;
using lenient::member;
using strict_json::fromJsonString;

namespace {

[[noreturn]] void fail(const QString& message) { throw FormatError(message); }

const QString kMarkdown = QStringLiteral("text/markdown");

// The length of UTF-8 text in UTF-16 code units, without converting it.
qint64 utf16Length(const std::string& text) {
  qint64 length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its lead byte.
    // A lead byte from 0xF0 up starts a four-byte sequence, which UTF-16 writes as a surrogate
    // pair: C3 A9 counts 1, F0 9F 98 80 counts 2.
    if ((byte & 0xC0) != 0x80) {
      length += byte >= 0xF0 ? 2 : 1;
    }
  }
  return length;
}

// Returns the object it was given, not a copy. Callers rely on this check when they take each
// value with get_ref<const std::string&>, which would throw a different error for another type.
const Json& stringObject(const Json& value, const QString& path) {
  (void)strict_json::object(value, path);
  for (const auto& [key, entry] : value.items()) {
    if (!entry.is_string()) {
      fail(path + QStringLiteral(" values must be strings."));
    }
  }
  return value;
}

QString sourceMessage(const QString& id, const char* rest) {
  return QStringLiteral("Source ") + id + QString::fromUtf8(rest);
}

// `seen` is carried from one call to the next by the caller; it is what makes a repeated id
// visible.
ArchiveTransfer::SourceDescriptor readSource(const Json& entry, QSet<QString>& seen) {
  (void)strict_json::object(entry, QStringLiteral("source"));
  ArchiveTransfer::SourceDescriptor source;
  source.id = strict_json::requiredString(member(entry, "id"), QStringLiteral("source.id"));
  if (seen.contains(source.id)) {
    fail(QStringLiteral("Duplicate source id: ") + source.id + QStringLiteral("."));
  }
  seen.insert(source.id);
  const QString asset = strict_json::requiredString(member(entry, "asset"), QStringLiteral("source.asset"));
  // The path may be null, but any other value must be a string that passes the same test as the
  // asset. Neither is kept in the descriptor.
  const Json& path = member(entry, "path");
  if (!isSafeRelativePath(asset) ||
      !(path.is_null() || (path.is_string() && isSafeRelativePath(fromJsonString(path))))) {
    fail(sourceMessage(source.id, " has an unsafe path."));
  }
  const Json& mediaType = member(entry, "mediaType");
  // Null means Markdown. A value of another type than string becomes an empty string, which fails
  // both tests below and so is reported as an unsupported media type.
  const QString type = mediaType.is_null() ? kMarkdown : mediaType.is_string() ? fromJsonString(mediaType) : QString();
  if (type != kMarkdown && !isImageMediaType(type)) {
    fail(sourceMessage(source.id, " has an unsupported media type."));
  }
  source.image = type != kMarkdown;
  // Kept in the letter case of the manifest; fromJson lowers it when it compares digests.
  source.sha256 = strict_json::requiredString(member(entry, "sha256"), QStringLiteral("source.sha256"));
  // "\z", not "$", which would also match before a final line break.
  static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}\\z"));
  if (!hex.match(source.sha256).hasMatch()) {
    fail(sourceMessage(source.id, " has an invalid SHA-256."));
  }
  const std::optional<std::int64_t> byteLength = lenient::integer(member(entry, "byteLength"));
  if (!byteLength || *byteLength < 0) {
    fail(sourceMessage(source.id, " has an invalid byteLength."));
  }
  source.byteLength = *byteLength;
  return source;
}

// The members of an object of texts by key. A JSON object finds a key by
// searching its members in order, so sources look their bodies up here.
QHash<QString, const std::string*> textsByKey(const Json& texts) {
  // The values point into `texts`, so the map may be used only while that object lives unchanged.
  QHash<QString, const std::string*> byKey;
  byKey.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& [key, text] : texts.items()) {
    byKey.insert(json::toQString(key), &text.get_ref<const std::string&>());
  }
  return byKey;
}

// The event archive of a checked transfer: every source's text by id (images
// have none) and the image bytes, read together with the manifest.
std::shared_ptr<const EventArchive> readArchive(const Json& manifest, const Json& texts,
                                                const QList<QPair<QString, QByteArray>>& attachments,
                                                const QList<ArchiveTransfer::SourceDescriptor>& sources) {
  const QHash<QString, const std::string*> markdown = textsByKey(texts);
  QHash<QString, QString> sourceBodies;
  for (const ArchiveTransfer::SourceDescriptor& source : sources) {
    // The dereference depends on fromJson having matched the bodies to the sources. Images still
    // get an entry, with an empty text.
    sourceBodies.insert(source.id, source.image ? QString() : json::toQString(*markdown.value(source.id)));
  }
  QHash<QString, QByteArray> attachmentBodies;
  for (const auto& [id, bytes] : attachments) {
    attachmentBodies.insert(id, bytes);
  }
  // Built in place: an archive is not cheap to copy.
  return std::shared_ptr<const EventArchive>(
      new EventArchive(EventArchive::fromJson(manifest, sourceBodies, attachmentBodies)));
}

}  // namespace

namespace archive_transfer {

bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
      path.contains(QLatin1Char('\\')) || path.contains(QChar(0))) {
    return false;
  }
  // A single letter before the colon is enough, so "C:/notes.md" is refused along with "file:x".
  // In "a/b:c" the slash ends the match first, and the path passes.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  if (scheme.match(path).hasMatch()) {
    return false;
  }
  for (const QString& segment : path.split(QLatin1Char('/'))) {
    // split() keeps empty parts, so "a//b" and "a/" both fail here.
    if (segment.isEmpty() || segment == QStringLiteral(".") || segment == QStringLiteral("..")) {
      return false;
    }
  }
  return true;
}

// The comparison is case-sensitive: "IMAGE/png" is not an image, and readSource refuses it.
bool isImageMediaType(const QString& mediaType) { return mediaType.startsWith(QStringLiteral("image/")); }

}  // namespace archive_transfer

ArchiveTransfer ArchiveTransfer::fromJson(const Json& value) {
  (void)strict_json::object(value, QStringLiteral("archive"));
  // Three members, with these three names present, leave no room for an unknown one.
  if (value.size() != 3 || !value.contains("manifest") || !value.contains("textBodies") ||
      !value.contains("attachmentBodies")) {
    fail(QStringLiteral("Archive transfer has unsupported fields."));
  }
  const Json& manifest = strict_json::object(value["manifest"], QStringLiteral("archive.manifest"));
  const Json& texts = stringObject(value["textBodies"], QStringLiteral("archive.textBodies"));
  const Json& attachments = stringObject(value["attachmentBodies"], QStringLiteral("archive.attachmentBodies"));

  // Sizes are checked before each decoding, so no oversized text is decoded.
  auto decoded = std::make_shared<QList<QPair<QString, QByteArray>>>();
  qint64 base64Total = 0;
  for (const auto& [key, text] : attachments.items()) {
    const QString id = json::toQString(key);
    const std::string& encoded = text.get_ref<const std::string&>();
    const qint64 length = utf16Length(encoded);
    if (length > kMaxAttachmentBase64Chars) {
      fail(QStringLiteral("Attachment ") + id + QStringLiteral(" is too large."));
    }
    // Checked after each addition, so the running total never exceeds the limit by more than one
    // attachment.
    base64Total += length;
    if (base64Total > kMaxAttachmentsBase64Chars) {
      fail(QStringLiteral("Archive transfer is too large."));
    }
    // fromRawData lets the decoder read the JSON string in place. The abort option turns an
    // illegal character into an error; without it the decoder would skip the character and return
    // other bytes.
    auto bytes =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
      fail(QStringLiteral("Attachment ") + id + QStringLiteral(" is not valid base64."));
    }
    decoded->append({id, std::move(bytes.decoded)});
  }

  const Json& sourceList = strict_json::list(member(manifest, "sources"), QStringLiteral("manifest.sources"));
  const Json& eventList = strict_json::list(member(manifest, "events"), QStringLiteral("manifest.events"));
  // Both counts are checked before any descriptor is read, so an oversized manifest costs no work
  // per entry.
  if (static_cast<qint64>(sourceList.size()) > kMaxSources || static_cast<qint64>(eventList.size()) > kMaxEvents) {
    fail(QStringLiteral("Archive manifest exceeds source or event limits."));
  }
  auto sources = std::make_shared<QList<SourceDescriptor>>();
  QSet<QString> seen;
  for (const Json& entry : sourceList) {
    sources->append(readSource(entry, seen));
  }

  QSet<QString> markdownIds;
  QSet<QString> imageIds;
  for (const SourceDescriptor& source : *sources) {
    (source.image ? imageIds : markdownIds).insert(source.id);
  }
  // Neither side repeats an id, so equal counts plus membership of each key prove that the two
  // sets are the same. A text filed under an image's id keeps the count right but fails the
  // membership test.
  bool bodiesMatch = static_cast<qsizetype>(texts.size()) == markdownIds.size() && decoded->size() == imageIds.size();
  for (const auto& [key, text] : texts.items()) {
    bodiesMatch = bodiesMatch && markdownIds.contains(json::toQString(key));
  }
  for (const auto& [id, bytes] : *decoded) {
    bodiesMatch = bodiesMatch && imageIds.contains(id);
  }
  if (!bodiesMatch) {
    fail(QStringLiteral("Archive bodies must exactly match declared sources."));
  }

  // Points into the elements of `decoded`, which must not grow or be reordered while this map is
  // in use.
  QHash<QString, const QByteArray*> images;
  for (const auto& [id, bytes] : *decoded) {
    images.insert(id, &bytes);
  }
  const QHash<QString, const std::string*> textBodies = textsByKey(texts);
  qint64 bodiesTotal = 0;
  for (const SourceDescriptor& source : *sources) {
    QByteArray markdown;
    if (!source.image) {
      const std::string& text = *textBodies.value(source.id);
      // A view of the JSON string, not a copy. `markdown` is declared outside the branch because
      // `body` may refer to it until the end of the iteration.
      markdown = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    }
    const QByteArray& body = source.image ? *images.value(source.id) : markdown;
    if (body.size() != source.byteLength) {
      fail(sourceMessage(source.id, " byte length does not match."));
    }
    // Needed although the base64 was limited earlier: 27,962,028 characters without padding decode
    // to 20,971,521 bytes, one more than kMaxImageBytes.
    if (body.size() > (source.image ? kMaxImageBytes : kMaxMarkdownBytes)) {
      fail(sourceMessage(source.id, " is too large."));
    }
    // The length and size checks come before hashing, so a body that breaks a limit is never
    // hashed.
    bodiesTotal += body.size();
    if (bodiesTotal > kMaxBodiesBytes) {
      fail(QStringLiteral("Archive source bodies are too large."));
    }
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // toHex() writes lower-case digits, hence the lowering of the declared digest.
    if (QString::fromLatin1(digest) != source.sha256.toLower()) {
      fail(sourceMessage(source.id, " SHA-256 does not match."));
    }
  }

  ArchiveTransfer transfer;
  // From here on the code reads the frozen values and the transfer's own members; `decoded` and
  // `sources` are empty pointers once moved.
  transfer.manifest_ = strict_json::freezeJsonValue(manifest);
  transfer.textBodies_ = strict_json::freezeJsonValue(texts);
  transfer.attachmentBodies_ = std::move(decoded);
  transfer.sources_ = std::move(sources);
  transfer.archive_ =
      readArchive(*transfer.manifest_, *transfer.textBodies_, *transfer.attachmentBodies_, *transfer.sources_);

  // The images are encoded again from their bytes instead of reusing the strings received, so the
  // output form does not depend on how the sender wrote them.
  Json wire = Json::object();
  wire["manifest"] = *transfer.manifest_;
  wire["textBodies"] = *transfer.textBodies_;
  // The ids are the keys of one object, so none repeats: each goes in without
  // the search for an earlier one that adding a member makes.
  Json::object_t encoded;
  encoded.reserve(static_cast<std::size_t>(transfer.attachmentBodies_->size()));
  for (const auto& [id, bytes] : *transfer.attachmentBodies_) {
    encoded.Json::object_t::Container::emplace_back(id.toStdString(), bytes.toBase64().toStdString());
  }
  wire["attachmentBodies"] = Json(std::move(encoded));
  // This measures the whole serialised envelope, including the manifest, which the earlier totals
  // leave out. Attachments that reach their own limit of 110,100,480 characters would already fill
  // it.
  if (static_cast<qint64>(json::compact(wire).size()) > kMaxWireBytes) {
    fail(QStringLiteral("Archive transfer is too large."));
  }
  transfer.wire_ = std::make_shared<const Json>(std::move(wire));
  return transfer;
}

// Counts Markdown sources only. Since bodies and sources match exactly, this and attachmentCount()
// add up to the number of sources.
qint64 ArchiveTransfer::documentCount() const { return static_cast<qint64>(textBodies_->size()); }

qint64 ArchiveTransfer::attachmentCount() const { return attachmentBodies_->size(); }

// fromJson has already required "events" to be a list, so the size is a count of entries.
qint64 ArchiveTransfer::eventCount() const { return static_cast<qint64>(member(*manifest_, "events").size()); }
