// Arguments: "--report FILE" writes what the probe saw as JSON when it closes the
// window; "--close-after-frame" closes the window once it is shown;
// "--no-content" builds no root content. The probe answers the runner's
// "closeRequested" on korvid/window with true; "--close-answers A,B,..." answers
// the first requests with A, B, ... in turn (true, false, null, error,
// not-implemented) and tries the close again after each refusal;
// "--no-window-handler" installs no handler on korvid/window.
// "--scan-root PATH" inspects and scans the folder through korvid/folder-sync and
// reports the scanned paths (or the error code) as "scan"; "--recovery-round-trip"
// protects a draft through korvid/recovery, opens it again and reports what came
// back as "recovery". A close after the frame waits for both.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "engine/app_host.h"
#include "engine/method_channel.h"

namespace {

bool has(const std::vector<std::string>& args, const char* flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string valueOf(const std::vector<std::string>& args, const char* flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  return found != args.end() && found + 1 != args.end() ? *(found + 1) : std::string();
}

struct Probe {
  engine::AppHost* host = nullptr;
  QWidget* root = nullptr;
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  std::unique_ptr<engine::MethodChannel> channel;
  std::unique_ptr<engine::MethodChannel> windowChannel;
  std::vector<std::string> closeAnswers;
  std::unique_ptr<engine::MethodChannel> folderSync;
  std::unique_ptr<engine::MethodChannel> recovery;
  int pendingCalls = 0;
  bool closeWhenDone = false;
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    items.push_back(item);
  }
  return items;
}

void writeReport(Probe* probe) {
  const std::string path = valueOf(probe->host->arguments(), "--report");
  if (!path.empty()) {
    std::ofstream(path) << probe->report.dump();
  }
}

void answerCloseRequest(Probe* probe, engine::MethodResult result) {
  const std::size_t index = probe->report["closeRequests"].size();
  const std::string answer = index < probe->closeAnswers.size() ? probe->closeAnswers[index] : std::string("true");
  probe->report["closeRequests"].push_back(answer);
  writeReport(probe);
  if (answer == "true") {
    result.success(true);
    return;
  }
  if (answer == "false") {
    result.success(false);
  } else if (answer == "error") {
    result.error("refused", std::string("not now"));
  } else if (answer == "not-implemented") {
    result.notImplemented();
  } else {
    result.success();
  }
  // The reply is queued before this, so the runner has heard it when the next
  // close comes.
  QTimer::singleShot(0, probe->root, [probe] { probe->root->window()->close(); });
}
void callDone(Probe* probe) {
  --probe->pendingCalls;
  writeReport(probe);
  if (probe->pendingCalls == 0 && probe->closeWhenDone) {
    probe->root->window()->close();
  }
}

// Calls a method and hands the outcome to `done`: the value, or the error code
// (or "not-implemented", "no-handler") as a string.
void callChannel(Probe* probe, engine::MethodChannel& channel, const std::string& method,
                 const engine::EncodableValue& arguments,
                 std::function<void(bool ok, const engine::EncodableValue& value)> done) {
  ++probe->pendingCalls;
  engine::MethodResultHandlers handlers;
  handlers.onSuccess = [probe, done](const engine::EncodableValue& value) {
    done(true, value);
    callDone(probe);
  };
  handlers.onError = [probe, done](const std::string& code, const std::optional<std::string>&,
                                   const engine::EncodableValue&) {
    done(false, engine::EncodableValue(code));
    callDone(probe);
  };
  handlers.onNotImplemented = [probe, done] {
    done(false, engine::EncodableValue("not-implemented"));
    callDone(probe);
  };
  handlers.onFailure = [probe, done](engine::ChannelFailure, const std::string&) {
    done(false, engine::EncodableValue("no-handler"));
    callDone(probe);
  };
  channel.invokeMethod(method, arguments, std::move(handlers));
}

const engine::EncodableValue* entryOf(const engine::EncodableValue& map, const char* key) {
  const auto* entries = map.getIf<engine::EncodableMap>();
  if (entries == nullptr) {
    return nullptr;
  }
  const auto found = entries->find(engine::EncodableValue(key));
  return found == entries->end() ? nullptr : &found->second;
}

void scanFolder(Probe* probe, const std::string& root) {
  probe->folderSync = std::make_unique<engine::MethodChannel>(probe->host->messenger(), "korvid/folder-sync");
  engine::EncodableMap inspect{{engine::EncodableValue("rootPath"), engine::EncodableValue(root)}};
  callChannel(
      probe, *probe->folderSync, "inspectRoot", inspect, [probe, root](bool ok, const engine::EncodableValue& value) {
        const auto* identity = ok ? entryOf(value, "identity") : nullptr;
        if (identity == nullptr) {
          probe->report["scan"] = *value.getIf<std::string>();
          return;
        }
        engine::EncodableMap scan{{engine::EncodableValue("rootPath"), root},
                                  {engine::EncodableValue("rootIdentity"), *identity}};
        callChannel(probe, *probe->folderSync, "scan", scan, [probe](bool scanned, const engine::EncodableValue& list) {
          if (!scanned) {
            probe->report["scan"] = *list.getIf<std::string>();
            return;
          }
          auto paths = nlohmann::ordered_json::array();
          for (const auto& entry : *list.getIf<engine::EncodableList>()) {
            paths.push_back(*entryOf(entry, "path")->getIf<std::string>());
          }
          probe->report["scan"] = paths;
        });
      });
}

void recoveryRoundTrip(Probe* probe) {
  probe->recovery = std::make_unique<engine::MethodChannel>(probe->host->messenger(), "korvid/recovery");
  const std::string draft = "복구 초안 recovery draft";
  const engine::EncodableBytes plain(draft.begin(), draft.end());
  callChannel(probe, *probe->recovery, "encryptDraft", plain, [probe](bool ok, const engine::EncodableValue& sealed) {
    if (!ok) {
      probe->report["recovery"] = *sealed.getIf<std::string>();
      return;
    }
    callChannel(probe, *probe->recovery, "decryptDraft", sealed,
                [probe](bool opened, const engine::EncodableValue& value) {
                  if (!opened) {
                    probe->report["recovery"] = *value.getIf<std::string>();
                    return;
                  }
                  const auto& bytes = *value.getIf<engine::EncodableBytes>();
                  probe->report["recovery"] = std::string(bytes.begin(), bytes.end());
                });
  });
}

void finish(Probe* probe) {
  QWidget* window = probe->root->window();
  probe->report["shown"] = window->isVisible();
  probe->report["title"] = window->windowTitle().toStdString();
  probe->report["width"] = window->width();
  probe->report["height"] = window->height();
  probe->report["frameless"] = window->windowFlags().testFlag(Qt::FramelessWindowHint);
  probe->report["rootFillsWindow"] = probe->root->geometry() == window->rect();
  probe->report["rightToLeft"] = window->isRightToLeft();
  writeReport(probe);
  if (has(probe->host->arguments(), "--close-after-frame")) {
    probe->closeWhenDone = true;
    if (probe->pendingCalls == 0) {
      window->close();
    }
  }
}

}  // namespace

KORVID_APP_ENTRY korvidAppMain(engine::AppHost* host) {
  if (has(host->arguments(), "--no-content")) {
    return nullptr;
  }
  auto* probe = new Probe;
  probe->host = host;
  probe->root = new QWidget();
  probe->report["arguments"] = host->arguments();
  probe->report["closeRequests"] = nlohmann::ordered_json::array();

  if (!has(host->arguments(), "--no-window-handler")) {
    probe->closeAnswers = splitList(valueOf(host->arguments(), "--close-answers"));
    probe->windowChannel = std::make_unique<engine::MethodChannel>(host->messenger(), "korvid/window");
    probe->windowChannel->setMethodCallHandler([probe](const engine::MethodCall& call, engine::MethodResult result) {
      if (call.method == "closeRequested") {
        answerCloseRequest(probe, std::move(result));
      } else {
        result.success();
      }
    });
  }

  // A channel the runner does not serve: the call must fail as "no handler".
  probe->channel = std::make_unique<engine::MethodChannel>(host->messenger(), "probe/none");
  engine::MethodResultHandlers handlers;
  handlers.onFailure = [probe](engine::ChannelFailure failure, const std::string&) {
    probe->report["unservedChannel"] = failure == engine::ChannelFailure::NoHandler ? "no handler" : "malformed";
  };
  probe->channel->invokeMethod("ping", {}, std::move(handlers));

  if (const std::string root = valueOf(host->arguments(), "--scan-root"); !root.empty()) {
    scanFolder(probe, root);
  }
  if (has(host->arguments(), "--recovery-round-trip")) {
    recoveryRoundTrip(probe);
  }

  host->addPostFrameCallback([probe] {
    probe->report["hiddenAtFirstFrame"] = !probe->root->window()->isVisible();
    // The runner shows the window from its own callback for the same frame.
    QTimer::singleShot(0, probe->root, [probe] { finish(probe); });
  });
  QObject::connect(probe->root, &QObject::destroyed, [probe] {
    if (probe->windowChannel != nullptr) {
      probe->windowChannel->setMethodCallHandler({});
    }
    delete probe;
  });
  return probe->root;
}
