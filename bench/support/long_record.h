#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "fake_diary_api.h"
#include "markdown_mix.h"

#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_reader_view.h"

namespace bench_support {

inline double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// A wiki record of `lines` lines of the Markdown mix, as the vault answers it,
// and a workspace over a fake vault that holds it in one version.
struct LongRecord {
  explicit LongRecord(int lines)
      : body(markdownMix([lines](const QString&, int count) { return count < lines; })),
        answer({{"id", "entry-long"},
                {"revision", 1},
                {"kind", "wiki"},
                {"title", "긴 문서"},
                {"body", body.toStdString()}}),
        state([this] {
          auto api = std::make_shared<test_support::FakeDiaryApi>();
          api->answerAlways(QStringLiteral("getEntry"), answer);
          DiaryWorkspaceParameters parameters;
          parameters.api = api;
          return parameters;
        }()) {
    state.versionPage = DiaryVersionPage::fromJson(Json{{"dataRevision", 1},
                                                        {"totalCount", 1},
                                                        {"items", Json::array({Json{{"revision", 1}}})},
                                                        {"currentRevision", 1}});
  }

  // From the loaded record to the reader's first painted page in a new view,
  // in milliseconds. The record is read anew each time, so the outline is not
  // served from a cache; the answer is handed over as the workspace hands over
  // the vault's.
  double open(std::unique_ptr<DiaryReaderView>& view) {
    view.reset();
    QApplication::processEvents();
    Json loaded = answer;
    QElapsedTimer timer;
    timer.start();
    const DiaryRecord record = DiaryRecord::fromJson(QStringLiteral("entry"), std::move(loaded));
    state.selectedTab = DiaryNavigationTarget(QStringLiteral("entry"), record.id());
    state.openRecord = record;
    state.loadedTarget = DiaryNavigationTarget(QStringLiteral("entry"), record.id(), {.revision = record.revision()});
    view = std::make_unique<DiaryReaderView>(&state, nullptr);
    view->resize(1280, 720);
    view->show();
    settle(*view);
    return timer.nsecsElapsed() / 1e6;
  }

  // Waits until the view has painted what it shows.
  static void settle(DiaryReaderView& view) {
    QApplication::processEvents();
    view.scroll()->viewport()->repaint();
  }

  QString body;
  Json answer;
  DiaryWorkspaceState state;
};

}  // namespace bench_support
