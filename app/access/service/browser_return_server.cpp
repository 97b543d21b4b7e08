/*
 * Receives the browser's return after a sign-in and hands its code to a waiting coroutine. Each
 * connection passes from accept() to read(), which waits for a whole request head, and on to
 * answer(), which sends a page and records the first decision. The decided signal then wakes
 * code(), which turns the record into a code or an exception. bind() must succeed before port() is
 * of use, and a return that comes before expect() gets the failure page without deciding anything.
 */
#include "app/access/service/browser_return_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "app/access/service/service_exchange.h"
#include "app/common/errors.h"
#include "app/common/signal_wait.h"

namespace {

const QString kFailedReturn = QStringLiteral("브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요.");

// The brand mark: a quill over a page, drawn inline so the page needs nothing
// from outside.
constexpr char kBrandMark[] = R"(<svg width="28" height="28" viewBox="0 0 28 28" aria-hidden="true">)"
                              R"(<rect x="3" y="3" width="22" height="22" rx="6" fill="currentColor" opacity="0.12"/>)"
                              R"(<path d="M9 20 L19 8 M12 20 H20" stroke="currentColor" stroke-width="2" )"
                              R"(stroke-linecap="round" fill="none"/></svg>)";

}  // namespace

BrowserReturnServer::BrowserReturnServer() {
  connect(&server_, &QTcpServer::newConnection, this, &BrowserReturnServer::accept);
}

BrowserReturnServer::~BrowserReturnServer() { close(); }

bool BrowserReturnServer::bind() { return server_.listen(QHostAddress::LocalHost, 0); }

quint16 BrowserReturnServer::port() const { return server_.serverPort(); }

void BrowserReturnServer::expect(QString state) { state_ = std::move(state); }

// Does not emit decided(), so a code() still waiting on a living server runs on to its time limit.
void BrowserReturnServer::close() {
  server_.close();
  // The list is emptied first, so slots that run during an abort find no sockets left in it.
  const auto sockets = std::exchange(sockets_, {});
  for (const QPointer<QTcpSocket>& socket : sockets) {
    // Sockets that deleted themselves after disconnecting have left a null pointer here.
    if (socket) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
    }
  }
}

QCoro::Task<QString> BrowserReturnServer::code(std::chrono::milliseconds limit) {
  // A return may have been recorded before this call; waiting then would miss a signal already
  // sent.
  if (!decidedYet_) {
    // The server can be destroyed while the coroutine is suspended, so members may be touched
    // afterwards only if this is still set.
    QPointer<BrowserReturnServer> self(this);
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    // The time-out sends the same signal as a return, so one wait covers both and the flag tells
    // them apart.
    connect(&timer, &QTimer::timeout, this, [this, &timedOut] {
      timedOut = true;
      emit decided();
    });
    timer.start(limit);
    co_await signal_wait::next(this, &BrowserReturnServer::decided);
    if (!self) {
      throw StateError(kFailedReturn);
    }
    // A return recorded before the coroutine resumes wins over the timer. A time-out leaves
    // decidedYet_ false, so a later call can wait again.
    if (timedOut && !decidedYet_) {
      throw ServiceTransportError(QStringLiteral("브라우저 로그인이 시간 안에 끝나지 않았습니다."), true);
    }
  }
  if (!code_) {
    throw StateError(kFailedReturn);
  }
  co_return *code_;
}

void BrowserReturnServer::accept() {
  // One signal may stand for several waiting connections, so the queue is drained.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    sockets_.append(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void BrowserReturnServer::read(QTcpSocket* socket) {
  // The head stays in the socket until it is whole; only its end is looked for.
  const QByteArray buffered = socket->peek(kMaxHeadBytes + 1);
  const qsizetype end = buffered.indexOf("\r\n\r\n");
  // The blank line counts towards the limit of 8192 bytes: starting at 8188 it just fits, at 8189
  // the head is 8193 bytes long and is dropped. A shorter, unfinished head waits for the next
  // readyRead.
  if (end < 0 || end + 4 > kMaxHeadBytes) {
    if (buffered.size() > kMaxHeadBytes) {
      socket->disconnect(this);
      socket->abort();
    }
    return;
  }
  const QByteArray head = socket->read(end + 4);
  // One request per connection: later bytes no longer reach read().
  socket->disconnect(this);
  answer(socket, head);
}

void BrowserReturnServer::answer(QTcpSocket* socket, const QByteArray& head) {
  // "METHOD TARGET VERSION": only the target's query matters.
  const QByteArray requestLine = head.left(head.indexOf("\r\n"));
  // A request line without a target yields an empty one, which cannot be good but still gets a
  // page.
  const QList<QByteArray> parts = requestLine.split(' ');
  const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
  const QUrl address = QUrl::fromEncoded(target);
  const QUrlQuery query(address.query(QUrl::FullyEncoded));
  // With "xyz" expected, "/?code=abc&state=xyz" is good and gives "abc"; a different state or an
  // added "error" item makes it bad.
  const bool good = state_ && query.hasQueryItem(QStringLiteral("code")) &&
                    query.hasQueryItem(QStringLiteral("state")) && !query.hasQueryItem(QStringLiteral("error")) &&
                    query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == *state_;
  const QByteArray body = page(good);
  // A failed return is also answered with 200. The length counts UTF-8 bytes, not characters.
  QByteArray response =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n"
      "Content-Length: " +
      QByteArray::number(body.size()) + "\r\n\r\n" + body;
  QPointer<BrowserReturnServer> self(this);
  QPointer<QTcpSocket> guarded(socket);
  // The signal can come after part of the page, so the connection closes only when nothing is left
  // to write.
  connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
    if (socket->bytesToWrite() == 0) {
      socket->disconnectFromHost();
    }
  });
  socket->write(response);
  // The page is on its way before the attempt goes on, so the browser shows it
  // even when the attempt closes this server next.
  socket->flush();
  if (!self || decidedYet_ || !state_) {
    return;
  }
  // Set before the signal, because code() reads it on waking.
  decidedYet_ = true;
  // A bad return leaves code_ unset, which makes code() throw.
  if (good) {
    code_ = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  }
  emit decided();
}

// Nothing from the request enters the page; only the flag changes its text.
QByteArray BrowserReturnServer::page(bool good) {
  const QByteArray title = good ? "로그인 확인" : "로그인 실패";
  const QByteArray heading = good ? "<h1>Quillon 앱으로 돌아가세요</h1>"
                                  : "<h1 class=\"error\">로그인을 완료하지 못했습니다</h1>\n"
                                    "<p>Quillon 앱에서 다시 시도하세요.</p>";
  return "<!doctype html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"robots\" content=\"noindex,nofollow\">\n"
         "<meta name=\"theme-color\" content=\"#f7f5f0\" media=\"(prefers-color-scheme: light)\">\n"
         "<meta name=\"theme-color\" content=\"#1c1b19\" media=\"(prefers-color-scheme: dark)\">\n"
         "<title>" +
         title +
         " · Quillon Tessel</title>\n<style>\n"
         ":root{color-scheme:light dark;--bg:#f7f5f0;--fg:#22211f;--error:#b3261e}\n"
         "@media (prefers-color-scheme: dark){:root{--bg:#1c1b19;--fg:#ecebe8;--error:#f2b8b5}}\n"
         "body{margin:0;min-height:100vh;display:flex;flex-direction:column;align-items:center;"
         "justify-content:center;background:var(--bg);color:var(--fg);"
         "font-family:system-ui,'Noto Sans KR',sans-serif}\n"
         "header{display:flex;gap:8px;align-items:center;font-weight:600}\n"
         "h1{font-size:1.4rem}h1.error{color:var(--error)}\n"
         "</style>\n</head>\n<body>\n<header>" +
         QByteArray(kBrandMark) + "<span translate=\"no\">Quillon Tessel</span></header>\n<main>\n" + heading +
         "\n</main>\n</body>\n</html>\n";
}
