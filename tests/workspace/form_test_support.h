#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/json.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/record_editor_form.h"
#include "tests/support/qt_printers.h"
#include "tests/support/model_test_support.h"

namespace form_test {

using model_tests::parse;

inline std::optional<DiaryRecord> record(const char* unit, const char* text) {
  return DiaryRecord::fromJson(QString::fromUtf8(unit), parse(text));
}

// A save callback that keeps every record it is handed and answers with the
// next of the given answers, then with `otherwise`.
struct SaveLog {
  std::vector<Json> records;
  std::vector<std::optional<QString>> answers;
  // A text keeps the form open, so that one form can be saved again.
  std::optional<QString> otherwise;

  RecordEditorForm::OnSave callback() {
    return [this](Json record) -> QCoro::Task<std::optional<QString>> {
      records.push_back(std::move(record));
      std::optional<QString> answer = otherwise;
      if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
      }
      co_return answer;
    };
  }
};

}  // namespace form_test

#include <QObject>

#include <qcoro/qcorosignal.h>

namespace form_test {

// A save callback that holds every save until the test releases it with an answer.
class SaveGate final : public QObject {
  Q_OBJECT

 public:
  std::vector<Json> records;

  RecordEditorForm::OnSave callback() {
    return [this](Json record) -> QCoro::Task<std::optional<QString>> {
      records.push_back(std::move(record));
      co_await qCoro(this, &SaveGate::released);
      co_return answer_;
    };
  }

  void release(std::optional<QString> answer) {
    answer_ = std::move(answer);
    emit released();
  }

 signals:
  void released();

 private:
  std::optional<QString> answer_;
};

}  // namespace form_test
