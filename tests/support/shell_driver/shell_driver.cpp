// The real app under a driver, for end-to-end runs of korvid. The runner loads
// this library as its app; it calls the real app's entry point, acts on the
// real widgets found by their keys, and writes what it saw as JSON.
//
// Arguments: "--report FILE" (required); "--scenario NAME":
//   "start": wait for the workspace, report, close;
//   "open-records": also open every wiki record as a tab, wait for the
//     navigation save, report, close;
//   "reopen": wait for the failure view, report its text, press "다시 열기",
//     wait for the workspace, report, close;
//   "hold": wait for the workspace, report, and stay open (the test ends it).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "engine/app_host.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/shell/diary_app_view.h"

namespace {

// Generous: a first vault is created by the runtime, on a shared, busy machine.
constexpr auto kStepLimit = std::chrono::seconds(90);
constexpr int kPollMs = 20;

std::string valueOf(const std::vector<std::string>& args, const char* flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  return found != args.end() && found + 1 != args.end() ? *(found + 1) : std::string();
}

struct Driver {
  engine::AppHost* host = nullptr;
  QWidget* root = nullptr;
  DiaryApp* app = nullptr;
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  std::string scenario;

  void write() const {
    const std::string path = valueOf(host->arguments(), "--report");
    if (!path.empty()) {
      std::ofstream(path + ".part") << report.dump();
      std::rename((path + ".part").c_str(), path.c_str());
    }
  }

  // Calls `then` once `condition` holds; reports a timeout and closes otherwise.
  void when(const char* step, std::function<bool()> condition, std::function<void()> then) {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    auto* timer = new QTimer(root);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, root, [this, timer, step, condition, then, deadline] {
      if (condition()) {
        timer->deleteLater();
        then();
      } else if (std::chrono::steady_clock::now() > deadline) {
        timer->deleteLater();
        report["timedOut"] = step;
        close();
      }
    });
    timer->start();
  }

  [[nodiscard]] DiaryWorkspace* workspace() const { return app->workspace(); }

  [[nodiscard]] bool workspaceReady() const {
    return !app->state().loading && app->state().api && workspace() != nullptr && workspace()->isVisible() &&
           !workspace()->state().opening;
  }

  [[nodiscard]] bool failureShown() const {
    auto* failure = root->findChild<QWidget*>(QStringLiteral("diary-app-failure"));
    return failure != nullptr && failure->isVisible();
  }

  void describe() {
    auto* title = root->findChild<QLabel*>(QStringLiteral("diary-app-title"));
    report["title"] = title != nullptr ? title->toolTip().toStdString() : std::string();
    report["workspaceShown"] = workspace() != nullptr && workspace()->isVisible();
    report["workspaceId"] = app->state().workspaceId.toStdString();
    if (workspace() != nullptr) {
      const DiaryWorkspaceState& state = workspace()->state();
      auto tabs = nlohmann::ordered_json::array();
      for (const QString& key : state.tabOrder) {
        tabs.push_back(key.toStdString());
      }
      report["tabs"] = tabs;
      report["selectedTab"] = state.selectedTab ? state.selectedTab->id().toStdString() : std::string();
    }
    write();
  }

  void close() {
    write();
    root->window()->close();
  }

  void openRecords() {
    DiaryWorkspaceState& state = workspace()->state();
    state.selectCollection(DiaryScreen::wiki);
    when(
        "records listed",
        [this] {
          const DiaryWorkspaceState& s = workspace()->state();
          return !s.navigationLoading && s.navigationPage && s.navigationPage->items.size() >= 2;
        },
        [this] { openNext(0); });
  }

  void openNext(std::size_t index) {
    DiaryWorkspaceState& state = workspace()->state();
    if (index >= state.navigationPage->items.size()) {
      when(
          "navigation saved",
          [this] {
            const DiaryWorkspaceState& s = workspace()->state();
            return !s.readerLoading && s.pendingNavigationSave->isDone();
          },
          [this] {
            describe();
            close();
          });
      return;
    }
    const auto target = state.navigationPage->items[index].target;
    if (target) {
      state.openTarget(*target);
    }
    when(
        "record opened", [this] { return !workspace()->state().readerLoading; },
        [this, index] { openNext(index + 1); });
  }

  void run() {
    if (scenario == "reopen") {
      when(
          "failure view", [this] { return failureShown(); },
          [this] {
            auto* text = root->findChild<QLabel*>(QStringLiteral("diary-app-failure-text"));
            report["failure"] = text != nullptr ? text->text().toStdString() : std::string();
            root->findChild<QAbstractButton*>(QStringLiteral("diary-app-reopen"))->click();
            when(
                "workspace", [this] { return workspaceReady(); },
                [this] {
                  describe();
                  close();
                });
          });
      return;
    }
    when(
        "workspace", [this] { return workspaceReady(); },
        [this] {
          describe();
          if (scenario == "open-records") {
            openRecords();
          } else if (scenario == "hold") {
            report["holding"] = true;
            write();
          } else {
            close();
          }
        });
  }
};

}  // namespace

KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  // This library's own entry point shadows the real one by name: ask the
  // real library, already loaded as a dependency, for its own.
  void* real = dlopen("libapp.so", RTLD_NOW | RTLD_NOLOAD);
  auto entry = real != nullptr ? reinterpret_cast<engine::AppEntryFunction>(dlsym(real, "korvidAppMain")) : nullptr;
  if (entry == nullptr || entry == &korvidAppMain) {
    return nullptr;
  }
  auto* driver = new Driver;
  driver->host = host;
  driver->root = entry(host);
  driver->app = driver->root != nullptr ? qobject_cast<DiaryApp*>(driver->root) : nullptr;
  if (driver->app == nullptr) {
    delete driver;
    return nullptr;
  }
  driver->scenario = valueOf(host->arguments(), "--scenario");
  QObject::connect(driver->root, &QObject::destroyed, [driver] { delete driver; });
  host->addPostFrameCallback([driver] { driver->run(); });
  return driver->root;
}
