#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/common/url_launcher.h"

class QNetworkAccessManager;

// An offer of a newer Windows build: the version as the feed wrote it and the
// installer's address.
struct WindowsUpdate {
  QString version;
  QUrl url;
};

namespace windows_update_checker {

// major.minor.patch+build, each a signed 64-bit integer.
struct ReleaseVersion {
  qint64 major = 0;
  qint64 minor = 0;
  qint64 patch = 0;
  qint64 buildNumber = 0;

  // None when the text is not four runs of ASCII digits written as
  // "1.0.14+27" with nothing around them. Throws FormatError for a run too
  // large for 64 bits.
  [[nodiscard]] static std::optional<ReleaseVersion> tryParse(const QString& text);
  // Negative, zero or positive, deciding by the first field that differs.
  [[nodiscard]] int compareTo(const ReleaseVersion& other) const;
};

// Whether the address, written out normalised (lower-case scheme and host, no
// default port, no dot segments), is exactly the release folder's installer
// for that version on the service's origin.
[[nodiscard]] bool isExpectedInstallerUrl(const QUrl& serviceOrigin, const QString& version, const QUrl& url);

// The feed document judged against the installed version: an offer only for
// a newer version whose installer address is the expected one. Throws on
// malformed JSON or a version number too large.
[[nodiscard]] std::optional<WindowsUpdate> releaseFromMetadata(const QUrl& serviceOrigin, const QByteArray& body,
                                                               const ReleaseVersion& installed);

}  // namespace windows_update_checker

// Asks the service's release feed once a run whether a newer Windows build
// exists. A check never fails: whatever goes wrong is no update.
class WindowsUpdateChecker final : public QObject {
  Q_OBJECT

 public:
  // The longest a check may take, head and body together.
  static constexpr std::chrono::milliseconds kTimeLimit{5000};
  // The feed is one small document; anything larger is not it.
  static constexpr qint64 kMaxBodyBytes = 16384;

  struct Options {
    QUrl serviceOrigin;
    QString installedVersion;
    bool enabled = true;
    UrlLauncher launcher;
    std::chrono::milliseconds timeLimit = kTimeLimit;
  };

  explicit WindowsUpdateChecker(Options options, QObject* parent = nullptr);
  ~WindowsUpdateChecker() override;

  [[nodiscard]] bool isEnabled();
  [[nodiscard]] bool isClosed() const { return closed_; }

  [[nodiscard]] QCoro::Task<std::optional<WindowsUpdate>> checkForUpdate();
  // Opens the installer page, unless the checker is closed or the address is
  // not the expected one. Throws Failure when the page cannot be opened.
  void open(const WindowsUpdate& update);
  // Ends a running check at once; later checks and opens do nothing.
  void close();

 private:
  struct Abort;

  QCoro::Task<std::optional<WindowsUpdate>> fetch(std::shared_ptr<Abort> abort);

  Options options_;
  std::optional<std::optional<windows_update_checker::ReleaseVersion>> parsedInstalledVersion_;
  QNetworkAccessManager* client_ = nullptr;
  std::shared_ptr<Abort> pendingAbort_;
  bool closed_ = false;
};
