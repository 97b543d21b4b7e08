/*
 * Runs the entry, event and schedule editor forms against a real local diary runtime and compares
 * what they send with what the vault stores. Each test makes an id, gives a form a save callback
 * from saving(), runs the form's save task to its end and reads the record back with a separate
 * call. The callback fixes the expected revision when the form is made, so a form built from an
 * old record meets a conflict. The fixture starts the runtime in a temporary data folder, and its
 * teardown waits for the child processes to end.
 */
#include <gtest/gtest.h>

#include "app/access/local/diary_api.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/workspace/new_record_id.h"
#include "app/workspace/panels/entry_editor.h"
#include "app/workspace/panels/event_editor.h"
#include "app/workspace/panels/schedule_editor.h"
#include "tests/access/local/child_processes.h"
#include "tests/workspace/panels/form_test_support.h"
#include "test_support.h"

namespace {

using form_test::parse;

// The editors against the real local runtime: what they hand to the save
// callback is what the vault takes and gives back.
class EditorsOnTheRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
    ASSERT_TRUE(bundle.has_value());
    api_ = test_support::runTask(diary_api_io::detail::startLocalDiary(
        *bundle, QStringLiteral("6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"), QStringLiteral("편집기"),
        true));
  }

  // GoogleTest runs this even when a fatal assertion stopped SetUp, and then api_ is still null.
  // The close has to finish before the wait below, because the wait expects no child process at
  // all.
  void TearDown() override {
    if (api_) {
      test_support::runTask(api_->close());
    }
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  // The save callback a record editor gets: one write with the record's id and
  // the revision the editor started from; a vault failure comes back as its text.
  RecordEditorForm::OnSave saving(QString operation, QString id,
                                  std::optional<std::int64_t> expected) {
    // The lambda copies the operation, id and expected revision, but reaches api_ through the
    // fixture, so a form must not save after the fixture is gone. An empty result means success.
    // Only a DiaryApiException becomes text; another exception passes on to whoever awaits the
    // task.
    return [this, operation, id, expected](Json record) -> QCoro::Task<std::optional<QString>> {
      Json request = Json::object();
      request["id"] = id.toStdString();
      // A null revision goes with a record that does not exist yet, while a number names the
      // stored version being replaced.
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

  DiaryRecord read(const char* operation, const char* unit, const QString& id) {
    Json args = Json::array();
    args.push_back(id.toStdString());
    return DiaryRecord::fromJson(QString::fromUtf8(unit),
                                 test_support::runTask(api_->call(QString::fromUtf8(operation), args)));
  }

  Json versions(const QString& id) {
    Json args = Json::array();
    args.push_back("entry");
    args.push_back(id.toStdString());
    return test_support::runTask(api_->call(QStringLiteral("listVersions"), args))["items"];
  }

  // data_ has to be declared before localData_, whose initializer reads its path. As members, both
  // are ready before SetUp starts the runtime, and they are destroyed after api_.
  test_support::TempFolder data_;
  access_test::ScopedEnv localData_{"LOCALAPPDATA", data_.path()};
  std::shared_ptr<DiaryApi> api_;
  NewRecordId ids_;
};

TEST_F(EditorsOnTheRuntime, WritesEditsAndKeepsInputOnAConflict) {
  const QString id = ids_.make(QStringLiteral("entry"));
  EntryEditorForm created(std::nullopt, false, 16, saving(QStringLiteral("saveEntry"), id, std::nullopt), {});
  created.setTitle(QStringLiteral("[회의]\n기록"));
  created.setBody(QStringLiteral("첫 본문"));
  test_support::runTask(created.save());
  ASSERT_FALSE(created.failureText().has_value()) << created.failureText()->toStdString();

  const DiaryRecord first = read("getEntry", "entry", id);
  EXPECT_EQ(first.revision(), 1);
  EXPECT_EQ(first.body(), QStringLiteral("첫 본문"));

  // The 1 passed here is the revision just read back, so the vault accepts the write and moves the
  // record to revision 2.
  EntryEditorForm edited(first, false, 16, saving(QStringLiteral("saveEntry"), id, 1), {});
  edited.setBody(QStringLiteral("둘째 본문"));
  // Keywords are typed one per line: this text of two lines is stored as an array of two strings.
  edited.setKeywords(QStringLiteral("회의\n예산"));
  test_support::runTask(edited.save());
  ASSERT_FALSE(edited.failureText().has_value());
  const DiaryRecord second = read("getEntry", "entry", id);
  EXPECT_EQ(second.revision(), 2);
  EXPECT_EQ(second.map("knowledgeMetadata"), parse(R"({"keywords":["회의","예산"]})"));

  // An editor still holding the first version.
  EntryEditorForm stale(first, false, 16, saving(QStringLiteral("saveEntry"), id, 1), {});
  stale.setBody(QStringLiteral("늦은 본문"));
  test_support::runTask(stale.save());
  // The vault is at revision 2 while this form still sends 1, so the write is refused. The form
  // must leave its saving state and keep the typed body, or the user's text would be lost.
  EXPECT_EQ(stale.failureText(),
            QStringLiteral("다른 곳에서 먼저 바뀐 기록입니다. 최신 버전을 확인해 주세요."));
  EXPECT_FALSE(stale.saving());
  EXPECT_EQ(stale.body(), QStringLiteral("늦은 본문"));
  // Two accepted writes make two versions; the refused one must add none.
  EXPECT_EQ(versions(id).size(), 2u);
  EXPECT_EQ(read("getEntry", "entry", id).body(), QStringLiteral("둘째 본문"));
}

TEST_F(EditorsOnTheRuntime, EventAndScheduleMapsAreTakenAsSent) {
  const QString eventId = ids_.make(QStringLiteral("event"));
  EventEditorForm event(std::nullopt, Json::array(),
                        saving(QStringLiteral("saveEvent"), eventId, std::nullopt));
  event.setTitle(QStringLiteral("노동절"));
  event.setDate(QStringLiteral("2024-05-01"));
  test_support::runTask(event.save());
  ASSERT_FALSE(event.failureText().has_value());
  const DiaryRecord storedEvent = read("getEvent", "event", eventId);
  EXPECT_EQ(storedEvent.map("time"), parse(R"({"kind":"date","date":"2024-05-01"})"));

  // Reopened, the stored event makes the same map again.
  EventEditorForm reopened(storedEvent, Json::array(), {});
  EXPECT_EQ(reopened.recordMap(), event.recordMap());

  const QString scheduleId = ids_.make(QStringLiteral("schedule"));
  ScheduleEditorForm schedule(std::nullopt, Json::array(),
                              saving(QStringLiteral("upsertSchedule"), scheduleId, std::nullopt));
  schedule.setTitle(QStringLiteral("치과"));
  schedule.setPrecision(QStringLiteral("minute"));
  schedule.setLocalDate(QStringLiteral("2024-05-02"));
  schedule.setLocalTime(QStringLiteral("14:30"));
  // The offset is in minutes: 540 / 60 = 9 hours, which agrees with the +09:00 in the start time
  // below.
  schedule.setOffset(QStringLiteral("540"));
  schedule.setStart(QStringLiteral("2024-05-02T14:30:00+09:00"));
  test_support::runTask(schedule.save());
  ASSERT_FALSE(schedule.failureText().has_value());
  ScheduleEditorForm reopenedSchedule(read("getSchedule", "schedule", scheduleId), Json::array(), {});
  EXPECT_EQ(reopenedSchedule.offset(), QStringLiteral("540"));
  EXPECT_EQ(reopenedSchedule.recordMap(), schedule.recordMap());
}

}  // namespace
