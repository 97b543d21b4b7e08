#include "app/ui/content_views.h"

#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSpinnerWidth = 160;

void letGo(QWidget* widget, content_views::Removal removal) {
  if (removal == content_views::Removal::now) {
    delete widget;
    return;
  }
  widget->hide();
  widget->setObjectName(QString());
  for (QObject* inner : widget->findChildren<QObject*>()) {
    inner->setObjectName(QString());
  }
  widget->deleteLater();
}

}  // namespace

namespace content_views {

void emptyLayout(QLayout* layout, Removal removal) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      letGo(widget, removal);
    } else if (QLayout* inner = item->layout()) {
      // A nested layout's widgets belong to the holder, not to the layout:
      // they would outlive it on screen.
      emptyLayout(inner, removal);
    }
    delete item;
  }
}

void replaceContent(QWidget* holder, QWidget* view) {
  QLayout* layout = holder->layout();
  emptyLayout(layout, Removal::later);
  layout->addWidget(view);
}

void seeThrough(QScrollArea* scroll) {
  scroll->viewport()->setAutoFillBackground(false);
  if (scroll->widget() != nullptr) {
    scroll->widget()->setAutoFillBackground(false);
  }
}

QWidget* busyPage(const QString& key, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(key);
  auto* layout = new QVBoxLayout(page);
  auto* spinner = new QProgressBar(page);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(kSpinnerWidth);
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  return page;
}

ScrollingColumn scrollingColumn(QWidget* parent, const QString& key) {
  auto* area = new QScrollArea(parent);
  if (!key.isEmpty()) {
    area->setObjectName(key);
  }
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  area->setWidget(column);
  return {area, column, layout};
}

}  // namespace content_views
