#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>

#include "engine/binary_messenger.h"

class QWidget;

namespace engine {

// Life-cycle notices of the app, following the host window's state.
enum class AppLifecycleState { Detached, Resumed, Inactive, Hidden };

class AppLifecycle final : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] AppLifecycleState state() const { return state_; }
  void setState(AppLifecycleState state);

 signals:
  void stateChanged(engine::AppLifecycleState state);

 private:
  AppLifecycleState state_ = AppLifecycleState::Detached;
};

// What the engine offers the app code it runs.
class AppHost {
 public:
  virtual ~AppHost() = default;

  // The runner's command-line arguments after the program name, as UTF-8.
  [[nodiscard]] virtual const std::vector<std::string>& arguments() const = 0;
  // The app's side of the channels to the runner.
  [[nodiscard]] virtual BinaryMessenger& messenger() = 0;
  // Runs once, after the next frame has been drawn.
  virtual void addPostFrameCallback(std::function<void()> callback) = 0;
  [[nodiscard]] virtual AppLifecycle& lifecycle() = 0;
};

// The app library's entry point: builds and returns the app's root content, or
// null when it cannot. The engine owns what it returns.
using AppEntryFunction = QWidget* (*)(AppHost* host);
inline constexpr char kAppEntryPoint[] = "korvidAppMain";

}  // namespace engine

#define KORVID_APP_ENTRY extern "C" __attribute__((visibility("default"))) QWidget*
