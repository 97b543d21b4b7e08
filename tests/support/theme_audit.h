#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace test_support {

// What a picture may show that the theme audit would otherwise refuse.
struct ScreenshotOptions {
  // Object names of widgets whose own light content (a document's image) a
  // dark picture may show; their areas are left out of the light-pixel count.
  QStringList lightContent;
  // Why this picture exists in one theme only (a frame drawn before the app
  // picks a theme); empty for every picture of the app's own screens.
  QString oneThemeOnly;
};

// saveScreenshot (test_support.h) for a picture that shows light content of its own.
QString saveScreenshot(QWidget* widget, const QString& name, const ScreenshotOptions& options);

// The WCAG contrast ratio of two opaque colours, from 1 to 21.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

struct ThemeAuditOptions {
  // The picture is of the dark theme: at most kMaxLightShare of its pixels may be light.
  bool dark = false;
  QStringList lightContent;
};

// Share of a dark picture's pixels that may be lighter than kLightGrey.
inline constexpr double kMaxLightShare = 0.12;
inline constexpr int kLightGrey = 200;

// Checks a picture of `root` as grabbed: every visible enabled widget that shows
// text draws it with at least 4.5:1 contrast (3:1 for large text) against what is
// rendered under it, a dark picture is mostly dark, and no two visible widgets
// share an object name. Returns one line per fault; empty when it passes.
[[nodiscard]] QStringList auditTheme(const QWidget* root, const QImage& picture, const ThemeAuditOptions& options);

}  // namespace test_support
