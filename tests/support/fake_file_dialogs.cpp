/*
 * Stands in for the file dialogs: each request is logged, then waits for the next queued answer,
 * whichever kind of dialog asked. Answers may be queued before or after the request.
 */
#include "fake_file_dialogs.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace test_support {

QCoro::Task<std::optional<QString>> FakeFileDialogs::openFile(QString groupLabel, QStringList extensions) {
  calls_.push_back({QStringLiteral("open"), groupLabel, extensions, QString()});
  auto chosen = co_await next();
  co_return chosen;
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(QString suggestedName) {
  calls_.push_back({QStringLiteral("save"), QString(), QStringList(), suggestedName});
  auto chosen = co_await next();
  co_return chosen;
}

void FakeFileDialogs::queue(std::optional<QString> answer) {
  answers_.push_back(std::move(answer));
  emit answered();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::next() {
  ++waiting_;
  // Checked again after every signal, because another waiting dialog may already have taken the
  // answer.
  while (answers_.empty()) {
    co_await qCoro(this, &FakeFileDialogs::answered);
  }
  --waiting_;
  std::optional<QString> answer = std::move(answers_.front());
  answers_.pop_front();
  co_return answer;
}

}  // namespace test_support
