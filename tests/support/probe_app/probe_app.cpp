// Arguments: "--report FILE" writes what the probe saw as JSON when it closes the
// window; "--close-after-frame" closes the window once it is shown;
// "--no-content" builds no root content.
#include <algorithm>
#include <fstream>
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
};

void finish(Probe* probe) {
  QWidget* window = probe->root->window();
  probe->report["shown"] = window->isVisible();
  probe->report["title"] = window->windowTitle().toStdString();
  probe->report["width"] = window->width();
  probe->report["height"] = window->height();
  probe->report["frameless"] = window->windowFlags().testFlag(Qt::FramelessWindowHint);
  probe->report["rootFillsWindow"] = probe->root->geometry() == window->rect();
  const std::string path = valueOf(probe->host->arguments(), "--report");
  if (!path.empty()) {
    std::ofstream(path) << probe->report.dump();
  }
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
  QObject::connect(probe->root, &QObject::destroyed, [probe] { delete probe; });
  return probe->root;
}
