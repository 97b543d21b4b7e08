#include "app/ui/app_design.h"

#include <functional>
#include <optional>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/window_frame.h"
#include "app/ui/app_type.h"
#include "app/ui/button_height.h"
#include "app/ui/button_keys.h"
#include "app/ui/field_tabs.h"
#include "app/ui/focus_keep.h"
#include "app/ui/focus_ring.h"
#include "app/ui/outside_click.h"
#include "app/ui/reading_order.h"
#include "app/ui/wheel_focus.h"

namespace {

using app_type::kPointsPerPixel;

QColor argb(quint32 value) { return QColor::fromRgba(value); }

ColorScheme lightScheme() {
  ColorScheme c;
  c.brightness = Brightness::Light;
  c.primary = argb(0xFFC62828);
  c.onPrimary = argb(0xFFFFFFFF);
  c.primaryContainer = argb(0xFFE9E9E9);
  c.onPrimaryContainer = argb(0xFF242424);
  c.secondary = argb(0xFF626262);
  c.onSecondary = argb(0xFFFFFFFF);
  c.secondaryContainer = argb(0xFFF0F0F0);
  c.onSecondaryContainer = argb(0xFF242424);
  c.tertiary = argb(0xFF7A5500);
  c.onTertiary = argb(0xFFFFFFFF);
  c.tertiaryContainer = argb(0xFFFFF0C2);
  c.onTertiaryContainer = argb(0xFF332400);
  c.error = argb(0xFFA04444);
  c.onError = argb(0xFFFFFFFF);
  c.errorContainer = argb(0xFFFFDAD6);
  c.onErrorContainer = argb(0xFF410002);
  c.surface = argb(0xFFF7F7F7);
  c.onSurface = argb(0xFF242424);
  c.onSurfaceVariant = argb(0xFF626262);
  c.surfaceContainerLowest = argb(0xFFFFFFFF);
  c.surfaceContainerLow = argb(0xFFFFFFFF);
  c.surfaceContainer = argb(0xFFF2F2F2);
  c.surfaceContainerHigh = argb(0xFFEBEBEB);
  c.surfaceContainerHighest = argb(0xFFE3E3E3);
  c.outline = argb(0xFF888888);
  c.outlineVariant = argb(0xFFE2E2E2);
  c.inverseSurface = argb(0xFF292929);
  c.onInverseSurface = argb(0xFFF5F5F5);
  c.inversePrimary = argb(0xFFFF7777);
  c.shadow = argb(0x00000000);
  c.surfaceTint = argb(0x00000000);
  c.scrim = argb(0xFF000000);
  return c;
}

ColorScheme darkScheme() {
  ColorScheme c;
  c.brightness = Brightness::Dark;
  c.primary = argb(0xFFFF7777);
  c.onPrimary = argb(0xFF210909);
  c.primaryContainer = argb(0xFF303030);
  c.onPrimaryContainer = argb(0xFFF5F5F5);
  c.secondary = argb(0xFFBABABA);
  c.onSecondary = argb(0xFF242424);
  c.secondaryContainer = argb(0xFF303030);
  c.onSecondaryContainer = argb(0xFFF5F5F5);
  c.tertiary = argb(0xFFE8C36A);
  c.onTertiary = argb(0xFF2B2000);
  c.tertiaryContainer = argb(0xFF4A3810);
  c.onTertiaryContainer = argb(0xFFFFE3A1);
  c.error = argb(0xFFFFB4AB);
  c.onError = argb(0xFF690005);
  c.errorContainer = argb(0xFF93000A);
  c.onErrorContainer = argb(0xFFFFDAD6);
  c.surface = argb(0xFF121212);
  c.onSurface = argb(0xFFEEEEEE);
  c.onSurfaceVariant = argb(0xFFC5C5C5);
  c.surfaceContainerLowest = argb(0xFF0B0B0B);
  c.surfaceContainerLow = argb(0xFF1B1B1B);
  c.surfaceContainer = argb(0xFF222222);
  c.surfaceContainerHigh = argb(0xFF2A2A2A);
  c.surfaceContainerHighest = argb(0xFF343434);
  c.outline = argb(0xFF858585);
  c.outlineVariant = argb(0xFF414141);
  c.inverseSurface = argb(0xFFEEEEEE);
  c.onInverseSurface = argb(0xFF242424);
  c.inversePrimary = argb(0xFFC62828);
  c.shadow = argb(0x00000000);
  c.surfaceTint = argb(0x00000000);
  c.scrim = argb(0xFF000000);
  return c;
}

TextStyle style(const QString& family, const app_type::Measures& measures, const QColor& color) {
  TextStyle s;
  s.family = family;
  s.size = measures.size;
  s.weight = measures.weight;
  s.height = measures.height;
  s.color = color;
  s.letterSpacing = measures.letterSpacing;
  return s;
}

TextTheme textTheme(const ColorScheme& c, const QString& family) {
  TextTheme t;
  t.headlineSmall = style(family, app_type::kHeadlineSmall, c.onSurface);
  t.titleLarge = style(family, app_type::kTitleLarge, c.onSurface);
  t.titleMedium = style(family, app_type::kTitleMedium, c.onSurface);
  t.titleSmall = style(family, app_type::kTitleSmall, c.onSurface);
  t.bodyLarge = style(family, app_type::kBodyLarge, c.onSurface);
  t.bodyMedium = style(family, app_type::kBodyMedium, c.onSurface);
  t.bodySmall = style(family, app_type::kBodySmall, c.onSurfaceVariant);
  t.labelLarge = style(family, app_type::kLabelLarge, c.onSurface);
  t.labelMedium = style(family, app_type::kLabelMedium, c.onSurfaceVariant);
  t.labelSmall = style(family, app_type::kLabelSmall, c.onSurfaceVariant);
  return t;
}

QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
           QString::number(color.alpha()));
}

QString fontRule(const TextStyle& s) {
  return QStringLiteral("font-size: %1pt; font-weight: %2;")
      .arg(QString::number(s.size * kPointsPerPixel), QString::number(s.weight));
}

AppTheme& currentTheme() {
  static AppTheme theme = AppDesign::theme(Brightness::Light);
  return theme;
}

}  // namespace

const char* colorRoleName(ColorRole role) {
  switch (role) {
    case ColorRole::Primary:
      return "primary";
    case ColorRole::OnPrimary:
      return "onPrimary";
    case ColorRole::PrimaryContainer:
      return "primaryContainer";
    case ColorRole::OnPrimaryContainer:
      return "onPrimaryContainer";
    case ColorRole::Secondary:
      return "secondary";
    case ColorRole::OnSecondary:
      return "onSecondary";
    case ColorRole::SecondaryContainer:
      return "secondaryContainer";
    case ColorRole::OnSecondaryContainer:
      return "onSecondaryContainer";
    case ColorRole::Tertiary:
      return "tertiary";
    case ColorRole::OnTertiary:
      return "onTertiary";
    case ColorRole::TertiaryContainer:
      return "tertiaryContainer";
    case ColorRole::OnTertiaryContainer:
      return "onTertiaryContainer";
    case ColorRole::Error:
      return "error";
    case ColorRole::OnError:
      return "onError";
    case ColorRole::ErrorContainer:
      return "errorContainer";
    case ColorRole::OnErrorContainer:
      return "onErrorContainer";
    case ColorRole::Surface:
      return "surface";
    case ColorRole::OnSurface:
      return "onSurface";
    case ColorRole::OnSurfaceVariant:
      return "onSurfaceVariant";
    case ColorRole::SurfaceContainerLowest:
      return "surfaceContainerLowest";
    case ColorRole::SurfaceContainerLow:
      return "surfaceContainerLow";
    case ColorRole::SurfaceContainer:
      return "surfaceContainer";
    case ColorRole::SurfaceContainerHigh:
      return "surfaceContainerHigh";
    case ColorRole::SurfaceContainerHighest:
      return "surfaceContainerHighest";
    case ColorRole::Outline:
      return "outline";
    case ColorRole::OutlineVariant:
      return "outlineVariant";
    case ColorRole::InverseSurface:
      return "inverseSurface";
    case ColorRole::OnInverseSurface:
      return "onInverseSurface";
    case ColorRole::InversePrimary:
      return "inversePrimary";
    case ColorRole::Scrim:
      return "scrim";
  }
  return "onSurface";
}

QColor ColorScheme::role(ColorRole role) const {
  switch (role) {
    case ColorRole::Primary:
      return primary;
    case ColorRole::OnPrimary:
      return onPrimary;
    case ColorRole::PrimaryContainer:
      return primaryContainer;
    case ColorRole::OnPrimaryContainer:
      return onPrimaryContainer;
    case ColorRole::Secondary:
      return secondary;
    case ColorRole::OnSecondary:
      return onSecondary;
    case ColorRole::SecondaryContainer:
      return secondaryContainer;
    case ColorRole::OnSecondaryContainer:
      return onSecondaryContainer;
    case ColorRole::Tertiary:
      return tertiary;
    case ColorRole::OnTertiary:
      return onTertiary;
    case ColorRole::TertiaryContainer:
      return tertiaryContainer;
    case ColorRole::OnTertiaryContainer:
      return onTertiaryContainer;
    case ColorRole::Error:
      return error;
    case ColorRole::OnError:
      return onError;
    case ColorRole::ErrorContainer:
      return errorContainer;
    case ColorRole::OnErrorContainer:
      return onErrorContainer;
    case ColorRole::Surface:
      return surface;
    case ColorRole::OnSurface:
      return onSurface;
    case ColorRole::OnSurfaceVariant:
      return onSurfaceVariant;
    case ColorRole::SurfaceContainerLowest:
      return surfaceContainerLowest;
    case ColorRole::SurfaceContainerLow:
      return surfaceContainerLow;
    case ColorRole::SurfaceContainer:
      return surfaceContainer;
    case ColorRole::SurfaceContainerHigh:
      return surfaceContainerHigh;
    case ColorRole::SurfaceContainerHighest:
      return surfaceContainerHighest;
    case ColorRole::Outline:
      return outline;
    case ColorRole::OutlineVariant:
      return outlineVariant;
    case ColorRole::InverseSurface:
      return inverseSurface;
    case ColorRole::OnInverseSurface:
      return onInverseSurface;
    case ColorRole::InversePrimary:
      return inversePrimary;
    case ColorRole::Scrim:
      return scrim;
  }
  return onSurface;
}

QFont TextStyle::font() const {
  QFont f(family);
  f.setPointSizeF(size * kPointsPerPixel);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

QColor withOpacity(const QColor& color, qreal opacity) {
  QColor c = color;
  c.setAlphaF(opacity);
  return c;
}

QColor AppTheme::hoverColor() const { return withOpacity(colors.primary, 0.06); }
QColor AppTheme::focusColor() const { return withOpacity(colors.primary, 0.14); }
QColor AppTheme::selectionColor() const { return withOpacity(colors.primary, 0.22); }

QPalette AppTheme::palette() const {
  const ColorScheme& c = colors;
  QPalette p;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, c.surface);
    p.setColor(group, QPalette::WindowText, c.onSurface);
    p.setColor(group, QPalette::Base, c.surface);
    p.setColor(group, QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(group, QPalette::Text, c.onSurface);
    p.setColor(group, QPalette::Button, c.surfaceContainerLow);
    p.setColor(group, QPalette::ButtonText, c.onSurface);
    p.setColor(group, QPalette::BrightText, c.onPrimary);
    p.setColor(group, QPalette::Highlight, selectionColor());
    p.setColor(group, QPalette::HighlightedText, c.onSurface);
    p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(group, QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(group, QPalette::Link, c.primary);
    p.setColor(group, QPalette::LinkVisited, c.primary);
    p.setColor(group, QPalette::Light, c.surfaceContainerLowest);
    p.setColor(group, QPalette::Midlight, c.surfaceContainerHigh);
    p.setColor(group, QPalette::Mid, c.outlineVariant);
    p.setColor(group, QPalette::Dark, c.outline);
    p.setColor(group, QPalette::Shadow, c.shadow);
  }
  const QColor disabledText = withOpacity(c.onSurface, 0.38);
  p.setColor(QPalette::Disabled, QPalette::Window, c.surface);
  p.setColor(QPalette::Disabled, QPalette::Base, c.surface);
  p.setColor(QPalette::Disabled, QPalette::Button, c.surfaceContainerLow);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  return p;
}

QString AppTheme::styleSheet() const {
  const ColorScheme& c = colors;
  const AppMetrics m;
  const QString disabledText = rgba(withOpacity(c.onSurface, 0.38));
  QString css;
  // Pages and dialogs.
  css += QStringLiteral("QDialog { background: %1; }\n").arg(rgba(c.surfaceContainerLow));
  css += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(rgba(c.onSurface));
  css += QStringLiteral("QLabel:disabled { color: %1; }\n").arg(disabledText);
  css += QStringLiteral(
             "QToolTip { color: %1; background: %2; border: none; padding: 4px 8px; "
             "border-radius: 4px; }\n")
             .arg(rgba(c.onInverseSurface), rgba(c.inverseSurface));
  // Menus. A menu taller than its screen scrolls in one column, its items in
  // their order, where the platform would wrap it into further columns.
  css += QStringLiteral(
             "QMenu { background: %1; border: 1px solid %2; border-radius: %3px; padding: 6px; "
             "color: %4; %5 menu-scrollable: 1; }\n"
             "QMenu::item { padding: 8px 16px; border-radius: 8px; }\n"
             "QMenu::item:selected { background: %6; }\n"
             "QMenu::item:disabled { color: %7; }\n"
             "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }\n")
             .arg(rgba(c.surfaceContainerLow), rgba(c.outlineVariant), QString::number(m.kMenuRadius),
                  rgba(c.onSurface), fontRule(text.labelLarge), rgba(hoverColor()), disabledText);
  // A dialog's actions in one order on every platform, as the dialogs that lay
  // out their own rows have them: the dismissing action first, the confirming
  // one at the end (the button box's GNOME order).
  css += QStringLiteral("QDialogButtonBox { button-layout: 3; }\n");
  // Buttons: text buttons by default, outlined and filled by property. Every
  // state keeps the same border width and padding, so that the label never
  // moves or loses its edge when the button takes the focus; the focus ring
  // shows only when the focus came from the keyboard. Their type and least
  // height are not the sheet's (install() and button_height give them): a
  // sheet's would replace a button's own type and least height whenever it is
  // polished.
  css += QStringLiteral(
             "QPushButton { color: %1; background: transparent; border: 2px solid transparent; "
             "border-radius: %2px; padding: 10px 14px; }\n"
             "QPushButton:hover { background: %3; }\n"
             // A button waiting for its answer takes no press (waiting_button).
             "QPushButton[waiting=\"true\"]:hover { background: transparent; }\n"
             "QPushButton:focus { outline: none; }\n"
             "QPushButton[focusRing=\"true\"]:focus { background: %4; border: 2px solid %5; }\n"
             "QPushButton:disabled { color: %6; }\n")
             .arg(rgba(c.onSurface), QString::number(m.kControlRadius), rgba(hoverColor()), rgba(focusColor()),
                  rgba(c.primary), disabledText);
  css += QStringLiteral(
             "QPushButton[appButton=\"outlined\"] { background: %1; border: 1px solid %2; padding: 11px 15px; }\n"
             "QPushButton[appButton=\"outlined\"][focusRing=\"true\"]:focus { border: 2px solid %3; "
             "padding: 10px 14px; }\n"
             "QPushButton[appButton=\"outlined\"]:disabled { border: 1px solid %4; }\n")
             .arg(rgba(c.surfaceContainerLow), rgba(c.outline), rgba(c.primary), rgba(c.outlineVariant));
  css += QStringLiteral(
             "QPushButton[appButton=\"tonal\"] { background: %1; color: %2; }\n"
             "QPushButton[appButton=\"tonal\"]:disabled { background: %3; color: %4; }\n")
             .arg(rgba(c.secondaryContainer), rgba(c.onSecondaryContainer), rgba(withOpacity(c.onSurface, 0.12)),
                  disabledText);
  // The on-primary overlay at 14 % over the primary background.
  QColor filledHover = c.primary;
  {
    const qreal a = 0.14;
    filledHover.setRgbF(c.primary.redF() * (1 - a) + c.onPrimary.redF() * a,
                        c.primary.greenF() * (1 - a) + c.onPrimary.greenF() * a,
                        c.primary.blueF() * (1 - a) + c.onPrimary.blueF() * a);
  }
  css += QStringLiteral(
             "QPushButton[appButton=\"filled\"] { background: %1; color: %2; }\n"
             "QPushButton[appButton=\"filled\"]:hover { background: %3; }\n"
             // The ring in the content colour: in the fill's own text colour it
             // would vanish into the surface around the button.
             "QPushButton[appButton=\"filled\"][focusRing=\"true\"]:focus { background: %3; border: 2px solid %6; }\n"
             "QPushButton[appButton=\"filled\"]:disabled { background: %4; color: %5; }\n")
             .arg(rgba(c.primary), rgba(c.onPrimary), rgba(filledHover), rgba(withOpacity(c.onSurface, 0.12)),
                  disabledText, rgba(c.onSurface));
  css += QStringLiteral("QPushButton[waiting=\"true\"] { color: %1; }\n").arg(disabledText);
  // Chips.
  css += QStringLiteral(
             "QPushButton[appChip=\"true\"] { background: %1; border: 2px solid transparent; padding: 0px 14px; }\n"
             "QPushButton[appChip=\"true\"]:checked { background: %2; color: %3; }\n"
             // A chosen chip keeps its ring when the keyboard is on it.
             "QPushButton[appChip=\"true\"][focusRing=\"true\"]:focus { border: 2px solid %4; }\n")
             .arg(rgba(c.surfaceContainerLow), rgba(c.primaryContainer), rgba(c.onPrimaryContainer), rgba(c.primary));
  // Icon buttons.
  css +=
      QStringLiteral(
          "QToolButton { color: %1; background: transparent; border: 2px solid transparent; "
          "border-radius: %2px; min-width: %3px; min-height: %3px; }\n"
          "QToolButton:hover { background: %4; }\n"
          "QToolButton:focus { outline: none; }\n"
          "QToolButton[focusRing=\"true\"]:focus { background: %5; border: 2px solid %6; }\n"
          "QToolButton:disabled { color: %7; }\n"
          "QToolButton::menu-indicator { image: none; width: 0px; }\n"
          // Icon buttons in a bar (property inBar) are as high as the bar.
          "QToolButton[inBar=\"true\"] { min-height: 0px; }\n"
          // A field's own icons (a search field's magnifier) keep the size
          // the field gives them, centred in it.
          "QLineEdit > QToolButton { min-width: 0px; min-height: 0px; padding: 0px; border: none; }\n")
          .arg(rgba(c.onSurfaceVariant), QString::number(m.kControlRadius), QString::number(m.kIconButtonMinSize - 4),
               rgba(hoverColor()), rgba(focusColor()), rgba(c.primary), disabledText);
  // Check boxes and radio buttons: their text in the content colour. The
  // keyboard's focus shows as one ring around the whole control, clear of its
  // box and its words, in place of the style's own mark around the words.
  css += QStringLiteral(
             "QCheckBox, QRadioButton { color: %1; background: transparent; spacing: 8px; "
             "border: 2px solid transparent; border-radius: %3px; padding: 2px 4px; }\n"
             "QCheckBox:focus, QRadioButton:focus { outline: none; }\n"
             "QCheckBox[focusRing=\"true\"]:focus, QRadioButton[focusRing=\"true\"]:focus { border-color: %4; }\n"
             "QCheckBox:disabled, QRadioButton:disabled { color: %2; }\n")
             .arg(rgba(c.onSurface), disabledText, QString::number(m.kControlRadius), rgba(c.primary));
  // The check box's own box, outlined in the muted colour, filled with the
  // brand colour and a tick once checked.
  css += QStringLiteral(
             "QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid %1; border-radius: 2px; "
             "background: transparent; }\n"
             "QCheckBox::indicator:checked { border-color: %2; background: %2; image: url(\"%3\"); }\n"
             "QCheckBox::indicator:disabled { border-color: %4; }\n"
             "QCheckBox::indicator:checked:disabled { background: %4; }\n")
             .arg(rgba(c.onSurfaceVariant), rgba(c.primary), checkPicture(c.onPrimary), disabledText);
  // The radio button's circle, outlined like the check box's box, with a dot
  // of the brand colour once chosen. Under a style sheet the platform's own
  // circle takes colours that vanish on the dark surface.
  css += QStringLiteral(
             "QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid %1; border-radius: 9px; "
             "background: transparent; }\n"
             "QRadioButton::indicator:checked { border-color: %2; image: url(\"%3\"); }\n"
             "QRadioButton::indicator:disabled { border-color: %4; }\n")
             .arg(rgba(c.onSurfaceVariant), rgba(c.primary), dotPicture(c.primary), disabledText);
  // Input fields. The border grows from 1 to 2 pixels with the focus; the
  // padding shrinks by as much, so the text stays where it is.
  css += QStringLiteral(
             // The text colour comes from the palette, so that a field's hint keeps the
             // palette's muted colour instead of half the text colour.
             "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QAbstractSpinBox { "
             "background: %1; border: 1px solid %3; border-radius: %4px; "
             "padding: %5px; selection-background-color: %6; selection-color: %2; }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, "
             "QAbstractSpinBox:focus { border: 2px solid %7; padding: %8px; }\n"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, "
             "QComboBox:disabled, QAbstractSpinBox:disabled { border: 1px solid %9; }\n")
             .arg(rgba(c.surface), rgba(c.onSurface), rgba(c.outline), QString::number(m.kControlRadius),
                  QString::number(m.kInputPadding), rgba(selectionColor()), rgba(c.primary),
                  QString::number(m.kInputPadding - 1), rgba(c.outlineVariant));
  css += QStringLiteral(
             "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"] { border: 1px solid %1; }\n"
             "QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"]:focus { border: 2px solid %1; }\n")
             .arg(rgba(c.error));
  // Drop-down and step arrows get room of their own inside the field, drawn in
  // the muted content colour as small triangles.
  css += QStringLiteral(
             "QComboBox { padding-right: 36px; }\n"
             "QComboBox:focus { padding-right: 35px; }\n"
             "QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 32px; "
             "border: none; background: transparent; }\n"
             "QComboBox::down-arrow { image: url(\"%5\"); width: 10px; height: 6px; }\n"
             "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
             "selection-background-color: %4; selection-color: %2; outline: none; }\n"
             "QAbstractSpinBox { padding-right: 32px; }\n"
             "QAbstractSpinBox:focus { padding-right: 31px; }\n"
             "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 28px; "
             "border: none; background: transparent; }\n"
             "QAbstractSpinBox::up-button { subcontrol-position: top right; }\n"
             "QAbstractSpinBox::down-button { subcontrol-position: bottom right; }\n"
             "QAbstractSpinBox::up-arrow { image: url(\"%6\"); width: 10px; height: 6px; }\n"
             "QAbstractSpinBox::down-arrow { image: url(\"%5\"); width: 10px; height: 6px; }\n")
             .arg(rgba(c.surfaceContainerLow), rgba(c.onSurface), rgba(c.outlineVariant), rgba(c.primaryContainer),
                  arrowPicture(c.onSurfaceVariant, false), arrowPicture(c.onSurfaceVariant, true));
  // Lists.
  css += QStringLiteral(
             "QListView, QTreeView, QTableView { background: transparent; color: %1; border: none; }\n"
             "QListView::item, QTreeView::item { border-radius: %2px; padding: 4px 12px; }\n"
             "QListView::item:hover, QTreeView::item:hover { background: %3; }\n"
             "QListView::item:selected, QTreeView::item:selected { background: %4; color: %5; }\n"
             "QHeaderView::section { background: %6; color: %7; border: none; padding: 6px 12px; }\n")
             .arg(rgba(c.onSurface), QString::number(m.kControlRadius), rgba(hoverColor()), rgba(c.primaryContainer),
                  rgba(c.onPrimaryContainer), rgba(c.surfaceContainer), rgba(c.onSurfaceVariant));
  // Calendars: the day grid is a table, drawn on the surface (the lists'
  // see-through ground would leave it to the window system), its header row
  // and week numbers on the container tone, the days of the months around
  // the shown one muted; the month bar on the container tone too.
  css += QStringLiteral(
             "QCalendarWidget QTableView { background: %1; alternate-background-color: %2; color: %3; "
             "selection-background-color: %4; selection-color: %5; outline: none; }\n"
             "QCalendarWidget QTableView:disabled { color: %6; }\n"
             "QCalendarWidget #qt_calendar_navigationbar { background: %2; }\n"
             "QCalendarWidget #qt_calendar_navigationbar QToolButton { color: %3; background: transparent; "
             "border: none; }\n")
             .arg(rgba(c.surface), rgba(c.surfaceContainer), rgba(c.onSurface), rgba(c.primaryContainer),
                  rgba(c.onPrimaryContainer), disabledText);
  // Progress, in the brand colour on a muted track.
  css += QStringLiteral(
             "QProgressBar { background: %1; border: none; border-radius: 2px; color: %2; text-align: center; }\n"
             "QProgressBar[textVisible=\"false\"] { max-height: 4px; min-height: 4px; }\n"
             "QProgressBar::chunk { background: %3; border-radius: 2px; }\n")
             .arg(rgba(c.surfaceContainerHighest), rgba(c.onSurface), rgba(c.primary));
  css += QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
             "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
             "QSlider::add-page:horizontal { background: %1; border-radius: 2px; }\n"
             "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px; margin: -7px 0px; "
             "border-radius: 9px; }\n"
             "QSlider::handle:horizontal:disabled { background: %3; }\n")
             .arg(rgba(c.surfaceContainerHighest), rgba(c.primary), disabledText);
  // Scrollbars.
  css += QStringLiteral(
             "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }\n"
             "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }\n"
             "QScrollBar::handle { background: %2; border-radius: %3px; min-height: 24px; "
             "min-width: 24px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(QString::number(m.kScrollbarThickness), rgba(withOpacity(c.onSurfaceVariant, 0.45)),
                  QString::number(m.kScrollbarRadius));
  // Text colours by role, for widgets that ask for one (setTextRole).
  for (const ColorRole role : kColorRoles) {
    css += QStringLiteral("*[%1=\"%2\"] { color: %3; }\n")
               .arg(QLatin1String(kTextRoleProperty), QLatin1String(colorRoleName(role)), rgba(c.role(role)));
  }
  return css;
}

namespace {

// A picture for the style sheet, drawn once per name at 1x and 2x into a
// folder that lasts as long as the app; `draw` paints it at 1x.
QString sheetPicture(const QString& name, QSize size, const std::function<void(QPainter&)>& draw) {
  static const QTemporaryDir folder;
  if (!folder.isValid()) {
    return QString();
  }
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (!QFile::exists(path)) {
    for (const int scale : {1, 2}) {
      QImage picture(size * scale, QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.scale(scale, scale);
      draw(painter);
      painter.end();
      picture.save(scale == 1 ? path : folder.filePath(name + QStringLiteral("@2x.png")), "PNG");
    }
  }
  return path;
}

}  // namespace

QString arrowPicture(const QColor& color, bool up) {
  const QString name =
      (up ? QStringLiteral("arrow-up-") : QStringLiteral("arrow-down-")) + color.name(QColor::HexArgb).mid(1);
  return sheetPicture(name, QSize(10, 6), [&](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(up ? QPolygonF({QPointF(0, 6), QPointF(10, 6), QPointF(5, 0)})
                           : QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(5, 6)}));
  });
}

QString checkPicture(const QColor& color) {
  return sheetPicture(QStringLiteral("check-") + color.name(QColor::HexArgb).mid(1), QSize(14, 14),
                      [&](QPainter& painter) {
                        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                        painter.drawPolyline(QPolygonF({QPointF(3, 7.5), QPointF(6, 10.5), QPointF(11, 4)}));
                      });
}

QString dotPicture(const QColor& color) {
  return sheetPicture(QStringLiteral("dot-") + color.name(QColor::HexArgb).mid(1), QSize(14, 14),
                      [&](QPainter& painter) {
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(color);
                        painter.drawEllipse(QPointF(7, 7), 4, 4);
                      });
}

AppTheme AppDesign::theme(Brightness brightness) {
  AppTheme theme;
  theme.colors = brightness == Brightness::Dark ? darkScheme() : lightScheme();
  theme.fontFamily = fontFamily();
  theme.text = textTheme(theme.colors, theme.fontFamily);
  return theme;
}

QString AppDesign::fontFamily() { return app_type::family(); }

const AppTheme& AppDesign::current() { return currentTheme(); }

namespace {

// The palette install() last put on the application, if any.
std::optional<QPalette>& appliedPalette() {
  static std::optional<QPalette> palette;
  return palette;
}

}  // namespace

void AppDesign::install(QWidget* root, const AppTheme& theme) {
  currentTheme() = theme;
  wheel_focus::install();
  field_tabs::install();
  button_keys::install();
  button_height::install();
  outside_click::install();
  // Last, so that it runs first: the keys the others take in place of the
  // user's still tell it that the keyboard is in use.
  focus_ring::install();
  reading_order::install();
  // After the ring, so that it runs first: Qt's own hand-on of the keyboard
  // is taken before the ring lights or scrolls to it.
  focus_keep::install();
  if (root == nullptr) {
    return;
  }
  // A widget under a style sheet takes the application's palette, not its
  // parent's: the theme's palette goes on the application, so every widget,
  // dialog, menu and scroll area reads the theme in effect. The desktop's
  // choice is read before it is replaced (systemBrightness).
  (void)systemBrightness();
  const QPalette palette = theme.palette();
  appliedPalette() = palette;
  QApplication::setPalette(palette);
  // The theme's type goes on the application too: a window of its own (a
  // dialog, a menu, a popup, a tooltip, a message box) takes the
  // application's font, not its parent's, and so does a widget that the style
  // sheet polishes anew (a control taking or losing the keyboard's ring); the
  // sheet's rules give only sizes and weights.
  QFont font = theme.text.bodyMedium.font();
  font.setWeight(QFont::Normal);
  if (QApplication::font() != font) {
    QApplication::setFont(font);
  }
  root->setFont(font);
  // Push buttons speak in the label type, as the sheet's rules would have
  // them; a button given a type of its own keeps it.
  QFont label = font;
  label.setPointSizeF(theme.text.labelLarge.size * kPointsPerPixel);
  label.setWeight(static_cast<QFont::Weight>(theme.text.labelLarge.weight));
  if (QApplication::font("QPushButton") != label) {
    QApplication::setFont(label, "QPushButton");
  }
  // The style sheet first: replacing it puts back the palette the widget had
  // before its first sheet, which would undo a palette set just before.
  root->setStyleSheet(theme.styleSheet());
  root->setPalette(palette);
  root->update();
}

Brightness AppDesign::systemBrightness() {
  // The application's palette tells the desktop's choice until install()
  // replaces it with the theme's; from then on the choice read last holds,
  // until something other than install() (the desktop) replaces it again.
  static Brightness desktop = Brightness::Light;
  if (!appliedPalette() || QGuiApplication::palette() != *appliedPalette()) {
    const auto light = platform::readAppsUseLightTheme();
    desktop = light.has_value() && !*light ? Brightness::Dark : Brightness::Light;
  }
  return desktop;
}

Brightness AppDesign::brightnessFor(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Light:
      return Brightness::Light;
    case ThemeMode::Dark:
      return Brightness::Dark;
    case ThemeMode::System:
      break;
  }
  return systemBrightness();
}

ThemeMode toggledThemeMode(ThemeMode mode) { return mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark; }
