/*
 * Edits reading preferences on a private copy through three stepped sliders and a checkbox, and
 * offers a separate compact control for a document's font size. In the sheet, a user's change
 * makes a changed copy, which update() stores and refresh() shows in all the controls with their
 * signals blocked, so that showing a value never counts as an edit. The owner hears nothing until
 * the apply or cancel button emits its signal. The font size control instead reports each press or
 * pick at once through a callback, working from the size it was built with.
 */
#include "app/workspace/views/reader_preferences_sheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/kept_menu.h"
#include "app/ui/button_height.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/exact_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/theme_follow.h"
#include "app/ui/text_label.h"

namespace {

constexpr int kSidePadding = 24;
constexpr int kTopPadding = 12;
constexpr int kGap = 12;
constexpr int kButtonGap = 8;
// Counts of intervals, not of positions: 16 steps give 17 slider positions, 0 to 16. The same
// count sets a slider's range, turns its position into a value and places its thumb, so the three
// uses must agree.
constexpr int kFontSteps = 16;
constexpr int kLineHeightSteps = 13;
constexpr int kWidthSteps = 20;
constexpr int kControlIconSize = 18;
constexpr int kMenuItemHeight = 48;

using Limits = ReaderPreferences;

// The step of a value on a track of `divisions` steps, the nearest end for a
// value outside it.
int stepOf(double value, double min, double max, int divisions) {
  const double clamped = std::clamp(value, min, max);
  // With ends 14 and 22 and 16 divisions, 16.3 gives 2.3 / 8 * 16 = 4.6, so step 5. `max` must be
  // greater than `min`, or the division has no meaning.
  return int(std::lround((clamped - min) / (max - min) * divisions));
}

// The way back: with the same ends and divisions, step 5 gives 14 + 5 * 8 / 16 = 16.5. A value
// between two steps does not come back unchanged.
double valueOf(int step, double min, double max, int divisions) { return min + step * (max - min) / divisions; }

}  // namespace

ReaderPreferencesSheet::ReaderPreferencesSheet(const ReaderPreferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
  setObjectName(QStringLiteral("diary-reader-settings-sheet"));
  const AppTheme& theme = AppDesign::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSidePadding, kTopPadding, kSidePadding, kSidePadding);
  auto* title = new QLabel(QStringLiteral("읽기 설정"), this);
  title->setFont(theme.text.titleLarge.font());
  column->addWidget(title);
  column->addSpacing(kGap);
  fontSize_ =
      addSlider(QStringLiteral("글자 크기"), QStringLiteral("diary-reader-font-size"), kFontSteps, [this](int step) {
        // Like the other handlers, starts from preferences_ as it is when the user acts, so
        // earlier edits to the other settings survive.
        ReaderPreferencesChanges changes;
        changes.fontSize = valueOf(step, Limits::kMinFontSize, Limits::kMaxFontSize, kFontSteps);
        update(preferences_.copyWith(changes));
      });
  lineHeight_ = addSlider(
      QStringLiteral("줄 간격"), QStringLiteral("diary-reader-line-height"), kLineHeightSteps, [this](int step) {
        ReaderPreferencesChanges changes;
        changes.lineHeight = valueOf(step, Limits::kMinLineHeight, Limits::kMaxLineHeight, kLineHeightSteps);
        update(preferences_.copyWith(changes));
      });
  proseWidth_ =
      addSlider(QStringLiteral("본문 너비"), QStringLiteral("diary-reader-prose-width"), kWidthSteps, [this](int step) {
        ReaderPreferencesChanges changes;
        changes.proseWidth = valueOf(step, Limits::kMinProseWidth, Limits::kMaxProseWidth, kWidthSteps);
        update(preferences_.copyWith(changes));
      });
  focusMode_ = new QCheckBox(QStringLiteral("집중 모드"), this);
  focusMode_->setObjectName(QStringLiteral("diary-reader-focus-mode"));
  connect(focusMode_, &QCheckBox::toggled, this, [this](bool on) {
    ReaderPreferencesChanges changes;
    changes.focusMode = on;
    update(preferences_.copyWith(changes));
  });
  column->addWidget(focusMode_);
  QLabel* focusNote =
      styledLabel(QStringLiteral("직접 관계와 관련 목록을 접고 본문에 집중합니다."), theme.text.bodySmall, this);
  setTextRole(focusNote, ColorRole::OnSurfaceVariant);
  column->addWidget(focusNote);
  column->addSpacing(kGap);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("취소"), this);
  cancel->setObjectName(QStringLiteral("diary-reader-settings-cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { emit cancelled(); });
  actions->addWidget(cancel);
  actions->addSpacing(kButtonGap);
  auto* apply = new QPushButton(QStringLiteral("적용"), this);
  apply->setObjectName(QStringLiteral("diary-reader-settings-apply"));
  apply->setProperty("appButton", QStringLiteral("filled"));
  // Reads preferences_ at the click, so the signal carries the latest edits. Neither button closes
  // the sheet itself.
  connect(apply, &QPushButton::clicked, this, [this] { emit applied(preferences_); });
  actions->addWidget(apply);
  column->addLayout(actions);
  // Must come after the sliders and the checkbox are made, because refresh() writes to them
  // through pointers that are null until then.
  refresh();
}

ReaderPreferencesSheet::SliderRow ReaderPreferencesSheet::addSlider(const QString& label, const QString& key,
                                                                    int divisions,
                                                                    std::function<void(int step)> onStep) {
  // The constructor installs a QVBoxLayout before its first call here; the cast is invalid for any
  // other layout.
  auto* column = static_cast<QVBoxLayout*>(layout());
  auto* header = new QHBoxLayout();
  header->addWidget(new QLabel(label, this), 1);
  SliderRow row;
  row.value = new QLabel(this);
  row.value->setObjectName(key + QStringLiteral("-value"));
  header->addWidget(row.value);
  column->addLayout(header);
  row.slider = new QSlider(Qt::Horizontal, this);
  row.slider->setObjectName(key);
  row.slider->setRange(0, divisions);
  // Qt's default page step is 10, half or more of these tracks; with 1 the page keys move a single
  // step.
  row.slider->setPageStep(1);
  connect(row.slider, &QSlider::valueChanged, this, [step = std::move(onStep)](int value) { step(value); });
  column->addWidget(row.slider);
  return row;
}

// Replaces the whole copy without emitting anything. The name hides QWidget::update(), so a
// repaint from inside this class needs the qualified call.
void ReaderPreferencesSheet::update(const ReaderPreferences& preferences) {
  preferences_ = preferences;
  refresh();
}

void ReaderPreferencesSheet::refresh() {
  const auto place = [](const SliderRow& row, int step, const QString& text) {
    // Unblocked, placing the thumb would run the slider's handler and write the step's value back,
    // so a width lying between two steps would change just by being shown. Blocked, it stays exact
    // until the user moves that slider.
    const QSignalBlocker quiet(row.slider);
    row.slider->setValue(step);
    row.value->setText(text);
  };
  place(fontSize_, stepOf(preferences_.fontSize(), Limits::kMinFontSize, Limits::kMaxFontSize, kFontSteps),
        fontSizeText(preferences_.fontSize()));
  place(lineHeight_,
        stepOf(preferences_.lineHeight(), Limits::kMinLineHeight, Limits::kMaxLineHeight, kLineHeightSteps),
        lineHeightText(preferences_.lineHeight()));
  place(proseWidth_, stepOf(preferences_.proseWidth(), Limits::kMinProseWidth, Limits::kMaxProseWidth, kWidthSteps),
        proseWidthText(preferences_.proseWidth()));
  const QSignalBlocker quiet(focusMode_);
  focusMode_->setChecked(preferences_.focusMode());
}

// Rounds for display only: 16.5 shows as "17 pt" while the preferences keep 16.5.
QString ReaderPreferencesSheet::fontSizeText(double size) {
  // std::round takes halves away from zero.
  return QString::number(std::round(size), 'f', 0) + QStringLiteral(" pt");
}

QString ReaderPreferencesSheet::lineHeightText(double height) { return QString::number(height, 'f', 2); }

QString ReaderPreferencesSheet::proseWidthText(double width) {
  return QString::number(std::round(width), 'f', 0) + QStringLiteral(" px");
}

DocumentFontSizeControl::DocumentFontSizeControl(double fontSize, std::function<void(double size)> onChanged,
                                                 QWidget* parent)
    : QWidget(parent) {
  const AppTheme& theme = AppDesign::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // One callback shared by both buttons and the menu items. The shared pointer keeps it alive for
  // the menu's connections even if this control is destroyed while the menu is open.
  auto changed = std::make_shared<std::function<void(double)>>(std::move(onChanged));
  // Matters for a size off the 0.5 grid: from 14.3 with a lower end of 14, one step down would be
  // 13.8 and becomes 14.
  const auto clamp = [](double size) {
    return std::clamp(size, ReaderPreferences::kMinFontSize, ReaderPreferences::kMaxFontSize);
  };

  // Named, so that an owner that makes the control anew gives the focus back
  // to the button the keyboard pressed.
  decrease_ = new QToolButton(this);
  decrease_->setObjectName(QStringLiteral("diary-font-size-decrease"));
  // At the smallest size the button is disabled and cannot hold the keyboard focus, so the picker
  // is named as its fallback.
  decrease_->setProperty(focus_ring::kFallback, QStringLiteral("diary-font-size-picker"));
  decrease_->setIcon(appIcon(AppIcon::Remove, ColorRole::OnSurfaceVariant));
  decrease_->setIconSize(QSize(kControlIconSize, kControlIconSize));
  decrease_->setAccessibleName(QStringLiteral("글자 크기 줄이기"));
  decrease_->setToolTip(QStringLiteral("글자 크기 줄이기"));
  decrease_->setEnabled(fontSize > ReaderPreferences::kMinFontSize);
  // Works from the size given at construction, so a second press before a rebuild reports the same
  // result: for 16, 15.5 twice and not 15.5, then 15.
  connect(decrease_, &QToolButton::clicked, this, [changed, fontSize, clamp] {
    if (*changed)
      (*changed)(clamp(fontSize - kStep));
  });
  row->addWidget(decrease_);

  picker_ = new QToolButton(this);
  picker_->setObjectName(QStringLiteral("diary-font-size-picker"));
  picker_->setText(exact_text::buttonText(label(fontSize)));
  picker_->setIcon(appIcon(AppIcon::TextSize, ColorRole::OnSurfaceVariant));
  picker_->setIconSize(QSize(kControlIconSize, kControlIconSize));
  picker_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  picker_->setFont(theme.text.labelLarge.font());
  // The drop-down arrow after the size, in the muted colour of the theme in effect.
  setThemedStyleSheet(picker_, [](const AppTheme& t) {
    return QStringLiteral(
               "QToolButton { padding: 0px 22px 0px 6px; color: %1; }"
               "QToolButton::menu-indicator { image: url(\"%2\"); subcontrol-origin: padding; "
               "subcontrol-position: center right; right: 6px; width: 10px; height: 6px; }")
        .arg(t.colors.onSurface.name(), arrowPicture(t.colors.onSurfaceVariant, false));
  });
  picker_->setToolTip(QStringLiteral("글자 크기 · 읽기와 쓰기"));
  picker_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu();
  // Opened by the mouse too, the button takes the keyboard, which goes on
  // from it once a size is chosen.
  connect(menu, &QMenu::aboutToShow, picker_, [picker = picker_] { picker->setFocus(Qt::PopupFocusReason); });
  for (int i = 0; i <= 16; ++i) {
    const double size = ReaderPreferences::kMinFontSize + i * kStep;
    QAction* item = menu->addAction(exact_text::buttonText(label(size) + QStringLiteral(" pt")));
    item->setObjectName(QStringLiteral("diary-font-size-") + label(size));
    item->setCheckable(true);
    // Halves are exact in binary, so plain equality finds the current size. A size between two
    // steps leaves no item checked.
    item->setChecked(size == fontSize);
    // Tied to the menu and free of members of the control, so a choice in a menu that outlives the
    // control still reaches the callback.
    connect(item, &QAction::triggered, menu, [changed, size] {
      if (*changed)
        (*changed)(size);
    });
  }
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; }").arg(kMenuItemHeight - 16));
  // An owner that makes the control anew while the menu is open leaves it open.
  kept_menu::attach(picker_, menu);
  row->addWidget(picker_);

  increase_ = new QToolButton(this);
  increase_->setObjectName(QStringLiteral("diary-font-size-increase"));
  increase_->setProperty(focus_ring::kFallback, QStringLiteral("diary-font-size-picker"));
  increase_->setIcon(appIcon(AppIcon::Add, ColorRole::OnSurfaceVariant));
  increase_->setIconSize(QSize(kControlIconSize, kControlIconSize));
  increase_->setAccessibleName(QStringLiteral("글자 크기 키우기"));
  increase_->setToolTip(QStringLiteral("글자 크기 키우기"));
  increase_->setEnabled(fontSize < ReaderPreferences::kMaxFontSize);
  connect(increase_, &QToolButton::clicked, this, [changed, fontSize, clamp] {
    if (*changed)
      (*changed)(clamp(fontSize + kStep));
  });
  row->addWidget(increase_);
  for (QToolButton* button : {decrease_, increase_}) {
    button->setIconSize(QSize(kControlIconSize, kControlIconSize));
  }
  for (QToolButton* button : {decrease_, picker_, increase_}) {
    button_height::fitContent(button);
  }
}

// Tells whole sizes from fractions by comparing with the floor. The result also forms the object
// names of the menu items, such as diary-font-size-16.5, so a new format would rename them.
QString DocumentFontSizeControl::label(double size) {
  if (size == std::floor(size))
    return QString::number(size, 'f', 0);
  return QString::number(size, 'f', 1);
}
