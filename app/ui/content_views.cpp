#include "app/ui/content_views.h"

#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSpinnerWidth = 160;

}  // namespace

namespace content_views {

void replaceContent(QWidget* holder, QWidget* view) {
  QLayout* layout = holder->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget() != nullptr) {
      item->widget()->deleteLater();
    }
    delete item;
  }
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

}  // namespace content_views
