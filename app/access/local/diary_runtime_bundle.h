#pragma once

#include <optional>

#include <QString>

// The local runtime beside the program: the node executable and its scripts.
struct DiaryRuntimeBundle {
  QString nodePath;
  QString localRuntimeScript;
  QString mcpScript;
  QString mcpHttpScript;
  // The catalogue script that lists the local vaults.
  QString catalogScript;

  // The bundle of the running program, or nothing when the node executable or
  // the local runtime script is missing.
  [[nodiscard]] static std::optional<DiaryRuntimeBundle> resolve();
  // The same, for a program in the given folder.
  [[nodiscard]] static std::optional<DiaryRuntimeBundle> resolveIn(const QString& programFolder);
  // Where the bundle's files belong for a program in the given folder, whether
  // they exist or not.
  [[nodiscard]] static DiaryRuntimeBundle locateIn(const QString& programFolder);
};
