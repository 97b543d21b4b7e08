#include "app/shell/qt_file_dialogs.h"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include "app/ui/dialog_end.h"
#include "app/ui/window_fit.h"

namespace {

// Big enough that names read in full beside the other columns.
constexpr QSize kDialogSize(960, 600);
// The dialog keeps this share of its parent window at most.
constexpr qreal kMostOfParent = 0.92;
// Below this the detail view's columns no longer read.
constexpr QSize kSmallest(640, 420);

void fitToParent(QFileDialog* dialog) {
  dialog->resize(kDialogSize);
  window_fit::follow(dialog, [](QWidget* fitted, QSize window) {
    fitted->resize(kDialogSize.boundedTo(window * kMostOfParent).expandedTo(kSmallest));
  });
  // The size, kind and date columns are as wide as their widest entry and
  // heading, whatever the dialog's width; the names take the rest. Qt starts
  // the names narrow and cuts the others at a fixed width.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); details != nullptr) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
}

QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog) {
  // The chosen file is known only while the dialog exists: take it when the
  // dialog accepts, before it is deleted.
  fitToParent(dialog);
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList& files) {
    if (!files.isEmpty()) {
      *chosen = files.constFirst();
    }
  });
  const int result = co_await dialog_end::openAndWait(dialog);
  if (result != QDialog::Accepted) {
    co_return std::nullopt;
  }
  co_return *chosen;
}

}  // namespace

QtFileDialogs::QtFileDialogs(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QString groupLabel, QStringList extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) {
    patterns << QStringLiteral("*.") + extension;
  }
  auto* dialog =
      new QFileDialog(parent_ ? parent_() : nullptr, QString(), QDir::homePath(),
                      groupLabel + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  auto chosen = co_await chosenPath(dialog);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString suggestedName) {
  auto* dialog = new QFileDialog(parent_ ? parent_() : nullptr);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QDir::homePath());
  dialog->selectFile(suggestedName);
  auto chosen = co_await chosenPath(dialog);
  co_return chosen;
}
