#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "app/access/archive/event_archive.h"
#include "app/common/json.h"

// A whole vault archive handed over inside a server vault's description: the
// archive's manifest, the text of every Markdown source and the bytes of every
// image source. A transfer exists only fully checked (shape, size limits, byte
// lengths and SHA-256 digests of every body, and the event archive that the
// manifest and the bodies make) and never changes afterwards.
class ArchiveTransfer final {
 public:
  // What the transfer keeps of one declared source.
  struct SourceDescriptor {
    QString id;
    QString sha256;  // as declared
    qint64 byteLength = 0;
    bool image = false;
  };

  // Reads and checks an envelope {"manifest", "textBodies", "attachmentBodies"}.
  // Throws FormatError with the first violation.
  [[nodiscard]] static ArchiveTransfer fromJson(const Json& value);

  [[nodiscard]] const Json& manifest() const { return *manifest_; }
  // The Markdown texts by source id, as a JSON object of strings.
  [[nodiscard]] const Json& textBodies() const { return *textBodies_; }
  // The decoded image bytes by source id, in the envelope's order.
  [[nodiscard]] const QList<QPair<QString, QByteArray>>& attachmentBodies() const { return *attachmentBodies_; }
  [[nodiscard]] const QList<SourceDescriptor>& sources() const { return *sources_; }
  // The event archive read from the manifest and the bodies.
  [[nodiscard]] const EventArchive& archive() const { return *archive_; }

  [[nodiscard]] qint64 documentCount() const;
  [[nodiscard]] qint64 attachmentCount() const;
  [[nodiscard]] qint64 eventCount() const;

  // {"manifest", "textBodies", "attachmentBodies"} with every image in padded
  // standard base64.
  [[nodiscard]] const Json& toJson() const { return *wire_; }

 private:
  ArchiveTransfer() = default;

  std::shared_ptr<const Json> manifest_;
  std::shared_ptr<const Json> textBodies_;
  std::shared_ptr<const QList<QPair<QString, QByteArray>>> attachmentBodies_;
  std::shared_ptr<const QList<SourceDescriptor>> sources_;
  std::shared_ptr<const EventArchive> archive_;
  std::shared_ptr<const Json> wire_;
};

namespace archive_transfer {

// Limits that bound what one transfer can claim.
inline constexpr qint64 kMaxAttachmentBase64Chars = 27'962'028;    // padded base64 of 20 MiB
inline constexpr qint64 kMaxAttachmentsBase64Chars = 110'100'480;  // 105 MiB
inline constexpr qint64 kMaxSources = 10'000;
inline constexpr qint64 kMaxEvents = 100'000;
inline constexpr qint64 kMaxMarkdownBytes = 5'242'880;  // 5 MiB
inline constexpr qint64 kMaxImageBytes = 20'971'520;    // 20 MiB
inline constexpr qint64 kMaxBodiesBytes = 104'857'600;  // 100 MiB
inline constexpr qint64 kMaxWireBytes = 110'100'480;

// A relative path inside the archive that cannot leave it: no leading slash,
// backslash, NUL, URI scheme or drive prefix, and no empty, "." or ".."
// segment.
[[nodiscard]] bool isSafeRelativePath(const QString& path);
[[nodiscard]] bool isImageMediaType(const QString& mediaType);

}  // namespace archive_transfer
