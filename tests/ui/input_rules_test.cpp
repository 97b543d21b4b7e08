#include <functional>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "qt_printers.h"
#include "test_support.h"
#include "user_input.h"

namespace {

using test_support::rollWheel;

// A window with the kit's rules in force, shown and active.
class Window {
 public:
  Window() {
    AppDesign::install(&root_, AppDesign::theme(Brightness::Light));
    root_.resize(420, 480);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { AppDesign::install(nullptr, AppDesign::theme()); }

  QWidget& root() { return root_; }
  void show() {
    root_.show();
    root_.activateWindow();
    ASSERT_TRUE(test_support::waitUntil([this] { return root_.isActiveWindow(); }));
  }

 private:
  QWidget root_;
};

void settle() { test_support::processEventsFor(std::chrono::milliseconds(5)); }

// A form taller than the window with one control between two tall blocks;
// the form's scroll area is returned.
QScrollArea* tallForm(QWidget& root, QWidget* control) {
  auto* layout = new QVBoxLayout(&root);
  auto* scroll = new QScrollArea(&root);
  scroll->setWidgetResizable(true);
  auto* form = new QWidget();
  auto* column = new QVBoxLayout(form);
  auto* above = new QWidget(form);
  above->setFixedHeight(200);
  column->addWidget(above);
  // Something before the control to hold the focus instead.
  column->addWidget(new QLineEdit(form));
  control->setParent(form);
  column->addWidget(control);
  auto* below = new QWidget(form);
  below->setFixedHeight(1200);
  column->addWidget(below);
  scroll->setWidget(form);
  layout->addWidget(scroll);
  return scroll;
}

struct ValueCase {
  const char* name;
  std::function<QWidget*()> make;
  // What the user reads as its value.
  std::function<QString(QWidget*)> value;
};

const std::vector<ValueCase>& valueCases() {
  static const std::vector<ValueCase> all = {
      {"drop-down",
       [] {
         auto* box = new QComboBox();
         box->addItems({QStringLiteral("사람"), QStringLiteral("조직"), QStringLiteral("주제")});
         // In the middle, where a notch either way changes the choice.
         box->setCurrentIndex(1);
         return box;
       },
       [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
      {"spin box",
       [] {
         auto* spin = new QSpinBox();
         spin->setRange(0, 10);
         spin->setValue(5);
         return spin;
       },
       [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }},
      {"date box", [] { return new QDateEdit(QDate(2024, 3, 9)); },
       [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }},
      {"slider",
       [] {
         auto* slider = new QSlider(Qt::Horizontal);
         slider->setRange(0, 10);
         slider->setValue(5);
         return slider;
       },
       [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
      {"calendar",
       [] {
         auto* calendar = new QCalendarWidget();
         // A week from the month's edge: a notch shows the month beside it.
         calendar->setSelectedDate(QDate(2024, 3, 2));
         return calendar;
       },
       [](QWidget* w) {
         const auto* calendar = static_cast<QCalendarWidget*>(w);
         return calendar->selectedDate().toString(Qt::ISODate) + u' ' + QString::number(calendar->yearShown()) + u'-' +
                QString::number(calendar->monthShown());
       }},
  };
  return all;
}

TEST(WheelFocus, AValueControlWithoutTheFocusLeavesTheWheelToTheFormUnderIt) {
  for (const ValueCase& c : valueCases()) {
    Window window;
    QWidget* control = c.make();
    QScrollArea* form = tallForm(window.root(), control);
    window.show();
    form->ensureWidgetVisible(control);
    settle();
    const QString before = c.value(control);
    const int scrolled = form->verticalScrollBar()->value();
    // Towards the user: the next item, the smaller number, the later week.
    rollWheel(control, -1);
    settle();
    EXPECT_EQ(c.value(control), before) << c.name;
    EXPECT_FALSE(control->hasFocus()) << c.name << ": the wheel gave it the focus";
    EXPECT_GT(form->verticalScrollBar()->value(), scrolled) << c.name << ": the form did not scroll";
  }
}

TEST(WheelFocus, AValueControlTheUserFocusedTakesTheWheel) {
  for (const ValueCase& c : valueCases()) {
    Window window;
    QWidget* control = c.make();
    QScrollArea* form = tallForm(window.root(), control);
    window.show();
    form->ensureWidgetVisible(control);
    control->setFocus(Qt::TabFocusReason);
    settle();
    const QString before = c.value(control);
    rollWheel(control, 1);
    settle();
    EXPECT_NE(c.value(control), before) << c.name;
  }
}

}  // namespace
