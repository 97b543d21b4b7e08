#include "app/shell/windows_update_checker.h"

#include <string_view>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include "app/common/capped_answer.h"
#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/common/json_checks.h"
#include "app/common/lenient_json.h"
#include "app/common/signal_wait.h"

namespace windows_update_checker {

namespace {

const QString kLatestReleasePath = QStringLiteral("/v1/desktop/releases/latest");
const QString kInstallerFolder = QStringLiteral("/v1/desktop/releases/Korvid-Setup-");

const QRegularExpression& releaseVersionPattern() {
  // [0-9], not \d: Qt's \d also takes digits of other scripts. \A and \z, not
  // ^ and $: $ would let a final line break through.
  static const QRegularExpression pattern(QStringLiteral("\\A([0-9]+)\\.([0-9]+)\\.([0-9]+)\\+([0-9]+)\\z"));
  return pattern;
}

qint64 versionField(const QString& digits) {
  bool fits = false;
  const qint64 value = digits.toLongLong(&fits, 10);
  if (!fits) {
    throw FormatError(QStringLiteral("Version number too large: ") + digits);
  }
  return value;
}

// The path with "." and ".." segments removed as a resolver removes them;
// every other byte stays as written.
QString withoutDotSegments(const QString& path) {
  const QStringList segments = path.split(QLatin1Char('/'));
  QStringList kept;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QString& segment = segments[i];
    const bool last = i == segments.size() - 1;
    if (segment == QStringLiteral(".") || segment == QStringLiteral("..")) {
      if (segment == QStringLiteral("..") && kept.size() > 1) {
        kept.removeLast();
      }
      // A trailing dot segment still names a folder.
      if (last) {
        kept.push_back(QString());
      }
      continue;
    }
    kept.push_back(segment);
  }
  return kept.join(QLatin1Char('/'));
}

int defaultPort(const QString& scheme) {
  if (scheme == QStringLiteral("http"))
    return 80;
  if (scheme == QStringLiteral("https"))
    return 443;
  return -1;
}

// scheme "://" [userinfo "@"] host [":" port]: lower-case, the default port left out.
QString normalisedAuthority(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  QString text = scheme + QStringLiteral("://");
  if (!url.userInfo(QUrl::FullyEncoded).isEmpty()) {
    text += url.userInfo(QUrl::FullyEncoded) + QLatin1Char('@');
  }
  text += url.host(QUrl::FullyEncoded).toLower();
  if (url.host().contains(QLatin1Char(':'))) {
    text = scheme + QStringLiteral("://[") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(']');
  }
  const int port = url.port();
  if (port >= 0 && port != defaultPort(scheme)) {
    text += QLatin1Char(':') + QString::number(port);
  }
  return text;
}

QString normalisedText(const QUrl& url) {
  QString text = normalisedAuthority(url) + withoutDotSegments(url.path(QUrl::FullyEncoded));
  if (url.hasQuery()) {
    text += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  }
  if (url.hasFragment()) {
    text += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
  }
  return text;
}

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::tryParse(const QString& text) {
  const QRegularExpressionMatch match = releaseVersionPattern().match(text);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  return ReleaseVersion{versionField(match.captured(1)), versionField(match.captured(2)),
                        versionField(match.captured(3)), versionField(match.captured(4))};
}

int ReleaseVersion::compareTo(const ReleaseVersion& other) const {
  for (const auto& [mine, theirs] : {std::pair{major, other.major}, std::pair{minor, other.minor},
                                     std::pair{patch, other.patch}, std::pair{buildNumber, other.buildNumber}}) {
    if (mine != theirs) {
      return mine < theirs ? -1 : 1;
    }
  }
  return 0;
}

bool isExpectedInstallerUrl(const QUrl& serviceOrigin, const QString& version, const QUrl& url) {
  if (!url.isValid() || url.isRelative()) {
    return false;
  }
  const QString expected = normalisedAuthority(serviceOrigin) + kInstallerFolder + version + QStringLiteral(".exe");
  return normalisedText(url) == expected;
}

std::optional<WindowsUpdate> releaseFromMetadata(const QUrl& serviceOrigin, const QByteArray& body,
                                                 const ReleaseVersion& installed) {
  // Read as the service's other answers are: half a character cut off in a
  // member the offer does not read costs no offer.
  const Json document =
      json::parseMendingLoneSurrogates(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  if (!document.is_object()) {
    return std::nullopt;
  }
  const Json& versionValue = lenient::member(document, "version");
  const Json& urlValue = lenient::member(document, "url");
  if (!versionValue.is_string() || !urlValue.is_string()) {
    return std::nullopt;
  }
  const QString version = json::toQString(versionValue.get_ref<const std::string&>());
  const std::optional<ReleaseVersion> offered = ReleaseVersion::tryParse(version);
  if (!offered || offered->compareTo(installed) <= 0) {
    return std::nullopt;
  }
  const QUrl url(json::toQString(urlValue.get_ref<const std::string&>()), QUrl::StrictMode);
  if (!isExpectedInstallerUrl(serviceOrigin, version, url)) {
    return std::nullopt;
  }
  return WindowsUpdate{version, url};
}

}  // namespace windows_update_checker

using windows_update_checker::ReleaseVersion;

namespace {

// A head that names where the answer moved to, which the client follows.
bool isRedirect(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 300 && status < 400 && reply.hasRawHeader("Location");
}

}  // namespace

// Ends one check: fired by its deadline or by close, at most once.
struct WindowsUpdateChecker::Abort {
  bool fired = false;
  QPointer<QNetworkReply> reply;

  void fire() {
    if (fired) {
      return;
    }
    fired = true;
    if (reply) {
      reply->abort();
    }
  }
};

WindowsUpdateChecker::WindowsUpdateChecker(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

WindowsUpdateChecker::~WindowsUpdateChecker() { close(); }

bool WindowsUpdateChecker::isEnabled() {
  if (!parsedInstalledVersion_) {
    try {
      parsedInstalledVersion_ = ReleaseVersion::tryParse(options_.installedVersion);
    } catch (const FormatError&) {
      parsedInstalledVersion_ = std::optional<ReleaseVersion>();
    }
  }
  return options_.enabled && parsedInstalledVersion_->has_value();
}

QCoro::Task<std::optional<WindowsUpdate>> WindowsUpdateChecker::checkForUpdate() {
  if (closed_ || !isEnabled()) {
    co_return std::nullopt;
  }
  auto abort = std::make_shared<Abort>();
  pendingAbort_ = abort;
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, this, [abort] { abort->fire(); });
  deadline.start(options_.timeLimit);
  const QPointer<WindowsUpdateChecker> self(this);
  std::optional<WindowsUpdate> update;
  try {
    auto fetched = co_await fetch(abort);
    update = std::move(fetched);
  } catch (...) {
    // Connection, TLS, JSON or a number too large: no update, said nowhere.
    update.reset();
  }
  if (!self) {
    co_return std::nullopt;
  }
  deadline.stop();
  if (pendingAbort_ == abort) {
    pendingAbort_.reset();
  }
  if (closed_) {
    co_return std::nullopt;
  }
  co_return update;
}

QCoro::Task<std::optional<WindowsUpdate>> WindowsUpdateChecker::fetch(std::shared_ptr<Abort> abort) {
  if (client_ == nullptr) {
    client_ = new QNetworkAccessManager(this);
  }
  const QUrl origin = options_.serviceOrigin;
  QUrl feed = origin;
  feed.setPath(windows_update_checker::kLatestReleasePath);
  QNetworkRequest request(feed);
  // The feed may move on to the current release's document; only within the
  // service's own origin, so no other host answers what is offered.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  // Deleted whatever way the check ends, the connection released with it.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(client_->get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  capped_answer::limitReadAhead(reply.get());
  abort->reply = reply.get();

  capped_answer::CappedBody body(kMaxBodyBytes);
  bool refused = false;
  QNetworkReply* watched = reply.get();
  bool redirected = false;
  connect(watched, &QNetworkReply::metaDataChanged, this, [watched, &body, &refused, &redirected] {
    const int status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect's head comes before the one of the answer it leads to; a
    // redirect that is not followed ends the reply with its own status.
    if (isRedirect(*watched)) {
      redirected = true;
      return;
    }
    // After a redirect the client may keep the redirect's own length beside
    // the answer's: then only the bytes read are held to the limit.
    if (status != 200 || (!redirected && !body.admitDeclaredLength(*watched))) {
      refused = true;
      watched->abort();
    }
  });
  connect(watched, &QNetworkReply::readyRead, this, [watched, &body, &refused] {
    if (!refused && !body.take(*watched)) {
      refused = true;
      watched->abort();
    }
  });
  if (!watched->isFinished()) {
    (void)co_await signal_wait::next(watched, &QNetworkReply::finished);
  }
  watched->disconnect(this);
  if (abort->fired || refused || closed_ || watched->error() != QNetworkReply::NoError ||
      watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !body.take(*watched)) {
    co_return std::nullopt;
  }
  const QByteArray text = body.takeBody();
  co_return windows_update_checker::releaseFromMetadata(origin, text, **parsedInstalledVersion_);
}

void WindowsUpdateChecker::open(const WindowsUpdate& update) {
  if (closed_ || !windows_update_checker::isExpectedInstallerUrl(options_.serviceOrigin, update.version, update.url)) {
    return;
  }
  if (!options_.launcher(update.url)) {
    throw Failure(QStringLiteral("업데이트 다운로드 페이지를 열지 못했습니다."));
  }
}

void WindowsUpdateChecker::close() {
  closed_ = true;
  if (const std::shared_ptr<Abort> abort = pendingAbort_) {
    abort->fire();
  }
  if (client_ != nullptr) {
    client_->deleteLater();
    client_ = nullptr;
  }
}
