#include "app/shell/qt_file_dialogs.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <qcoro/qcorosignal.h>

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

QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog, const std::function<void(QDialog*)>& track) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  fitToParent(dialog);
  const QPointer<QFileDialog> guard(dialog);
  if (track) {
    track(dialog);
  }
  dialog->open();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) {
    co_return std::nullopt;
  }
  co_return guard->selectedFiles().constFirst();
}

}  // namespace

QtFileDialogs::QtFileDialogs(std::function<QWidget*()> parent, std::function<void(QDialog*)> track)
    : parent_(parent), track_(std::move(track)) {}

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
  auto chosen = co_await chosenPath(dialog, track_);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString suggestedName) {
  auto* dialog = new QFileDialog(parent_ ? parent_() : nullptr);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QDir::homePath());
  dialog->selectFile(suggestedName);
  auto chosen = co_await chosenPath(dialog, track_);
  co_return chosen;
}
