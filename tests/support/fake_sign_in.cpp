/*
 * Plays both ends of a browser sign-in: the service's endpoints on the fake and the browser that
 * visits them. An attempt passes through shared fields: the start, or the second authorization
 * path, stores the return address and challenge, the redirect sends the browser back with a code,
 * and the exchange checks the code and verifier against what was stored. Because a new attempt
 * overwrites these fields, one runs at a time. The handlers capture this object, so it must stay
 * in place while they serve.
 */
#include "fake_sign_in.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "app/common/json.h"

namespace test_support {

bool ScriptedSignIn::open(const QUrl& address) {
  opened.append(address);
  if (!browse) {
    return launcherAnswer;
  }
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = browser.get(request);
  // Runs later from the event loop, so the page is not in `pages` yet when open returns. A failed
  // load adds an entry as well, with whatever was read.
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
    pages.append(reply->readAll());
    reply->deleteLater();
  });
  return launcherAnswer;
}

void ScriptedSignIn::serveSession() {
  fake.handle("GET", QStringLiteral("/auth/session"), [](const FakeService::Request& r) {
    FakeService::Answer answer;
    if (r.header("Authorization") == QByteArray("Bearer tok-new")) {
      answer.body = R"({"user":{"id":"u1","email":"u1@example.com"}})";
    } else {
      answer.status = 401;
    }
    return answer;
  });
}

void ScriptedSignIn::serveSignIn(std::function<QString(const QString& state)> returnQuery) {
  if (!returnQuery) {
    returnQuery = [](const QString& state) { return "code=code-1&state=" + state; };
  }
  fake.handle("POST", QStringLiteral("/auth/social/start"), [this](const FakeService::Request& r) {
    // Text that does not parse throws here, and the fake turns that into a 500.
    const Json body = json::parse(QByteArrayView(r.body));
    returnTo = QString::fromStdString(body["returnTo"].get<std::string>());
    state = QString::fromStdString(body["state"].get<std::string>());
    challenge = QString::fromStdString(body["codeChallenge"].get<std::string>());
    FakeService::Answer answer;
    // authorizePath is read at each start, so a test can change it after serveSignIn.
    answer.body = R"({"flowId":"f1","authorizationUrl":")" + fake.origin().toString().toUtf8() + authorizePath +
                  R"(","expiresAt":"2030-01-01T00:00:00Z"})";
    return answer;
  });
  const auto redirect = [this, returnQuery](const FakeService::Request& r) {
    QString target = returnTo;
    QString expectedState = state;
    // This path works without a start request: the return address, state and challenge come from
    // the query, and the address and challenge are stored for the exchange.
    if (r.path == QStringLiteral("/o/oauth2/v2/auth")) {
      const QUrlQuery query(r.query);
      target = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
      expectedState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
      challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
      returnTo = target;
    }
    FakeService::Answer answer;
    answer.status = 302;
    // With the default returnQuery, the state "s1" adds "?code=code-1&state=s1" to the return
    // address.
    answer.headers = {{"Location", (target + "?" + returnQuery(expectedState)).toUtf8()}};
    answer.body = "";
    return answer;
  };
  fake.handle("GET", QStringLiteral("/authorize"), redirect);
  fake.handle("GET", QStringLiteral("/o/oauth2/v2/auth"), redirect);
  const auto exchange = [this](const FakeService::Request& r) {
    const Json body = json::parse(QByteArrayView(r.body));
    const QByteArray verifier = QByteArray::fromStdString(body["codeVerifier"].get<std::string>());
    // The S256 challenge of PKCE: the 32-byte digest becomes 43 base64url characters. Padding must
    // be left out, or the comparison with the challenge would fail.
    const QByteArray digest = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The desktop exchange must also repeat the redirect address of the attempt; for the social
    // one the check is skipped.
    const bool redirectOk = r.path != QStringLiteral("/auth/desktop/exchange") ||
                            body["redirectUri"].get<std::string>() == returnTo.toStdString();
    FakeService::Answer answer;
    if (body["code"] == "code-1" && QString::fromLatin1(digest) == challenge && redirectOk) {
      answer.body = R"({"user":)" + exchangedUser + R"(,"sessionToken":"tok-new"})";
    } else {
      answer.status = 400;
    }
    return answer;
  };
  fake.handle("POST", QStringLiteral("/auth/social/exchange"), exchange);
  fake.handle("POST", QStringLiteral("/auth/desktop/exchange"), exchange);
}

}  // namespace test_support
