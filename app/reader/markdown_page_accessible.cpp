#include "app/reader/markdown_page_accessible.h"

#include <map>
#include <memory>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "app/reader/markdown_document_view.h"

namespace {

using markdown_blocks::MarkdownBlockKind;

// A block of the page, or a task box inside it.
class BlockAccessible final : public QAccessibleInterface {
 public:
  BlockAccessible(MarkdownDocumentView* view, int block, int taskItem = -1)
      : view_(view), block_(block), taskItem_(taskItem) {}

  bool isValid() const override {
    if (!view_ || block_ >= int(view_->pageLayout().blocks().size()))
      return false;
    return taskItem_ < 0 || taskItem_ < int(view_->pageLayout().items().size());
  }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    if (!view_)
      return nullptr;
    if (taskItem_ >= 0)
      return child(view_, block_, -1);
    return QAccessible::queryAccessibleInterface(view_);
  }
  QAccessibleInterface* child(int index) const override {
    if (taskItem_ >= 0 || index != 0 || taskBox() < 0)
      return nullptr;
    return child(view_, block_, taskBox());
  }
  int childCount() const override { return taskItem_ < 0 && taskBox() >= 0 ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* other) const override {
    return childCount() == 1 && other == child(0) ? 0 : -1;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid())
      return {};
    if (taskItem_ >= 0)
      return QStringLiteral("읽기 전용 할 일");
    const auto [first, last] = view_->pageLayout().blockSpan(block_);
    return QStringLiteral("%1–%2행").arg(QString::number(first), QString::number(last));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid())
      return {};
    const QRectF local =
        taskItem_ >= 0 ? view_->pageLayout().items()[taskItem_].rect : view_->pageLayout().blockRect(block_);
    return QRect(view_->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
  }
  QAccessible::Role role() const override {
    if (taskItem_ >= 0)
      return QAccessible::CheckBox;
    if (isValid() && view_->pageLayout().blocks()[block_].kind == MarkdownBlockKind::heading) {
      return QAccessible::Heading;
    }
    return QAccessible::Grouping;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (taskItem_ >= 0 && isValid()) {
      state.readOnly = true;
      state.disabled = true;
      state.checkable = true;
      state.checked = view_->pageLayout().items()[taskItem_].checked;
    }
    return state;
  }

  // The one interface of a block or task box, made once and kept by the
  // accessibility registry for as long as the page lives.
  static QAccessibleInterface* child(MarkdownDocumentView* view, int block, int taskItem) {
    static std::map<std::tuple<const void*, int, int>, QAccessible::Id> made;
    const auto key = std::make_tuple(static_cast<const void*>(view), block, taskItem);
    const auto found = made.find(key);
    if (found != made.end()) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second)) {
        if (known->isValid())
          return known;
      }
      made.erase(found);
    }
    auto* created = new BlockAccessible(view, block, taskItem);
    made[key] = QAccessible::registerAccessibleInterface(created);
    QObject::connect(view, &QObject::destroyed, [id = made[key]] { QAccessible::deleteAccessibleInterface(id); });
    return created;
  }

 private:
  // The task box item of this block, if it has one.
  int taskBox() const {
    if (!view_)
      return -1;
    const auto& items = view_->pageLayout().items();
    for (int i = 0; i < int(items.size()); ++i) {
      if (items[i].block == block_ && items[i].kind == MarkdownPageItem::Kind::checkBox)
        return i;
    }
    return -1;
  }

  QPointer<MarkdownDocumentView> view_;
  int block_;
  int taskItem_;
};

class PageAccessible final : public QAccessibleWidget {
 public:
  explicit PageAccessible(MarkdownDocumentView* view) : QAccessibleWidget(view, QAccessible::Document) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + int(view()->pageLayout().blocks().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
      return QAccessibleWidget::child(index);
    if (index - widgets >= int(view()->pageLayout().blocks().size()))
      return nullptr;
    return BlockAccessible::child(view(), index - widgets, -1);
  }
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
  return nullptr;
}

}  // namespace

namespace markdown_page_accessible {

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace markdown_page_accessible
