/*
 * Exposes a laid-out Markdown page to assistive technology as a tree in which the view holds
 * blocks, and blocks hold texts, task boxes and links. A node stores only positions in the view's
 * current layout and reads the layout afresh on each query, so it has to check itself after the
 * page changes. Nodes are created and cached in one place, which keeps pointer comparison
 * meaningful while they stay valid. The factory has to be installed before Qt first asks for a
 * view's interface; focus changes are then announced on the same cached nodes.
 */
#include "app/reader/markdown_page_accessible.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "app/reader/markdown_document_view.h"

namespace {

using markdown_blocks::MarkdownBlockKind;

// The first part of a link laid out over several lines.
int firstPart(const MarkdownPageLayout& page, int target) {
  // An index outside the targets, such as -1, comes back unchanged. With targets 5 and 6 marked as
  // continued, 6 walks back to 4.
  while (target > 0 && target < int(page.targets().size()) && page.targets()[target].continued)
    --target;
  return target;
}

// What a node of a page stands for: a block, or a part of one (a text item,
// a task box, a link).
enum class Part { block, text, box, link };

// Declared ahead because the nodes call it to reach their parent and children, while its body
// constructs those nodes.
QAccessibleInterface* node(MarkdownDocumentView* view, int block, Part part, int index);

// The parts of a block in reading order: a list's marker and task box before
// its text, each text followed by the links in it that open; an image's link
// last.
std::vector<std::pair<Part, int>> partsOf(const MarkdownDocumentView& view, int block) {
  // The list is rebuilt on every call and must come out in the same order for an unchanged layout,
  // since child positions are indexes into it.
  const MarkdownPageLayout& page = view.pageLayout();
  const std::vector<MarkdownPageItem>& items = page.items();
  std::vector<int> shown;
  for (int i = 0; i < int(items.size()); ++i) {
    const MarkdownPageItem& item = items[i];
    // Items whose text is missing or empty get no node.
    const bool text = item.kind == MarkdownPageItem::Kind::text && item.text && !item.text->text().isEmpty();
    if (item.block == block && (text || item.kind == MarkdownPageItem::Kind::checkBox))
      shown.push_back(i);
  }
  // A list row lays its text out before its marker and box.
  std::stable_partition(shown.begin(), shown.end(), [&](int i) { return !items[i].selectable; });
  // The number in each pair indexes the page's items for a text or box, but its targets for a
  // link.
  std::vector<std::pair<Part, int>> parts;
  const std::vector<MarkdownPageTarget>& targets = page.targets();
  for (const int i : shown) {
    if (items[i].kind == MarkdownPageItem::Kind::checkBox) {
      parts.emplace_back(Part::box, i);
      continue;
    }
    parts.emplace_back(Part::text, i);
    // Continued parts are skipped, so a link wrapped over three lines yields one node, under the
    // item where it starts.
    for (int t = 0; t < int(targets.size()); ++t) {
      if (targets[t].item == i && targets[t].target && !targets[t].continued)
        parts.emplace_back(Part::link, t);
    }
  }
  // Targets tied to no text item were not reached by the loop above; they are matched by block
  // instead.
  for (int t = 0; t < int(targets.size()); ++t) {
    if (targets[t].block == block && targets[t].item < 0 && targets[t].target)
      parts.emplace_back(Part::link, t);
  }
  return parts;
}

class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PartAccessible(MarkdownDocumentView* view, int block, Part part, int index)
      : view_(view), block_(block), part_(part), index_(index) {}

  // Being in range is not enough after a new layout: the same index may now belong to another
  // block or to another kind of item, so both are compared as well. A node whose position still
  // matches stays valid and reports the new content.
  bool isValid() const override {
    if (!view_ || block_ >= int(view_->pageLayout().blocks().size()))
      return false;
    const MarkdownPageLayout& page = view_->pageLayout();
    switch (part_) {
      case Part::block:
        return true;
      case Part::text:
        return index_ < int(page.items().size()) && page.items()[index_].block == block_ &&
               page.items()[index_].kind == MarkdownPageItem::Kind::text;
      case Part::box:
        return index_ < int(page.items().size()) && page.items()[index_].block == block_ &&
               page.items()[index_].kind == MarkdownPageItem::Kind::checkBox;
      case Part::link:
        return index_ < int(page.targets().size()) && page.targets()[index_].block == block_ &&
               page.targets()[index_].target.has_value();
    }
    return false;
  }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // A block's parent is the view's own interface, which Qt looks up or has the factory create.
  QAccessibleInterface* parent() const override {
    if (!view_)
      return nullptr;
    if (part_ != Part::block)
      return node(view_, block_, Part::block, -1);
    return QAccessible::queryAccessibleInterface(view_);
  }
  QAccessibleInterface* child(int index) const override {
    if (part_ != Part::block || !isValid())
      return nullptr;
    const std::vector<std::pair<Part, int>> parts = partsOf(*view_, block_);
    if (index < 0 || index >= int(parts.size()))
      return nullptr;
    return node(view_, block_, parts[index].first, parts[index].second);
  }
  int childCount() const override {
    return part_ == Part::block && isValid() ? int(partsOf(*view_, block_).size()) : 0;
  }
  // Comparing pointers works because asking twice for a valid node returns the same cached object.
  int indexOfChild(const QAccessibleInterface* other) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (child(i) == other)
        return i;
    }
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid())
      return {};
    const MarkdownPageLayout& page = view_->pageLayout();
    switch (part_) {
      case Part::block: {
        const auto [first, last] = page.blockSpan(block_);
        // A span of 3 to 5 reads "3–5행". Passing both numbers in one call fills both places in a
        // single pass.
        return QStringLiteral("%1–%2행").arg(QString::number(first), QString::number(last));
      }
      case Part::text:
        return page.items()[index_].text->text();
      case Part::box:
        return QStringLiteral("읽기 전용 할 일");
      case Part::link:
        return page.targets()[index_].label;
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid())
      return {};
    const MarkdownPageLayout& page = view_->pageLayout();
    QRectF local;
    switch (part_) {
      case Part::block:
        local = page.blockRect(block_);
        break;
      case Part::text:
      case Part::box: {
        const MarkdownPageItem& item = page.items()[index_];
        local = item.rect;
        // An item at x 300 in a strip whose left edge is 20, scrolled by 100, ends up at 220 in
        // the view.
        if (item.table >= 0) {
          // A table's cell lies in its strip, shifted by the strip's scroll.
          local.translate(page.tables()[item.table].viewport.topLeft() - QPointF(view_->tableOffset(item.table), 0));
        }
        break;
      }
      case Part::link:
        local = view_->targetRect(index_);
        break;
    }
    // The layout works in the view's coordinates, whereas accessibility rectangles are in screen
    // coordinates.
    return QRect(view_->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
  }
  QAccessible::Role role() const override {
    switch (part_) {
      case Part::block:
        return isValid() && view_->pageLayout().blocks()[block_].kind == MarkdownBlockKind::heading
                   ? QAccessible::Heading
                   : QAccessible::Grouping;
      case Part::text:
        return isValid() && view_->pageLayout().items()[index_].table >= 0 ? QAccessible::Cell
                                                                           : QAccessible::StaticText;
      case Part::box:
        return QAccessible::CheckBox;
      case Part::link:
        // A picture that opens is pressed as a button is.
        return isValid() && !view_->pageLayout().targets()[index_].isLink() ? QAccessible::Button : QAccessible::Link;
    }
    return QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid())
      return state;
    switch (part_) {
      case Part::block:
        break;
      case Part::text:
        state.readOnly = true;
        state.selectableText = true;
        break;
      case Part::box:
        state.readOnly = true;
        state.disabled = true;
        state.checkable = true;
        state.checked = view_->pageLayout().items()[index_].checked;
        break;
      case Part::link:
        state.linked = view_->pageLayout().targets()[index_].isLink();
        state.focusable = true;
        // Focus may rest on a later line of a wrapped link, but only its first part has a node, so
        // the focused target is mapped back before comparing.
        state.focused = view_->hasFocus() && firstPart(view_->pageLayout(), view_->focusedTarget()) == index_;
        break;
    }
    return state;
  }
  // The cast matters: with two base classes, the pointer returned as void must already point at
  // the action interface part of the object.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface && part_ == Part::link)
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // A link is pressed as a click or Enter opens it.
  QStringList actionNames() const override { return part_ == Part::link ? QStringList{pressAction()} : QStringList(); }
  // Validity is checked again here because the layout may have changed since the client obtained
  // the node.
  void doAction(const QString& action) override {
    if (part_ == Part::link && action == pressAction() && isValid())
      view_->open(index_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Becomes null when the view is destroyed, which is what makes leftover nodes report themselves
  // invalid.
  QPointer<MarkdownDocumentView> view_;
  int block_;
  Part part_;
  // Indexes items or targets depending on the part; -1 for a block.
  int index_;
};

// The nodes of each page, made once and kept by the accessibility registry
// for as long as the page lives.
using Nodes = std::map<std::tuple<int, int, int>, QAccessible::Id>;

// Keyed by the view's address, which is only compared and never dereferenced.
std::map<const void*, Nodes>& nodesOfPages() {
  static std::map<const void*, Nodes> pages;
  return pages;
}

QAccessibleInterface* node(MarkdownDocumentView* view, int block, Part part, int index) {
  auto [page, fresh] = nodesOfPages().try_emplace(view);
  if (fresh) {
    // Connected once per view, on its first node. The lambda captures just the address, as the
    // derived view is already gone when the signal fires.
    QObject::connect(view, &QObject::destroyed, [key = static_cast<const void*>(view)] {
      const auto found = nodesOfPages().find(key);
      if (found == nodesOfPages().end())
        return;
      for (const auto& [where, id] : found->second)
        QAccessible::deleteAccessibleInterface(id);
      // Without this, a new view allocated at the same address would find the old entry and never
      // get its own cleanup connection.
      nodesOfPages().erase(found);
    });
  }
  Nodes& nodes = page->second;
  // The part belongs in the key because item 3 and target 3 of one block are different nodes.
  const auto key = std::make_tuple(block, int(part), index);
  if (const auto known = nodes.find(key); known != nodes.end()) {
    if (QAccessibleInterface* made = QAccessible::accessibleInterface(known->second); made && made->isValid())
      return made;
    // A stale node is deleted and replaced, so interface pointers should not be held across layout
    // changes.
    QAccessible::deleteAccessibleInterface(known->second);
    nodes.erase(known);
  }
  auto* made = new PartAccessible(view, block, part, index);
  // Registering hands ownership to Qt's registry; the stored id is the way to find or delete the
  // node later.
  nodes[key] = QAccessible::registerAccessibleInterface(made);
  return made;
}

class PageAccessible final : public QAccessibleWidget {
 public:
  explicit PageAccessible(MarkdownDocumentView* view) : QAccessibleWidget(view, QAccessible::Document) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + int(view()->pageLayout().blocks().size());
  }
  // Real child widgets come first, then blocks: with 2 widgets and 5 blocks, index 3 is block 1
  // and index 7 is none.
  QAccessibleInterface* child(int index) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
      return QAccessibleWidget::child(index);
    if (index - widgets >= int(view()->pageLayout().blocks().size()))
      return nullptr;
    return node(view(), index - widgets, Part::block, -1);
  }
  // Searches the combined numbering used by child(), since blocks are unknown to the base class.
  int indexOfChild(const QAccessibleInterface* other) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (child(i) == other)
        return i;
    }
    return -1;
  }

 private:
  MarkdownDocumentView* view() const { return static_cast<MarkdownDocumentView*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (className == QLatin1String("MarkdownDocumentView")) {
    return new PageAccessible(static_cast<MarkdownDocumentView*>(object));
  }
  // Null tells Qt that this factory does not handle the class, so it goes on looking.
  return nullptr;
}

}  // namespace

namespace markdown_page_accessible {

void install() {
  // The static initializer runs once, so repeated calls do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

void focusMoved(MarkdownDocumentView* view, int target) {
  // Without an active accessibility client, no nodes are built just to report focus.
  if (!QAccessible::isActive() || target < 0 || target >= int(view->pageLayout().targets().size()))
    return;
  target = firstPart(view->pageLayout(), target);
  const MarkdownPageTarget& link = view->pageLayout().targets()[target];
  if (!link.target)
    return;
  // The event is addressed through the interface because these nodes have no QObject behind them.
  QAccessibleEvent event(node(view, link.block, Part::link, target), QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

}  // namespace markdown_page_accessible
