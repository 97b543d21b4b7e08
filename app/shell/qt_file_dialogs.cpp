#include "app/shell/qt_file_dialogs.h"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include "app/ui/dialog_end.h"

namespace {

// Big enough that the name, size, kind and date columns read in full.
constexpr QSize kDialogSize(960, 600);
constexpr int kNameColumnWidth = 420;
// The dialog keeps this share of its parent window at most.
constexpr qreal kMostOfParent = 0.92;

void fitToParent(QFileDialog* dialog) {
  QSize size = kDialogSize;
  if (const QWidget* parent = dialog->parentWidget(); parent != nullptr) {
    const QSize room = parent->window()->size() * kMostOfParent;
    size = size.boundedTo(room).expandedTo(QSize(640, 420));
  }
  dialog->resize(size);
  // The detail view's first column holds the names; Qt starts it narrow.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); details != nullptr) {
    details->header()->resizeSection(0, std::min(kNameColumnWidth, size.width() / 2));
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
