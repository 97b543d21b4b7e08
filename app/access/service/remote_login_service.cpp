// Long: the sign-in flow and session, plus one account-guarded forwarder per service call the account screens make.
#include "app/access/service/remote_login_service.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "app/common/argument_refusal.h"
#include "app/common/lenient_json.h"
#include "app/common/signal_wait.h"
#include "app/access/service/browser_return_server.h"
#include "app/access/service/expected_account_header.h"
#include "app/access/service/service_exchange.h"
#include "engine/method_channel.h"

namespace {

constexpr char kSessionChannel[] = "korvid/session";
// Lengths before encoding. Base64 without padding turns 32 bytes into 43 characters and 64 bytes
// into 86, so the verifier falls inside the 43 to 128 characters that PKCE allows.
constexpr int kStateBytes = 32;
constexpr int kVerifierBytes = 64;

// A korvid/session call that did not do its work, with the channel's own
// account of it as its text: the runner's message when it answered with an
// error (`errorReply`), else why the channel could not answer (no handler,
// not implemented, or an unreadable reply).
class SessionStoreError final : public Failure {
 public:
  // The text goes to Failure, while the flag stays here because rootAccount and signOut choose
  // their user message by it.
  SessionStoreError(bool errorReply, QString text) : Failure(std::move(text)), errorReply_(errorReply) {}
  [[nodiscard]] bool errorReply() const { return errorReply_; }

 private:
  bool errorReply_;
};

// Serves for answers that cannot be read and also for local trouble, such as a browser page that
// did not open, so the message has to say which it was.
RemoteSyncException serverFailure(const QString& message) { return RemoteSyncException::unreadable(message); }

// Carries no status, because no answer of the service stands behind it.
RemoteSyncException networkFailure(const QString& message) {
  return RemoteSyncException(message, std::nullopt, true, std::nullopt, RemoteSyncErrorKind::network);
}

// Carries 401 although no request was made: signOut throws it before it touches the session, when
// the caller names an account other than the bound one.
RemoteSyncException authenticationFailure(const QString& message) {
  return RemoteSyncException(message, 401, false, std::nullopt, RemoteSyncErrorKind::authentication);
}

// Arguments of the three store calls. The entry is named by the server's origin, and "token" is
// added for a write alone; reads and deletes leave the key out instead of sending null.
engine::EncodableValue serverArguments(const QString& server, const std::optional<QString>& token = std::nullopt) {
  engine::EncodableMap arguments;
  arguments.emplace(engine::EncodableValue("server"), engine::EncodableValue(server.toStdString()));
  if (token) {
    arguments.emplace(engine::EncodableValue("token"), engine::EncodableValue(token->toStdString()));
  }
  return arguments;
}

// Makes the mutations of the stored session wait their turn.
class MutationTurns final : public QObject {
  Q_OBJECT

 public:
  // Ticket numbers: next is what the following caller draws, serving is the one allowed to run.
  // With both at 0 the first caller draws 0 and runs at once; a second draws 1 and waits until
  // advance() has raised serving to 1.
  qint64 next = 0;
  qint64 serving = 0;

  // The number must rise before the signal goes out, since woken waiters compare their ticket with
  // serving straight away.
  void advance() {
    ++serving;
    emit advanced();
  }

 signals:
  void advanced();
};

}  // namespace

// Everything one sign-in consists of, shared by the root service and the account-bound services
// made from it. Coroutines hold it by shared pointer, so it outlives a service that is destroyed
// while a request is under way.
struct RemoteLoginService::SessionState {
  SessionState(engine::BinaryMessenger& messenger, RemoteLoginSettings settings, UrlLauncher launcher,
               RemoteLoginLimits limits)
      : channel(messenger, kSessionChannel),
        settings(std::move(settings)),
        launcher(std::move(launcher)),
        limits(limits),
        httpClient(service_exchange::newHttpClient()) {}

  // Deletion is left to the event loop, so the client is not destroyed in the middle of one of its
  // own callbacks. After close() the pointer is null and nothing is left to do.
  ~SessionState() {
    if (httpClient) {
      httpClient->deleteLater();
    }
  }

  engine::MethodChannel channel;
  RemoteLoginSettings settings;
  UrlLauncher launcher;
  RemoteLoginLimits limits;
  // Handed over when sync() first builds its client, so it has to be set before that.
  SyncApiLimits syncLimits;
  QPointer<QNetworkAccessManager> httpClient;

  // None means signed out once sessionRestored is true, and not yet known before that. It is
  // assigned in restoreStep, writeStep and clearStep alone, which all run under serializeMutation.
  std::optional<QString> token;
  bool sessionRestored = false;
  // Raised by each sign-in attempt, each sign-out, a 401 on the session check and close().
  // Asynchronous work notes the number before it waits and drops its result when the number has
  // moved.
  qint64 sessionGeneration = 0;
  // Generation of the browser sign-in that marked itself last. It may be left behind by an
  // overtaken attempt, so read it through loginInProgress().
  std::optional<qint64> loginAttemptGeneration;
  MutationTurns turns;

  // A leftover mark does not count: an attempt marked 5 is no longer in progress once a sign-out
  // has moved the generation to 6, even though the mark is still set.
  [[nodiscard]] bool loginInProgress() const {
    return loginAttemptGeneration && *loginAttemptGeneration == sessionGeneration;
  }
  // The token is compared as well as the number because restoring or writing a session changes the
  // token without raising the generation.
  [[nodiscard]] bool isCurrent(qint64 generation, const std::optional<QString>& noted) const {
    return sessionGeneration == generation && token == noted;
  }
  // While a sign-in runs, the old token is held back, so requests made through the service client
  // meanwhile go out without an Authorization header.
  [[nodiscard]] HeaderMap headers() const {
    if (!token || loginInProgress()) {
      return {};
    }
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
  }
  // Returns the new number, which the caller then notes as its own. Work that noted an earlier
  // number is stale from here on.
  qint64 invalidate() { return ++sessionGeneration; }
  // Called from the destructor of Attempt, possibly long after a newer one began. If attempt 3
  // ends while generation 4 is running, neither comparison holds and the mark of 4 stays.
  void finishLoginAttempt(qint64 generation) {
    if (sessionGeneration == generation && loginAttemptGeneration == generation) {
      loginAttemptGeneration.reset();
    }
  }
  [[nodiscard]] QString serverOrigin() const { return service_exchange::originText(settings.origin); }
};

namespace remote_login_detail {

QString randomUrlSafe(int bytes) {
  // The generator fills whole 32-bit words, so the count is rounded up: 32 bytes take 8 words, 33
  // would take 9, of which the first 33 bytes are used.
  std::vector<quint32> words((bytes + 3) / 4);
  // The system generator draws from the operating system's secure source; a seeded generator would
  // make the state and the verifier predictable.
  QRandomGenerator::system()->generate(words.begin(), words.end());
  const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
  // The URL alphabet without padding has no character that needs escaping in a query.
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The S256 method of PKCE hashes the verifier's text, not the random bytes it was encoded from.
// The 32-byte digest becomes 43 characters.
QString codeChallenge(const QString& verifier) {
  const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace remote_login_detail

namespace {

using SessionPtr = std::shared_ptr<RemoteLoginService::SessionState>;

// --- The stored session: korvid/session calls, made only inside mutations.

QCoro::Task<engine::EncodableValue> storeCall(SessionPtr s, std::string method, engine::EncodableValue arguments) {
  // Turns the channel's exception into a SessionStoreError, so the callers above deal with a
  // single failure type for the store.
  try {
    engine::EncodableValue value = co_await s->channel.call(std::move(method), std::move(arguments));
    co_return value;
  } catch (const engine::MethodCallException& e) {
    const bool errorReply = e.kind() == engine::MethodCallException::Kind::Error;
    // The runner's message is used when it is there and not empty; otherwise the exception's own
    // text stands in.
    const bool said = errorReply && e.message() && !e.message()->empty();
    throw SessionStoreError(errorReply, QString::fromStdString(said ? *e.message() : std::string(e.what())));
  }
}

// Null from the store means that no session is kept for this server, which is a normal result. A
// value that is neither null nor text is a failure, so that it is not mistaken for being signed
// out.
QCoro::Task<std::optional<QString>> readStored(SessionPtr s) {
  const engine::EncodableValue arguments = serverArguments(s->serverOrigin());
  const engine::EncodableValue value = co_await storeCall(s, "readSession", arguments);
  if (value.isNull()) {
    co_return std::nullopt;
  }
  if (const auto* text = value.getIf<std::string>()) {
    co_return QString::fromStdString(*text);
  }
  throw SessionStoreError(false, QStringLiteral("malformed reply: the stored session is not text"));
}

QCoro::Task<void> writeStored(SessionPtr s, QString token) {
  const engine::EncodableValue arguments = serverArguments(s->serverOrigin(), token);
  (void)co_await storeCall(s, "writeSession", arguments);
}

QCoro::Task<void> deleteStored(SessionPtr s) {
  const engine::EncodableValue arguments = serverArguments(s->serverOrigin());
  (void)co_await storeCall(s, "deleteSession", arguments);
}

// Runs the action after every earlier mutation has settled, in call order; a
// failed one does not hold up the ones behind it.
QCoro::Task<bool> serializeMutation(SessionPtr s, std::function<QCoro::Task<bool>()> action) {
  // The ticket is drawn before the first wait, and a QCoro task starts running when it is called,
  // so turns follow the order of the calls. An action must not call serializeMutation itself: it
  // would wait for a turn that comes after its own end.
  const qint64 turn = s->turns.next++;
  // A loop, because each advance wakes all waiters and one ticket alone matches.
  while (s->turns.serving != turn) {
    co_await signal_wait::next(&s->turns, &MutationTurns::advanced);
  }
  // The turn is passed on from a destructor, so that it also happens when the action throws;
  // otherwise the mutations behind it would wait forever.
  struct Advance {
    MutationTurns& turns;
    ~Advance() { turns.advance(); }
  } advance{s->turns};
  QCoro::Task<bool> task = action();
  const bool result = co_await std::move(task);
  co_return result;
}

// Returns true when the stored session was taken into memory. The conditions are tested again here
// although restoreSession did so, because the step may have waited behind other mutations: of two
// callers that queue together, the second finds the session restored and does not read again.
QCoro::Task<bool> restoreStep(SessionPtr s, qint64 generation, std::optional<QString> noted) {
  if (s->sessionRestored || s->loginInProgress() || !s->isCurrent(generation, noted)) {
    co_return false;
  }
  std::optional<QString> stored;
  try {
    stored = co_await readStored(s);
  } catch (const SessionStoreError&) {
    // A failed read matters to the caller only while the session it was meant for is still
    // current; otherwise it ends like any overtaken step.
    if (s->isCurrent(generation, noted)) {
      throw;
    }
    co_return false;
  }
  // Other mutations are held back during the read, but a sign-in, a sign-out or close() may have
  // raised the generation.
  if (s->sessionRestored || s->loginInProgress() || !s->isCurrent(generation, noted)) {
    co_return false;
  }
  s->token = std::move(stored);
  // Set even when nothing was stored, so a signed-out user does not cause a read on each check.
  s->sessionRestored = true;
  co_return true;
}

// Brings the stored token into memory once. It returns normally when it was overtaken, leaving
// sessionRestored unset so that a later call tries again; callers therefore look at the token and
// the generation afterwards.
QCoro::Task<void> restoreSession(SessionPtr s) {
  if (s->sessionRestored || s->loginInProgress()) {
    co_return;
  }
  const qint64 generation = s->sessionGeneration;
  const std::optional<QString> noted = s->token;
  // The lambda is an ordinary function that starts the coroutine. Its captures are passed on as
  // parameters by value, so the step does not depend on the lambda staying alive.
  std::function<QCoro::Task<bool>()> step = [s, generation, noted] { return restoreStep(s, generation, noted); };
  (void)co_await serializeMutation(s, std::move(step));
}

// Puts the store back to `token`, or empties it when there is none.
QCoro::Task<void> restorePersistedSession(SessionPtr s, std::optional<QString> token) {
  if (token) {
    co_await writeStored(s, *token);
  } else {
    co_await deleteStored(s);
  }
}

QCoro::Task<bool> writeStep(SessionPtr s, qint64 generation, QString fresh) {
  // Only the number is tested here. The token is noted afresh below, since a mutation ahead in the
  // queue may have changed it without touching the generation.
  if (s->sessionGeneration != generation) {
    co_return false;
  }
  const std::optional<QString> old = s->token;
  try {
    co_await writeStored(s, fresh);
  } catch (const SessionStoreError&) {
    if (s->isCurrent(generation, old)) {
      throw;
    }
    co_return false;
  }
  // Memory follows the store: the token is put in place after the write has succeeded, so a failed
  // write leaves the former session as it was.
  if (s->isCurrent(generation, old)) {
    s->token = fresh;
    s->sessionRestored = true;
    // The attempt ends in the same step as the token appears, so headers() carries the new token
    // from here on and does not wait for the attempt's destructor.
    if (s->loginAttemptGeneration == generation) {
      s->loginAttemptGeneration.reset();
    }
    co_return true;
  }
  // Overtaken while the write ran: the store must not keep a session that
  // memory does not have.
  co_await restorePersistedSession(s, old);
  co_return false;
}

// False means that the sign-in was overtaken, and is not an error. Store failures of a current
// sign-in come through as SessionStoreError.
QCoro::Task<bool> writeSessionIfCurrent(SessionPtr s, qint64 generation, QString fresh) {
  std::function<QCoro::Task<bool>()> step = [s, generation, fresh] { return writeStep(s, generation, fresh); };
  const bool written = co_await serializeMutation(s, std::move(step));
  co_return written;
}

// Empties the store first and memory second. When the delete fails, the token stays in memory and
// the failure reaches the caller, as long as the session is still the noted one.
QCoro::Task<bool> clearStep(SessionPtr s, qint64 generation, std::optional<QString> noted) {
  if (!s->isCurrent(generation, noted)) {
    co_return false;
  }
  try {
    co_await deleteStored(s);
  } catch (const SessionStoreError&) {
    if (s->isCurrent(generation, noted)) {
      throw;
    }
    co_return false;
  }
  if (!s->isCurrent(generation, noted)) {
    co_return false;
  }
  s->token.reset();
  // The store is known to be empty, so the next restoreSession need not read it.
  s->sessionRestored = true;
  co_return true;
}

QCoro::Task<bool> clearSessionIfCurrent(SessionPtr s, qint64 generation, std::optional<QString> noted) {
  std::function<QCoro::Task<bool>()> step = [s, generation, noted] { return clearStep(s, generation, noted); };
  const bool cleared = co_await serializeMutation(s, std::move(step));
  co_return cleared;
}

// --- The session's own requests, outside the service client.

QCoro::Task<ServiceAnswer> directRequest(SessionPtr s, QByteArray method, QString path, HeaderMap headers,
                                         std::optional<QByteArray> body, std::chrono::milliseconds limit) {
  // The path starts with a slash, so it replaces whatever path the origin has and keeps scheme,
  // host and port.
  const QUrl url = s->settings.origin.resolved(QUrl(path));
  service_exchange::StartRequest start = [s, method, url, headers, body] {
    return service_exchange::sendRequest(s->httpClient.data(), method, url, headers, body);
  };
  ServiceAnswer answer = co_await service_exchange::run(std::move(start), limit);
  co_return answer;
}

// No Authorization header goes along: the code and the verifier in the body are what the exchange
// rests on.
QCoro::Task<ServiceAnswer> postCodeExchange(SessionPtr s, QString path, Json body) {
  const HeaderMap headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  const QByteArray bytes = json::compactUtf8(body);
  ServiceAnswer answer =
      co_await directRequest(s, QByteArrayLiteral("POST"), std::move(path), headers, bytes, s->limits.codeExchange);
  co_return answer;
}

// --- The signed-in account.

QCoro::Task<std::optional<RemoteAccount>> checkAccount(SessionPtr s) {
  // Yields none both for a signed-out user and for a check that was overtaken. The restore comes
  // first, because before it an empty token does not yet mean signed out.
  co_await restoreSession(s);
  if (!s->token || s->loginInProgress()) {
    co_return std::nullopt;
  }
  // Noted after the restore, which may have just set the token. Every wait below is followed by a
  // comparison with these two.
  const qint64 generation = s->sessionGeneration;
  const std::optional<QString> noted = s->token;
  const HeaderMap headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *noted}};
  ServiceAnswer answer;
  try {
    answer = co_await directRequest(s, QByteArrayLiteral("GET"), QStringLiteral("/auth/session"), headers, std::nullopt,
                                    s->limits.sessionRequest);
  } catch (const Failure&) {
    if (s->isCurrent(generation, noted) && !s->loginInProgress()) {
      throw;
    }
    co_return std::nullopt;
  }
  if (!s->isCurrent(generation, noted) || s->loginInProgress()) {
    co_return std::nullopt;
  }
  // The service no longer accepts the token. The generation is raised first, so other work begun
  // under it is dropped, and the clearing then has to use the new number; with the old one
  // clearStep would take itself for overtaken.
  if (answer.status == 401) {
    const qint64 next = s->invalidate();
    (void)co_await clearSessionIfCurrent(s, next, noted);
    co_return std::nullopt;
  }
  if (answer.status != 200) {
    throw SyncApiClient::httpError(answer);
  }
  const Json object = sync_models::decodeSyncObject(answer.text(), QStringLiteral("session"));
  RemoteAccount account = RemoteAccount::fromJson(lenient::member(object, "user"));
  if (!s->isCurrent(generation, noted) || s->loginInProgress()) {
    co_return std::nullopt;
  }
  co_return account;
}

// Gives every failure of the check a form the screens can show. SessionStoreError is itself a
// Failure, so its clause has to stay ahead of the general one.
QCoro::Task<std::optional<RemoteAccount>> rootAccount(SessionPtr s) {
  try {
    std::optional<RemoteAccount> account = co_await checkAccount(s);
    co_return account;
  } catch (const RemoteSyncException&) {
    throw;
  } catch (const FormatError&) {
    throw serverFailure(QStringLiteral("계정 연결 상태를 읽을 수 없습니다. 잠시 후 다시 시도해 주세요."));
  } catch (const SessionStoreError& e) {
    // An error from the runner is told as trouble with the login data kept in Windows; a channel
    // that gave no usable answer shares the text of a lost connection.
    if (e.errorReply()) {
      throw serverFailure(QStringLiteral("Windows에 저장된 로그인 정보를 읽거나 지우지 못했습니다."));
    }
    throw networkFailure(QStringLiteral("계정 연결 상태를 확인하지 못했습니다. 네트워크를 확인해 주세요."));
  } catch (const Failure&) {
    throw networkFailure(QStringLiteral("계정 연결 상태를 확인하지 못했습니다. 네트워크를 확인해 주세요."));
  }
}

// --- Sign-out.

QCoro::Task<void> signOutSession(SessionPtr s, std::optional<QString> accountHeader) {
  // Raising the generation first ends a browser sign-in under way. That also lets the restore
  // below run, which is needed to log out a stored session that was not read since the program
  // started.
  const qint64 generation = s->invalidate();
  co_await restoreSession(s);
  // The token is compared with itself on purpose: it may have just been restored, so only the
  // generation is really tested.
  if (!s->token || !s->isCurrent(generation, s->token)) {
    co_return;
  }
  const std::optional<QString> noted = s->token;
  HeaderMap headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *noted}};
  headers.setAll(expected_account_header::expectedAccountHeader(accountHeader));
  // Kept instead of thrown, so that the local token is removed before the user hears of the
  // failure.
  std::optional<RemoteSyncException> logoutFailure;
  try {
    const ServiceAnswer answer = co_await directRequest(s, QByteArrayLiteral("POST"), QStringLiteral("/auth/logout"),
                                                        headers, std::nullopt, s->limits.sessionRequest);
    // 401 counts as success beside 204: a token the service does not accept has no session left to
    // end.
    if (answer.status != 204 && answer.status != 401) {
      logoutFailure = SyncApiClient::httpError(answer);
    }
  } catch (const Failure&) {
    logoutFailure = networkFailure(QStringLiteral("로그아웃하지 못했습니다. 네트워크를 확인해 주세요."));
  }
  // A newer sign-in, sign-out or close owns the session now, so neither the clearing nor the
  // failure of this one applies.
  if (!s->isCurrent(generation, noted)) {
    co_return;
  }
  // Whatever the service answered, this computer keeps no token of a session
  // the user asked to end.
  (void)co_await clearSessionIfCurrent(s, generation, noted);
  // Reached when the clearing did not throw; a store failure takes precedence over the service's
  // one.
  if (logoutFailure) {
    throw *logoutFailure;
  }
}

// --- Browser sign-in.

struct Attempt {
  // One browser sign-in from start to end. It lives in the frame of the login coroutine, so its
  // destructor runs on each way out: success, failure or being overtaken.
  SessionPtr s;
  qint64 generation;
  std::optional<QString> oldToken;
  BrowserReturnServer server;

  explicit Attempt(SessionPtr session) : s(std::move(session)) {
    // The order counts: the new number overtakes any earlier attempt, and marking it afterwards
    // makes loginInProgress() true for this one.
    generation = s->invalidate();
    oldToken = s->token;
    s->loginAttemptGeneration = generation;
  }
  // The mark is cleared only if it is still this attempt's; the local server is closed in any
  // case.
  ~Attempt() {
    s->finishLoginAttempt(generation);
    server.close();
  }
  // For use before the session is written: a successful write changes the token, after which this
  // is false as well.
  [[nodiscard]] bool current() const { return s->isCurrent(generation, oldToken); }
  // Needs a bound server, since the port is part of the address. The trailing slash is wanted for
  // the service's providers and left out for Google.
  [[nodiscard]] QString returnAddress(bool slash) const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(server.port()) +
           (slash ? QStringLiteral("/") : QString());
  }
};

// The returned code, or none when another attempt, a sign-out or closing took
// over meanwhile: then even a failed wait ends the attempt quietly.
QCoro::Task<std::optional<QString>> browserReturn(Attempt& attempt) {
  try {
    const QString code = co_await attempt.server.code(attempt.s->limits.browserReturn);
    if (!attempt.current()) {
      co_return std::nullopt;
    }
    co_return code;
  } catch (const std::exception&) {
    if (!attempt.current()) {
      co_return std::nullopt;
    }
    throw;
  }
}

// What one attempt proves itself with: the state the browser must bring back,
// and the verifier behind the challenge.
struct AttemptSecrets {
  // Members are initialised in the order they are declared, so the verifier has to stand above the
  // challenge computed from it.
  QString state = remote_login_detail::randomUrlSafe(kStateBytes);
  QString verifier = remote_login_detail::randomUrlSafe(kVerifierBytes);
  QString challenge = remote_login_detail::codeChallenge(verifier);
};

// Posts the code exchange; none when the attempt was overtaken meanwhile. An
// answer other than 200 is the service's failure.
QCoro::Task<std::optional<ServiceAnswer>> exchangeCode(Attempt& attempt, QString path, Json body) {
  ServiceAnswer answer;
  try {
    answer = co_await postCodeExchange(attempt.s, std::move(path), std::move(body));
  } catch (const Failure&) {
    // A failure of an overtaken attempt is swallowed, so the user does not see an error about a
    // sign-in that was already replaced or given up.
    if (!attempt.current()) {
      co_return std::nullopt;
    }
    throw;
  }
  if (!attempt.current()) {
    co_return std::nullopt;
  }
  if (answer.status != 200) {
    throw SyncApiClient::httpError(answer);
  }
  co_return answer;
}

void bindOrFail(Attempt& attempt) {
  if (!attempt.server.bind()) {
    throw serverFailure(QStringLiteral("로그인 페이지를 열지 못했습니다."));
  }
}

QCoro::Task<void> providerLogin(SessionPtr s, const SyncApiClient* sync, QString provider) {
  // Sign-in through the service: it is given the challenge, the return address and the state and
  // answers with the page to open. The verifier stays here until the code is exchanged.
  Attempt attempt(s);
  bindOrFail(attempt);
  if (!attempt.current()) {
    co_return;
  }
  const AttemptSecrets secrets;
  const QString returnTo = attempt.returnAddress(true);
  std::optional<AccountAuthorization> authorization;
  try {
    authorization = co_await sync->startSocialLogin(provider, secrets.challenge, returnTo, secrets.state);
  } catch (const Failure&) {
    // The service's failure belongs to an attempt that is over: the user
    // started another one, signed out or closed the app meanwhile.
    if (!attempt.current()) {
      co_return;
    }
    throw;
  }
  if (!attempt.current()) {
    co_return;
  }
  // The server must know the state before the browser opens, as the return can follow at once.
  attempt.server.expect(secrets.state);
  if (!s->launcher(authorization->authorizationUrl)) {
    throw serverFailure(QStringLiteral("로그인 페이지를 열지 못했습니다."));
  }
  const std::optional<QString> code = co_await browserReturn(attempt);
  if (!code) {
    co_return;
  }
  Json body = Json::object();
  body["code"] = code->toStdString();
  body["codeVerifier"] = secrets.verifier.toStdString();
  const std::optional<ServiceAnswer> answer =
      co_await exchangeCode(attempt, QStringLiteral("/auth/social/exchange"), std::move(body));
  if (!answer) {
    co_return;
  }
  const Json object = sync_models::decodeSyncObject(answer->text(), QStringLiteral("social exchange"));
  (void)RemoteAccount::fromJson(lenient::member(object, "user"));
  // Refers into object, which has to live as long as it is used. A missing, non-text or empty
  // token is refused before anything reaches the store.
  const Json& token = lenient::member(object, "sessionToken");
  if (!token.is_string() || token.get_ref<const std::string&>().empty()) {
    throw serverFailure(QStringLiteral("서버의 로그인 응답을 읽을 수 없습니다."));
  }
  (void)co_await writeSessionIfCurrent(s, attempt.generation, QString::fromStdString(token.get<std::string>()));
}

QCoro::Task<void> googleLogin(SessionPtr s) {
  // Unlike providerLogin, no request to the service comes first: the address of Google's page is
  // put together here, and the service takes part only in the exchange.
  Attempt attempt(s);
  bindOrFail(attempt);
  if (!attempt.current()) {
    co_return;
  }
  const AttemptSecrets secrets;
  // Kept in one variable because OAuth requires the exchange to name the same redirect address as
  // the authorization request, character for character.
  const QString redirectUri = attempt.returnAddress(false);
  QUrl address = s->settings.googleAuthorizationOrigin.resolved(QUrl(QStringLiteral("/o/oauth2/v2/auth")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("client_id"), s->settings.googleClientId);
  query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
  query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
  // Has Google show its account chooser even when the browser is signed in to a single account.
  query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
  query.addQueryItem(QStringLiteral("state"), secrets.state);
  query.addQueryItem(QStringLiteral("code_challenge"), secrets.challenge);
  query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  address.setQuery(query);
  attempt.server.expect(secrets.state);
  const bool opened = s->launcher(address);
  // Being overtaken is tested before the launch result, so a page that failed to open for an
  // attempt already over is not reported.
  if (!attempt.current()) {
    co_return;
  }
  if (!opened) {
    // signInFailureText compares this text word for word to choose the Korean message, so the two
    // must change together.
    throw StateError(QStringLiteral("Google login page could not be opened."));
  }
  const std::optional<QString> code = co_await browserReturn(attempt);
  if (!code) {
    co_return;
  }
  Json body = Json::object();
  body["code"] = code->toStdString();
  body["codeVerifier"] = secrets.verifier.toStdString();
  body["redirectUri"] = redirectUri.toStdString();
  const std::optional<ServiceAnswer> answer =
      co_await exchangeCode(attempt, QStringLiteral("/auth/desktop/exchange"), std::move(body));
  if (!answer) {
    co_return;
  }
  const Json object = sync_models::parseAnswerText(answer->text());
  if (!object.is_object() || !lenient::member(object, "sessionToken").is_string()) {
    // Also matched word for word in signInFailureText.
    throw StateError(QStringLiteral("Google desktop login returned an invalid session."));
  }
  (void)RemoteAccount::fromJson(lenient::member(object, "user"));
  (void)co_await writeSessionIfCurrent(
      s, attempt.generation, QString::fromStdString(lenient::member(object, "sessionToken").get<std::string>()));
}

}  // namespace

// The three macros have to expand to string literals, since QStringLiteral takes nothing else.
RemoteLoginSettings RemoteLoginSettings::builtIn() {
  return {QUrl(QStringLiteral(KORVID_SERVICE_ORIGIN)), QStringLiteral(KORVID_GOOGLE_CLIENT_ID),
          QUrl(QStringLiteral(KORVID_GOOGLE_AUTHORIZATION_ORIGIN))};
}

RemoteLoginService::RemoteLoginService(engine::BinaryMessenger& messenger, RemoteLoginSettings settings,
                                       UrlLauncher launcher, RemoteLoginLimits limits)
    : session_(std::make_shared<SessionState>(messenger, std::move(settings), std::move(launcher), limits)) {}

void RemoteLoginService::setSyncLimits(SyncApiLimits limits) { session_->syncLimits = limits; }

// Makes an account-bound service on an existing session: a sign-in or sign-out through the root is
// seen here at once, as both use the same state.
RemoteLoginService::RemoteLoginService(std::shared_ptr<SessionState> session, QString accountId,
                                       std::function<void()> onAccountRejected)
    : session_(std::move(session)),
      accountId_(std::move(accountId)),
      onAccountRejected_(std::move(onAccountRejected)) {}

RemoteLoginService::~RemoteLoginService() = default;

QString RemoteLoginService::serverOrigin() const { return session_->serverOrigin(); }

const QString& RemoteLoginService::googleClientId() const { return session_->settings.googleClientId; }

// Binds to an account without asking the service whether it is the one signed in. For a service
// bound to "a", asking for "a" without a callback returns the same object, asking for "a" with a
// callback makes a new one, and asking for "b" throws. The service must already be owned by a
// shared pointer, as shared_from_this needs.
std::shared_ptr<RemoteLoginService> RemoteLoginService::forAccount(const QString& accountId,
                                                                   std::function<void()> onAccountRejected) {
  if (accountId.isEmpty()) {
    throw ArgumentRefusal(QStringLiteral("accountId"), QStringLiteral("비어 있지 않아야 합니다."), accountId);
  }
  if (accountId_ && *accountId_ != accountId) {
    throw StateError(QStringLiteral("계정에 연결된 서비스는 다른 계정으로 변경할 수 없습니다."));
  }
  if (accountId_ && !onAccountRejected) {
    return shared_from_this();
  }
  return std::shared_ptr<RemoteLoginService>(new RemoteLoginService(session_, accountId, std::move(onAccountRejected)));
}

QCoro::Task<std::optional<RemoteAccount>> RemoteLoginService::currentAccount() {
  // Members are copied before the first wait, so the rest of the coroutine does not touch the
  // service, which may be gone by then.
  const SessionPtr s = session_;
  const std::optional<QString> bound = accountId_;
  const std::function<void()> rejected = onAccountRejected_;
  std::optional<RemoteAccount> account = co_await rootAccount(s);
  if (!bound) {
    co_return account;
  }
  if (account && account->id == *bound) {
    co_return account;
  }
  // Reached for no account as well as for a different one. The callback runs before the failure is
  // thrown, so its owner has reacted by the time the caller sees the exception.
  if (rejected) {
    rejected();
  }
  throw SyncApiClient::accountChangedFailure();
}

QCoro::Task<void> RemoteLoginService::signOut(std::optional<QString> accountId) {
  // Tested before the session is touched: a refused call leaves the generation, the token and a
  // running sign-in alone.
  if (accountId_ && accountId && *accountId != *accountId_) {
    throw authenticationFailure(QStringLiteral("계정에 연결된 서비스는 다른 계정에서 로그아웃할 수 없습니다."));
  }
  const SessionPtr s = session_;
  const std::optional<QString> header = accountId_ ? accountId_ : accountId;
  try {
    co_await signOutSession(s, header);
  } catch (const RemoteSyncException&) {
    throw;
  } catch (const SessionStoreError& e) {
    if (e.errorReply()) {
      throw serverFailure(QStringLiteral("Windows에 저장된 로그인 정보를 지우지 못했습니다."));
    }
    throw networkFailure(QStringLiteral("로그아웃하지 못했습니다. 네트워크를 확인해 주세요."));
  } catch (const Failure&) {
    throw networkFailure(QStringLiteral("로그아웃하지 못했습니다. 네트워크를 확인해 주세요."));
  }
}

void RemoteLoginService::close() {
  // A bound service shares the session with the root, so closing it must not end the sign-in for
  // the others.
  if (accountId_) {
    return;
  }
  session_->invalidate();
  session_->loginAttemptGeneration.reset();
  if (session_->httpClient) {
    // Requests under way end as transport failures; their results are stale.
    QNetworkAccessManager* client = session_->httpClient.data();
    // Cleared by hand, because the QPointer would become null only once the event loop has deleted
    // the client; until then it could still be used for a new request.
    session_->httpClient = nullptr;
    client->deleteLater();
  }
}

// Ends normally both after a sign-in and after an attempt that was overtaken, so the caller has to
// ask currentAccount() who is signed in.
QCoro::Task<void> RemoteLoginService::startProviderLogin(QString providerId) {
  if (accountId_) {
    throw StateError(QStringLiteral("계정 관리 서비스에서 로그인 계정을 변경할 수 없습니다."));
  }
  const SessionPtr s = session_;
  if (providerId == QStringLiteral("google")) {
    co_await googleLogin(s);
    co_return;
  }
  // Checked before the attempt moves the session.
  (void)SyncApiClient::providerId(providerId);
  // The client is built once and kept in sync_, so the pointer stays valid for as long as this
  // service lives.
  const SyncApiClient* client = &sync();
  co_await providerLogin(s, client, providerId);
}

// Rethrows the failure to sort it by type. The pointer must hold an exception, as rethrowing an
// empty one is undefined behaviour.
QString RemoteLoginService::signInFailureText(const std::exception_ptr& failure) {
  const QString unreadable = QStringLiteral("서버의 로그인 응답을 읽을 수 없습니다.");
  const QString notOpened = QStringLiteral("로그인 페이지를 열지 못했습니다.");
  const QString unfinished = QStringLiteral("로그인을 완료하지 못했습니다. 다시 시도해 주세요.");
  try {
    std::rethrow_exception(failure);
  } catch (const RemoteSyncException& e) {
    return e.message();
  } catch (const ServiceTransportError& e) {
    return e.timedOut() ? QStringLiteral("로그인이 제한 시간 안에 끝나지 않았습니다. 다시 시도해 주세요.")
                        : QStringLiteral("로그인 서버에 연결하지 못했습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.");
  } catch (const FormatError&) {
    return unreadable;
  } catch (const SessionStoreError&) {
    return QStringLiteral("로그인 정보를 Windows에 저장하지 못했습니다. 다시 시도해 주세요.");
  } catch (const ArgumentError& e) {
    return e.message();
  } catch (const StateError& e) {
    // A bad state's text leads with its kind; the screen shows the words after
    // it, in Korean where the sign-in says them in English.
    const QString words = e.text().mid(StateError(QString()).text().size());
    // These two comparisons belong to the StateErrors thrown in googleLogin.
    if (words == QStringLiteral("Google login page could not be opened.")) {
      return notOpened;
    }
    if (words == QStringLiteral("Google desktop login returned an invalid session.")) {
      return unreadable;
    }
    // One Hangul character is enough to take the text as meant for the user, as with the refusal
    // in startProviderLogin; text without any gives way to the general message.
    const bool korean =
        std::any_of(words.cbegin(), words.cend(), [](QChar c) { return c.script() == QChar::Script_Hangul; });
    return korean ? words : unfinished;
  } catch (...) {
    return unfinished;
  }
}

// This and the forwarders below are plain functions that return the client's task. They add no
// handling of their own: the session headers and the bound account come from the client that
// sync() sets up.
QCoro::Task<QList<AccountProvider>> RemoteLoginService::listLoginProviders() { return sync().listLoginProviders(); }

QCoro::Task<QList<SyncWorkspace>> RemoteLoginService::listWorkspaces(std::optional<QString> accountScope) {
  return sync().listWorkspaces(std::move(accountScope));
}

QCoro::Task<QList<ConnectorConnection>> RemoteLoginService::listConnections() { return sync().listConnections(); }

QCoro::Task<void> RemoteLoginService::revokeConnection(QString connectionId) {
  return sync().revokeConnection(std::move(connectionId));
}

QCoro::Task<WorkspaceWritingPrompt> RemoteLoginService::getWritingPrompt(QString workspaceId) {
  return sync().getWritingPrompt(std::move(workspaceId));
}

QCoro::Task<WorkspaceWritingPrompt> RemoteLoginService::saveWritingPrompt(QString workspaceId, qint64 expectedRevision,
                                                                          QString prompt) {
  return sync().saveWritingPrompt(std::move(workspaceId), expectedRevision, std::move(prompt));
}

QCoro::Task<QList<OrganizationSummary>> RemoteLoginService::listOrganizations() { return sync().listOrganizations(); }

QCoro::Task<OrganizationDetail> RemoteLoginService::getOrganization(QString organizationId) {
  return sync().getOrganization(std::move(organizationId));
}

QCoro::Task<OrganizationSummary> RemoteLoginService::createOrganization(QString name) {
  return sync().createOrganization(std::move(name));
}

QCoro::Task<QList<OrganizationInvitation>> RemoteLoginService::listOrganizationInvitations() {
  return sync().listOrganizationInvitations();
}

QCoro::Task<OrganizationSummary> RemoteLoginService::acceptOrganizationInvitation(QString invitationId) {
  return sync().acceptOrganizationInvitation(std::move(invitationId));
}

QCoro::Task<OrganizationInvitation> RemoteLoginService::inviteOrganizationMember(QString organizationId,
                                                                                 QString email) {
  return sync().inviteOrganizationMember(std::move(organizationId), std::move(email));
}

QCoro::Task<void> RemoteLoginService::cancelOrganizationInvitation(QString organizationId, QString invitationId) {
  return sync().cancelOrganizationInvitation(std::move(organizationId), std::move(invitationId));
}

QCoro::Task<void> RemoteLoginService::removeOrganizationMember(QString organizationId, QString userId) {
  return sync().removeOrganizationMember(std::move(organizationId), std::move(userId));
}

QCoro::Task<OrganizationMember> RemoteLoginService::updateOrganizationMemberRole(QString organizationId, QString userId,
                                                                                 QString role) {
  return sync().updateOrganizationMemberRole(std::move(organizationId), std::move(userId), std::move(role));
}

QCoro::Task<SyncWorkspace> RemoteLoginService::moveWorkspaceToOrganization(QString workspaceId, QString organizationId,
                                                                           qint64 revision) {
  return sync().moveWorkspaceToOrganization(std::move(workspaceId), std::move(organizationId), revision);
}

QCoro::Task<AccountDetails> RemoteLoginService::getAccountDetails() { return sync().getAccountDetails(); }

QCoro::Task<AccountFlow> RemoteLoginService::getAccountFlow(QString flowId) {
  return sync().getAccountFlow(std::move(flowId));
}

// The service is told where to send the browser afterwards, which is the account page of the web
// app and not a local port as in a sign-in.
QCoro::Task<AccountAuthorization> RemoteLoginService::startReauthentication(QString providerId) {
  return sync().startReauthentication(std::move(providerId), accountReturnTo().toString());
}

QCoro::Task<AccountAuthorization> RemoteLoginService::startIdentityLink(QString providerId) {
  return sync().startIdentityLink(std::move(providerId), accountReturnTo().toString());
}

QCoro::Task<void> RemoteLoginService::unlinkIdentity(QString identityId) {
  return sync().unlinkIdentity(std::move(identityId));
}

QCoro::Task<BillingStatus> RemoteLoginService::getBillingStatus() { return sync().getBillingStatus(); }

QCoro::Task<BillingCatalog> RemoteLoginService::getBillingCatalog() { return sync().getBillingCatalog(); }

QCoro::Task<PaymentMethodRegistration> RemoteLoginService::getPaymentMethodRegistration(QString registrationId) {
  return sync().getPaymentMethodRegistration(std::move(registrationId));
}

QCoro::Task<AccountAuthorization> RemoteLoginService::startPaymentMethodRegistration() {
  return sync().startPaymentMethodRegistration(accountReturnTo().toString());
}

QCoro::Task<BillingStatus> RemoteLoginService::deletePaymentMethod(QString paymentMethodId) {
  return sync().deletePaymentMethod(std::move(paymentMethodId));
}

QCoro::Task<BillingStatus> RemoteLoginService::setDefaultPaymentMethod(QString paymentMethodId) {
  return sync().setDefaultPaymentMethod(std::move(paymentMethodId));
}

// The request id comes from the caller and none is made here, so a repeat that is to carry the
// same id has to pass it again.
QCoro::Task<BillingStatus> RemoteLoginService::createSubscription(QString planId, qint64 expectedPlanVersion,
                                                                  QString paymentMethodId, QString requestId) {
  return sync().createSubscription(std::move(planId), expectedPlanVersion, std::move(paymentMethodId),
                                   std::move(requestId));
}

QCoro::Task<BillingStatus> RemoteLoginService::changeSubscriptionPlan(QString subscriptionId, QString planId,
                                                                      qint64 expectedPlanVersion, QString requestId) {
  return sync().changeSubscriptionPlan(std::move(subscriptionId), std::move(planId), expectedPlanVersion,
                                       std::move(requestId));
}

QCoro::Task<BillingStatus> RemoteLoginService::cancelSubscription(QString subscriptionId, QString requestId) {
  return sync().cancelSubscription(std::move(subscriptionId), std::move(requestId));
}

QCoro::Task<BillingStatus> RemoteLoginService::refundPayment(QString paymentId, qint64 amount, QString reason,
                                                             QString requestId) {
  return sync().refundPayment(std::move(paymentId), amount, std::move(reason), std::move(requestId));
}

// With an origin of host and port alone this gives that origin followed by /app/?account=manage; a
// path in the origin would be replaced.
QUrl RemoteLoginService::accountReturnTo() const {
  QUrl address = session_->settings.origin.resolved(QUrl(QStringLiteral("/app/")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("account"), QStringLiteral("manage"));
  address.setQuery(query);
  return address;
}

// The result is true or an exception, not false. It says that the page was opened, not that the
// user finished there.
QCoro::Task<bool> RemoteLoginService::openAccountAuthorization(AccountAuthorization authorization) {
  if (!session_->launcher(authorization.authorizationUrl)) {
    throw serverFailure(QStringLiteral("인증 페이지를 열지 못했습니다. 다시 시도해 주세요."));
  }
  co_return true;
}

std::shared_ptr<DiaryApi> RemoteLoginService::openDiary(const QString& workspaceId,
                                                        const std::optional<QString>& accountScope) {
  return sync().openDiary(workspaceId, accountScope);
}

// Built on first use and kept, so the account, callback and limits of that moment are the ones
// handed over.
const SyncApiClient& RemoteLoginService::sync() {
  if (!sync_) {
    const SessionPtr s = session_;
    const std::weak_ptr<SessionState> weak = s;
    // Headers and generation are passed as functions, so the client can ask for the state of the
    // moment and follow later sign-ins. They hold the session weakly: a client or something opened
    // from it does not keep the token's owner alive through them.
    sync_ = std::make_unique<SyncApiClient>(
        s->httpClient.data(), s->settings.origin,
        [weak] {
          const SessionPtr session = weak.lock();
          return session ? session->headers() : HeaderMap();
        },
        accountId_, onAccountRejected_,
        [weak] {
          const SessionPtr session = weak.lock();
          // Generations start at 0 and only rise, so -1 equals no number noted while the session
          // existed.
          return session ? session->sessionGeneration : qint64{-1};
        },
        s->syncLimits);
  }
  return *sync_;
}

#include "remote_login_service.moc"
