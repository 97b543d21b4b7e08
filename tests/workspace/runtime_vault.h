#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/state/record_editor_form.h"
#include "tests/access/local/child_processes.h"
#include "test_support.h"

namespace form_test {

// A fresh local vault on the real runtime, under a per-user data folder of its
// own; no child process outlives the test.
class RuntimeVault : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
    ASSERT_TRUE(bundle.has_value());
    api_ = test_support::runTask(diary_api_io::detail::startLocalDiary(
        *bundle, QStringLiteral("6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"), QStringLiteral("편집기"), true));
  }

  void TearDown() override {
    if (api_) {
      test_support::runTask(api_->close());
    }
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  Json call(const char* operation, Json args) {
    return test_support::runTask(api_->call(QString::fromUtf8(operation), std::move(args)));
  }

  // The save callback a record editor gets: one write with the record's id and
  // the revision the editor started from; a vault failure comes back as its text.
  RecordEditorForm::OnSave saving(QString operation, QString id, std::optional<std::int64_t> expected) {
    return [this, operation, id, expected](Json record) -> QCoro::Task<std::optional<QString>> {
      Json request = Json::object();
      request["id"] = id.toStdString();
      request["expectedRevision"] = expected ? Json(*expected) : Json(nullptr);
      request["record"] = std::move(record);
      Json args = Json::array();
      args.push_back(std::move(request));
      try {
        const Json answer = co_await api_->call(operation, std::move(args));
        (void)answer;
      } catch (const DiaryApiException& e) {
        co_return e.message();
      }
      co_return std::nullopt;
    };
  }

  // Writes a new record as the editors would; the id comes back.
  QString create(const char* operation, const QString& id, Json record) {
    Json request = Json::object();
    request["id"] = id.toStdString();
    request["expectedRevision"] = nullptr;
    request["record"] = std::move(record);
    Json args = Json::array();
    args.push_back(std::move(request));
    (void)call(operation, std::move(args));
    return id;
  }

  DiaryRecord read(const char* operation, const char* unit, const QString& id) {
    Json args = Json::array();
    args.push_back(id.toStdString());
    return DiaryRecord::fromJson(QString::fromUtf8(unit), call(operation, std::move(args)));
  }

  test_support::TempFolder data_;
  access_test::ScopedEnv localData_{"LOCALAPPDATA", data_.path()};
  std::shared_ptr<DiaryApi> api_;
};

}  // namespace form_test
