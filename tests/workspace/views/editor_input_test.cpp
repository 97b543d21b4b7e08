// The editor dialogs take input only from the user's own acts, the way a
// user's wheel and keys reach them: a wheel notch over a drop-down without
// the focus scrolls the form and changes nothing saved.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/ui/app_design.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/schedule_editor_dialog.h"
#include "tests/workspace/form_test_support.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using form_test::record;
using form_test::SaveLog;

constexpr const char* kWiki = R"({"id":"w","revision":3,"kind":"wiki","title":"회의록","body":"## 안건",
    "knowledgeMetadata":{"aliases":["회의"],"goal":{"status":"paused"}}})";
constexpr const char* kEvent = R"({"id":"v","revision":3,"title":"회의","summary":"발췌",
    "time":{"kind":"date","date":"2024-05-01"},"summaryKind":"excerpt"})";
constexpr const char* kSchedule = R"({"id":"s","revision":2,"title":"치과 예약","status":"confirmed",
    "precision":"minute","localDate":"2024-05-01","localTime":"14:30","utcOffsetMinutes":540})";

void settle() { test_support::processEventsFor(std::chrono::milliseconds(5)); }

// The widget that follows `widget` in the layout that holds it.
QWidget* nextInLayout(QWidget* widget) {
  std::function<QWidget*(QLayout*)> search = [&](QLayout* layout) -> QWidget* {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == widget) {
        return i + 1 < layout->count() ? layout->itemAt(i + 1)->widget() : nullptr;
      }
      if (QLayout* inner = item->layout()) {
        if (QWidget* found = search(inner)) {
          return found;
        }
      }
    }
    return nullptr;
  };
  return widget->parentWidget()->layout() != nullptr ? search(widget->parentWidget()->layout()) : nullptr;
}

// The drop-down under the label of that text.
QComboBox* dropDown(QWidget* dialog, const QString& label) {
  for (QLabel* shown : dialog->findChildren<QLabel*>()) {
    if (shown->text() == label) {
      return qobject_cast<QComboBox*>(nextInLayout(shown));
    }
  }
  return nullptr;
}

template <typename T = QWidget>
T* byKey(QWidget* root, const char* key) {
  return root->findChild<T*>(QString::fromUtf8(key));
}

// An editor over a record, its form saving into `log`, open with the
// details shown.
using MakeEditor = std::function<QDialog*(SaveLog& log, QWidget* host)>;

QDialog* wikiEditor(SaveLog& log, QWidget* host) {
  auto* dialog =
      new EntryEditorDialog(nullptr, new EntryEditorForm(record("entry", kWiki), false, 16, log.callback(), {}), host);
  dialog->open();
  QTest::mouseClick(byKey<QToolButton>(dialog, "diary-entry-details"), Qt::LeftButton);
  return dialog;
}

QDialog* eventEditor(SaveLog& log, QWidget* host) {
  auto* dialog =
      new EventEditorDialog(nullptr, new EventEditorForm(record("event", kEvent), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

QDialog* scheduleEditor(SaveLog& log, QWidget* host) {
  auto* dialog = new ScheduleEditorDialog(
      nullptr, new ScheduleEditorForm(record("schedule", kSchedule), Json::array(), log.callback()), host);
  dialog->open();
  return dialog;
}

void save(QDialog* dialog, const char* key) { QTest::mouseClick(byKey<QPushButton>(dialog, key), Qt::LeftButton); }

class EditorInput : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDesign::install(&host_, AppDesign::theme(Brightness::Light));
    host_.resize(1000, 800);
    host_.show();
  }
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  QWidget host_;
};

// One notch over each drop-down the user did not focus: the drop-down keeps
// its choice, the form scrolls, and the record saved is the one saved
// without the notch.
TEST_F(EditorInput, AWheelOverAnUnfocusedDropDownScrollsTheFormAndChangesNothingSaved) {
  const struct {
    const char* label;
    MakeEditor make;
    const char* saveKey;
  } cases[] = {
      {"대상 유형 (선택)", wikiEditor, "diary-entry-save"}, {"목표 상태", wikiEditor, "diary-entry-save"},
      {"발생 시점", eventEditor, "diary-event-save"},       {"요약 성격", eventEditor, "diary-event-save"},
      {"상태", scheduleEditor, "diary-schedule-save"},      {"시간 정밀도", scheduleEditor, "diary-schedule-save"},
  };
  for (const auto& c : cases) {
    SaveLog untouched;
    QDialog* plain = c.make(untouched, &host_);
    save(plain, c.saveKey);
    ASSERT_TRUE(test_support::waitUntil([&] { return untouched.records.size() == 1; })) << c.label;
    delete plain;

    SaveLog rolled;
    QDialog* dialog = c.make(rolled, &host_);
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog->isActiveWindow(); })) << c.label;
    QComboBox* box = dropDown(dialog, QString::fromUtf8(c.label));
    ASSERT_NE(box, nullptr) << c.label;
    auto* form = dialog->findChild<QScrollArea*>();
    form->ensureWidgetVisible(box);
    settle();
    ASSERT_FALSE(box->hasFocus()) << c.label;
    const int index = box->currentIndex();
    QScrollBar* bar = form->verticalScrollBar();
    const int scrolled = bar->value();
    // Towards the user, which would take the next choice.
    test_support::rollWheel(box, index + 1 < box->count() ? -1 : 1);
    settle();
    EXPECT_EQ(box->currentIndex(), index) << c.label;
    EXPECT_FALSE(box->hasFocus()) << c.label;
    if (index + 1 < box->count() && scrolled < bar->maximum()) {
      EXPECT_GT(bar->value(), scrolled) << c.label << ": the form did not scroll";
    }
    save(dialog, c.saveKey);
    ASSERT_TRUE(test_support::waitUntil([&] { return rolled.records.size() == 1; })) << c.label;
    EXPECT_EQ(rolled.records[0], untouched.records[0]) << c.label;
    delete dialog;
  }
}

}  // namespace
