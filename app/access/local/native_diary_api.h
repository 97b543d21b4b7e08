#pragma once

#include <exception>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "app/access/local/diary_api.h"
#include "app/access/local/diary_runtime_bundle.h"

class QNetworkAccessManager;
class ReadyLineReader;
class QNetworkReply;
class QProcess;

namespace diary_api_io::detail {

// Where a request's text is written: on the GUI thread while that is cheap,
// beside it when the request holds many values or much text, or nowhere when
// it is known to pass `maximumBytes` without writing it.
enum class EncodePlan { Inline, OffThread, TooLarge };
[[nodiscard]] EncodePlan planEncoding(const Json& args, qint64 maximumBytes);

// One open local vault: the runtime child for it and the HTTP client that talks
// to the child's loopback origin. The child lives exactly as long as the
// connection: closing stops the child, and the child's exit closes the
// connection, after which every call fails at once.
class NativeDiaryApi final : public QObject, public DiaryApi, public std::enable_shared_from_this<NativeDiaryApi> {
  Q_OBJECT

 public:
  ~NativeDiaryApi() override;

  // Starts the runtime child and waits for its ready line.
  [[nodiscard]] static QCoro::Task<std::shared_ptr<NativeDiaryApi>> start(DiaryRuntimeBundle bundle, bool create,
                                                                          QString name, QString workspaceId);

  [[nodiscard]] QCoro::Task<Json> call(QString method, Json args) override;
  [[nodiscard]] QCoro::Task<void> close() override;

  [[nodiscard]] bool isClosed() const { return closed_; }
  [[nodiscard]] const QUrl& origin() const { return origin_; }
  // The child's process id, 0 once it has ended.
  [[nodiscard]] qint64 processId() const;
  // Answers are refused past this many bytes (128 MiB); tests lower it.
  void setMaximumAnswerBytes(qint64 bytes) { maximumAnswerBytes_ = bytes; }
  // Requests past this many bytes (128 MiB) are refused before they are sent;
  // tests raise it to reach the runtime's own refusal.
  void setMaximumRequestBytes(qint64 bytes) { maximumRequestBytes_ = bytes; }

 signals:
  void closeFinished();

 private:
  explicit NativeDiaryApi(QString capability);

  void onUnexpectedOutput();
  void childExited();
  void beginClose();
  QCoro::Task<void> closeWork(std::shared_ptr<NativeDiaryApi> self);
  QCoro::Task<void> failStart();

  QPointer<QProcess> process_;
  QPointer<QNetworkAccessManager> client_;
  QUrl origin_;
  QString capability_;
  qint64 maximumAnswerBytes_;
  qint64 maximumRequestBytes_;
  QPointer<ReadyLineReader> readyOutput_;
  // The connection exists once the start has succeeded; before that, faults of
  // the child fail the start instead of closing a connection.
  bool connected_ = false;
  bool startFailed_ = false;
  bool closed_ = false;
  bool closeStarted_ = false;
  bool closeDone_ = false;
  std::exception_ptr closeError_;
};

}  // namespace diary_api_io::detail
