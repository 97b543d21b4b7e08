#include "app/shell/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

#include <qcoro/qcorosignal.h>

namespace {

QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog, const std::function<void(QDialog*)>& track) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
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
