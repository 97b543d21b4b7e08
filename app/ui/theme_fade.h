#pragma once

class QWidget;

// A theme switch blends from the old colours into the new: a picture of the
// window as it was is laid over it and fades out. Input goes through to the
// window under it, which is already in the new theme.
namespace theme_fade {

// How long the old colours take to fade out.
inline constexpr int kDurationMs = 200;
// The object name of the picture while it fades.
inline constexpr char kKey[] = "app-theme-fade";

// Takes the picture of `host` as it is now, before the switch: call it just
// before the new theme is installed. Nothing happens while movement is
// reduced or the host is not shown; a newer fade replaces one still running.
void beforeSwitch(QWidget* host);

}  // namespace theme_fade
