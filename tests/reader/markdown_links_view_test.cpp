#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/reader/markdown_document_view.h"
#include "app/ui/app_motion.h"
#include "hostile_texts.h"
#include "page_fixtures.h"
#include "test_support.h"

namespace {

using page_fixtures::document;

// A page in a scrolling pane, with a button after it for Tab to go on to.
class MarkdownLinks : public ::testing::Test {
 protected:
  MarkdownLinks() { app_motion::setAnimationsEnabled(false); }
  ~MarkdownLinks() override {
    AppDesign::install(nullptr, AppDesign::theme());
    app_motion::setAnimationsEnabled(true);
  }

  MarkdownDocumentView* show(const QString& text, int width = 1000, Brightness brightness = Brightness::Light) {
    SourceDocumentOptions picture;
    picture.path = "notes/pic.png";
    picture.mediaType = "image/png";
    archive_ = std::make_shared<EventArchive>(
        std::vector<ArchiveEvent>{},
        std::vector<SourceDocument>{document("doc", text, "notes/doc.md", "회의"),
                                    document("plan", "# 계획", "notes/plan.md", "계획"),
                                    SourceDocument(QString(), "pic", "sha-pic", "그림", picture)});
    window_ = std::make_unique<QWidget>();
    window_->resize(width, 600);
    AppDesign::install(window_.get(), AppDesign::theme(brightness));
    auto* outer = new QVBoxLayout(window_.get());
    auto* area = new QScrollArea(window_.get());
    area->setWidgetResizable(true);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* view = new MarkdownDocumentView(content);
    column->addWidget(view);
    after_ = new QPushButton(QStringLiteral("다음 칸"), content);
    column->addWidget(after_);
    column->addStretch(1);
    area->setWidget(content);
    outer->addWidget(area);
    opened_.clear();
    view->setOnOpenDocument([this](const DocumentTarget& target) { opened_.push_back(target); });
    window_->show();
    QApplication::setActiveWindow(window_.get());
    view->setInputs(page_fixtures::pageOf(archive_, 1, int(archive_->source("doc").lines().size())), std::nullopt, 1);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    view->flushPendingPasses();
    return view;
  }

  // The press targets of links that open, each laid line of a link once.
  static std::vector<int> openable(const MarkdownDocumentView* view) {
    std::vector<int> found;
    for (int i = 0; i < int(view->pageLayout().targets().size()); ++i) {
      if (view->pageLayout().targets()[i].target)
        found.push_back(i);
    }
    return found;
  }

  static void press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(to, &up);
  }

  static void mouse(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(to, &event);
  }

  std::shared_ptr<EventArchive> archive_;
  std::unique_ptr<QWidget> window_;
  QPushButton* after_ = nullptr;
  std::vector<DocumentTarget> opened_;
};

// How many pixels of a part of the page differ between two pictures of it.
int differing(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height() && y < b.height(); ++y) {
    for (int x = 0; x < a.width() && x < b.width(); ++x)
      count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return count;
}

// A link that opens is a compact text button: 2 px of room on either side of
// its label, and an overlay while the pointer is over it or presses it; a
// link that does not resolve is plain text and gets none. Both themes.
TEST_F(MarkdownLinks, AResolvedLinkIsACompactTextButton) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(brightness == Brightness::Light ? "light" : "dark");
    MarkdownDocumentView* bare = show(QStringLiteral("계획"), 1000, brightness);
    qreal label = 0;
    for (const MarkdownPageItem& item : bare->pageLayout().items()) {
      if (item.kind == MarkdownPageItem::Kind::text)
        label = item.rect.width();
    }
    ASSERT_GT(label, 0);
    MarkdownDocumentView* view = show(QStringLiteral("앞 글 [[plan|계획]] 뒤 글 [[없는 문서]] 끝"), 1000, brightness);
    const std::vector<int> links = openable(view);
    ASSERT_EQ(links.size(), 1u);
    const QRectF box = view->pageLayout().targets()[links[0]].rect;
    EXPECT_NEAR(box.width(), label + 4, 0.6);

    const QRect shown = box.toAlignedRect().adjusted(-1, -1, 1, 1);
    const QPointF away(view->width() - 4, view->height() - 4);
    mouse(view, QEvent::MouseMove, away, Qt::NoButton);
    const QImage rest = view->grab(shown).toImage();
    mouse(view, QEvent::MouseMove, box.center(), Qt::NoButton);
    EXPECT_GT(differing(rest, view->grab(shown).toImage()), box.width() * box.height() / 2) << "hovered";
    mouse(view, QEvent::MouseMove, away, Qt::NoButton);
    EXPECT_EQ(differing(rest, view->grab(shown).toImage()), 0) << "the pointer went away";
    mouse(view, QEvent::MouseButtonPress, box.center(), Qt::LeftButton);
    mouse(view, QEvent::MouseMove, away, Qt::LeftButton);
    EXPECT_GT(differing(rest, view->grab(shown).toImage()), box.width() * box.height() / 2) << "pressed";
    mouse(view, QEvent::MouseButtonRelease, away, Qt::NoButton);
    EXPECT_EQ(differing(rest, view->grab(shown).toImage()), 0) << "released elsewhere";
    EXPECT_TRUE(opened_.empty());

    // The unresolved link's text, under the pointer, stays as it is.
    QRectF missing;
    for (const MarkdownPageTarget& target : view->pageLayout().targets()) {
      if (!target.target)
        missing = target.rect;
    }
    ASSERT_FALSE(missing.isEmpty());
    const QImage plain = view->grab(missing.toAlignedRect()).toImage();
    mouse(view, QEvent::MouseMove, missing.center(), Qt::NoButton);
    EXPECT_EQ(differing(plain, view->grab(missing.toAlignedRect()).toImage()), 0);
  }
}

// A link laid over several lines is one stop for Tab and Shift+Tab, opens
// once on Enter, and its focus shows on every line it takes; the text around
// it may hold anything.
TEST_F(MarkdownLinks, AWrappedLinkIsOneStop) {
  for (const hostile_texts::Case& around : hostile_texts::oneLineCases()) {
    if (around.text.size() > 1000)
      continue;
    SCOPED_TRACE(around.name);
    MarkdownDocumentView* view =
        show(around.text + QStringLiteral(" [[plan|%1]] ").arg(QString(60, u'가')) + around.text, 300);
    ASSERT_GT(openable(view).size(), 1u) << "the link does not wrap";
    view->setFocus(Qt::TabFocusReason);
    int stops = 0;
    for (int guard = 0; guard < 8 && QApplication::focusWidget() == view; ++guard) {
      press(view, Qt::Key_Tab);
      if (QApplication::focusWidget() != view)
        break;
      ++stops;
      opened_.clear();
      press(view, Qt::Key_Return);
      EXPECT_EQ(opened_.size(), 1u);
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(QApplication::focusWidget(), after_);
    press(after_, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), view);
    test_support::processEventsFor(std::chrono::milliseconds(10));
    // Every line of the link shows the ring: beside it, halfway down, the
    // page differs from the page without the focus on one side or the other
    // (a line that starts at the page's edge has its ring cut there).
    const QImage focused = view->grab().toImage();
    after_->setFocus(Qt::TabFocusReason);
    const QImage unfocused = view->grab().toImage();
    for (const int part : openable(view)) {
      const QRectF line = view->pageLayout().targets()[part].rect;
      const int middle = int(line.center().y());
      int ringed = 0;
      for (const QRect side :
           {QRect(int(line.left()) - 3, middle - 2, 2, 4), QRect(int(line.right()) + 1, middle - 2, 2, 4)})
        ringed += differing(focused.copy(side), unfocused.copy(side));
      EXPECT_GT(ringed, 0) << part;
    }
  }
}

// Assistive technology finds each link that opens by its label, and each
// picture that opens by its text, as one node with a press action that opens
// it; text that does not resolve is no control. A wrapped link is one node.
TEST_F(MarkdownLinks, LinksAndPicturesReachAssistiveTechnology) {
  MarkdownDocumentView* view =
      show(QStringLiteral("앞 글 [[plan|계획 문서]] 뒤 [[없는 문서]]\n![그림 설명](pic.png)\n끝 [[plan|%1]]")
               .arg(QString(60, u'가')),
           300);
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(page, nullptr);
  // Each control stands in the block that shows it, in reading order.
  std::vector<QAccessibleInterface*> controls;
  for (int i = 0; i < page->childCount(); ++i) {
    QAccessibleInterface* block = page->child(i);
    for (int j = 0; block != nullptr && j < block->childCount(); ++j) {
      QAccessibleInterface* child = block->child(j);
      if (child != nullptr && (child->role() == QAccessible::Link || child->role() == QAccessible::Button))
        controls.push_back(child);
    }
  }
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0]->role(), QAccessible::Link);
  EXPECT_EQ(controls[0]->text(QAccessible::Name), "계획 문서");
  EXPECT_EQ(controls[1]->role(), QAccessible::Button);
  EXPECT_EQ(controls[1]->text(QAccessible::Name), "그림 설명");
  EXPECT_EQ(controls[2]->text(QAccessible::Name), QString(60, u'가'));
  for (QAccessibleInterface* control : controls) {
    ASSERT_NE(control->parent(), nullptr);
    EXPECT_GE(control->parent()->indexOfChild(control), 0);
    EXPECT_EQ(control->parent()->parent(), page);
    EXPECT_TRUE(control->state().focusable);
    EXPECT_FALSE(control->rect().isEmpty());
    QAccessibleActionInterface* actions = control->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    opened_.clear();
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened_.size(), 1u);
  }
  EXPECT_EQ(opened_.front().source, "plan");
  // The one focused shows as focused.
  view->setFocus(Qt::TabFocusReason);
  press(view, Qt::Key_Tab);
  EXPECT_TRUE(controls[0]->state().focused);
  EXPECT_FALSE(controls[1]->state().focused);
}

}  // namespace
