#pragma once

#include <chrono>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

class QTcpSocket;

// The short-lived HTTP server on 127.0.0.1 to which the browser returns after
// a sign-in. Every request, whatever its method, path or shape, gets the result
// page; the first one decides the attempt. Closing ends the listener and every
// open connection.
class BrowserReturnServer final : public QObject {
  Q_OBJECT

 public:
  // A request head larger than this is no browser's return; its connection is
  // dropped without a page.
  static constexpr qsizetype kMaxHeadBytes = 8 * 1024;

  BrowserReturnServer();
  ~BrowserReturnServer() override;

  // Binds 127.0.0.1 on a port of the system's choice. False when it cannot.
  [[nodiscard]] bool bind();
  [[nodiscard]] quint16 port() const;

  // Starts deciding returns against the expected state.
  void expect(QString state);
  // The returned code, once a good return came first. Fails with StateError
  // when the first return was not good, and with a time-out failure when none
  // came in time.
  [[nodiscard]] QCoro::Task<QString> code(std::chrono::milliseconds limit);

  void close();

  // The page for a good or a failed return.
  [[nodiscard]] static QByteArray page(bool good);

 signals:
  void decided();

 private:
  void accept();
  void read(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const QByteArray& head);

  QTcpServer server_;
  QList<QPointer<QTcpSocket>> sockets_;
  std::optional<QString> state_;
  bool decidedYet_ = false;
  std::optional<QString> code_;
};
