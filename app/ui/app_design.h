#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

enum class ThemeMode { System, Light, Dark };
enum class Brightness { Light, Dark };

// The scheme's colour roles by name: what a widget that follows the theme asks
// for, in place of a colour taken from one theme.
enum class ColorRole {
  Primary,
  OnPrimary,
  PrimaryContainer,
  OnPrimaryContainer,
  Secondary,
  OnSecondary,
  SecondaryContainer,
  OnSecondaryContainer,
  Tertiary,
  OnTertiary,
  TertiaryContainer,
  OnTertiaryContainer,
  Error,
  OnError,
  ErrorContainer,
  OnErrorContainer,
  Surface,
  OnSurface,
  OnSurfaceVariant,
  SurfaceContainerLowest,
  SurfaceContainerLow,
  SurfaceContainer,
  SurfaceContainerHigh,
  SurfaceContainerHighest,
  Outline,
  OutlineVariant,
  InverseSurface,
  OnInverseSurface,
  InversePrimary,
  Scrim,
};
inline constexpr ColorRole kColorRoles[] = {
    ColorRole::Primary,
    ColorRole::OnPrimary,
    ColorRole::PrimaryContainer,
    ColorRole::OnPrimaryContainer,
    ColorRole::Secondary,
    ColorRole::OnSecondary,
    ColorRole::SecondaryContainer,
    ColorRole::OnSecondaryContainer,
    ColorRole::Tertiary,
    ColorRole::OnTertiary,
    ColorRole::TertiaryContainer,
    ColorRole::OnTertiaryContainer,
    ColorRole::Error,
    ColorRole::OnError,
    ColorRole::ErrorContainer,
    ColorRole::OnErrorContainer,
    ColorRole::Surface,
    ColorRole::OnSurface,
    ColorRole::OnSurfaceVariant,
    ColorRole::SurfaceContainerLowest,
    ColorRole::SurfaceContainerLow,
    ColorRole::SurfaceContainer,
    ColorRole::SurfaceContainerHigh,
    ColorRole::SurfaceContainerHighest,
    ColorRole::Outline,
    ColorRole::OutlineVariant,
    ColorRole::InverseSurface,
    ColorRole::OnInverseSurface,
    ColorRole::InversePrimary,
    ColorRole::Scrim,
};

// The role's name as the theme's style sheet selects it ("onSurfaceVariant").
[[nodiscard]] const char* colorRoleName(ColorRole role);

// The colour roles of one brightness.
struct ColorScheme {
  Brightness brightness = Brightness::Light;
  QColor primary;
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor secondary;
  QColor onSecondary;
  QColor secondaryContainer;
  QColor onSecondaryContainer;
  QColor tertiary;
  QColor onTertiary;
  QColor tertiaryContainer;
  QColor onTertiaryContainer;
  QColor error;
  QColor onError;
  QColor errorContainer;
  QColor onErrorContainer;
  QColor surface;
  QColor onSurface;
  QColor onSurfaceVariant;
  QColor surfaceContainerLowest;
  QColor surfaceContainerLow;
  QColor surfaceContainer;
  QColor surfaceContainerHigh;
  QColor surfaceContainerHighest;
  QColor outline;
  QColor outlineVariant;
  QColor inverseSurface;
  QColor onInverseSurface;
  QColor inversePrimary;
  QColor shadow;
  QColor surfaceTint;
  QColor scrim;

  [[nodiscard]] QColor role(ColorRole role) const;
};

// One text style. Sizes are logical pixels; height is the line height as a
// multiple of the size.
struct TextStyle {
  qreal size = 14;
  int weight = 400;
  qreal height = 1.2;
  qreal letterSpacing = 0;
  QColor color;
  QString family;

  [[nodiscard]] QFont font() const;
};

struct TextTheme {
  TextStyle headlineSmall;
  TextStyle titleLarge;
  TextStyle titleMedium;
  TextStyle titleSmall;
  TextStyle bodyLarge;
  TextStyle bodyMedium;
  TextStyle bodySmall;
  TextStyle labelLarge;
  TextStyle labelMedium;
  TextStyle labelSmall;
};

// Metrics every screen shares.
struct AppMetrics {
  static constexpr int kCardRadius = 18;
  static constexpr int kDialogRadius = 18;
  static constexpr int kMenuRadius = 14;
  static constexpr int kControlRadius = 10;
  static constexpr int kButtonMinHeight = 44;
  static constexpr int kIconButtonMinSize = 44;
  static constexpr int kIconSize = 20;
  static constexpr int kScrollbarThickness = 6;
  static constexpr int kScrollbarRadius = 4;
  static constexpr int kInputPadding = 12;
  // A dialog made of one-line fields (a name, a refund's amount and reason):
  // wide enough that a long name reads as more than a dozen characters.
  static constexpr int kFieldDialogWidth = 400;
};

// A complete theme: colours, text and what widgets are drawn with.
struct AppTheme {
  ColorScheme colors;
  TextTheme text;
  QString fontFamily;

  [[nodiscard]] bool isDark() const { return colors.brightness == Brightness::Dark; }
  // Overlays of the primary colour.
  [[nodiscard]] QColor hoverColor() const;
  [[nodiscard]] QColor focusColor() const;
  [[nodiscard]] QColor selectionColor() const;

  [[nodiscard]] QPalette palette() const;
  [[nodiscard]] QString styleSheet() const;

  // The dynamic property through which a widget asks the style sheet for its
  // text colour by role (see setTextRole).
  static constexpr char kTextRoleProperty[] = "appText";
};

// A small filled triangle in `color`, pointing up or down, as the path of a
// picture a style sheet can name in `image: url(...)`: Qt's sheets draw no
// border triangles. Empty when it cannot be written.
[[nodiscard]] QString arrowPicture(const QColor& color, bool up);
// A tick in `color` on a clear ground, 14 by 14, likewise.
[[nodiscard]] QString checkPicture(const QColor& color);
// The radio button's dot in `color`, for the style sheet.
[[nodiscard]] QString dotPicture(const QColor& color);

class AppDesign final {
 public:
  [[nodiscard]] static AppTheme theme(Brightness brightness = Brightness::Light);

  // The typeface for all text: the design's own when installed, else a family
  // that has Korean glyphs, else the system's default.
  [[nodiscard]] static QString fontFamily();

  // The theme in effect, for widgets that paint themselves. Light until a root
  // installs one.
  [[nodiscard]] static const AppTheme& current();
  // Makes the theme current and applies it to the root and everything under it,
  // windows opened from it included.
  static void install(QWidget* root, const AppTheme& theme);

  // The desktop's light or dark preference, read from the platform's palette.
  [[nodiscard]] static Brightness systemBrightness();
  [[nodiscard]] static Brightness brightnessFor(ThemeMode mode);
};

// What the theme toggle does: from dark to light, from anything else to dark.
[[nodiscard]] ThemeMode toggledThemeMode(ThemeMode mode);

// The colour with its alpha replaced: the theme's overlays and muted tones.
[[nodiscard]] QColor withOpacity(const QColor& color, qreal opacity);
