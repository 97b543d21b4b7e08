#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/document_tabs.h"
#include "app/ui/document_tabs_model.h"
#include "app/ui/focus_ring.h"
#include "hostile_texts.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

std::vector<WorkspaceTabItem> tabsNamed(std::initializer_list<const char*> keys) {
  std::vector<WorkspaceTabItem> items;
  for (const char* key : keys) {
    items.push_back({QString::fromUtf8(key), QStringLiteral("문서 ") + key, QIcon()});
  }
  return items;
}

std::vector<QString> keysOf(const std::vector<WorkspaceTabItem>& items) {
  std::vector<QString> keys;
  for (const auto& item : items)
    keys.push_back(item.key);
  return keys;
}

// The owner of the list, as the workspace is: it carries out reorders and hands
// the new list back to the model.
struct Owner {
  std::vector<WorkspaceTabItem> items;
  std::optional<QString> active;
  std::vector<std::pair<QString, int>> reorders;
  std::vector<QString> selected;
  std::vector<QString> closed;

  DocumentTabsModel::Callbacks callbacks(std::function<void()> rebuild) {
    DocumentTabsModel::Callbacks c;
    c.onSelect = [this](const QString& key) { selected.push_back(key); };
    c.onClose = [this](const QString& key) { closed.push_back(key); };
    c.onReorder = [this, rebuild](const QString& key, int index) {
      reorders.emplace_back(key, index);
      auto found = std::find_if(items.begin(), items.end(), [&](const WorkspaceTabItem& i) { return i.key == key; });
      WorkspaceTabItem moved = *found;
      items.erase(found);
      items.insert(items.begin() + index, moved);
      rebuild();
    };
    return c;
  }
};

class DocumentTabsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.items = tabsNamed({"a", "b", "c", "d"});
    model_.setCallbacks(owner_.callbacks([this] { model_.setItems(owner_.items, owner_.active); }));
    model_.setItems(owner_.items, std::nullopt);
    model_.setAvailableWidth(1000);
  }

  Owner owner_;
  DocumentTabsModel model_;
};

TEST_F(DocumentTabsModelTest, TabWidthFollowsTheOfferedWidth) {
  DocumentTabsModel fresh;
  EXPECT_EQ(fresh.tabWidth(), 205);  // before the first layout
  const struct {
    double width;
    double tab;
    double step;
  } cases[] = {{519, 132, 136}, {520, 205, 209}, {0, 132, 136}, {2000, 205, 209}};
  for (const auto& c : cases) {
    model_.setAvailableWidth(c.width);
    EXPECT_EQ(model_.tabWidth(), c.tab) << c.width;
    EXPECT_EQ(model_.tabStep(), c.step) << c.width;
  }
}

TEST_F(DocumentTabsModelTest, DraggingReordersSlotBySlot) {
  model_.beginDrag(QStringLiteral("b"));
  model_.dragBy(104);
  EXPECT_TRUE(owner_.reorders.empty());
  EXPECT_EQ(model_.dragOffset(), 104);
  model_.dragBy(1);  // 105 / 209 rounds to one slot
  ASSERT_EQ(owner_.reorders.size(), 1u);
  EXPECT_EQ(owner_.reorders[0], std::make_pair(QStringLiteral("b"), 2));
  EXPECT_EQ(keysOf(owner_.items), (std::vector<QString>{"a", "c", "b", "d"}));
  // The dragged tab keeps following the pointer from its new slot.
  EXPECT_EQ(model_.offsetFor(QStringLiteral("b")), 105 - 209);
  // The passed-over tab slides from its old slot.
  EXPECT_EQ(model_.slideOffsets().at(QStringLiteral("c")), 209);
  EXPECT_FALSE(model_.slideOffsets().count(QStringLiteral("b")));

  model_.dragBy(-105);
  ASSERT_EQ(owner_.reorders.size(), 2u);
  EXPECT_EQ(owner_.reorders[1], std::make_pair(QStringLiteral("b"), 1));
  EXPECT_EQ(keysOf(owner_.items), (std::vector<QString>{"a", "b", "c", "d"}));
  EXPECT_EQ(model_.dragOffset(), 0);

  // A drop never reports: the order went over slot by slot.
  model_.settleDrag();
  model_.settleDrag();
  EXPECT_EQ(owner_.reorders.size(), 2u);
  EXPECT_FALSE(model_.draggingKey().has_value());
}

TEST_F(DocumentTabsModelTest, EdgeTabsStayInsideTheStrip) {
  model_.beginDrag(QStringLiteral("a"));
  model_.dragBy(-300);
  EXPECT_EQ(model_.dragOffset(), 0);
  model_.settleDrag();
  model_.beginDrag(QStringLiteral("d"));
  model_.dragBy(500);
  EXPECT_EQ(model_.dragOffset(), 0);
  model_.settleDrag();
  // Far to the right: the first tab goes to the last slot, never beyond.
  model_.beginDrag(QStringLiteral("a"));
  model_.dragBy(5000);
  EXPECT_EQ(owner_.reorders.back(), std::make_pair(QStringLiteral("a"), 3));
  EXPECT_EQ(model_.dragOffset(), 0);
  model_.settleDrag();
  ASSERT_EQ(owner_.reorders.size(), 1u);
}

TEST_F(DocumentTabsModelTest, ADropGlidesHomeOnlyWhenAPixelOrMoreAway) {
  model_.beginDrag(QStringLiteral("c"));
  model_.dragBy(0.5);
  model_.settleDrag();
  EXPECT_TRUE(model_.slideOffsets().empty());
  EXPECT_EQ(model_.slide(), 1.0);

  model_.beginDrag(QStringLiteral("c"));
  model_.dragBy(30);
  model_.settleDrag();
  EXPECT_EQ(model_.slideOffsets().at(QStringLiteral("c")), 30);
  EXPECT_EQ(model_.slide(), 0.0);
  EXPECT_EQ(model_.offsetFor(QStringLiteral("c")), 30);
  model_.setSlide(0.5);
  EXPECT_NEAR(model_.offsetFor(QStringLiteral("c")), 30 * 0.125, 1e-9);  // ease-out
  model_.setSlide(1.0);
  EXPECT_EQ(model_.offsetFor(QStringLiteral("c")), 0);
}

TEST_F(DocumentTabsModelTest, AClosedTabMakesTheFollowingTabsSlideLeft) {
  model_.setItems(tabsNamed({"a", "c", "d", "e"}), std::nullopt);
  EXPECT_EQ(model_.slideOffsets(), (std::map<QString, double>{{QStringLiteral("c"), 209}, {QStringLiteral("d"), 209}}));
  EXPECT_EQ(model_.slide(), 0.0);

  // An unchanged order starts no slide; a tab added at the end has no offset.
  model_.setSlide(1.0);
  model_.setItems(tabsNamed({"a", "c", "d", "e", "f"}), std::nullopt);
  EXPECT_TRUE(model_.slideOffsets().empty());
  EXPECT_EQ(model_.offsetFor(QStringLiteral("f")), 0);
}

TEST_F(DocumentTabsModelTest, ReducedMotionMovesWithoutSliding) {
  app_motion::setAnimationsEnabled(false);
  model_.setItems(tabsNamed({"b", "a", "c", "d"}), std::nullopt);
  EXPECT_EQ(model_.slide(), 1.0);
  EXPECT_EQ(model_.offsetFor(QStringLiteral("a")), 0);
  app_motion::setAnimationsEnabled(true);
}

TEST_F(DocumentTabsModelTest, RevealsTheActiveTab) {
  // Tabs 209 apart, 205 wide; 400 pixels visible out of 836 - 4. The row runs
  // on to 400 + 3 * 209, so the furthest scroll starts at the fourth tab.
  model_.setItems(owner_.items, std::nullopt);
  EXPECT_EQ(model_.rowWidth(900), 4 * 209 - 4);
  EXPECT_EQ(model_.rowWidth(400), 400 + 3 * 209);
  const double max = model_.rowWidth(400) - 400;
  const struct {
    const char* name;
    std::optional<QString> active;
    double offset;
    std::optional<double> target;
  } cases[] = {
      {"left of view", QStringLiteral("b"), 300, 209},
      // At the start of the first tab wholly in view, not mid-tab.
      {"right of view", QStringLiteral("d"), 0, 3 * 209},
      {"right of view, one tab on", QStringLiteral("c"), 0, 2 * 209},
      {"visible", QStringLiteral("b"), 209, std::nullopt},
      // The strip never starts inside a tab, where only its close button shows.
      {"visible, the first tab cut", QStringLiteral("b"), 100, 209},
      {"visible, cut after a narrower step", QStringLiteral("c"), 2 * 136, 2 * 209},
      {"under a pixel", QStringLiteral("b"), 209.5, std::nullopt},
      {"no active tab", std::nullopt, 300, std::nullopt},
      {"unknown key", QStringLiteral("zz"), 300, std::nullopt},
  };
  for (const auto& c : cases) {
    model_.setItems(owner_.items, c.active);
    EXPECT_EQ(model_.revealTarget(c.offset, 400, max), c.target) << c.name;
  }
}

TEST_F(DocumentTabsModelTest, AsksForARevealWhenOrderActiveOrWidthChange) {
  int reveals = 0;
  QObject::connect(&model_, &DocumentTabsModel::revealRequested, [&] { ++reveals; });
  model_.setItems(owner_.items, std::nullopt);
  EXPECT_EQ(reveals, 0);
  model_.setItems(owner_.items, QStringLiteral("a"));
  EXPECT_EQ(reveals, 1);
  model_.setItems(tabsNamed({"b", "a", "c", "d"}), QStringLiteral("a"));
  EXPECT_EQ(reveals, 2);
  model_.setAvailableWidth(1000);
  EXPECT_EQ(reveals, 2);
  model_.setAvailableWidth(700);
  EXPECT_EQ(reveals, 3);
}

class DocumentTabsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_motion::setAnimationsEnabled(false);
    // As the app's theme does: the keyboard's focus is told from any other.
    focus_ring::install();
    strip_ =
        std::make_unique<DocumentTabs>(owner_.callbacks([this] { strip_->setItems(owner_.items, owner_.active); }));
    strip_->resize(1000, 46);
    strip_->show();
  }
  void TearDown() override {
    strip_.reset();
    app_motion::setAnimationsEnabled(true);
  }

  void show(std::initializer_list<const char*> keys, std::optional<QString> active) {
    owner_.items = tabsNamed(keys);
    owner_.active = std::move(active);
    strip_->setItems(owner_.items, owner_.active);
  }

  template <typename T = QWidget>
  T* find(const QString& key) {
    return strip_->findChild<T*>(key);
  }

  Owner owner_;
  std::unique_ptr<DocumentTabs> strip_;
};

TEST_F(DocumentTabsViewTest, AnEmptyStripHasNoSize) {
  EXPECT_EQ(strip_->objectName(), QStringLiteral("document-tabs"));
  EXPECT_EQ(strip_->height(), 0);
  EXPECT_EQ(strip_->sizeHint(), QSize(0, 0));
  show({"a"}, QStringLiteral("a"));
  EXPECT_EQ(strip_->height(), 46);
  // A single tab has no gap after it.
  EXPECT_EQ(strip_->findChild<QWidget*>(QStringLiteral("document-tabs-row"))->width(), 205);
  show({}, std::nullopt);
  EXPECT_EQ(strip_->height(), 0);
  EXPECT_EQ(strip_->sizeHint(), QSize(0, 0));
}

TEST_F(DocumentTabsViewTest, TabsHaveTheirKeysAndReportPresses) {
  show({"a", "b", "c"}, QStringLiteral("b"));
  for (const char* key : {"a", "b", "c"}) {
    const QString k = QString::fromUtf8(key);
    auto* main = find<QAbstractButton>(QStringLiteral("document-tab-") + k);
    auto* close = find<QAbstractButton>(QStringLiteral("close-document-tab-") + k);
    ASSERT_NE(main, nullptr) << key;
    ASSERT_NE(close, nullptr) << key;
    EXPECT_EQ(test_support::shownToolTip(main), QStringLiteral("문서 ") + k);
    EXPECT_EQ(test_support::shownToolTip(close), QStringLiteral("문서 ") + k + QStringLiteral(" 닫기"));
    EXPECT_EQ(close->size(), QSize(30, 30));
    EXPECT_EQ(strip_->tab(k)->width(), 205);
    EXPECT_EQ(strip_->tab(k)->selected(), k == QStringLiteral("b"));
  }
  EXPECT_EQ(strip_->tab(QStringLiteral("c"))->x(), 2 * 209);

  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("document-tab-b")), Qt::LeftButton);
  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("close-document-tab-c")), Qt::LeftButton);
  EXPECT_EQ(owner_.selected, std::vector<QString>{QStringLiteral("b")});
  EXPECT_EQ(owner_.closed, std::vector<QString>{QStringLiteral("c")});
  // The strip leaves the list to its owner.
  EXPECT_NE(strip_->tab(QStringLiteral("c")), nullptr);

  show({"a", "b"}, QStringLiteral("b"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("document-tab-c")) == nullptr; }));
}

TEST_F(DocumentTabsViewTest, TitlesThatLookLikeHtmlShowAsTheyStand) {
  const QString titles[] = {
      QStringLiteral("<h1>x</h1><a href=\"https://example.invalid\">링크</a>"),
      QStringLiteral("<b>굵게</b> & <i>기울임</i>"),
      QStringLiteral("a < b  그리고   c > d"),
  };
  for (const QString& title : titles) {
    SCOPED_TRACE(title.toStdString());
    owner_.items = {{QStringLiteral("t"), title, QIcon()}};
    owner_.active = QStringLiteral("t");
    strip_->setItems(owner_.items, owner_.active);
    auto* main = find<QAbstractButton>(QStringLiteral("document-tab-t"));
    auto* close = find<QAbstractButton>(QStringLiteral("close-document-tab-t"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(test_support::shownToolTip(main), title);
    EXPECT_EQ(test_support::shownToolTip(close), title + QStringLiteral(" 닫기"));
    EXPECT_EQ(close->accessibleName(), title + QStringLiteral(" 닫기"));
  }
}

TEST_F(DocumentTabsViewTest, ADragAlongTheStripReordersWithoutSelecting) {
  show({"a", "b", "c"}, QStringLiteral("a"));
  QPointer<QAbstractButton> button = find<QAbstractButton>(QStringLiteral("document-tab-a"));
  QPointer<DocumentTab> tab = strip_->tab(QStringLiteral("a"));
  const QPoint start(60, 20);
  QTest::mousePress(button, Qt::LeftButton, {}, start);
  const QPointF globalStart = button->mapToGlobal(QPointF(start));
  for (int dx : {10, 60, 120}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(dx, 0), globalStart + QPointF(dx, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
  }
  ASSERT_EQ(owner_.reorders.size(), 1u);
  EXPECT_EQ(owner_.reorders[0], std::make_pair(QStringLiteral("a"), 1));
  // The same widget carries on with the drag from its new slot.
  ASSERT_FALSE(tab.isNull());
  EXPECT_EQ(strip_->tab(QStringLiteral("a")), tab.data());
  EXPECT_EQ(tab->x(), 209 + (120 - 209));
  QTest::mouseRelease(button, Qt::LeftButton, {}, start + QPoint(120, 0));
  EXPECT_TRUE(owner_.selected.empty());
  EXPECT_EQ(tab->x(), 209);
}

TEST_F(DocumentTabsViewTest, ClosingTheDraggedTabEndsTheDrag) {
  show({"a", "b", "c"}, QStringLiteral("a"));
  strip_->model().beginDrag(QStringLiteral("b"));
  strip_->model().dragBy(40);
  show({"a", "c"}, QStringLiteral("a"));
  EXPECT_FALSE(strip_->model().draggingKey().has_value());
  EXPECT_EQ(strip_->tab(QStringLiteral("c"))->x(), 209);
}

TEST_F(DocumentTabsViewTest, SelectingAHiddenTabScrollsItIntoView) {
  strip_->resize(500, 46);  // 468 offered: narrow tabs, 136 apart
  show({"a", "b", "c", "d", "e", "f"}, QStringLiteral("a"));
  QScrollBar* bar = strip_->scrollArea()->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  // The window's activation hands the focus to its first tab, and a focused
  // tab is kept in view: the focus leaves, so that selection alone decides.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == strip_.get(); }));
  if (QWidget* focused = QApplication::focusWidget()) {
    focused->clearFocus();
  }
  show({"a", "b", "c", "d", "e", "f"}, QStringLiteral("f"));
  // 468 visible: the strip stops with "d" whole at its start, not with the
  // close button of a cut "c"; "f" is in view.
  ASSERT_EQ(strip_->scrollArea()->viewport()->width(), 468);
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 3 * 136; }));
  EXPECT_LE(5 * 136 + 132, bar->value() + 468);
  show({"a", "b", "c", "d", "e", "f"}, QStringLiteral("b"));
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 136; }));
}

// The strip has no scroll bar: what overflows comes into view by the wheel,
// either wheel turning it sideways, as well as by selection and the keyboard.
TEST_F(DocumentTabsViewTest, TheWheelTurnsAnOverflowingStripSideways) {
  strip_->resize(500, 46);
  show({"a", "b", "c", "d", "e", "f"}, QStringLiteral("a"));
  QScrollBar* bar = strip_->scrollArea()->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  EXPECT_EQ(strip_->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QWidget* viewport = strip_->scrollArea()->viewport();
  const auto turn = [&](QPoint delta) {
    const QPointF at(20, 20);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(viewport, &wheel);
  };
  bar->setValue(0);
  turn(QPoint(0, -120));
  EXPECT_GT(bar->value(), 0);
  const int turned = bar->value();
  turn(QPoint(-120, 0));
  EXPECT_GT(bar->value(), turned);
  turn(QPoint(0, 240));
  turn(QPoint(0, 240));
  EXPECT_EQ(bar->value(), 0);
}

// A tab the keyboard reaches, from outside the strip or along it, comes into
// view whole; once the focus leaves the strip, it rests at a tab's start (the
// active tab in view), never on a cut tab's lone close button.
TEST_F(DocumentTabsViewTest, TheKeyboardsTabComesIntoViewAndTheStripRestsAtATabsStart) {
  QWidget window;
  auto* before = new QPushButton(QStringLiteral("앞"), &window);
  strip_->setParent(&window);
  // The fixture owns the strip: it leaves the window before the window goes.
  const std::shared_ptr<void> giveBack(nullptr, [this](void*) { strip_->setParent(nullptr); });
  strip_->setGeometry(0, 40, 500, 46);  // 468 offered: narrow tabs, 136 apart
  auto* after = new QPushButton(QStringLiteral("뒤"), &window);
  after->move(0, 100);
  window.resize(520, 160);
  strip_->show();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  show({"a", "b", "c", "d", "e", "f"}, QStringLiteral("a"));
  QScrollBar* bar = strip_->scrollArea()->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  QWidget::setTabOrder(before, find(QStringLiteral("document-tab-a")));
  QWidget::setTabOrder(find(QStringLiteral("close-document-tab-f")), after);
  const auto wholeInView = [&](const char* key) {
    QWidget* tab = find(QString::fromLatin1(key));
    const int left = tab->mapTo(strip_->scrollArea()->widget(), QPoint()).x();
    return left >= bar->value() && left + tab->width() <= bar->value() + strip_->scrollArea()->viewport()->width();
  };
  // Shift+Tab from below lands on the last tab's close button.
  after->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), find(QStringLiteral("close-document-tab-f")));
  EXPECT_TRUE(waitUntil([&] { return wholeInView("f"); })) << bar->value();
  // Along the strip, each tab reached comes whole into view.
  for (const char* key : {"e", "d", "c", "b", "a"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(waitUntil([&] { return wholeInView(key); })) << key << " at " << bar->value();
  }
  // Forward to the middle, then out of the strip by the mouse's way: the
  // strip settles at a tab's start with the active tab in view.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  after->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(waitUntil([&] {
    return wholeInView("a") && (bar->value() % 136 == 0 || bar->value() == bar->maximum());
  })) << bar->value();
}

// Tab walks the tabs as the strip shows them, straight from the control before
// the strip to the one after it: after a reorder and with a tab opened after the
// rest of the window was built, and with no stop on the scroll area itself.
TEST_F(DocumentTabsViewTest, TheKeyboardWalksTheTabsInTheirShownOrder) {
  QWidget window;
  auto* before = new QPushButton(QStringLiteral("앞"), &window);
  strip_->setParent(&window);
  const std::shared_ptr<void> giveBack(nullptr, [this](void*) { strip_->setParent(nullptr); });
  strip_->setGeometry(0, 40, 1200, 46);
  show({"a", "b", "c"}, QStringLiteral("a"));
  auto* after = new QPushButton(QStringLiteral("뒤"), &window);
  after->move(0, 100);
  window.resize(1220, 160);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  show({"c", "a", "b"}, QStringLiteral("a"));
  show({"c", "x", "a", "b"}, QStringLiteral("x"));

  std::vector<QWidget*> expected{before};
  for (const char* key : {"c", "x", "a", "b"}) {
    expected.push_back(find(QStringLiteral("document-tab-") + QString::fromLatin1(key)));
    expected.push_back(find(QStringLiteral("close-document-tab-") + QString::fromLatin1(key)));
  }
  expected.push_back(after);
  before->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }));
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), expected[i])
        << "stop " << i << ": " << QApplication::focusWidget()->objectName().toStdString();
  }
  for (std::size_t i = expected.size() - 1; i-- > 0;) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), expected[i])
        << "stop " << i << ": " << QApplication::focusWidget()->objectName().toStdString();
  }
}

// A screen reader lands on a tab's select button: it hears a page tab of the
// strip, selected while its document is the active one, and no word of
// another language; its press action selects the tab.
TEST_F(DocumentTabsViewTest, AssistiveTechnologyHearsWhichTabIsSelected) {
  const auto hears = [&](const char* active) {
    for (const char* key : {"a", "b", "c"}) {
      SCOPED_TRACE(std::string(key) + " with " + active + " active");
      const QString k = QString::fromLatin1(key);
      auto* main = find(QStringLiteral("document-tab-") + k);
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(main);
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(face->role(), QAccessible::PageTab);
      EXPECT_TRUE(face->state().selectable);
      EXPECT_EQ(bool(face->state().selected), k == QString::fromLatin1(active));
      EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("문서 ") + k);
      for (QWidget* part : {static_cast<QWidget*>(strip_->tab(k)), main}) {
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(part)
                         ->text(QAccessible::Description)
                         .contains(QLatin1String("selected"), Qt::CaseInsensitive));
      }
    }
  };
  show({"a", "b", "c"}, QStringLiteral("b"));
  hears("b");
  show({"a", "b", "c"}, QStringLiteral("c"));
  hears("c");
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(find(QStringLiteral("document-tab-a")));
  ASSERT_NE(face->actionInterface(), nullptr);
  ASSERT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(owner_.selected, std::vector<QString>{QStringLiteral("a")});
}

// A vault's title may hold line breaks of any kind: the tab draws it on its one
// line as if each were a space, in either theme, while its tooltip and the name
// a screen reader hears keep it as it stands.
TEST_F(DocumentTabsViewTest, ATitleWithLineBreaksIsDrawnOnOneLine) {
  strip_->resize(700, 46);
  std::vector<hostile_texts::Case> titles;
  for (const auto& c : hostile_texts::cases()) {
    if (c.text.size() < 1000) {
      titles.push_back(c);
    }
  }
  titles.push_back({"screen text", hostile_texts::screenText()});
  titles.push_back({"next line and form feed", QStringLiteral("첫 줄\u0085둘째\f셋째\v넷째")});
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(strip_.get(), AppDesign::theme(brightness));
    for (const auto& [name, title] : titles) {
      SCOPED_TRACE(std::string(name) + (brightness == Brightness::Dark ? " dark" : " light"));
      QString spaced = title;
      spaced.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
      for (const QChar breakChar :
           {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029), QChar(0x0085), QChar(u'\f'), QChar(u'\v')}) {
        spaced.replace(breakChar, QLatin1Char(' '));
      }
      owner_.items = {{QStringLiteral("t"), title, QIcon()}, {QStringLiteral("s"), spaced, QIcon()}};
      strip_->setItems(owner_.items, std::nullopt);
      auto* drawn = find(QStringLiteral("document-tab-t"));
      auto* asSpaces = find(QStringLiteral("document-tab-s"));
      EXPECT_EQ(drawn->grab().toImage(), asSpaces->grab().toImage());
      EXPECT_EQ(test_support::shownToolTip(drawn), title);
      EXPECT_EQ(drawn->accessibleName(), title);
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The focus look follows the keyboard: a tab button that took the focus from a
// click or from its window's activation looks as it did without it, one that
// Tab reached shows it, in either theme.
TEST_F(DocumentTabsViewTest, OnlyTheKeyboardsFocusShowsOnATab) {
  QWidget window;
  auto* before = new QPushButton(QStringLiteral("앞"), &window);
  strip_->setParent(&window);
  const std::shared_ptr<void> giveBack(nullptr, [this](void*) { strip_->setParent(nullptr); });
  strip_->setGeometry(0, 40, 700, 46);
  window.resize(700, 100);
  show({"a", "b"}, QStringLiteral("b"));
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(&window, AppDesign::theme(brightness));
    for (const char* key : {"document-tab-a", "close-document-tab-a", "document-tab-b"}) {
      SCOPED_TRACE(std::string(key) + (brightness == Brightness::Dark ? " dark" : " light"));
      auto* button = find(QString::fromLatin1(key));
      before->setFocus(Qt::OtherFocusReason);
      const QImage plain = button->grab().toImage();
      for (const Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
        before->setFocus(Qt::OtherFocusReason);
        button->setFocus(reason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_EQ(button->grab().toImage(), plain) << "focus reason " << reason;
      }
      // Reached by the keyboard's Tab from the control before it.
      QWidget::setTabOrder(before, button);
      before->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(before, Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), button);
      EXPECT_NE(button->grab().toImage(), plain);
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The active tab handed in before the strip was ever laid out (a window built
// with its tabs, then shown and activated, which hands the focus to the first
// tab), or while the strip was hidden under another page, comes into view once
// the strip shows at its width.
TEST_F(DocumentTabsViewTest, AnActiveTabHandedInBeforeTheFirstLayoutComesIntoView) {
  std::vector<WorkspaceTabItem> twelve;
  for (char key = 'a'; key <= 'l'; ++key) {
    twelve.push_back({QString(QLatin1Char(key)), QStringLiteral("문서 ") + QLatin1Char(key), QIcon()});
  }
  for (const bool hiddenMeanwhile : {false, true}) {
    for (const int width : {960, 700}) {
      SCOPED_TRACE(std::to_string(width) + (hiddenMeanwhile ? " hidden meanwhile" : " before the first show"));
      QWidget window;
      auto* strip = new DocumentTabs({}, &window);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(strip);
      column->addStretch(1);
      window.resize(width, 200);
      if (hiddenMeanwhile) {
        strip->setItems({twelve.front()}, QStringLiteral("a"));
        window.show();
        strip->hide();
        strip->setItems(twelve, QStringLiteral("l"));
        test_support::processEventsFor(std::chrono::milliseconds(20));
        strip->show();
      } else {
        strip->setItems(twelve, QStringLiteral("l"));
        window.show();
      }
      QApplication::setActiveWindow(&window);
      QScrollBar* bar = strip->scrollArea()->horizontalScrollBar();
      const auto lastInView = [&] {
        const int viewport = strip->scrollArea()->viewport()->width();
        const QRect last = strip->tab(QStringLiteral("l"))->geometry();
        return viewport > 0 && bar->value() <= last.left() && last.right() < bar->value() + viewport;
      };
      EXPECT_TRUE(waitUntil(lastInView)) << "scrolled " << bar->value() << " of " << bar->maximum();
    }
  }
}

}  // namespace
