// Arguments: "--report FILE" writes what the probe saw as JSON when it closes the
// window; "--close-after-frame" closes the window once it is shown;
// "--no-content" builds no root content. The probe answers the runner's
// "closeRequested" on korvid/window with true; "--close-answers A,B,..." answers
// the first requests with A, B, ... in turn (true, false, null, error,
// not-implemented) and tries the close again after each refusal;
// "--no-window-handler" installs no handler on korvid/window.
#include <algorithm>
#include <fstream>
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
  const std::string answer =
      index < probe->closeAnswers.size() ? probe->closeAnswers[index] : std::string("true");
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
void finish(Probe* probe) {
  QWidget* window = probe->root->window();
  probe->report["shown"] = window->isVisible();
  probe->report["title"] = window->windowTitle().toStdString();
  probe->report["width"] = window->width();
  probe->report["height"] = window->height();
  probe->report["frameless"] = window->windowFlags().testFlag(Qt::FramelessWindowHint);
  probe->report["rootFillsWindow"] = probe->root->geometry() == window->rect();
  writeReport(probe);
  if (has(probe->host->arguments(), "--close-after-frame")) {
    window->close();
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
    probe->windowChannel =
        std::make_unique<engine::MethodChannel>(host->messenger(), "korvid/window");
    probe->windowChannel->setMethodCallHandler(
        [probe](const engine::MethodCall& call, engine::MethodResult result) {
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
    probe->report["unservedChannel"] =
        failure == engine::ChannelFailure::NoHandler ? "no handler" : "malformed";
  };
  probe->channel->invokeMethod("ping", {}, std::move(handlers));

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
