/*
 * Builds small windows, runs auditInput over each and checks that the kinds of finding it returns
 * are exactly those expected. Each entry of the case table pairs a function that fills an empty
 * window with a set of one-letter kinds, where an empty set means the audit must stay silent. The
 * widget classes and helpers at the top supply the odd behaviour and the scrolling layout that the
 * cases share. The single test walks the table, giving each case a new root that is themed,
 * filled, sized, shown and made active before the audit starts.
 */
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QApplication>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/field_tabs.h"
#include "app/ui/focus_ring.h"
#include "flat_button.h"
#include "input_audit.h"
#include "test_support.h"

namespace {

using test_support::auditInput;
using test_support::InputFinding;

using ui_test::FlatButton;

// A control that keeps Tab for itself.
class TabKeeper final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  // Returning true tells Qt the focus change was handled, so Tab and Shift+Tab are used up while
  // the focus stays here.
  bool focusNextPrevChild(bool) override { return true; }
};

// A field whose Tab goes to a control of its own choosing.
class TabJumper final : public QLineEdit {
 public:
  TabJumper(QWidget* parent, QWidget* to) : QLineEdit(parent), to_(to) {}

 protected:
  // Only forward Tab is redirected. Shift+Tab still follows Qt's own focus chain, so the way back
  // need not mirror the way forward.
  bool focusNextPrevChild(bool next) override {
    if (!next) {
      return QLineEdit::focusNextPrevChild(next);
    }
    to_->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  // Not owned. The target has to exist before this field is built and stay alive for as long as
  // Tab can be pressed here.
  QWidget* to_;
};

// A box that takes every notch of the wheel, so nothing around it scrolls.
class WheelEater final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // A wheel event that a child ignores climbs to its parent, and accepting it here ends the climb
  // before it reaches the scroll area.
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// The parent owns the box. Adding items to an empty, non-editable box selects the first one, so it
// starts at index 0 of 3.
QComboBox* drop(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems({QStringLiteral("사람"), QStringLiteral("조직"), QStringLiteral("주제")});
  return box;
}

// A form taller than its window, scrolled by the window: `fill` puts
// controls between two tall blocks.
void tallForm(QWidget& root, const std::function<void(QWidget* form, QVBoxLayout* column)>& fill) {
  auto* layout = new QVBoxLayout(&root);
  auto* scroll = new QScrollArea(&root);
  scroll->setObjectName(QStringLiteral("form-scroll"));
  // The form follows the viewport's width but can't shrink below its minimum height. The two
  // blocks alone take 300 + 900 = 1200 pixels against a window of 500, so there is room to scroll.
  scroll->setWidgetResizable(true);
  auto* form = new QWidget();
  auto* column = new QVBoxLayout(form);
  auto* above = new QWidget(form);
  above->setFixedHeight(300);
  column->addWidget(above);
  // The form has no parent yet, so during this call its window() is the form itself. A callback
  // that needs the real window has to ask for it later, when it runs.
  fill(form, column);
  auto* below = new QWidget(form);
  below->setFixedHeight(900);
  column->addWidget(below);
  // Hands the form to the scroll area, which owns it from here on. It comes after the layout is
  // filled because QScrollArea expects the layout to be in place first.
  scroll->setWidget(form);
  layout->addWidget(scroll);
}

struct InputCase {
  const char* name;
  // Runs once per case on a root that is themed but not yet shown. Whatever it creates must end up
  // owned by that root or by something that dies with it.
  std::function<void(QWidget& root)> build;
  // The exact set expected: a missing kind fails the case, and so does an extra one.
  std::set<char> kinds;
};

const std::vector<InputCase>& inputCases() {
  static const std::vector<InputCase> all = {
      {"a form of every kind of control, as the kit lets it take input",
       [](QWidget& root) {
         tallForm(root, [](QWidget* form, QVBoxLayout* column) {
           column->addWidget(new QLineEdit(form));
           column->addWidget(drop(form));
           auto* slider = new QSlider(Qt::Horizontal, form);
           slider->setRange(0, 10);
           column->addWidget(slider);
           auto* notes = new QPlainTextEdit(form);
           notes->setFixedHeight(80);
           column->addWidget(notes);
           // Left with Ctrl+Tab, as the Markdown body is.
           auto* body = new QPlainTextEdit(form);
           body->setFixedHeight(80);
           field_tabs::keepTabForIndenting(body);
           column->addWidget(body);
           auto* group = new QButtonGroup(form);
           for (const QString& text : {QStringLiteral("읽기"), QStringLiteral("쓰기")}) {
             auto* choice = new QRadioButton(text, form);
             group->addButton(choice);
             column->addWidget(choice);
             // Makes choosing cost something visible: a click closes the window, while setChecked
             // below doesn't emit clicked and leaves it open. The test later requires the window
             // to be visible.
             QObject::connect(choice, &QRadioButton::clicked, form, [form] { form->window()->close(); });
           }
           // Qt's own arrows click the next choice once one is chosen.
           group->buttons().constFirst()->setChecked(true);
           column->addWidget(new QPushButton(QStringLiteral("저장"), form));
         });
       },
       {}},
      {"a press that opens a sheet still loading, which holds the keyboard itself",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         layout->addWidget(new QLineEdit(QStringLiteral("A&B %1 제목"), &root));
         auto* more = new QPushButton(QStringLiteral("전체 보기"), &root);
         layout->addWidget(more);
         layout->addStretch();
         auto* host = new BottomSheetHost(&root);
         // Each press adds a task. The vector is shared with the click handler, so the tasks
         // outlive the press and go when the connection does.
         auto opened = std::make_shared<std::vector<QCoro::Task<QVariant>>>();
         QObject::connect(more, &QPushButton::clicked, host, [host, opened] {
           // A label takes no focus by default, so nothing inside this sheet can receive the
           // keyboard.
           auto* loading = new QLabel(QStringLiteral("불러오는 중"));
           opened->push_back(host->open(loading));
         });
       },
       {}},
      {"a sheet open over the window, which holds the keyboard while the controls under it would lose it",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         auto* under = new QPushButton(QStringLiteral("전체 보기"), &root);
         layout->addWidget(under);
         layout->addStretch();
         // Pressing this button would drop the focus, but the sheet covers the window. With no
         // finding expected, the audit must not blame a control that lies beneath an open sheet.
         QObject::connect(under, &QPushButton::clicked, under, [under] { under->clearFocus(); });
         auto* host = new BottomSheetHost(&root);
         auto* sheet = new QWidget();
         auto* column = new QVBoxLayout(sheet);
         column->addWidget(new QPushButton(QStringLiteral("A&B %1 선택"), sheet));
         column->addWidget(new QPushButton(QStringLiteral("닫기"), sheet));
         // The sheet is placed for the window's size.
         root.resize(400, 500);
         auto opened = std::make_shared<QCoro::Task<QVariant>>(host->open(sheet));
         // The empty handler exists for its capture: it keeps the task alive until the host is
         // destroyed and its connections are released.
         QObject::connect(host, &QObject::destroyed, [opened] {});
       },
       {}},
      {"w: a drop-down that takes the focus from the wheel",
       [](QWidget& root) {
         tallForm(root, [](QWidget* form, QVBoxLayout* column) {
           QComboBox* box = drop(form);
           column->addWidget(box);
           // Set again after the kit has looked at it.
           box->ensurePolished();
           // WheelFocus is StrongFocus plus the wheel, so Tab and clicks work as before and a
           // notch now moves the focus too.
           box->setFocusPolicy(Qt::WheelFocus);
         });
       },
       {'w'}},
      {"w: a drop-down over a box that keeps the notch from the form",
       [](QWidget& root) {
         tallForm(root, [](QWidget* form, QVBoxLayout* column) {
           auto* eater = new WheelEater(form);
           auto* inner = new QVBoxLayout(eater);
           inner->addWidget(drop(eater));
           column->addWidget(eater);
         });
       },
       {'w'}},
      {"k: an arrow key that chooses through a shortcut of the window",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         auto* group = new QButtonGroup(&root);
         QList<QRadioButton*> choices;
         for (const QString& text : {QStringLiteral("사용 안 함"), QStringLiteral("읽기")}) {
           auto* choice = new QRadioButton(text, &root);
           group->addButton(choice);
           layout->addWidget(choice);
           choices.append(choice);
         }
         choices.front()->setChecked(true);
         auto* down = new QShortcut(QKeySequence(Qt::Key_Down), &root);
         // Qt matches shortcuts before the focused widget gets the key, so Down chooses wherever
         // the focus is in the window. The list is captured by value because the local one is gone
         // by then.
         QObject::connect(down, &QShortcut::activated, &root, [choices] { choices.back()->click(); });
       },
       {'k'}},
      {"k: an arrow held with Shift that chooses through a shortcut of the window",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         auto* group = new QButtonGroup(&root);
         QList<QRadioButton*> choices;
         for (const QString& text : {QStringLiteral("사용 안 함"), QStringLiteral("읽기")}) {
           auto* choice = new QRadioButton(text, &root);
           group->addButton(choice);
           layout->addWidget(choice);
           choices.append(choice);
         }
         choices.front()->setChecked(true);
         // A sequence for plain Down doesn't match Shift+Down, so the held modifier needs a case
         // of its own.
         auto* down = new QShortcut(QKeySequence(Qt::ShiftModifier | Qt::Key_Down), &root);
         QObject::connect(down, &QShortcut::activated, &root, [choices] { choices.back()->click(); });
       },
       {'k'}},
      {"k: a drop-down that an arrow key chooses through a shortcut of the window",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         QComboBox* box = drop(&root);
         layout->addWidget(box);
         auto* down = new QShortcut(QKeySequence(Qt::Key_Down), &root);
         QObject::connect(down, &QShortcut::activated, box, [box] {
           // Steps through the three items and wraps: 0, 1, 2, then (2 + 1) % 3 = 0.
           // setCurrentIndex doesn't emit activated, which is kept for a user's choice, so the
           // next line emits it by hand.
           box->setCurrentIndex((box->currentIndex() + 1) % box->count());
           emit box->activated(box->currentIndex());
         });
       },
       {'k'}},
      {"t: a control that keeps Tab",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         layout->addWidget(new TabKeeper(&root));
         layout->addWidget(new QPushButton(QStringLiteral("저장"), &root));
       },
       {'t'}},
      {"t: a control under a panel drawn over it",
       [](QWidget& root) {
         auto* button = new QPushButton(QStringLiteral("저장"), &root);
         button->setGeometry(10, 10, 120, 40);
         auto* cover = new QLabel(&root);
         // A label normally lets what is behind it show through. Filling its background makes it
         // hide the button, whose area from (10, 10) to (130, 50) lies wholly inside the cover's
         // 200 by 80.
         cover->setAutoFillBackground(true);
         cover->setGeometry(0, 0, 200, 80);
         cover->raise();
       },
       {'t'}},
      {"t: a control only partly in view when Tab reaches it",
       [](QWidget& root) {
         auto* strip = new QWidget(&root);
         // Children are clipped to the strip. The button starts at 8 and is 32 tall, so only 24 -
         // 8 = 16 pixels of its height can show.
         strip->setGeometry(10, 10, 300, 24);
         (new QPushButton(QStringLiteral("저장"), strip))->setGeometry(0, 8, 120, 32);
       },
       {'t'}},
      {"o: fields whose Tab skips a control and comes back to it from below",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         auto* middle = new QPushButton(QStringLiteral("중간"), &root);
         middle->setObjectName(QStringLiteral("middle"));
         // Built from the last target backwards, since each jumper needs its target at
         // construction. On screen the order is first, middle, last, yet Tab goes from first to
         // last and then up to middle.
         auto* last = new TabJumper(&root, middle);
         auto* first = new TabJumper(&root, last);
         layout->addWidget(new QPushButton(QStringLiteral("처음"), &root));
         layout->addWidget(first);
         layout->addWidget(middle);
         layout->addWidget(last);
       },
       {'o'}},
      {"p: a press that selects a field's whole text",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         // The text must not be empty, or selectAll would have nothing to select.
         auto* field = new QLineEdit(QStringLiteral("A&B %1 제목"), &root);
         layout->addWidget(field);
         auto* retry = new QPushButton(QStringLiteral("다시 시도"), &root);
         layout->addWidget(retry);
         QObject::connect(retry, &QPushButton::clicked, field, [field] {
           field->setFocus(Qt::OtherFocusReason);
           field->selectAll();
         });
       },
       {'p'}},
      {"t: a scroll area that shows all it holds and still stops Tab",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         auto* area = new QScrollArea(&root);
         // The content is fitted to the area, and one button needs far less than the window's
         // height, so there is nothing to scroll and no reason to stop here.
         area->setWidgetResizable(true);
         auto* column = new QWidget();
         (new QVBoxLayout(column))->addWidget(new QPushButton(QStringLiteral("저장"), column));
         area->setWidget(column);
         layout->addWidget(area);
         // A screen that makes its area a stop after it shows.
         QTimer::singleShot(0, area, [area] { area->setFocusPolicy(Qt::StrongFocus); });
       },
       {'t'}},
      {"t: a control that draws no focus",
       [](QWidget& root) { (new FlatButton(&root))->setGeometry(10, 10, 80, 32); },
       {'t'}},
  };
  return all;
}

TEST(InputAudit, EachCheckFiresOnItsFaultAndAFormOfEveryControlPasses) {
  // Switched off for the whole process, not just for one window, and switched on again after the
  // loop.
  app_motion::setAnimationsEnabled(false);
  for (const InputCase& c : inputCases()) {
    QWidget root;
    AppDesign::install(&root, AppDesign::theme(Brightness::Light));
    c.build(root);
    root.resize(400, 500);
    root.show();
    // Keyboard focus needs an active window. A failure here ends the whole test, not just this
    // case.
    ASSERT_TRUE(test_support::waitUntil([&] { return root.isActiveWindow(); })) << c.name;
    // Lets events left over from showing, and zero-delay timers such as the one that changes a
    // scroll area's focus policy, run before the audit looks.
    test_support::processEventsFor(std::chrono::milliseconds(10));
    QWidget* focused = QApplication::focusWidget();
    int controls = 0;
    const QList<InputFinding> found = auditInput(&root, &controls);
    // A set, so several findings of one kind count once: two of 't' still equal {'t'}, while a
    // stray 'w' gives {'t', 'w'} and fails.
    std::set<char> kinds;
    std::string seen;
    for (const InputFinding& finding : found) {
      kinds.insert(finding.kind);
      seen += std::string(1, finding.kind) + " " + finding.widgetClass.toStdString() + " " +
              finding.objectName.toStdString() + ": " + finding.detail.toStdString() + "\n";
    }
    EXPECT_EQ(kinds, c.kinds) << c.name << "\n" << seen;
    // Without this, a case that expects no findings would also pass if the audit had visited no
    // controls.
    EXPECT_GT(controls, 0) << c.name;
    // The screen is left as it was: open, its focus where it stood.
    EXPECT_TRUE(root.isVisible()) << c.name;
    // Compares pointers, so a case that started with no focused widget must also end with none.
    EXPECT_EQ(QApplication::focusWidget(), focused) << c.name;
  }
  AppDesign::install(nullptr, AppDesign::theme());
  app_motion::setAnimationsEnabled(true);
}

}  // namespace
