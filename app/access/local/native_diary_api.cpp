#include "app/access/local/native_diary_api.h"

#include <functional>
#include <utility>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QProcess>

#include <qcoro/qcoronetworkreply.h>

#include "app/access/local/diary_api_io.h"
#include "app/access/local/ready_line_reader.h"
#include "app/common/capped_answer.h"
#include "app/common/detached.h"
#include "app/common/json_checks.h"
#include "app/common/off_thread.h"
#include "app/common/signal_wait.h"

namespace diary_api_io::detail {

namespace {

const QString kUnavailable = QStringLiteral("unavailable");
const QString kInvalidInput = QStringLiteral("invalid_input");

// `detail`: the system's words when the program itself could not be started.
DiaryApiException startFailure(const std::optional<QString>& detail) {
  Json details = nullptr;
  if (detail && !detail->isEmpty()) {
    details = Json{{"detail", detail->toStdString()}};
  }
  return DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임을 시작할 수 없습니다."), std::move(details));
}

DiaryApiException stopFailure() {
  return DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임을 종료할 수 없습니다."));
}

DiaryApiException unreachable() {
  return DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임에 연결할 수 없습니다."));
}

DiaryApiException badRequest() { return DiaryApiException(kInvalidInput, QStringLiteral("잘못된 일기 요청입니다.")); }

DiaryApiException answerTooLarge() {
  return DiaryApiException(kInvalidInput, QStringLiteral("일기 응답이 너무 큽니다."));
}

DiaryApiException requestTooLarge() {
  return DiaryApiException(kInvalidInput, QStringLiteral("일기 요청이 너무 큽니다."));
}

DiaryApiException closedFailure() {
  return DiaryApiException(kUnavailable, QStringLiteral("로컬 일기 런타임이 종료되었습니다."));
}

DiaryApiException malformedAnswer() {
  return DiaryApiException(kInvalidInput, QStringLiteral("로컬 일기 응답이 올바르지 않습니다."));
}

// Requests with more values than this are written off the GUI thread: a
// whole vault (a backup import) takes a visible fraction of a second to write
// out, while a few thousand values cost less than starting a thread.
constexpr std::size_t kInlineEncodeValues = 16'384;
// Requests whose text takes at least this many bytes are written off the GUI
// thread too, however few values they hold: JSON is written at a few hundred
// megabytes a second, so this much stays well inside one 16 ms frame.
constexpr qint64 kInlineEncodeBytes = 512 * 1024;
// Answers longer than this are read beside the GUI thread: reading JSON is
// slower than writing it, and a whole vault's export runs to many megabytes.
constexpr qsizetype kInlineDecodeBytes = 256 * 1024;

}  // namespace

EncodePlan planEncoding(const Json& args, qint64 maximumBytes) {
  // The least the text can take: each value one byte at least, each string
  // and each key its bytes and its quotes (and a key its colon). It walks at
  // most kInlineEncodeValues values, keeping a stack of its own, as the value
  // may be nested deeper than the call stack allows.
  std::vector<const Json*> pending{&args};
  std::size_t counted = 0;
  qint64 leastBytes = 0;
  while (!pending.empty()) {
    const Json* next = pending.back();
    pending.pop_back();
    if (++counted > kInlineEncodeValues) {
      return EncodePlan::OffThread;
    }
    if (next->is_string()) {
      leastBytes += static_cast<qint64>(next->get_ref<const std::string&>().size()) + 2;
    } else {
      leastBytes += 1;
    }
    // Every value queued is counted once it is taken: a container that
    // would take the count past the bound decides at once, before its
    // elements are queued one by one.
    if (next->is_structured() && counted + pending.size() + next->size() > kInlineEncodeValues) {
      return EncodePlan::OffThread;
    }
    if (next->is_object()) {
      for (auto it = next->begin(); it != next->end(); ++it) {
        leastBytes += static_cast<qint64>(it.key().size()) + 3;
        pending.push_back(&it.value());
      }
    } else if (next->is_array()) {
      for (const Json& element : *next) {
        pending.push_back(&element);
      }
    }
  }
  if (leastBytes > maximumBytes) {
    return EncodePlan::TooLarge;
  }
  return leastBytes >= kInlineEncodeBytes ? EncodePlan::OffThread : EncodePlan::Inline;
}

namespace {

// The request body {"method", "args"}, or none when the arguments cannot be
// written (a number that is not finite, text that is not UTF-8).
std::optional<QByteArray> encodeRequest(const std::string& method, Json args) {
  if (!json::isWritable(args)) {
    return std::nullopt;
  }
  Json envelope = Json::object();
  envelope["method"] = method;
  envelope["args"] = std::move(args);
  try {
    return json::compactUtf8(envelope);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

struct BoundedAnswer {
  enum class Outcome { Complete, TooLarge, Failed };
  Outcome outcome = Outcome::Failed;
  int status = 0;
  QByteArray body;
};

// Stops the child of a connection dropped without close(), with the same two
// steps as close(), off the caller's stack: a destructor must not hold the
// window while the child takes its time. A child that cannot be stopped is
// reported like any failure that nobody awaits.
QCoro::Task<void> stopDroppedChild(QPointer<QProcess> process) {
  co_await diary_api_io::terminate(process);
  if (process) {
    process->deleteLater();
  }
}

// Reads the answer of `reply` as it arrives, counting its bytes: an answer that
// declares or reaches more than `maximumBytes` is refused and the request
// aborted, so no more than that is ever held.
QCoro::Task<BoundedAnswer> readBoundedResponse(QNetworkReply* reply, qint64 maximumBytes = kMaxBodyBytes) {
  auto body = std::make_shared<capped_answer::CappedBody>(maximumBytes);
  const QPointer<QNetworkReply> guard(reply);
  const auto read = [body, guard] {
    if (!body->refused() && (!body->admitDeclaredLength(*guard) || !body->take(*guard))) {
      guard->abort();
    }
  };
  QObject context;
  capped_answer::limitReadAhead(reply);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [body, guard] {
    if (!body->refused() && !body->admitDeclaredLength(*guard)) {
      guard->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &context, [read] { read(); });

  co_await reply;

  if (guard) {
    read();
  }
  BoundedAnswer answer;
  const QVariant status = guard ? guard->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
  if (body->refused()) {
    answer.outcome = BoundedAnswer::Outcome::TooLarge;
  } else if (!guard || capped_answer::isConnectionFailure(guard->error()) || !status.isValid()) {
    answer.outcome = BoundedAnswer::Outcome::Failed;
  } else {
    answer.outcome = BoundedAnswer::Outcome::Complete;
    answer.status = status.toInt();
    answer.body = body->takeBody();
  }
  co_return answer;
}

}  // namespace

NativeDiaryApi::NativeDiaryApi(QString capability)
    : capability_(std::move(capability)), maximumAnswerBytes_(kMaxBodyBytes), maximumRequestBytes_(kMaxBodyBytes) {}

NativeDiaryApi::~NativeDiaryApi() {
  // The children may be inside one of their own signals right now, so they are
  // deleted later, never here.
  if (readyOutput_) {
    readyOutput_->dispose();
    readyOutput_->deleteLater();
  }
  if (client_) {
    client_->deleteLater();
  }
  if (process_) {
    QObject::disconnect(process_, nullptr, this, nullptr);
    if (process_->state() != QProcess::NotRunning) {
      // Dropped without close(): the child is still ended, never left behind.
      detached::start(stopDroppedChild(process_));
    } else {
      process_->deleteLater();
    }
  }
}

qint64 NativeDiaryApi::processId() const { return process_ ? process_->processId() : 0; }

QCoro::Task<std::shared_ptr<NativeDiaryApi>> NativeDiaryApi::start(DiaryRuntimeBundle bundle, bool create, QString name,
                                                                   QString workspaceId) {
  std::shared_ptr<NativeDiaryApi> api(new NativeDiaryApi(newCapability()));
  NativeDiaryApi* raw = api.get();

  auto* process = new QProcess();
  raw->process_ = process;
  process->setProgram(bundle.nodePath);
  process->setArguments(runtimeArguments(bundle, workspaceId, name, create));
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardErrorFile(QProcess::nullDevice());
  process->setReadChannel(QProcess::StandardOutput);
  // A fault before the ready line fails the start through the wait; one after
  // it closes the connection.
  raw->readyOutput_ =
      new ReadyLineReader(process, ReadyLineReader::FaultReport::AfterReadyOnly, [raw] { raw->onUnexpectedOutput(); });
  connect(process, &QProcess::finished, raw, [raw] {
    if (raw->connected_) {
      raw->childExited();
    } else {
      raw->startFailed_ = true;
    }
  });

  process->start(QIODevice::ReadWrite);
  if (process->state() != QProcess::NotRunning) {
    Json line = Json::object();
    line["capability"] = raw->capability_.toStdString();
    process->write(json::compactUtf8(line) + '\n');
  }

  if (raw->readyOutput_->state() == ReadyLineReader::State::Pending) {
    (void)co_await signal_wait::next(raw->readyOutput_.data(), &ReadyLineReader::settled, readyTimeout());
  }
  if (raw->readyOutput_->state() != ReadyLineReader::State::Ready || raw->startFailed_) {
    co_await raw->failStart();
  }

  raw->origin_ = raw->readyOutput_->origin();
  auto* client = new QNetworkAccessManager();
  // The capability must never leave the machine, whatever proxy the system names.
  client->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  raw->client_ = client;
  raw->connected_ = true;
  co_return api;
}

QCoro::Task<void> NativeDiaryApi::failStart() {
  std::optional<QString> detail;
  if (process_ && process_->error() == QProcess::FailedToStart) {
    detail = systemWords(*process_);
  }
  closed_ = true;
  closeStarted_ = true;
  if (readyOutput_) {
    readyOutput_->dispose();
  }
  bool stopped = true;
  try {
    co_await diary_api_io::terminate(process_);
  } catch (const DiaryApiException&) {
    stopped = false;
  }
  closeDone_ = true;
  if (!stopped) {
    throw stopFailure();
  }
  throw startFailure(detail);
}

void NativeDiaryApi::onUnexpectedOutput() {
  if (!connected_) {
    startFailed_ = true;
    if (process_) {
      process_->terminate();
    }
    return;
  }
  childExited();
}

void NativeDiaryApi::childExited() {
  if (closed_) {
    return;
  }
  // Keeps the connection alive while it starts closing, even if this was the
  // last thing holding it.
  const std::shared_ptr<NativeDiaryApi> self = weak_from_this().lock();
  if (!self) {
    return;
  }
  beginClose();
}

void NativeDiaryApi::beginClose() {
  if (closeStarted_) {
    return;
  }
  closeStarted_ = true;
  closed_ = true;
  if (client_) {
    const QList<QNetworkReply*> replies = client_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
      const QPointer<QNetworkReply> guard(reply);
      if (guard && guard->isRunning()) {
        guard->abort();
      }
    }
  }
  if (readyOutput_) {
    readyOutput_->dispose();
  }
  detached::start(closeWork(shared_from_this()));
}

// `self` keeps the connection alive until its child is stopped.
QCoro::Task<void> NativeDiaryApi::closeWork([[maybe_unused]] std::shared_ptr<NativeDiaryApi> self) {
  try {
    co_await diary_api_io::terminate(process_);
  } catch (...) {
    closeError_ = std::current_exception();
  }
  closeDone_ = true;
  emit closeFinished();
}

QCoro::Task<void> NativeDiaryApi::close() {
  const std::shared_ptr<NativeDiaryApi> self = shared_from_this();
  beginClose();
  if (!closeDone_) {
    (void)co_await signal_wait::next(this, &NativeDiaryApi::closeFinished);
  }
  if (closeError_) {
    std::rethrow_exception(closeError_);
  }
}

QCoro::Task<Json> NativeDiaryApi::call(QString method, Json args) {
  const std::shared_ptr<NativeDiaryApi> self = shared_from_this();
  const EncodePlan plan = args.is_array() ? planEncoding(args, maximumRequestBytes_) : EncodePlan::Inline;
  // A large request refused before it is written is released where it would
  // have been written.
  const auto refused = [&args, plan](DiaryApiException failure) {
    if (plan != EncodePlan::Inline) {
      releaseOffThread(std::move(args));
    }
    return failure;
  };
  if (closed_) {
    throw refused(closedFailure());
  }
  if (!isMethod(method) || !args.is_array()) {
    throw refused(badRequest());
  }
  // Known to be over the limit without writing a byte of it.
  if (plan == EncodePlan::TooLarge) {
    throw refused(requestTooLarge());
  }
  std::optional<QByteArray> encoded;
  if (plan == EncodePlan::OffThread) {
    std::function<std::optional<QByteArray>()> work = [name = method.toStdString(), args = std::move(args)]() mutable {
      return encodeRequest(name, std::move(args));
    };
    OffThread<std::optional<QByteArray>> encoding(std::move(work));
    auto written = co_await encoding;
    encoded = std::move(written);
    if (closed_) {
      throw closedFailure();
    }
  } else {
    encoded = encodeRequest(method.toStdString(), std::move(args));
  }
  if (!encoded) {
    throw badRequest();
  }
  QByteArray body = std::move(*encoded);
  if (body.size() > maximumRequestBytes_) {
    throw requestTooLarge();
  }

  QUrl url = origin_;
  url.setPath(QStringLiteral("/diary/operations"));
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Authorization", "Bearer " + capability_.toLatin1());
  request.setRawHeader("Content-Type", "application/json; charset=utf-8");
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(0);
  QNetworkReply* reply = client_->post(request, body);
  if (body.size() >= kInlineEncodeBytes) {
    // A large request's bytes are freed where they were written: the reply
    // and the copies it shares go on the window's thread, and once they are
    // all gone the last reference, held here, goes on a thread of its own.
    QObject::connect(reply, &QObject::destroyed, [held = body]() mutable {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [last = std::move(held)]() mutable { releaseOffThread(std::move(last)); },
          Qt::QueuedConnection);
    });
  }
  body = QByteArray();
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply,
                                                                       [](QNetworkReply* r) { r->deleteLater(); });

  BoundedAnswer answer = co_await readBoundedResponse(reply, maximumAnswerBytes_);
  switch (answer.outcome) {
    case BoundedAnswer::Outcome::TooLarge:
      throw answerTooLarge();
    case BoundedAnswer::Outcome::Failed:
      throw unreachable();
    case BoundedAnswer::Outcome::Complete:
      break;
  }
  std::optional<Json> value;
  const bool large = answer.body.size() > kInlineDecodeBytes;
  if (large) {
    std::function<std::optional<Json>()> work = [body = std::move(answer.body)] { return decodeJson(body); };
    OffThread<std::optional<Json>> decoding(std::move(work));
    auto decoded = co_await decoding;
    value = std::move(decoded);
  } else {
    value = decodeJson(answer.body);
  }
  answer.body = QByteArray();
  if (answer.status < 200 || answer.status > 299) {
    throw responseError(value);
  }
  // An empty, undecodable or non-object body is as malformed as an object with
  // the wrong members: the screen gets a message it can show.
  if (!value || !value->is_object() || value->size() != 1 || !value->contains("result")) {
    if (large && value) {
      releaseOffThread(std::move(*value));
    }
    throw malformedAnswer();
  }
  Json result = std::move((*value)["result"]);
  co_return result;
}

}  // namespace diary_api_io::detail
