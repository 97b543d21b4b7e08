#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "engine/app_host.h"
#include "engine/binary_messenger.h"

namespace engine {

// Where the app code and its data lie, and how to start it.
struct EngineProject {
  QString assetsPath;
  QString appLibraryPath;
  std::string entrypoint;
  std::vector<std::string> entrypointArguments;

  // A project whose paths lie in the given folder; a relative folder is resolved
  // against the executable's folder.
  [[nodiscard]] static EngineProject fromDataFolder(const QString& folder);
};

// Runs the app code: holds the messenger between runner and app, draws frames and
// reports them, and tells the app about its life cycle.
class Engine final : public QObject, public AppHost {
  Q_OBJECT

 public:
  explicit Engine(std::vector<std::string> arguments);
  ~Engine() override;

  // The runner's side of the channels.
  [[nodiscard]] BinaryMessenger& hostMessenger() { return messengers_.host(); }

  // Runs the callback once after the next drawn frame, and asks for that frame.
  void setNextFrameCallback(std::function<void()> callback);
  void scheduleFrame();
  void reloadSystemFonts();
  // Offers a top-level window event to the engine first; a value means it was
  // handled with that result.
  [[nodiscard]] std::optional<bool> handleTopLevelWindowEvent(QEvent* event);

  void setView(QWidget* view);

  // AppHost
  [[nodiscard]] const std::vector<std::string>& arguments() const override { return arguments_; }
  [[nodiscard]] BinaryMessenger& messenger() override { return messengers_.app(); }
  void addPostFrameCallback(std::function<void()> callback) override;
  [[nodiscard]] AppLifecycle& lifecycle() override { return lifecycle_; }

  bool event(QEvent* event) override;

 private:
  void drawFrame();

  std::vector<std::string> arguments_;
  MessengerPair messengers_;
  AppLifecycle lifecycle_;
  QPointer<QWidget> view_;
  std::vector<std::function<void()>> postFrameCallbacks_;
  bool frameScheduled_ = false;
};

// The engine together with the view that shows the app's content. Either may be
// missing when the app code could not be started; error() then says why.
class ViewController {
 public:
  ViewController(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  [[nodiscard]] Engine* engine() const { return engine_.get(); }
  [[nodiscard]] QWidget* view() const { return view_.data(); }
  [[nodiscard]] const QString& error() const { return error_; }

  void forceRedraw();

 private:
  std::unique_ptr<Engine> engine_;
  QPointer<QWidget> view_;
  QString error_;
};

}  // namespace engine
